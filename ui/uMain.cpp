#include "uMain.h"

#include "app_icon.h"
#include "integer_text.h"
#include "kv_contract.h"
#include "kvapi.h"
#include "label_text.h"
#include "mode_group.h"
#include "scope_panel.h"
#include "window_notify_target.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>

namespace {

constexpr QSize ClientSize(434, 263);
constexpr int MeterIntervalMs = 100;

template <typename Control> Control *place(QWidget *parent, const char *name, QRect geometry)
{
    auto *control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(geometry);
    return control;
}

QLabel *label(QWidget *parent, const char *name, QRect geometry, const char *text)
{
    auto *control = place<QLabel>(parent, name, geometry);
    control->setText(QString::fromLatin1(text));
    sizeToText(control);
    return control;
}

QPushButton *button(QWidget *parent, const char *name, QRect geometry, const char *text)
{
    auto *control = place<QPushButton>(parent, name, geometry);
    control->setText(QString::fromLatin1(text));
    // Enter in the frequency box tunes the receiver; an auto-default button
    // would take the key and click itself as well.
    control->setAutoDefault(false);
    return control;
}

// A panel with a lowered outer and a raised inner bevel.
QFrame *panel(QWidget *parent, const char *name, QRect geometry)
{
    auto *control = place<QFrame>(parent, name, geometry);
    control->setFrameStyle(QFrame::Box | QFrame::Sunken);
    control->setLineWidth(1);
    control->setMidLineWidth(0);
    return control;
}

QProgressBar *gauge(QWidget *parent, const char *name, QRect geometry, int maximum)
{
    auto *control = place<QProgressBar>(parent, name, geometry);
    control->setRange(0, maximum);
    control->setValue(0);
    control->setTextVisible(false);
    return control;
}

// Shows the nearest end of the range for a reading outside it.
void showReading(QProgressBar *gauge, std::int32_t reading)
{
    gauge->setValue(std::clamp(reading, gauge->minimum(), gauge->maximum()));
}

} // namespace

TMainForm::TMainForm(QWidget *parent)
    // CustomizeWindowHint drops the default buttons, so the window asks for a
    // title, a system menu and a close button only: a fixed-size dialog's
    // frame, with no minimise or maximise button.
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Kelvora DSP Example"));
    setWindowIcon(applicationIcon());
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    setFont(font);
    // Numbers are read with Latin digits only, so the boxes must show them
    // so too: a spin box in a locale with other digits would show a text
    // that reads as no number.
    setLocale(QLocale::c());
    setFixedSize(ClientSize);

    createControls();
    chainTabOrder();
    describeControls();
    connectHandlers();
    WindowNotifyTarget::instance().attach(this);
    FormCreate();
}

TMainForm::~TMainForm() { WindowNotifyTarget::instance().detach(this); }

