// The 8 kHz audio between a device's worker and the recording stream: the
// worker never waits on it (what does not fit is dropped and counted); the
// stream's read waits for the worker, but never past its deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

namespace kvreceiver {

class RecordRing {
public:
    explicit RecordRing(std::size_t capacity) : capacity_(capacity) {}

    // From the worker: appends samples, dropping what the ring has no room for.
    void push(std::span<const std::int16_t> samples);
    // Whether the worker is making audio at all (power on, IQ running); while
    // it is not, a read returns silence at once.
    void setFlowing(bool flowing);
    // Empties the ring (a new recording starts from now).
    void clear();

    // Fills out with the next samples, waiting for them until deadline; what
    // has not come by then, or while nothing flows, is silence. The count of
    // samples that came from the worker.
    std::size_t read(std::span<std::int16_t> out, std::chrono::steady_clock::time_point deadline);

    std::uint64_t droppedSamples() const;
    std::uint64_t lateSamples() const;

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::int16_t> samples_;
    bool flowing_ = false;
    std::uint64_t dropped_ = 0;
    std::uint64_t late_ = 0;
};

} // namespace kvreceiver
