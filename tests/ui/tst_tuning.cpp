// Tuning with Enter in the frequency box, the mode buttons, the volume track
// bar, the power check box and the meters, against the recording double.
#include "window_fixture.h"

#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>

#include <limits>
#include <optional>

namespace {

constexpr std::int32_t Handle = 7;

QString setFrequency(quint32 word) { return QStringLiteral("SetFrequency(7, %1)").arg(word); }

// The middle of the check box's indicator, where a click toggles it.
QPoint indicatorCentre(const QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
}

} // namespace

class TuningTest : public WindowTest {
    Q_OBJECT

private slots:
    void init()
    {
        WindowTest::init();
        openRadio(*radio, *window, {.handle = Handle});
    }

    void frequencyEnter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<quint32>>("word");
        QTest::addColumn<QString>("report");

        const auto sends = [](const char *name, const QString &text, quint32 word) {
            QTest::newRow(name) << text << std::optional<quint32>(word) << QString();
        };
        const auto noInteger = [](const char *name, const QString &text) {
            QTest::newRow(name) << text << std::optional<quint32>() << "'" + text + "' is not a valid integer value.";
        };
        const auto noFrequency = [](const char *name, const QString &text) {
            QTest::newRow(name) << text << std::optional<quint32>() << "'" + text + "' is not a valid frequency.";
        };
        sends("100 MHz", "100000000", 100000000);
        sends("zero", "0", 0);
        sends("largest Hz word", "2147483647", 2147483647);
        sends("first tens word", "2147483648", 214748364u | 0x80000000u);
        sends("tens word drops the units", "2147483649", 214748364u | 0x80000000u);
        sends("largest frequency", "21474836479", 0xFFFFFFFF);
        sends("leading space", " 12", 12);
        sends("plus sign", "+100", 100);
        sends("dollar hex", "$10", 16);
        sends("0x hex", "0x7FFFFFFF", 2147483647);
        sends("hex above the Hz words", "$80000000", 214748364u | 0x80000000u);
        noFrequency("one above the largest", "21474836480");
        noFrequency("negative", "-5");
        noFrequency("64-bit hex pattern of -1", "$FFFFFFFFFFFFFFFF");
        noFrequency("largest int64", "9223372036854775807");
        noInteger("letters", "abc");
        noInteger("empty", "");
        noInteger("only spaces", "   ");
        noInteger("trailing space", "12 ");
        noInteger("unit after the number", "100MHz");
        noInteger("hex of more than 64 bits", "$10000000000000000");
        noInteger("beyond int64", "9223372036854775808");
        noInteger("non-ASCII digits", QString::fromUtf8("\xD9\xA1\xD9\xA2"));
    }

    // A frequency no word can carry, or no number at all, sends nothing and
    // says why in a box; the Enter key still reaches the box's edit.
    void frequencyEnter()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<quint32>, word);
        QFETCH(QString, report);
        window->FrequencyEdit->setText(text);
        QSignalSpy returnPressed(window->FrequencyEdit, &QLineEdit::returnPressed);
        const ModalBoxCatcher catcher;

        QTest::keyClick(window->FrequencyEdit, Qt::Key_Return);

        QCOMPARE(callsBesidesMeters(*radio), word ? QStringList{setFrequency(*word)} : QStringList{});
        QCOMPARE(returnPressed.count(), 1);
        QCOMPARE(window->FrequencyEdit->text(), text);
        if (word) {
            QCOMPARE(catcher.boxes().size(), std::size_t{0});
            return;
        }
        QCOMPARE(catcher.boxes().size(), std::size_t{1});
        const ModalBoxCatcher::Box &box = catcher.boxes().front();
        QCOMPARE(box.text, report);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QGuiApplication::applicationDisplayName());
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void enterKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("sends");
        QTest::newRow("Return") << int{Qt::Key_Return} << Qt::KeyboardModifiers() << true;
        QTest::newRow("keypad Enter") << int{Qt::Key_Enter} << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
        QTest::newRow("Shift+Return") << int{Qt::Key_Return} << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+Return") << int{Qt::Key_Return} << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
        QTest::newRow("Alt+Return") << int{Qt::Key_Return} << Qt::KeyboardModifiers(Qt::AltModifier) << true;
        QTest::newRow("Ctrl+Shift+Enter")
            << int{Qt::Key_Enter} << (Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier) << true;
        QTest::newRow("Space") << int{Qt::Key_Space} << Qt::KeyboardModifiers() << false;
        QTest::newRow("digit") << int{Qt::Key_5} << Qt::KeyboardModifiers() << false;
        QTest::newRow("Escape") << int{Qt::Key_Escape} << Qt::KeyboardModifiers() << false;
        QTest::newRow("Up") << int{Qt::Key_Up} << Qt::KeyboardModifiers() << false;
        QTest::newRow("F1") << int{Qt::Key_F1} << Qt::KeyboardModifiers() << false;
    }

    void enterKeys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, sends);
        window->FrequencyEdit->setText(QStringLiteral("145000000"));
        window->FrequencyEdit->end(false);

        QTest::keyClick(window->FrequencyEdit, static_cast<Qt::Key>(key), modifiers);

        QCOMPARE(radio->callsTo("SetFrequency"), sends ? QStringList{setFrequency(145000000)} : QStringList{});
    }

    // Typed digits reach the box and send nothing until Enter.
    void typingSendsNothingUntilEnter()
    {
        window->FrequencyEdit->clear();
        QTest::keyClicks(window->FrequencyEdit, QStringLiteral("7050000"));
        QCOMPARE(window->FrequencyEdit->text(), QStringLiteral("7050000"));
        QVERIFY(callsBesidesMeters(*radio).isEmpty());

        QTest::keyClick(window->FrequencyEdit, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(callsBesidesMeters(*radio), QStringList{setFrequency(7050000)});
    }

    void modeButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("radioOpen");
        QTest::addColumn<QString>("call");
        QTest::newRow("AM") << QStringLiteral("AMButton") << true << QStringLiteral("SetMode(7, 1)");
        QTest::newRow("FMN") << QStringLiteral("FMNButton") << true << QStringLiteral("SetMode(7, 2)");
        QTest::newRow("FMW") << QStringLiteral("FMWButton") << true << QStringLiteral("SetMode(7, 3)");
        QTest::newRow("LSB") << QStringLiteral("LSBButton") << true << QStringLiteral("SetMode(7, 4)");
        QTest::newRow("USB") << QStringLiteral("USBButton") << true << QStringLiteral("SetMode(7, 5)");
        QTest::newRow("FMM") << QStringLiteral("FMMButton") << true << QStringLiteral("SetMode(7, 6)");
        QTest::newRow("LSB without a radio") << QStringLiteral("LSBButton") << false << QStringLiteral("SetMode(0, 4)");
        QTest::newRow("FMM without a radio") << QStringLiteral("FMMButton") << false << QStringLiteral("SetMode(0, 6)");
    }

    void modeButtons()
    {
        QFETCH(QString, button);
        QFETCH(bool, radioOpen);
        QFETCH(QString, call);
        if (!radioOpen) {
            QTest::mouseClick(window->CloseButton, Qt::LeftButton);
            radio->clearCalls();
        }
        auto *pushButton = window->findChild<QPushButton *>(button);
        QVERIFY(pushButton);

        QTest::mouseClick(pushButton, Qt::LeftButton);

        QCOMPARE(callsBesidesMeters(*radio), QStringList{call});
    }

    // Every actual change of the position, by key or by the program, sends
    // it once; a change to the same position sends nothing.
    void volume()
    {
        QSlider *slider = window->VolumeTrackBar;
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_End);
        QTest::keyClick(slider, Qt::Key_End);
        QTest::keyClick(slider, Qt::Key_PageDown);
        slider->setValue(5);
        slider->setValue(5);
        slider->setValue(40);
        QCOMPARE(callsBesidesMeters(*radio), QStringList({"SetVolume(7, 1)", "SetVolume(7, 31)", "SetVolume(7, 21)",
                                                          "SetVolume(7, 5)", "SetVolume(7, 31)"}));
    }

    void volumeWithoutRadio()
    {
        QTest::mouseClick(window->CloseButton, Qt::LeftButton);
        radio->clearCalls();
        window->VolumeTrackBar->setValue(3);
        QCOMPARE(callsBesidesMeters(*radio), QStringList{"SetVolume(0, 3)"});
    }

    // Every actual change of the check, by click, key or the program.
    void power()
    {
        QCheckBox *power = window->PowerCheckBox;
        QVERIFY(power->isChecked());
        QTest::mouseClick(power, Qt::LeftButton, {}, indicatorCentre(power));
        QVERIFY(!power->isChecked());
        QTest::mouseClick(power, Qt::LeftButton, {}, indicatorCentre(power));
        power->setChecked(false);
        power->setChecked(false);
        QTest::keyClick(power, Qt::Key_Space);
        QCOMPARE(callsBesidesMeters(*radio),
                 QStringList({"SetPower(7, 0)", "SetPower(7, -1)", "SetPower(7, 0)", "SetPower(7, -1)"}));
    }

    void meters_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("signalShown");
        QTest::addColumn<int>("rawShown");
        QTest::newRow("within both ranges") << 60 << 200 << 60 << 200;
        QTest::newRow("the ranges' ends") << 120 << 255 << 120 << 255;
        QTest::newRow("above both ranges") << 130 << 300 << 120 << 255;
        QTest::newRow("zero") << 0 << 0 << 0 << 0;
        QTest::newRow("negative") << -5 << -1 << 0 << 0;
        QTest::newRow("int32 limits") << std::numeric_limits<std::int32_t>::min()
                                      << std::numeric_limits<std::int32_t>::max() << 0 << 255;
    }

    // Each reading, clamped into its gauge's range, shows at the next tick.
    void meters()
    {
        QFETCH(int, signal);
        QFETCH(int, raw);
        QFETCH(int, signalShown);
        QFETCH(int, rawShown);
        radio->setResult("GetSignalStrength", 1);
        radio->setResult("GetRawSignalStrength", 1);
        QTRY_COMPARE(window->SSGauge->value(), 1);
        QTRY_COMPARE(window->RAWGauge->value(), 1);

        radio->setResult("GetSignalStrength", signal);
        radio->setResult("GetRawSignalStrength", raw);

        QTRY_COMPARE(window->SSGauge->value(), signalShown);
        QTRY_COMPARE(window->RAWGauge->value(), rawShown);
    }

    // About ten ticks a second, each asking both readings of the open radio
    // and nothing else; none after Close.
    void meterTimer()
    {
        QCOMPARE(window->SSTimer.interval(), 100);
        QVERIFY(window->SSTimer.isActive());
        QTest::qWait(550);
        const QStringList calls = radio->callText();
        const qsizetype ticks = calls.size() / 2;
        QVERIFY2(ticks >= 2 && ticks <= 6, qPrintable(QString::number(ticks)));
        for (qsizetype tick = 0; tick < ticks; ++tick) {
            QCOMPARE(calls.at(2 * tick), QStringLiteral("GetSignalStrength(7)"));
            QCOMPARE(calls.at(2 * tick + 1), QStringLiteral("GetRawSignalStrength(7)"));
        }
        QCOMPARE(calls.size(), 2 * ticks);

        radio->setResult("GetSignalStrength", 90);
        QTRY_COMPARE(window->SSGauge->value(), 90);
        QTest::mouseClick(window->CloseButton, Qt::LeftButton);
        QVERIFY(!window->SSTimer.isActive());
        radio->setResult("GetSignalStrength", 30);
        radio->clearCalls();
        QTest::qWait(350);
        QVERIFY(radio->callText().isEmpty());
        QCOMPARE(window->SSGauge->value(), 90);
    }
};

QTEST_MAIN(TuningTest)
#include "tst_tuning.moc"