void TMainForm::createControls()
{
    RadioPanel = panel(this, "RadioPanel", {0, 0, 185, 263});
    Label2 = label(RadioPanel, "Label2", {8, 16, 77, 13}, "Device Number:");
    Label3 = label(RadioPanel, "Label3", {8, 72, 84, 13}, "Returned Handle:");
    HandleLabel = label(RadioPanel, "HandleLabel", {96, 72, 6, 13}, "0");
    Label4 = label(RadioPanel, "Label4", {8, 112, 53, 13}, "Frequency:");
    Label5 = label(RadioPanel, "Label5", {144, 112, 13, 13}, "Hz");
    Label6 = label(RadioPanel, "Label6", {8, 136, 38, 13}, "Volume:");
    Label7 = label(RadioPanel, "Label7", {152, 160, 14, 13}, "SS");
    Label8 = label(RadioPanel, "Label8", {152, 176, 26, 13}, "RAW");
    DeviceNumberSpinEdit = place<QSpinBox>(RadioPanel, "DeviceNumberSpinEdit", {88, 8, 41, 22});
    DeviceNumberSpinEdit->setRange(0, 64);
    DeviceNumberSpinEdit->setValue(0);
    OpenButton = button(RadioPanel, "OpenButton", {8, 40, 75, 25}, "&Open");
    CloseButton = button(RadioPanel, "CloseButton", {88, 40, 75, 25}, "&Close");
    CloseButton->setEnabled(false);
    FrequencyEdit = place<QLineEdit>(RadioPanel, "FrequencyEdit", {64, 104, 73, 21});
    FrequencyEdit->setText(QStringLiteral("100000000"));
    VolumeTrackBar = place<QSlider>(RadioPanel, "VolumeTrackBar", {64, 136, 77, 25});
    VolumeTrackBar->setOrientation(Qt::Horizontal);
    VolumeTrackBar->setRange(0, 31);
    VolumeTrackBar->setValue(0);
    VolumeTrackBar->setTickPosition(QSlider::TicksBelow);
    VolumeTrackBar->setTickInterval(1);
    AMButton = button(RadioPanel, "AMButton", {8, 192, 41, 17}, "AM");
    FMNButton = button(RadioPanel, "FMNButton", {56, 192, 41, 17}, "FMN");
    FMWButton = button(RadioPanel, "FMWButton", {104, 192, 41, 17}, "FMW");
    LSBButton = button(RadioPanel, "LSBButton", {8, 216, 41, 17}, "LSB");
    USBButton = button(RadioPanel, "USBButton", {56, 216, 41, 17}, "USB");
    FMMButton = button(RadioPanel, "FMMButton", {104, 216, 41, 17}, "FMM");
    PowerCheckBox = place<QCheckBox>(RadioPanel, "PowerCheckBox", {8, 240, 97, 17});
    PowerCheckBox->setText(QStringLiteral("Power"));
    PowerCheckBox->setChecked(false);
    SSGauge = gauge(RadioPanel, "SSGauge", {8, 160, 137, 9}, kv::SignalStrengthTop);
    RAWGauge = gauge(RadioPanel, "RAWGauge", {8, 176, 137, 9}, kv::RawSignalStrengthTop);

    DSPPanel = panel(this, "DSPPanel", {185, 0, 249, 263});
    DSPPanel->setEnabled(false);
    Label1 = label(DSPPanel, "Label1", {8, 40, 53, 13}, "Block Size:");
    Label9 = label(DSPPanel, "Label9", {8, 56, 77, 13}, "Buffers Queued:");
    BlockSizeLabel = label(DSPPanel, "BlockSizeLabel", {88, 40, 6, 13}, "0");
    BuffersLabel = label(DSPPanel, "BuffersLabel", {88, 56, 6, 13}, "0");
    Label12 = label(DSPPanel, "Label12", {8, 72, 66, 13}, "Bytes Written:");
    BytesWrittenLabel = label(DSPPanel, "BytesWrittenLabel", {88, 72, 6, 13}, "0");
    Label10 = label(DSPPanel, "Label10", {8, 112, 184, 13}, "Audio Format : PCM 8kHz, 16bit, Mono");
    Label11 = label(DSPPanel, "Label11", {8, 88, 58, 13}, "Bytes Read:");
    BytesReadLabel = label(DSPPanel, "BytesReadLabel", {88, 88, 6, 13}, "0");
    FileNameEdit = place<QLineEdit>(DSPPanel, "FileNameEdit", {8, 8, 233, 21});
    FileNameEdit->setText(QStringLiteral("c:\\DSP-output.raw"));
    RecordButton = button(DSPPanel, "RecordButton", {8, 144, 75, 25}, "&Record");
    StopButton = button(DSPPanel, "StopButton", {168, 144, 75, 25}, "S&top");
    StopButton->setEnabled(false);
    PlayButton = button(DSPPanel, "PlayButton", {88, 144, 75, 25}, "&Play");
    Scope = new ScopePanel(DSPPanel, QSize(233, 80));
    Scope->setObjectName(QStringLiteral("Scope"));
    Scope->move(8, 176);

    SSTimer.setObjectName(QStringLiteral("SSTimer"));
    SSTimer.setInterval(MeterIntervalMs);
    drainLimit_.setSingleShot(true);
    drainLimit_.setTimerType(Qt::PreciseTimer);
}

