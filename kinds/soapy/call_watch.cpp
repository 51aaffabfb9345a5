#include "call_watch.h"

#include <cstdio>

namespace kvsoapy {

CallWatch::CallWatch(std::string device, std::chrono::milliseconds bound) : device_(std::move(device)), bound_(bound) {}

void CallWatch::start()
{
    const std::lock_guard lock(mutex_);
    stopping_ = false;
    if (!watcher_.joinable())
        watcher_ = std::thread(&CallWatch::watch, this);
}

void CallWatch::stop() noexcept
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
}

CallWatch::During::During(CallWatch &watch, const char *name) noexcept : owner(watch)
{
    owner.call_.store(name, std::memory_order_relaxed);
    owner.since_.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
}

CallWatch::During::~During()
{
    owner.since_.store(0, std::memory_order_release);
    owner.stalled_.clear();
}

// Wakes when the call under way is due, or a bound from now when none is.
void CallWatch::watch() noexcept
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + bound_;
        if (const Clock::rep since = since_.load(std::memory_order_acquire); since != 0) {
            const Clock::time_point began{Clock::duration(since)};
            if (now - began >= bound_) {
                char waited[32];
                std::snprintf(waited, sizeof waited, " for %.1f s", std::chrono::duration<double>(now - began).count());
                try {
                    stalled_.setIn(kvlib::line(device_ + " stopped answering (" + call_.load(std::memory_order_relaxed)
                                               + waited
                                               + "); meters read 0 and recordings are silent until it answers"));
                } catch (...) {
                    // Out of memory for the line: the next look says it.
                }
            } else {
                next = began + bound_;
            }
        }
        stopped_.wait_until(lock, next, [this] { return stopping_; });
    }
}

} // namespace kvsoapy
