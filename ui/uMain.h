// The program's one window: the receiver's controls on the left, the DSP
// stream on the right. Every control event has one handler, named after the
// control and the event; the window owns all run-time state.
#pragma once

#include "frame_centring.h"
#include "kv_contract.h"
#include "kvapi_abi.h"
#include "raw_file.h"
#include "stream_buffers.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <cstdint>

class Announcer;
class ModeGroup;
class QCheckBox;
class QEventLoop;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class ScopePanel;

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // How long a stop waits for the library's next buffer before it gives up
    // those still out; a setting, so that tests can lower it.
    static constexpr std::chrono::milliseconds DefaultDrainLimit{5000};
    std::chrono::milliseconds DrainLimit = DefaultDrainLimit;

    // Controls, in creation order.
    QFrame *RadioPanel = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *HandleLabel = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QSpinBox *DeviceNumberSpinEdit = nullptr;
    QPushButton *OpenButton = nullptr;
    QPushButton *CloseButton = nullptr;
    QLineEdit *FrequencyEdit = nullptr;
    QSlider *VolumeTrackBar = nullptr;
    QPushButton *AMButton = nullptr;
    QPushButton *FMNButton = nullptr;
    QPushButton *FMWButton = nullptr;
    QPushButton *LSBButton = nullptr;
    QPushButton *USBButton = nullptr;
    QPushButton *FMMButton = nullptr;
    QCheckBox *PowerCheckBox = nullptr;
    QProgressBar *SSGauge = nullptr;
    QProgressBar *RAWGauge = nullptr;
    QFrame *DSPPanel = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *BlockSizeLabel = nullptr;
    QLabel *BuffersLabel = nullptr;
    QLabel *Label12 = nullptr;
    QLabel *BytesWrittenLabel = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *Label11 = nullptr;
    QLabel *BytesReadLabel = nullptr;
    QLineEdit *FileNameEdit = nullptr;
    QPushButton *RecordButton = nullptr;
    QPushButton *StopButton = nullptr;
    QPushButton *PlayButton = nullptr;
    ScopePanel *Scope = nullptr;
    QTimer SSTimer;

    // Run-time state.
    ::RadioInfo RadioInfo{};
    std::int32_t RadioHandle = 0;
    std::int32_t BlockSize = 0;
    std::int32_t BuffersQueued = 0;
    // 64-bit so that a recording of more than 2 GiB still counts right.
    std::int64_t BytesWritten = 0;
    std::int64_t BytesRead = 0;
    RawFile FileHandle;

    // The DSP stream, in one state that every streaming handler reads
    // (uMain_stream.cpp gives the transitions):
    //   Idle       no file open; Record and Play enabled, Stop disabled
    //   Recording  file open for writing; buffers circulate; Stop enabled
    //   Playing    file open for reading; buffers circulate; Stop enabled
    //   Draining   after Stop: buffers are freed as they come back; the file
    //              still open; the whole window disabled
    enum class StreamState { Idle, Recording, Playing, Draining };
    StreamState streamState() const { return streamState_; }

    // Handlers.
    void FormCreate();
    void FormClose();
    void OpenButtonClick();
    void CloseButtonClick();
    void FrequencyEditKeyDown(int key);
    void AMButtonClick();
    void FMNButtonClick();
    void FMWButtonClick();
    void LSBButtonClick();
    void USBButtonClick();
    void FMMButtonClick();
    void VolumeTrackBarChange();
    void PowerCheckBoxClick();
    void SSTimerTimer();
    void RecordButtonClick();
    void PlayButtonClick();
    void StopButtonClick();
    void WMDspInDone(std::intptr_t handle, std::intptr_t headerAddress);
    void WMDspOutDone(std::intptr_t handle, std::intptr_t headerAddress);
    void DrawScope(const std::byte *samples, std::int32_t length);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void customEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void chainTabOrder();
    void describeControls();
    // Says what an action did, as a notification (announcer.h).
    void announce(const QString &news);
    // The panel's state, in its accessible description for whenever it is
    // asked, and said as it changes.
    void showState(QWidget *panel, const QString &state);
    static inline const QString NoReceiverOpen = QStringLiteral("No receiver open");
    static inline const QString StreamStopped = QStringLiteral("Stopped");
    QPushButton *starterOf(kv::StreamDirection direction) const;
    void connectHandlers();
    void setMode(kv::Mode mode);
    void showErrorReport(const QString &text);
    void showStreamError(const QString &text);
    bool openStreamFile(kv::StreamDirection direction);
    bool startStream(kv::StreamDirection direction);
    bool allocateStreamBuffers();
    void finishStream();
    void freeReturnedBuffer(StreamBuffer &buffer);
    StreamBuffer *takeReturnedBuffer(kv::StreamDirection direction, std::intptr_t handle, std::intptr_t headerAddress);
    void drainStream();

    StreamState streamState_ = StreamState::Idle;
    // Which way the stream that runs or drains goes; not read while Idle.
    kv::StreamDirection streamDirection_ = kv::StreamDirection::Record;
    StreamBuffers buffers_;
    // While Draining: the wait for the buffers, and its limit.
    QEventLoop *drainLoop_ = nullptr;
    QTimer drainLimit_;
    // A close of the window that arrived while Draining, carried out after.
    bool closeAfterDrain_ = false;
    FrameCentring frameCentring_{*this};
    // The mode buttons as a screen reader hears them, with the mode set last.
    ModeGroup *modeGroup_ = nullptr;
    Announcer *announcer_ = nullptr;
    // Whether Open was last pressed from the keyboard, not with the mouse.
    bool openByKeyboard_ = false;
};