void TMainForm::chainTabOrder()
{
    const QWidget *order[] = {DeviceNumberSpinEdit,
                              OpenButton,
                              CloseButton,
                              FrequencyEdit,
                              VolumeTrackBar,
                              AMButton,
                              FMNButton,
                              FMWButton,
                              LSBButton,
                              USBButton,
                              FMMButton,
                              PowerCheckBox,
                              FileNameEdit,
                              RecordButton,
                              StopButton,
                              PlayButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget *>(order[i - 1]), const_cast<QWidget *>(order[i]));
}

void TMainForm::connectHandlers()
{
    connect(OpenButton, &QPushButton::clicked, this, &TMainForm::OpenButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TMainForm::CloseButtonClick);
    FrequencyEdit->installEventFilter(this);
    OpenButton->installEventFilter(this);
    connect(AMButton, &QPushButton::clicked, this, &TMainForm::AMButtonClick);
    connect(FMNButton, &QPushButton::clicked, this, &TMainForm::FMNButtonClick);
    connect(FMWButton, &QPushButton::clicked, this, &TMainForm::FMWButtonClick);
    connect(LSBButton, &QPushButton::clicked, this, &TMainForm::LSBButtonClick);
    connect(USBButton, &QPushButton::clicked, this, &TMainForm::USBButtonClick);
    connect(FMMButton, &QPushButton::clicked, this, &TMainForm::FMMButtonClick);
    // valueChanged fires once for every actual change, by the user or by the
    // program; toggled likewise for the check box.
    connect(VolumeTrackBar, &QSlider::valueChanged, this, &TMainForm::VolumeTrackBarChange);
    connect(PowerCheckBox, &QCheckBox::toggled, this, &TMainForm::PowerCheckBoxClick);
    connect(&SSTimer, &QTimer::timeout, this, &TMainForm::SSTimerTimer);
    connect(RecordButton, &QPushButton::clicked, this, &TMainForm::RecordButtonClick);
    connect(StopButton, &QPushButton::clicked, this, &TMainForm::StopButtonClick);
    connect(PlayButton, &QPushButton::clicked, this, &TMainForm::PlayButtonClick);
}

// ---- Window events ---------------------------------------------------------

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Closing the radio now would take it away while it still holds buffers;
    // the close is carried out when the drain has ended.
    if (streamState_ == StreamState::Draining) {
        closeAfterDrain_ = true;
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

// Centred on the screen, frame and all, when first shown (frame_centring.h).
void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    frameCentring_.windowShown();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // Whether Open is pressed by its key or Space, or clicked with the mouse.
    if (watched == OpenButton) {
        if (event->type() == QEvent::MouseButtonPress)
            openByKeyboard_ = false;
        else if (event->type() == QEvent::KeyPress || event->type() == QEvent::Shortcut)
            openByKeyboard_ = true;
    }
    if (watched == FrequencyEdit && event->type() == QEvent::KeyPress)
        FrequencyEditKeyDown(static_cast<const QKeyEvent *>(event)->key());
    return QWidget::eventFilter(watched, event); // the key still reaches the edit box
}

// ---- Receiver open and close -------------------------------------------------

void TMainForm::FormCreate()
{
    RadioHandle = 0;
    FileHandle.close();
    streamState_ = StreamState::Idle;
}

void TMainForm::FormClose()
{
    if (RadioHandle > 0)
        CloseButtonClick();
}

