// The window's DSP stream: Record, Play and Stop, the two notifications of a
// returned buffer, and the drain. Every handler reads the stream's one state
// (StreamState in uMain.h); the transitions are
//   Idle      -> Recording or Playing   Record / Play, once the file is open
//   Recording -> Draining               Stop, the receiver's Close, the window's close
//   Playing   -> Draining               the same, or the end of the file
//   Draining  -> Idle                   every buffer back (or given up), stream closed
// A block size the memory cannot hold goes from Recording or Playing straight
// back to Idle, before any buffer is handed over.
#include "uMain.h"

#include "kvapi.h"
#include "label_text.h"
#include "library_message.h"
#include "scope_panel.h"
#include "window_notify_target.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {

// dspInAddBuffer and dspOutWrite: the two calls that hand a buffer to the library.
using HandOverCall = std::int32_t (*)(std::int32_t handle, DspBufferHeader *header, std::int32_t headerSize);

// From here until it comes back the library owns the buffer. Data always
// points at the program's own block, whatever the library left there.
void handOver(StreamBuffer &buffer, std::int32_t handle, HandOverCall call)
{
    buffer.header->Data = buffer.block.get();
    buffer.heldByLibrary = true;
    call(handle, buffer.header.get(), DspHeaderSize);
}

} // namespace

// The library's messages, posted by the notify target, reach the window here.
void TMainForm::customEvent(QEvent *event)
{
    if (event->type() != LibraryMessageEvent::eventType())
        return QWidget::customEvent(event);
    const auto *message = static_cast<const LibraryMessageEvent *>(event);
    switch (message->message) {
    case KV_WM_DSP_OUT_DONE:
        WMDspOutDone(message->wparam, message->lparam);
        break;
    case KV_WM_DSP_IN_DONE:
        WMDspInDone(message->wparam, message->lparam);
        break;
    default:
        break;
    }
}

void TMainForm::RecordButtonClick()
{
    if (!startStream(kv::StreamDirection::Record))
        return;
    for (StreamBuffer &buffer : buffers_.all()) {
        buffer.header->BufferLength = buffer.capacity;
        handOver(buffer, RadioHandle, kvapi::dspInAddBuffer);
        showNumber(BuffersLabel, ++BuffersQueued);
    }
}

void TMainForm::PlayButtonClick()
{
    if (!startStream(kv::StreamDirection::Play))
        return;
    // The counter of bytes read is shown only as buffers come back.
    for (StreamBuffer &buffer : buffers_.all()) {
        const std::int64_t count = buffer.capacity > 0 ? FileHandle.readFull(buffer.block.get(), buffer.capacity) : 0;
        if (count == 0)
            break;
        BytesRead += count;
        buffer.header->BufferLength = static_cast<std::int32_t>(count);
        handOver(buffer, RadioHandle, kvapi::dspOutWrite);
        showNumber(BuffersLabel, ++BuffersQueued);
    }
    for (StreamBuffer &buffer : buffers_.all())
        if (!buffer.heldByLibrary)
            buffer.release();
}

void TMainForm::WMDspInDone(std::intptr_t handle, std::intptr_t headerAddress)
{
    StreamBuffer *buffer = takeReturnedBuffer(kv::StreamDirection::Record, handle, headerAddress);
    if (!buffer)
        return;
    const std::int32_t length = std::clamp(buffer->header->BytesRecorded, 0, buffer->capacity);
    DrawScope(buffer->block.get(), length);
    if (streamState_ == StreamState::Draining) {
        freeReturnedBuffer(*buffer);
        return;
    }
    if (length > 0)
        BytesWritten += FileHandle.writeAll(buffer->block.get(), static_cast<std::size_t>(length));
    showNumber(BytesWrittenLabel, BytesWritten);
    handOver(*buffer, static_cast<std::int32_t>(handle), kvapi::dspInAddBuffer);
}

void TMainForm::WMDspOutDone(std::intptr_t handle, std::intptr_t headerAddress)
{
    StreamBuffer *buffer = takeReturnedBuffer(kv::StreamDirection::Play, handle, headerAddress);
    if (!buffer)
        return;
    DspBufferHeader &header = *buffer->header;
    DrawScope(buffer->block.get(), std::clamp(header.BufferLength, 0, buffer->capacity));
    if (streamState_ == StreamState::Draining) {
        freeReturnedBuffer(*buffer);
        return;
    }
    const std::int64_t count = buffer->capacity > 0 ? FileHandle.readFull(buffer->block.get(), buffer->capacity) : 0;
    if (count == 0) {
        freeReturnedBuffer(*buffer);
        StopButtonClick(); // the end of the file stops the playback as Stop does
        return;
    }
    BytesRead += count;
    showNumber(BytesReadLabel, BytesRead);
    header.BufferLength = static_cast<std::int32_t>(count);
    handOver(*buffer, static_cast<std::int32_t>(handle), kvapi::dspOutWrite);
}

