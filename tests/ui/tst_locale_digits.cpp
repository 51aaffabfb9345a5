// Numbers under a system locale whose digits are not Latin (run under
// LC_ALL=ar_EG.UTF-8 and fa_IR.UTF-8): the device number Open sends is the
// one the user set, and the boxes show and accept Latin digits only, the
// digits the converter reads.
#include "window_fixture.h"

#include <QLocale>

#include <optional>

class LocaleDigitsTest : public WindowTest {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Without such a locale nothing here could go wrong.
        if (QLocale::system().zeroDigit() == QLatin1String("0"))
            QFAIL(qPrintable("the system locale " + QLocale::system().name()
                             + " writes Latin digits; run under "
                               "LC_ALL=ar_EG.UTF-8 or fa_IR.UTF-8"));
        WindowTest::initTestCase();
    }

    void openSendsTheDeviceNumberSet_data()
    {
        QTest::addColumn<int>("device");
        QTest::newRow("5") << 5;
        QTest::newRow("12") << 12;
        QTest::newRow("64") << 64;
    }
    void openSendsTheDeviceNumberSet()
    {
        QFETCH(int, device);
        window->DeviceNumberSpinEdit->setValue(device);
        QTest::mouseClick(window->OpenButton, Qt::LeftButton);
        QCOMPARE(radio->callsTo("OpenRadioDevice"), QStringList{"OpenRadioDevice(" + QString::number(device) + ")"});
        QCOMPARE(window->DeviceNumberSpinEdit->text(), QString::number(device));
    }

    // Typed and sent by Alt+O while the box keeps the focus.
    void typedDeviceNumberInLatinDigitsIsSent()
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->DeviceNumberSpinEdit->setFocus();
        window->DeviceNumberSpinEdit->selectAll();
        QTest::keyClicks(window->DeviceNumberSpinEdit, QStringLiteral("42"));
        QCOMPARE(window->DeviceNumberSpinEdit->text(), QStringLiteral("42"));
        QTest::keyClick(window.get(), Qt::Key_O, Qt::AltModifier);
        QTRY_COMPARE(radio->callsTo("OpenRadioDevice"), QStringList{"OpenRadioDevice(42)"});
    }

    void frequencyBoxReadsLatinDigitsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("reports");
        QTest::newRow("Latin digits") << QStringLiteral("7050000") << QStringList{"SetFrequency(0, 7050000)"} << 0;
        QTest::newRow("the locale's digits") << QLocale::system().toString(7050000) << QStringList() << 1;
    }
    void frequencyBoxReadsLatinDigitsOnly()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, calls);
        QFETCH(int, reports);
        const ModalBoxCatcher boxes;
        window->FrequencyEdit->setText(text);
        QTest::keyClick(window->FrequencyEdit, Qt::Key_Return);
        QCOMPARE(radio->callsTo("SetFrequency"), calls);
        QCOMPARE(boxes.boxes().size(), std::size_t(reports));
    }
};

QTEST_MAIN(LocaleDigitsTest)
#include "tst_locale_digits.moc"
