// A bounded queue of samples between two threads: a playback stream's worker
// puts, blocking while it is full; the speaker's worker takes what is there
// without waiting. close() wakes the putter for good.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

namespace kvspeaker {

class SampleRing {
public:
    explicit SampleRing(std::size_t capacity) : capacity_(capacity) {}

    // Blocks until every sample is queued; false once closed (the rest dropped).
    bool put(std::span<const std::int16_t> samples)
    {
        std::unique_lock lock(mutex_);
        while (!samples.empty()) {
            changed_.wait(lock, [&] { return closed_ || samples_.size() < capacity_; });
            if (closed_)
                return false;
            const std::size_t room = std::min(capacity_ - samples_.size(), samples.size());
            samples_.insert(samples_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(room));
            samples = samples.subspan(room);
            changed_.notify_all();
        }
        return true;
    }

    // Takes what is there without waiting, up to samples.size(); the count.
    std::size_t takeAvailable(std::span<std::int16_t> samples)
    {
        const std::lock_guard lock(mutex_);
        return takeSome(samples);
    }

    void close()
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    bool closed() const
    {
        const std::lock_guard lock(mutex_);
        return closed_;
    }

    bool closedAndEmpty() const
    {
        const std::lock_guard lock(mutex_);
        return closed_ && samples_.empty();
    }

private:
    // With mutex_ held.
    std::size_t takeSome(std::span<std::int16_t> samples)
    {
        const std::size_t count = std::min(samples.size(), samples_.size());
        std::copy_n(samples_.begin(), count, samples.begin());
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(count));
        changed_.notify_all();
        return count;
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::int16_t> samples_;
    bool closed_ = false;
};

} // namespace kvspeaker
