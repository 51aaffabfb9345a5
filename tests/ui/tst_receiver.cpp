// Opening and closing the receiver against the recording double: the library
// calls, in order, and what the window shows after each step.
#include "window_fixture.h"

#include <limits>
#include <optional>

namespace {

// A label that shows a number is sized to it.
void verifyShowsNumber(const QLabel *label, std::int32_t number)
{
    QCOMPARE(label->text(), QString::number(number));
    QCOMPARE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
}

} // namespace

class ReceiverTest : public WindowTest {
    Q_OBJECT

private slots:
    void windowCallsNothingUntilUsed()
    {
        window.reset();
        radio->clearCalls();
        window = showWindow();
        QVERIFY(radio->callText().isEmpty());
    }

    void successfulOpen_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("startPosition");
        QTest::addColumn<RadioAnswers>("answers");
        QTest::addColumn<QString>("frequencyText");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("dspEnabled");
        QTest::addColumn<QStringList>("calls");

        // An open's calls around those of the volume, which vary.
        const auto opened = [](int device, std::int32_t h, const QStringList &volumeCalls) {
            const QString handle = QString::number(h);
            return QStringList{"OpenRadioDevice(" + QString::number(device) + ")",
                               "GetRadioDeviceInfo(" + handle + ", ptr)", "GetFrequency(" + handle + ")"}
                   + volumeCalls + QStringList{"SetPower(" + handle + ", -1)", "SetPower(" + handle + ", -1)"};
        };
        QTest::newRow("first open") << 0 << 0 << RadioAnswers{.volume = 12} << "100000000" << 31 << 12 << true
                                    << opened(0, 7, {"GetVolume(7)", "SetVolume(7, 12)"});
        QTest::newRow("device from the spin edit, no DSP")
            << 64 << 0 << RadioAnswers{.handle = 1, .features = 0, .frequencyWord = 145500000} << "145500000" << 31 << 0
            << false << opened(64, 1, {"GetVolume(1)"});
        QTest::newRow("other feature bits without the DSP")
            << 3 << 0 << RadioAnswers{.handle = 2, .features = 0x7FFFFFFD, .frequencyWord = 0} << "0" << 31 << 0
            << false << opened(3, 2, {"GetVolume(2)"});
        QTest::newRow("DSP among every feature bit") << 0 << 0 << RadioAnswers{.features = -1, .frequencyWord = 0}
                                                     << "0" << 31 << 0 << true << opened(0, 7, {"GetVolume(7)"});
        QTest::newRow("frequency in tens of Hz") << 0 << 0 << RadioAnswers{.features = 0, .frequencyWord = 0x80000001}
                                                 << "10" << 31 << 0 << false << opened(0, 7, {"GetVolume(7)"});
        QTest::newRow("largest frequency word") << 0 << 0 << RadioAnswers{.features = 0, .frequencyWord = 0xFFFFFFFF}
                                                << "21474836470" << 31 << 0 << false << opened(0, 7, {"GetVolume(7)"});
        QTest::newRow("smaller maximum clamps the volume read back")
            << 0 << 0 << RadioAnswers{.features = 0, .maxVolume = 15, .volume = 20, .frequencyWord = 0} << "0" << 15
            << 15 << false << opened(0, 7, {"GetVolume(7)", "SetVolume(7, 15)"});
        QTest::newRow("smaller maximum clamps the old position")
            << 0 << 25 << RadioAnswers{.features = 0, .maxVolume = 15, .volume = 10, .frequencyWord = 0} << "0" << 15
            << 10 << false << opened(0, 7, {"SetVolume(7, 15)", "GetVolume(7)", "SetVolume(7, 10)"});
        QTest::newRow("clamped position equals the volume read back")
            << 0 << 25 << RadioAnswers{.features = 0, .maxVolume = 15, .volume = 15, .frequencyWord = 0} << "0" << 15
            << 15 << false << opened(0, 7, {"SetVolume(7, 15)", "GetVolume(7)"});
        QTest::newRow("negative maximum keeps the old one")
            << 0 << 0 << RadioAnswers{.features = 0, .maxVolume = -1, .volume = 40, .frequencyWord = 0} << "0" << 31
            << 31 << false << opened(0, 7, {"GetVolume(7)", "SetVolume(7, 31)"});
        QTest::newRow("zero maximum") << 0 << 0
                                      << RadioAnswers{.features = 0, .maxVolume = 0, .volume = 5, .frequencyWord = 0}
                                      << "0" << 0 << 0 << false << opened(0, 7, {"GetVolume(7)"});
        QTest::newRow("larger maximum")
            << 0 << 0 << RadioAnswers{.features = 0, .maxVolume = 63, .volume = 50, .frequencyWord = 0} << "0" << 63
            << 50 << false << opened(0, 7, {"GetVolume(7)", "SetVolume(7, 50)"});
        QTest::newRow("negative volume read back")
            << 0 << 4 << RadioAnswers{.features = 0, .volume = -3, .frequencyWord = 0} << "0" << 31 << 0 << false
            << opened(0, 7, {"GetVolume(7)", "SetVolume(7, 0)"});
        QTest::newRow("volume already at the position")
            << 0 << 9 << RadioAnswers{.features = 0, .volume = 9, .frequencyWord = 0} << "0" << 31 << 9 << false
            << opened(0, 7, {"GetVolume(7)"});
        constexpr std::int32_t largestHandle = std::numeric_limits<std::int32_t>::max();
        QTest::newRow("largest handle") << 0 << 0
                                        << RadioAnswers{.handle = largestHandle, .features = 0, .frequencyWord = 0}
                                        << "0" << 31 << 0 << false
                                        << opened(0, largestHandle, {"GetVolume(2147483647)"});
    }

    void successfulOpen()
    {
        QFETCH(int, device);
        QFETCH(int, startPosition);
        QFETCH(RadioAnswers, answers);
        QFETCH(QString, frequencyText);
        QFETCH(int, maximum);
        QFETCH(int, position);
        QFETCH(bool, dspEnabled);
        QFETCH(QStringList, calls);

        window->DeviceNumberSpinEdit->setValue(device);
        window->VolumeTrackBar->setValue(startPosition);
        answerOpen(*radio, answers);
        radio->clearCalls();
        QTest::mouseClick(window->OpenButton, Qt::LeftButton);

        QCOMPARE(radio->callText(), calls);
        for (const TestDouble::Call &call : radio->calls())
            if (call.name == QLatin1String("GetRadioDeviceInfo"))
                QCOMPARE(call.pointedValue, std::optional<std::int32_t>(148));
        QCOMPARE(window->RadioHandle, answers.handle);
        verifyShowsNumber(window->HandleLabel, answers.handle);
        QVERIFY(!window->OpenButton->isEnabled());
        QVERIFY(window->CloseButton->isEnabled());
        QCOMPARE(window->DSPPanel->isEnabled(), dspEnabled);
        QCOMPARE(window->FrequencyEdit->text(), frequencyText);
        QCOMPARE(window->VolumeTrackBar->minimum(), 0);
        QCOMPARE(window->VolumeTrackBar->maximum(), maximum);
        QCOMPARE(window->VolumeTrackBar->value(), position);
        QVERIFY(window->PowerCheckBox->isChecked());
        QVERIFY(window->SSTimer.isActive());
    }

    // Close keeps what the window shows, except the handle and the buttons.
    void closeKeepsTheRadiosLastState()
    {
        openRadio(*radio, *window, {.volume = 12, .frequencyWord = 0x80000000 | 14550000});
        radio->setResult("GetSignalStrength", 50);
        radio->setResult("GetRawSignalStrength", 100);
        QTRY_COMPARE(window->SSGauge->value(), 50);
        QTRY_COMPARE(window->RAWGauge->value(), 100);
        const QStringList before = windowState(*window);
        radio->clearCalls();

        QTest::mouseClick(window->CloseButton, Qt::LeftButton);

        QCOMPARE(radio->callText(), QStringList{"CloseRadioDevice(7)"});
        QCOMPARE(window->RadioHandle, 0);
        verifyShowsNumber(window->HandleLabel, 0);
        QVERIFY(window->OpenButton->isEnabled());
        QVERIFY(!window->CloseButton->isEnabled());
        QVERIFY(!window->SSTimer.isActive());
        QStringList expected = before;
        expected.replaceInStrings("HandleLabel 7", "HandleLabel 0");
        expected.replaceInStrings("OpenButton enabled 0", "OpenButton enabled 1");
        expected.replaceInStrings("CloseButton enabled 1", "CloseButton enabled 0");
        expected.replaceInStrings("SSTimer active 1", "SSTimer active 0");
        QCOMPARE(windowState(*window), expected);
        QCOMPARE(window->FrequencyEdit->text(), QStringLiteral("145500000"));
        QVERIFY(window->DSPPanel->isEnabled());
        QVERIFY(window->PowerCheckBox->isChecked());
    }

    // Power is still checked from the first radio: only the open's own
    // SetPower goes out. The DSP panel, once enabled, stays so.
    void secondOpenAfterClose()
    {
        openRadio(*radio, *window, {.volume = 12, .frequencyWord = 0});
        QTest::mouseClick(window->CloseButton, Qt::LeftButton);
        answerOpen(*radio, {.handle = 9, .features = 0, .volume = 12, .frequencyWord = 0});
        radio->clearCalls();

        QTest::mouseClick(window->OpenButton, Qt::LeftButton);

        QCOMPARE(radio->callText(), QStringList({"OpenRadioDevice(0)", "GetRadioDeviceInfo(9, ptr)", "GetFrequency(9)",
                                                 "GetVolume(9)", "SetPower(9, -1)"}));
        QCOMPARE(window->RadioHandle, 9);
        verifyShowsNumber(window->HandleLabel, 9);
        QVERIFY(window->DSPPanel->isEnabled());
        QVERIFY(window->PowerCheckBox->isChecked());
        QVERIFY(window->SSTimer.isActive());
    }

    // Power unchecked by the user between two radios is checked again, and
    // that sends its own SetPower.
    void reopenAfterPowerOff()
    {
        openRadio(*radio, *window);
        window->PowerCheckBox->setChecked(false);
        QTest::mouseClick(window->CloseButton, Qt::LeftButton);
        answerOpen(*radio, {.handle = 5, .features = 0, .frequencyWord = 0});
        radio->clearCalls();

        QTest::mouseClick(window->OpenButton, Qt::LeftButton);

        QCOMPARE(radio->callsTo("SetPower"), QStringList({"SetPower(5, -1)", "SetPower(5, -1)"}));
        QVERIFY(window->PowerCheckBox->isChecked());
    }

    void failedOpen_data()
    {
        QTest::addColumn<int>("handle");
        QTest::newRow("zero") << 0;
        QTest::newRow("minus one") << -1;
        QTest::newRow("smallest") << std::numeric_limits<std::int32_t>::min();
    }

    // Only the handle is shown; nothing else is asked or changed, and the
    // window's close does not close what never opened.
    void failedOpen()
    {
        QFETCH(int, handle);
        answerOpen(*radio, {.handle = handle, .maxVolume = 15, .volume = 12, .frequencyWord = 0x80000001});
        QStringList expected = windowState(*window);
        expected.replaceInStrings("HandleLabel 0", "HandleLabel " + QString::number(handle));
        radio->clearCalls();

        QTest::mouseClick(window->OpenButton, Qt::LeftButton);

        QCOMPARE(radio->callText(), QStringList{"OpenRadioDevice(0)"});
        QCOMPARE(window->RadioHandle, handle);
        verifyShowsNumber(window->HandleLabel, handle);
        QCOMPARE(windowState(*window), expected);
        QVERIFY(window->close());
        QCOMPARE(radio->callText(), QStringList{"OpenRadioDevice(0)"});
    }

    void windowClose_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("closeFirst");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("radio open") << true << false << QStringList{"CloseRadioDevice(7)"};
        QTest::newRow("radio closed again") << true << true << QStringList{};
        QTest::newRow("never opened") << false << false << QStringList{};
    }

    // The window's close closes an open radio and is never refused.
    void windowClose()
    {
        QFETCH(bool, open);
        QFETCH(bool, closeFirst);
        QFETCH(QStringList, calls);
        if (open)
            openRadio(*radio, *window);
        if (closeFirst)
            QTest::mouseClick(window->CloseButton, Qt::LeftButton);
        radio->clearCalls();

        QVERIFY(window->close());

        QVERIFY(!window->isVisible());
        QCOMPARE(radio->callText(), calls);
        QCOMPARE(window->RadioHandle, 0);
    }

    // Alt+O and Alt+C work the buttons; Qt animates a mnemonic's click.
    void accelerators()
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        answerOpen(*radio, {.features = 0, .frequencyWord = 0});
        radio->clearCalls();

        QTest::keyClick(window.get(), Qt::Key_O, Qt::AltModifier);
        QTRY_COMPARE(radio->callsTo("OpenRadioDevice"), QStringList{"OpenRadioDevice(0)"});
        QTRY_VERIFY(window->CloseButton->isEnabled());

        QTest::keyClick(window.get(), Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(radio->callsTo("CloseRadioDevice"), QStringList{"CloseRadioDevice(7)"});
        QTRY_VERIFY(window->OpenButton->isEnabled());
    }
};

QTEST_MAIN(ReceiverTest)
#include "tst_receiver.moc"