void TMainForm::StopButtonClick()
{
    if (streamState_ != StreamState::Recording && streamState_ != StreamState::Playing)
        return; // no stream runs, or a stop is already draining
    streamState_ = StreamState::Draining;
    DSPPanel->setAccessibleDescription(QStringLiteral("Stopping"));
    // The disabled window loses its focus; it comes back where it was, or,
    // from the disabled Stop, to the button that starts the stream again.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    setEnabled(false);
    drainStream();
    finishStream();
    setEnabled(true);
    if (!focused || focused == StopButton)
        starterOf(streamDirection_)->setFocus(Qt::OtherFocusReason);
    else
        focused->setFocus(Qt::OtherFocusReason);
    if (closeAfterDrain_) {
        closeAfterDrain_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TMainForm::DrawScope(const std::byte *samples, std::int32_t length) { Scope->drawTrace(samples, length); }

// ---- Helpers ---------------------------------------------------------------------

// The stream's own box: no icon, OK only.
void TMainForm::showStreamError(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ERROR"), text, QMessageBox::Ok, this);
    box.exec();
}

bool TMainForm::openStreamFile(kv::StreamDirection direction)
{
    const QString name = FileNameEdit->text();
    const int error = direction == kv::StreamDirection::Record ? FileHandle.createForRecording(name)
                                                               : FileHandle.openForPlayback(name);
    if (error == 0)
        return true;
    showStreamError(QStringLiteral("Error opening file: ") + name + QStringLiteral("\n\r")
                    + QStringLiteral("Error code: ") + QString::number(static_cast<unsigned>(error)));
    return false;
}

// What Record and Play share: the file, the buttons, the library's stream
// and the buffers. False when the file could not be opened or the buffers
// not allocated; the stream is then Idle again.
bool TMainForm::startStream(kv::StreamDirection direction)
{
    if (!openStreamFile(direction))
        return false;
    const bool recording = direction == kv::StreamDirection::Record;
    const QString name = FileNameEdit->text();
    streamDirection_ = direction;
    streamState_ = recording ? StreamState::Recording : StreamState::Playing;
    // Stop first, so that the focus can go there from the panel: stopping
    // is what comes next.
    StopButton->setEnabled(true);
    if (DSPPanel->isAncestorOf(QApplication::focusWidget()))
        StopButton->setFocus(Qt::OtherFocusReason);
    RecordButton->setEnabled(false);
    PlayButton->setEnabled(false);
    KvNotifyTarget *target = WindowNotifyTarget::instance().target();
    if (recording) {
        BytesWritten = 0;
        kvapi::SetDSPSource(RadioHandle, 0);
        BlockSize = kvapi::dspInOpen(RadioHandle, KV_DSP_STREAM_FORMAT, target);
    } else {
        BytesRead = 0;
        kvapi::SetAudioSource(RadioHandle, 1);
        BlockSize = kvapi::dspOutOpen(RadioHandle, KV_DSP_STREAM_FORMAT, target);
    }
    showNumber(BlockSizeLabel, BlockSize);
    if (!allocateStreamBuffers())
        return false;
    showState(DSPPanel, (recording ? QStringLiteral("Recording into %1") : QStringLiteral("Playing %1")).arg(name));
    return true;
}

// A block size the memory cannot hold ends the stream before any buffer is
// handed over, and the user is told why.
bool TMainForm::allocateStreamBuffers()
{
    if (buffers_.allocate(BlockSize))
        return true;
    finishStream();
    showStreamError(QStringLiteral("Not enough memory for %1 buffers of %2 bytes").arg(DspBufferCount).arg(BlockSize));
    return false;
}

void TMainForm::finishStream()
{
    kvapi::dspClose(RadioHandle);
    kvapi::SetAudioSource(RadioHandle, 0);
    FileHandle.close();
    streamState_ = StreamState::Idle;
    RecordButton->setEnabled(true);
    PlayButton->setEnabled(true);
    if (StopButton->hasFocus())
        starterOf(streamDirection_)->setFocus(Qt::OtherFocusReason);
    StopButton->setEnabled(false);
    showState(DSPPanel, StreamStopped);
}

QPushButton *TMainForm::starterOf(kv::StreamDirection direction) const
{
    return direction == kv::StreamDirection::Record ? RecordButton : PlayButton;
}

StreamBuffer *TMainForm::takeReturnedBuffer(kv::StreamDirection direction, std::intptr_t handle,
                                            std::intptr_t headerAddress)
{
    const auto library = static_cast<std::int32_t>(handle);
    if (streamState_ != StreamState::Idle && direction == streamDirection_) {
        if (StreamBuffer *buffer = buffers_.heldAt(headerAddress)) {
            buffer->heldByLibrary = false;
            kvapi::dspBufferDone(library, buffer->header.get(), DspHeaderSize);
            return buffer;
        }
    }
    // A buffer given up by an earlier stop that did not see it come back.
    StreamBuffer late = takeAbandonedBuffer(headerAddress);
    if (late.exists())
        kvapi::dspBufferDone(library, late.header.get(), DspHeaderSize);
    return nullptr;
}

void TMainForm::freeReturnedBuffer(StreamBuffer &buffer)
{
    buffer.release();
    showNumber(BuffersLabel, --BuffersQueued);
    if (!drainLoop_)
        return;
    if (BuffersQueued == 0)
        drainLoop_->quit();
    else
        drainLimit_.start(); // the limit counts from the latest buffer back
}

// Lets the library return every queued buffer, which the handlers free as
// they come. Bounded: a library that stops returning its buffers does not
// keep the window disabled; the limit counts from the start of the drain or
// from the latest buffer back, so a slow library drains in full. Buffers
// still out then are given up, never freed while the library may use them.
void TMainForm::drainStream()
{
    QCoreApplication::processEvents();
    if (BuffersQueued != 0) {
        QEventLoop loop;
        drainLoop_ = &loop;
        drainLimit_.setInterval(DrainLimit);
        const QMetaObject::Connection limitReached = connect(&drainLimit_, &QTimer::timeout, &loop, &QEventLoop::quit);
        drainLimit_.start();
        loop.exec();
        drainLimit_.stop();
        disconnect(limitReached);
        drainLoop_ = nullptr;
    }
    if (BuffersQueued != 0) {
        buffers_.abandonHeld();
        BuffersQueued = 0;
        showNumber(BuffersLabel, BuffersQueued);
    }
}
