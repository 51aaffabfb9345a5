#include "held_buffers.h"

#include <algorithm>

void HeldBuffers::open(kv::StreamDirection direction, std::int32_t handle, KvNotifyTarget *target) noexcept
{
    const std::lock_guard lock(mutex_);
    (direction == kv::StreamDirection::Record ? record_ : playback_) = {handle, target};
    latestTarget_ = target;
}

void HeldBuffers::hold(kv::StreamDirection direction, DspBufferHeader *header) noexcept
{
    try {
        const std::lock_guard lock(mutex_);
        const Stream &stream = direction == kv::StreamDirection::Record ? record_ : playback_;
        held_.push_back({header, direction, stream.handle, stream.target});
    } catch (...) {
        return;
    }
    heldChanged_.notify_all();
}

std::int32_t HeldBuffers::copy(KvDoubleHeldBuffer *held, std::int32_t capacity) const
{
    const std::lock_guard lock(mutex_);
    const auto total = static_cast<std::int32_t>(held_.size());
    for (std::int32_t index = 0; index < std::clamp(capacity, 0, total); ++index) {
        const Held &buffer = held_[static_cast<std::size_t>(index)];
        held[index] = {reinterpret_cast<std::intptr_t>(buffer.header), buffer.direction == kv::StreamDirection::Record,
                       buffer.handle};
    }
    return total;
}

bool HeldBuffers::returnOldest(std::int32_t bytesRecorded, std::intptr_t *returnedHeader) noexcept
{
    const std::lock_guard handingBack(handingBack_);
    Held buffer;
    std::intptr_t handle = 0;
    {
        const std::lock_guard lock(mutex_);
        if (held_.empty())
            return false;
        buffer = held_.front();
        held_.pop_front();
        handle = postedHandle_.value_or(buffer.handle);
        if (buffer.direction == kv::StreamDirection::Record)
            fillWithCounter(*buffer.header, bytesRecorded);
        else
            appendPlayed(*buffer.header);
    }
    if (buffer.direction == kv::StreamDirection::Record)
        buffer.header->BytesRecorded = bytesRecorded;
    const auto address = reinterpret_cast<std::intptr_t>(buffer.header);
    if (returnedHeader)
        *returnedHeader = address;
    // The header belongs to the program again from here on.
    if (buffer.target) {
        const auto message = buffer.direction == kv::StreamDirection::Record ? KV_WM_DSP_IN_DONE : KV_WM_DSP_OUT_DONE;
        buffer.target->post(buffer.target, message, handle, address);
    }
    return true;
}

std::int32_t HeldBuffers::returnOldest(std::int32_t count, std::int32_t bytesRecorded,
                                       std::intptr_t *returnedHeaders) noexcept
{
    std::int32_t returned = 0;
    while (returned < count && returnOldest(bytesRecorded, returnedHeaders ? returnedHeaders + returned : nullptr))
        ++returned;
    return returned;
}

void HeldBuffers::streamClosed() noexcept
{
    bool returnAll = false;
    {
        const std::lock_guard lock(mutex_);
        returnAll = returnOnClose_;
    }
    if (returnAll)
        while (returnOldest(0, nullptr)) {
        }
}

void HeldBuffers::setReturnOnClose(bool enable)
{
    const std::lock_guard lock(mutex_);
    returnOnClose_ = enable;
}

bool HeldBuffers::post(std::uint32_t message, std::intptr_t wparam, std::intptr_t lparam)
{
    const std::lock_guard handingBack(handingBack_);
    KvNotifyTarget *target = nullptr;
    {
        const std::lock_guard lock(mutex_);
        target = latestTarget_;
    }
    if (!target)
        return false;
    target->post(target, message, wparam, lparam);
    return true;
}

void HeldBuffers::restartCounter(std::uint16_t first)
{
    const std::lock_guard lock(mutex_);
    counterByte_ = std::uint64_t{first} * 2;
}

void HeldBuffers::setPostedHandle(std::optional<std::intptr_t> handle)
{
    const std::lock_guard lock(mutex_);
    postedHandle_ = handle;
}

std::int64_t HeldBuffers::copyPlayed(std::uint8_t *bytes, std::int64_t capacity) const
{
    const std::lock_guard lock(mutex_);
    const auto total = static_cast<std::int64_t>(played_.size());
    std::copy_n(played_.begin(), std::clamp<std::int64_t>(capacity, 0, total), bytes);
    return total;
}

bool HeldBuffers::waitUntilHeld(std::stop_token stop, std::chrono::microseconds pause)
{
    std::unique_lock lock(mutex_);
    heldChanged_.wait_for(lock, stop, pause, [] { return false; });
    return heldChanged_.wait(lock, stop, [this] { return !held_.empty(); });
}

void HeldBuffers::reset()
{
    const std::lock_guard handingBack(handingBack_);
    const std::lock_guard lock(mutex_);
    held_.clear();
    record_ = {};
    playback_ = {};
    latestTarget_ = nullptr;
    postedHandle_.reset();
    returnOnClose_ = false;
    counterByte_ = 0;
    played_.clear();
}

void HeldBuffers::fillWithCounter(const DspBufferHeader &header, std::int32_t bytesRecorded)
{
    if (!header.Data)
        return;
    auto *block = static_cast<std::uint8_t *>(header.Data);
    const std::int32_t length = std::clamp(bytesRecorded, 0, std::max(header.BufferLength, 0));
    for (std::int32_t index = 0; index < length; ++index, ++counterByte_)
        block[index] = kv::counterPatternByte(counterByte_);
}

void HeldBuffers::appendPlayed(const DspBufferHeader &header)
{
    if (!header.Data || header.BufferLength <= 0)
        return;
    const auto *block = static_cast<const std::uint8_t *>(header.Data);
    try {
        played_.insert(played_.end(), block, block + header.BufferLength);
    } catch (...) {
    }
}
