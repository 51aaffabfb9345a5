// The binding with a library that lacks GetRawSignalStrength, as an older
// receiver's does: that one slot keeps its fallback, every other is bound.
#include "binding_slots.h"
#include "loaded_library.h"
#include "test_double.h"

#include <QTest>

#include <cstring>

class BindingNoRawTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kvapi::LoadRadioLibrary();
        QVERIFY(kvapi::RadioLibraryLoaded());
        QVERIFY2(!LoadedLibrary().symbol("GetRawSignalStrength"), "this double has GetRawSignalStrength");
    }

    void onlyTheMissingEntryIsItsFallback_data()
    {
        QTest::addColumn<int>("slot");
        for (int slot = 0; slot < bindingSlotCount; ++slot)
            QTest::newRow(bindingSlots[slot].slotName) << slot;
    }
    void onlyTheMissingEntryIsItsFallback()
    {
        QFETCH(int, slot);
        const LoadedLibrary library;
        if (std::strcmp(bindingSlots[slot].slotName, "GetRawSignalStrength") == 0) {
            QVERIFY(bindingSlots[slot].holdsFallback());
        } else {
            QVERIFY(!bindingSlots[slot].holdsFallback());
            QCOMPARE(bindingSlots[slot].address(), library.symbol(bindingSlots[slot].libraryName));
        }
    }

    void missingEntryGivesZeroAndReachesNothing()
    {
        TestDouble radio;
        radio.reset();
        radio.setResult("GetRawSignalStrength", 200);
        radio.setResult("GetSignalStrength", 100);
        QCOMPARE(kvapi::GetRawSignalStrength(1), 0);
        QCOMPARE(kvapi::GetSignalStrength(1), 100);
        QCOMPARE(radio.callText(), QStringList{"GetSignalStrength(1)"});
    }
};

QTEST_GUILESS_MAIN(BindingNoRawTest)
#include "binding_no_raw_test.moc"
