// A library without GetRawSignalStrength, as an older receiver's: the radio
// opens as with any other, the signal meter works and the raw meter stays
// empty, whatever the double would answer for the missing entry.
#include "window_fixture.h"

#include <optional>

class ReceiverWithoutRawSignalTest : public WindowTest {
    Q_OBJECT

private slots:
    void opens()
    {
        answerOpen(*radio, {.handle = 3, .volume = 4});
        QTest::mouseClick(window->OpenButton, Qt::LeftButton);
        QCOMPARE(radio->callText(),
                 QStringList({"OpenRadioDevice(0)", "GetRadioDeviceInfo(3, ptr)", "GetFrequency(3)", "GetVolume(3)",
                              "SetVolume(3, 4)", "SetPower(3, -1)", "SetPower(3, -1)"}));
        QCOMPARE(window->HandleLabel->text(), QStringLiteral("3"));
        QVERIFY(window->DSPPanel->isEnabled());
    }

    void rawMeterStaysEmpty()
    {
        openRadio(*radio, *window, {.handle = 3, .features = 0, .frequencyWord = 0});
        radio->setResult("GetSignalStrength", 70);
        radio->setResult("GetRawSignalStrength", 200);

        QTRY_COMPARE(window->SSGauge->value(), 70);
        QTRY_VERIFY(radio->callsTo("GetSignalStrength").size() >= 3);

        QCOMPARE(window->RAWGauge->value(), 0);
        QVERIFY(radio->callsTo("GetRawSignalStrength").isEmpty());
    }
};

QTEST_MAIN(ReceiverWithoutRawSignalTest)
#include "tst_receiver_no_raw.moc"
