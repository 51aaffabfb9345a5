// What the table of stalls and its benchmark share: every entry call timed
// against its bound, and a recording fed as the window feeds it.
#pragma once

#include "sim_library.h"
#include "test_target.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace stalls {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// A call may take its bound and this much more: a bound of correctness on
// a loaded machine, not a speed.
inline constexpr Ms Slack{100};
inline constexpr std::int32_t HeaderSize = sizeof(DspBufferHeader);
inline constexpr std::int32_t BlockBytes = 2048;
inline constexpr std::size_t BufferCount = 6;

// Every call timed against its bound; the slowest over its bound fails the row.
class Timings {
public:
    template <class Call> auto time(const char *name, Ms bound, Call call)
    {
        const auto start = Clock::now();
        auto result = call();
        note(name, bound, Clock::now() - start);
        return result;
    }
    void note(const char *name, Ms bound, Clock::duration took)
    {
        const std::lock_guard lock(mutex_);
        Slowest &slowest = slowest_[name];
        slowest.bound = bound;
        slowest.took = std::max(slowest.took, took);
    }
    struct Slowest {
        Ms bound{};
        Clock::duration took{};
    };
    std::map<std::string, Slowest> calls() const
    {
        const std::lock_guard lock(mutex_);
        return slowest_;
    }
    // "name 12.3 ms of 5000 ms; ..." and whether each kept its bound plus the slack.
    bool kept(QString &report) const
    {
        const std::lock_guard lock(mutex_);
        bool all = true;
        for (const auto &[name, slowest] : slowest_) {
            const double ms = std::chrono::duration<double, std::milli>(slowest.took).count();
            report += QString("%1 %2 ms of %3 ms; ").arg(name.c_str()).arg(ms, 0, 'f', 1).arg(slowest.bound.count());
            all = all && slowest.took <= slowest.bound + Slack;
        }
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Slowest> slowest_;
};

// A recording fed as the window feeds it: each buffer handed over again as
// it comes back, until stopped; every header's posts counted, and the
// samples recorded kept in order.
class Feeder {
public:
    Feeder(SimLibrary &lib, std::int32_t h) : lib_(lib), h_(h), headers_(BufferCount), blocks_(BufferCount)
    {
        target_.onPost = [this](const Posted &posted) {
            const std::lock_guard lock(mutex_);
            ++posts_;
            returned_.insert(posted.header);
            // Filled whole, or (handed back unused at the close) not at all.
            if (posted.bytesRecorded != BlockBytes && posted.bytesRecorded != 0)
                ++partial_;
            const auto *bytes = static_cast<const std::uint8_t *>(posted.header->Data);
            for (std::int32_t i = 0; i + 1 < posted.bytesRecorded; i += 2)
                recorded_.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
            if (feeding_ && lib_.dspInAddBuffer(h_, posted.header, HeaderSize) == KV_TRUE)
                ++handedOver_;
        };
    }
    Feeder(const Feeder &) = delete;
    Feeder &operator=(const Feeder &) = delete;
    // A row that failed half-way leaves no stream posting to a target that is gone.
    ~Feeder() { lib_.dspClose(h_); }

    KvNotifyTarget *target() { return target_.target(); }
    void start()
    {
        const std::lock_guard lock(mutex_);
        feeding_ = true;
        for (std::size_t i = 0; i < BufferCount; ++i) {
            blocks_[i].assign(BlockBytes, 0);
            headers_[i] = DspBufferHeader{blocks_[i].data(), BlockBytes, 0, {}};
            if (lib_.dspInAddBuffer(h_, &headers_[i], HeaderSize) == KV_TRUE)
                ++handedOver_;
        }
    }
    void stopFeeding()
    {
        const std::lock_guard lock(mutex_);
        feeding_ = false;
    }
    std::size_t posts() { return target_.count(); }
    std::vector<std::int16_t> recorded()
    {
        const std::lock_guard lock(mutex_);
        return recorded_;
    }
    bool waitFor(std::size_t posts, Ms timeout) { return target_.waitFor(posts, timeout); }
    // Once the stream is closed: each buffer handed over came back once,
    // every header among them, each block whole.
    bool allBack(QString &why)
    {
        const std::lock_guard lock(mutex_);
        if (posts_ != handedOver_)
            why = QString("%1 buffers handed over, %2 came back").arg(handedOver_).arg(posts_);
        if (returned_.size() != BufferCount)
            why += QString(" %1 of %2 headers came back").arg(returned_.size()).arg(BufferCount);
        if (partial_ > 0)
            why += QString(" %1 blocks came back partly filled").arg(partial_);
        return why.isEmpty();
    }

private:
    SimLibrary &lib_;
    const std::int32_t h_;
    TestTarget target_;
    std::vector<DspBufferHeader> headers_;
    std::vector<std::vector<std::uint8_t>> blocks_;
    std::mutex mutex_;
    bool feeding_ = false;
    int handedOver_ = 0;
    int posts_ = 0;
    std::set<const DspBufferHeader *> returned_;
    int partial_ = 0;
    std::vector<std::int16_t> recorded_;
};

} // namespace stalls
