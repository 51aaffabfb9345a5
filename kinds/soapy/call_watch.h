// The watch over a worker's calls into its SDR. SoapySDR's drivers bound
// few of their calls (one through a SoapyRemote server that stopped
// answering lasts as long as the server is frozen), and the worker cannot
// leave a call it is inside; so a call that has not returned within the
// bound is said on standard error, once, naming the device and the call,
// from a thread of the watch's own. When the call returns the condition
// clears, so that the next outage is said again. One call at a time (the
// worker's); cheap enough to wrap every read.
#pragma once

#include "report.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace kvsoapy {

// What the kind waits on its device at most: an open (enumerating, making
// and asking the device what it offers) past it fails, its work going on in
// the background; a worker's call past it is said.
inline constexpr std::chrono::seconds DeviceBound{5};

class CallWatch {
public:
    // device: how the lines name it ("soapy device driver=...").
    explicit CallWatch(std::string device, std::chrono::milliseconds bound = DeviceBound);
    CallWatch(const CallWatch &) = delete;
    CallWatch &operator=(const CallWatch &) = delete;
    ~CallWatch() { stop(); }

    // Watches from now until stop(): the calls of an open come before,
    // under the open's own bound, and a close's after, which nobody waits for.
    void start();
    void stop() noexcept;

    // Runs call, named for the line; its result, or its exception.
    template <class Call> decltype(auto) operator()(const char *name, Call &&call)
    {
        const During during(*this, name);
        return std::forward<Call>(call)();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct During {
        During(CallWatch &watch, const char *name) noexcept;
        ~During();
        CallWatch &owner;
    };
    void watch() noexcept;

    const std::string device_;
    const Clock::duration bound_;
    std::atomic<const char *> call_{nullptr};
    std::atomic<Clock::rep> since_{0}; // when the call under way began; 0 between calls
    kvlib::Condition stalled_;

    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread watcher_;
};

} // namespace kvsoapy
