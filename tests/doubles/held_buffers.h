// The stream buffers the double holds, oldest first, and their hand-back:
// filled or played, then posted through the notify target they came with.
#pragma once

#include "kv_contract.h"
#include "test_double_control.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

class HeldBuffers {
public:
    // The handle and target that buffers of this direction are held with.
    void open(kv::StreamDirection direction, std::int32_t handle, KvNotifyTarget *target) noexcept;
    // Holds header (not null) until it is handed back.
    void hold(kv::StreamDirection direction, DspBufferHeader *header) noexcept;
    std::int32_t copy(KvDoubleHeldBuffer *held, std::int32_t capacity) const;

    // Hands back the oldest held buffer; false when none is held.
    bool returnOldest(std::int32_t bytesRecorded, std::intptr_t *returnedHeader) noexcept;
    // Hands back the oldest count buffers; returns how many there were.
    std::int32_t returnOldest(std::int32_t count, std::int32_t bytesRecorded, std::intptr_t *returnedHeaders) noexcept;
    // Hands back every held buffer when the test asked for it at dspClose.
    void streamClosed() noexcept;
    void setReturnOnClose(bool enable);

    // Through the latest target; false when there is none.
    bool post(std::uint32_t message, std::intptr_t wparam, std::intptr_t lparam);
    void restartCounter(std::uint16_t first);
    void setPostedHandle(std::optional<std::intptr_t> handle);
    std::int64_t copyPlayed(std::uint8_t *bytes, std::int64_t capacity) const;

    // Waits pause, then until a buffer is held; false once stop is requested.
    bool waitUntilHeld(std::stop_token stop, std::chrono::microseconds pause);

    void reset();

private:
    struct Held {
        DspBufferHeader *header = nullptr;
        kv::StreamDirection direction = kv::StreamDirection::Record;
        std::int32_t handle = 0;
        KvNotifyTarget *target = nullptr;
    };
    struct Stream {
        std::int32_t handle = 0;
        KvNotifyTarget *target = nullptr;
    };

    void fillWithCounter(const DspBufferHeader &header, std::int32_t bytesRecorded);
    void appendPlayed(const DspBufferHeader &header);

    // Held across taking a buffer and posting it, so that notifications
    // leave in the order the buffers were held even when several threads
    // hand back; recursive, so that a target may hand back from its post.
    std::recursive_mutex handingBack_;
    // Never held while posting.
    mutable std::mutex mutex_;
    std::condition_variable_any heldChanged_;
    std::deque<Held> held_;
    Stream record_;
    Stream playback_;
    KvNotifyTarget *latestTarget_ = nullptr;
    std::optional<std::intptr_t> postedHandle_;
    bool returnOnClose_ = false;
    // Position in the counter stream, in bytes.
    std::uint64_t counterByte_ = 0;
    std::vector<std::uint8_t> played_;
};