void TMainForm::OpenButtonClick()
{
    const std::int32_t device = parseIntegerText<std::int32_t>(DeviceNumberSpinEdit->text().toStdString()).value_or(0);
    RadioHandle = kvapi::OpenRadioDevice(device);
    showNumber(HandleLabel, RadioHandle);
    if (RadioHandle <= 0) {
        showState(RadioPanel, QStringLiteral("Receiver %1 did not open: %2").arg(device).arg(RadioHandle));
        return;
    }
    showState(RadioPanel, QStringLiteral("Receiver %1 open, handle %2").arg(device).arg(RadioHandle));
    // Close first, so that the focus leaving the disabled Open button lands
    // on Close and not in the frequency box, whose blinking cursor would keep
    // an idle window busy. Opened from the keyboard, the focus goes where
    // tuning starts: the user is there to type.
    CloseButton->setEnabled(true);
    OpenButton->setEnabled(false);
    if (openByKeyboard_)
        FrequencyEdit->setFocus(Qt::OtherFocusReason);

    RadioInfo.Size = sizeof(::RadioInfo);
    kvapi::GetRadioDeviceInfo(RadioHandle, &RadioInfo);
    if (RadioInfo.Features & KV_FEATURE_DSP)
        DSPPanel->setEnabled(true);
    FrequencyEdit->setText(QString::number(kv::decodeFrequencyWord(kvapi::GetFrequency(RadioHandle))));

    // Each actual change of the slider's position sends SetVolume through
    // its change event: a smaller maximum may clamp it, and so may the level
    // read back. A maximum below the minimum is ignored, not turned into a
    // new minimum.
    VolumeTrackBar->setMinimum(0);
    if (RadioInfo.MaxVolume >= VolumeTrackBar->minimum())
        VolumeTrackBar->setMaximum(RadioInfo.MaxVolume);
    VolumeTrackBar->setValue(kvapi::GetVolume(RadioHandle));

    kvapi::SetPower(RadioHandle, KV_TRUE);
    PowerCheckBox->setChecked(true); // sends SetPower again if it was unchecked
    SSTimer.start();
}

void TMainForm::CloseButtonClick()
{
    SSTimer.stop();
    OpenButton->setEnabled(true);
    // Open is what comes next; left to itself, the focus leaving the
    // disabled Close would land in the frequency box.
    if (CloseButton->hasFocus())
        OpenButton->setFocus(Qt::OtherFocusReason);
    CloseButton->setEnabled(false);
    showNumber(HandleLabel, 0);
    showState(RadioPanel, NoReceiverOpen);
    if (streamState_ != StreamState::Idle)
        StopButtonClick();
    kvapi::CloseRadioDevice(RadioHandle);
    RadioHandle = 0;
}

// ---- Tuning, mode, volume, power and meters ------------------------------------

void TMainForm::FrequencyEditKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    // A text that is no number, or a number no frequency word can carry, must
    // not retune the radio: nothing is sent and the user is told why.
    const QString text = FrequencyEdit->text();
    const std::optional<std::int64_t> hz = parseIntegerText<std::int64_t>(text.toStdString());
    if (!hz) {
        showErrorReport(QStringLiteral("'%1' is not a valid integer value.").arg(text));
        return;
    }
    const std::optional<std::uint32_t> word = kv::encodeFrequencyWord(*hz);
    if (!word) {
        showErrorReport(QStringLiteral("'%1' is not a valid frequency.").arg(text));
        return;
    }
    kvapi::SetFrequency(RadioHandle, *word);
    announce(QStringLiteral("Tuned to %1 Hz").arg(kv::decodeFrequencyWord(*word)));
}

void TMainForm::setMode(kv::Mode mode)
{
    kvapi::SetMode(RadioHandle, kv::modeCode(mode));
    modeGroup_->setCurrent(modeGroup_->buttons().at(kv::modeCode(mode) - kv::modeCode(kv::Mode::Am)));
}
void TMainForm::AMButtonClick() { setMode(kv::Mode::Am); }
void TMainForm::FMNButtonClick() { setMode(kv::Mode::NarrowFm); }
void TMainForm::FMWButtonClick() { setMode(kv::Mode::WideFm); }
void TMainForm::LSBButtonClick() { setMode(kv::Mode::Lsb); }
void TMainForm::USBButtonClick() { setMode(kv::Mode::Usb); }
void TMainForm::FMMButtonClick() { setMode(kv::Mode::WideFmMono); }

void TMainForm::VolumeTrackBarChange() { kvapi::SetVolume(RadioHandle, VolumeTrackBar->value()); }

void TMainForm::PowerCheckBoxClick() { kvapi::SetPower(RadioHandle, PowerCheckBox->isChecked() ? KV_TRUE : KV_FALSE); }

void TMainForm::SSTimerTimer()
{
    showReading(SSGauge, kvapi::GetSignalStrength(RadioHandle));
    showReading(RAWGauge, kvapi::GetRawSignalStrength(RadioHandle));
}

// ---- Helpers ---------------------------------------------------------------------

void TMainForm::showErrorReport(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, this);
    box.exec();
}
