// With no KVAPI32.DLL to be found, the program still runs: every slot holds
// its fallback, which does nothing and gives 0.
#include "binding_slots.h"

#include <QTest>

#include <dlfcn.h>

class BindingWithoutLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kvapi::LoadRadioLibrary();
        QVERIFY(!kvapi::RadioLibraryLoaded());
        QVERIFY2(!dlopen(KVAPI_LIBRARY_FILE_NAME, RTLD_NOW | RTLD_NOLOAD), "a library was loaded after all");
    }

    void everySlotIsItsFallbackAndGivesZero_data()
    {
        QTest::addColumn<int>("slot");
        for (int slot = 0; slot < bindingSlotCount; ++slot)
            QTest::newRow(bindingSlots[slot].slotName) << slot;
    }
    void everySlotIsItsFallbackAndGivesZero()
    {
        QFETCH(int, slot);
        QVERIFY(bindingSlots[slot].holdsFallback());
        QCOMPARE(bindingSlots[slot].callWithZeros(), 0);
    }

    void shortModeStringNameIsTheAEntry() { QVERIFY(kvapi::GetModeString == kvapi::GetModeStringA); }

    void fallbacksIgnoreTheirArguments()
    {
        RadioInfo info{};
        info.Size = sizeof(RadioInfo);
        DspBufferHeader header{};
        QCOMPARE(kvapi::OpenRadioDevice(0), 0);
        QCOMPARE(kvapi::GetFrequency(1), 0u);
        QCOMPARE(kvapi::GetRadioDeviceInfo(1, &info), 0);
        QCOMPARE(info.Features, 0);
        QCOMPARE(kvapi::dspInAddBuffer(1, &header, sizeof header), 0);
        QCOMPARE(header.BytesRecorded, 0);
    }

    void loadAndUnloadAgainChangeNothing()
    {
        kvapi::LoadRadioLibrary();
        kvapi::UnloadRadioLibrary();
        kvapi::UnloadRadioLibrary();
        QVERIFY(!kvapi::RadioLibraryLoaded());
        for (const BindingSlot &slot : bindingSlots)
            QVERIFY2(slot.holdsFallback(), slot.slotName);
    }
};

QTEST_GUILESS_MAIN(BindingWithoutLibraryTest)
#include "binding_without_library_test.moc"
