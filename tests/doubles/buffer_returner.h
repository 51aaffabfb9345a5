// A thread of the double that hands back held buffers at a steady pace, as a
// receiver's worker does, so that tests see notifications arrive from a
// thread other than their own.
#pragma once

#include "held_buffers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class BufferReturner {
public:
    explicit BufferReturner(HeldBuffers &buffers) : buffers_(buffers) {}

    // Stops a running thread first.
    void start(std::int32_t count, std::int32_t bytesRecorded, std::chrono::microseconds interval);
    // Waits up to wait for the thread to finish, then stops and joins it;
    // returns how many buffers it handed back.
    std::int32_t finish(std::chrono::milliseconds wait);

private:
    std::int32_t stop(std::chrono::milliseconds wait);
    void run(std::stop_token stop, std::int32_t count, std::int32_t bytesRecorded, std::chrono::microseconds interval);

    HeldBuffers &buffers_;
    // Serialises start and finish, which tests may call from any thread.
    std::mutex controlling_;
    std::atomic<std::int32_t> returned_ = 0;
    std::mutex finishedMutex_;
    std::condition_variable finishedChanged_;
    bool finished_ = false;
    // Last, so that it is stopped and joined before the rest is destroyed.
    std::jthread thread_;
};
