#include "held_receiver.h"

#include "kvapi.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kvrec {
namespace {

// How long a closing stream may take to return each buffer, as the window's Stop.
constexpr int drainLimitMs = 5000;

} // namespace

std::unique_ptr<HeldReceiver> HeldReceiver::open(std::int32_t device)
{
    const std::int32_t handle = kvapi::OpenRadioDevice(device);
    if (handle <= 0)
        return nullptr;
    return std::unique_ptr<HeldReceiver>(new HeldReceiver(device, handle));
}

HeldReceiver::HeldReceiver(std::int32_t device, std::int32_t handle) : device_(device), handle_(handle)
{
    // Both ends never block: the library's thread must not wait on ours, and
    // at most ten messages are ever waiting, far below a pipe's room.
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        pipe_[0] = pipe_[1] = -1;
    target_.target.post = &HeldReceiver::post;
    target_.fd = pipe_[1];
}

HeldReceiver::~HeldReceiver()
{
    stopStream();
    kvapi::CloseRadioDevice(handle_);
    for (const int fd : pipe_)
        if (fd >= 0)
            close(fd);
}

void HeldReceiver::post(KvNotifyTarget *target, std::uint32_t message, std::intptr_t wparam,
                        std::intptr_t lparam) noexcept
{
    const auto *self = reinterpret_cast<const PipeTarget *>(target);
    const Posted posted{message, wparam, lparam};
    // One write below PIPE_BUF is atomic: messages from any thread never interleave.
    while (write(self->fd, &posted, sizeof posted) < 0 && errno == EINTR) {
    }
}

bool HeldReceiver::hasDsp() const
{
    RadioInfo info{};
    info.Size = sizeof info;
    kvapi::GetRadioDeviceInfo(handle_, &info);
    return (info.Features & KV_FEATURE_DSP) != 0;
}

std::int32_t HeldReceiver::maxVolume() const
{
    RadioInfo info{};
    info.Size = sizeof info;
    kvapi::GetRadioDeviceInfo(handle_, &info);
    return info.MaxVolume;
}

bool HeldReceiver::tune(std::int64_t hz)
{
    const std::optional<std::uint32_t> word = kv::encodeFrequencyWord(hz);
    return word && kvapi::SetFrequency(handle_, *word) != 0;
}

std::int64_t HeldReceiver::frequencyHz() const { return kv::decodeFrequencyWord(kvapi::GetFrequency(handle_)); }

bool HeldReceiver::setMode(kv::Mode mode) { return kvapi::SetMode(handle_, kv::modeCode(mode)) != 0; }

std::optional<kv::Mode> HeldReceiver::mode() const { return kv::modeFromCode(kvapi::GetMode(handle_)); }

void HeldReceiver::setVolume(std::int32_t volume) { kvapi::SetVolume(handle_, volume); }

void HeldReceiver::switchOn() { kvapi::SetPower(handle_, KV_TRUE); }

int HeldReceiver::signalStrength() const { return kvapi::GetSignalStrength(handle_); }

bool HeldReceiver::startStream()
{
    if (streaming_ || pipe_[1] < 0)
        return streaming_;
    kvapi::SetDSPSource(handle_, 0);
    const std::int32_t blockSize = kvapi::dspInOpen(handle_, KV_DSP_STREAM_FORMAT, &target_.target);
    if (blockSize <= 0 || !buffers_.allocate(blockSize)) {
        kvapi::dspClose(handle_);
        return false;
    }
    streaming_ = true;
    blockBytes_ = blockSize;
    for (StreamBuffer &buffer : buffers_.all()) {
        buffer.header->BufferLength = buffer.capacity;
        handOver(buffer);
    }
    return true;
}

void HeldReceiver::handOver(StreamBuffer &buffer)
{
    buffer.header->Data = buffer.block.get();
    buffer.heldByLibrary = true;
    kvapi::dspInAddBuffer(handle_, buffer.header.get(), DspHeaderSize);
}

int HeldReceiver::heldCount()
{
    auto &all = buffers_.all();
    return static_cast<int>(
        std::count_if(all.begin(), all.end(), [](const StreamBuffer &buffer) { return buffer.heldByLibrary; }));
}

void HeldReceiver::takeReturned(const BlockHandler &onBlock)
{
    Posted posted{};
    while (read(pipe_[0], &posted, sizeof posted) == static_cast<ssize_t>(sizeof posted)) {
        if (posted.message != KV_WM_DSP_IN_DONE)
            continue;
        StreamBuffer *buffer = buffers_.heldAt(posted.lparam);
        if (!buffer) {
            StreamBuffer late = takeAbandonedBuffer(posted.lparam);
            if (late.exists())
                kvapi::dspBufferDone(handle_, late.header.get(), DspHeaderSize);
            continue;
        }
        buffer->heldByLibrary = false;
        kvapi::dspBufferDone(handle_, buffer->header.get(), DspHeaderSize);
        if (!streaming_) {
            buffer->release();
            continue;
        }
        const std::int32_t length = std::clamp(buffer->header->BytesRecorded, 0, buffer->capacity);
        if (length > 0)
            onBlock(std::span<const std::byte>(buffer->block.get(), static_cast<std::size_t>(length)));
        if (streaming_)
            handOver(*buffer);
    }
}

void HeldReceiver::stopStream()
{
    if (!streaming_)
        return;
    streaming_ = false;
    kvapi::dspClose(handle_);
    // Each buffer may take the limit after the one before came back.
    const auto ignore = [](std::span<const std::byte>) {};
    for (int held = heldCount(); held > 0; held = heldCount()) {
        pollfd waiting{pipe_[0], POLLIN, 0};
        if (poll(&waiting, 1, drainLimitMs) <= 0)
            break;
        takeReturned(ignore);
    }
    buffers_.abandonHeld();
}

} // namespace kvrec
