// What the window's tests share: the application set up as the program sets
// it up, a catcher for the window's modal message boxes, a radio opened
// through the Open button, and a snapshot of what the window shows.
#pragma once

#include "kvapi.h"
#include "test_double.h"
#include "uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// As the program starts: the library loaded before any window, the Fusion
// style. The display name is set so that a box's title can be told apart.
inline void prepareApplication()
{
    kvapi::LoadRadioLibrary();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kelvora DSP under test"));
}

// A window as the tests use it: shown and exposed, so that clicks and keys
// reach it as they reach the user's.
inline std::unique_ptr<TMainForm> showWindow()
{
    auto window = std::make_unique<TMainForm>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qFatal("the window was never exposed");
    return window;
}

// Watches for modal message boxes while it exists; keeps what each showed
// and closes it with its Ok button (or rejects it when it has none).
class ModalBoxCatcher : public QObject {
public:
    struct Box {
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
    };

    ModalBoxCatcher()
    {
        connect(&poll_, &QTimer::timeout, this, &ModalBoxCatcher::catchBox);
        poll_.start(PollIntervalMs);
    }

    const std::vector<Box> &boxes() const { return boxes_; }

private:
    static constexpr int PollIntervalMs = 5;

    void catchBox()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxes_.push_back({box->text(), box->windowTitle(), box->icon(), box->standardButtons()});
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    QTimer poll_;
    std::vector<Box> boxes_;
};

// What a radio answers when it is opened.
struct RadioAnswers {
    std::int32_t handle = 7;
    std::int32_t features = KV_FEATURE_DSP;
    std::int32_t maxVolume = 31;
    std::int32_t volume = 0;
    std::uint32_t frequencyWord = 100000000;
};

Q_DECLARE_METATYPE(RadioAnswers)

inline void answerOpen(TestDouble &radio, const RadioAnswers &answers)
{
    radio.setResult("OpenRadioDevice", answers.handle);
    radio.setRadioInfo(answers.features, answers.maxVolume);
    radio.setResult("GetVolume", answers.volume);
    radio.setResult("GetFrequency", answers.frequencyWord);
}

// Opens a radio through the Open button, then forgets the calls that made.
inline void openRadio(TestDouble &radio, TMainForm &window, const RadioAnswers &answers = {})
{
    answerOpen(radio, answers);
    QTest::mouseClick(window.OpenButton, Qt::LeftButton);
    if (window.RadioHandle != answers.handle)
        qFatal("the Open button did not open the radio");
    radio.clearCalls();
}

// What the window's tests against a double set up: the application once and
// the double's handle, then before each test function a fresh double and a
// shown window, gone after it. A test class derives from it and adds its
// own slots; one that needs more calls these from its own.
class WindowTest : public QObject {
    Q_OBJECT

protected:
    std::optional<TestDouble> radio;
    std::unique_ptr<TMainForm> window;

protected slots:
    void initTestCase()
    {
        prepareApplication();
        radio.emplace();
    }
    void init()
    {
        radio->reset();
        window = showWindow();
    }
    void cleanup() { window.reset(); }
};

// The calls except the meters' readings, which the timer makes on its own
// whenever events are processed while a radio is open.
inline QStringList callsBesidesMeters(const TestDouble &radio)
{
    QStringList calls = radio.callText();
    calls.removeIf([](const QString &call) {
        return call.startsWith(QLatin1String("GetSignalStrength("))
               || call.startsWith(QLatin1String("GetRawSignalStrength("));
    });
    return calls;
}

// Everything the window shows that a library call could change, one line
// per control, for comparing whole states.
inline QStringList windowState(const TMainForm &window)
{
    const auto enabled = [](const QWidget *widget) { return QString::number(widget->isEnabled()); };
    return {
        "HandleLabel " + window.HandleLabel->text(),
        "OpenButton enabled " + enabled(window.OpenButton),
        "CloseButton enabled " + enabled(window.CloseButton),
        "DSPPanel enabled " + enabled(window.DSPPanel),
        "StopButton enabled " + enabled(window.StopButton),
        "DeviceNumberSpinEdit " + window.DeviceNumberSpinEdit->text(),
        "FrequencyEdit " + window.FrequencyEdit->text(),
        QStringLiteral("VolumeTrackBar %1..%2 at %3")
            .arg(window.VolumeTrackBar->minimum())
            .arg(window.VolumeTrackBar->maximum())
            .arg(window.VolumeTrackBar->value()),
        "PowerCheckBox checked " + QString::number(window.PowerCheckBox->isChecked()),
        "SSGauge " + QString::number(window.SSGauge->value()),
        "RAWGauge " + QString::number(window.RAWGauge->value()),
        "SSTimer active " + QString::number(window.SSTimer.isActive()),
        "BlockSizeLabel " + window.BlockSizeLabel->text(),
        "BuffersLabel " + window.BuffersLabel->text(),
    };
}
