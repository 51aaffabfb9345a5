// What a device's callers wish and its one worker follows: the state both
// share, under one lock, with a wake for the worker on every change and a
// stop it ends on. The callers never wait on the device: a change records
// the wish and wakes the worker; a read answers from the state at once.
// The worker holds the lock while it looks at the state and lets go of it
// while it waits and while it works.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <utility>

namespace kvreceiver {

template <class State> class WishState {
public:
    using Clock = std::chrono::steady_clock;

    template <class... Args> explicit WishState(Args &&...args) : state_(std::forward<Args>(args)...) {}
    WishState(const WishState &) = delete;
    WishState &operator=(const WishState &) = delete;

    // read(const State &) under the lock.
    template <class Read> auto read(Read read) const
    {
        const std::lock_guard lock(mutex_);
        return read(std::as_const(state_));
    }

    // change(State &) under the lock, then the worker (and whoever waits) is woken.
    template <class Change> auto change(Change change)
    {
        std::unique_lock lock(mutex_);
        if constexpr (std::is_void_v<decltype(change(state_))>) {
            change(state_);
            lock.unlock();
            changed_.notify_all();
        } else {
            auto result = change(state_);
            lock.unlock();
            changed_.notify_all();
            return result;
        }
    }

    // Asks the worker to end; stopping() is true from now on.
    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
    }

    // The state while the lock is held: the worker's view, or a caller's
    // that waits for the worker within a bound.
    class Held {
    public:
        State &operator*() { return owner_.state_; }
        State *operator->() { return &owner_.state_; }
        bool stopping() const { return owner_.stopping_; }
        // Until ready(State &) or a stop; false on a stop.
        template <class Ready> bool wait(Ready ready)
        {
            owner_.changed_.wait(lock_, [&] { return owner_.stopping_ || ready(owner_.state_); });
            return !owner_.stopping_;
        }
        // The same, given up at deadline; whether it is ready.
        template <class Ready> bool waitUntil(Clock::time_point deadline, Ready ready)
        {
            owner_.changed_.wait_until(lock_, deadline, [&] { return owner_.stopping_ || ready(owner_.state_); });
            return !owner_.stopping_ && ready(owner_.state_);
        }
        void unlock() { lock_.unlock(); }
        void lock() { lock_.lock(); }

    private:
        friend class WishState;
        explicit Held(WishState &owner) : owner_(owner), lock_(owner.mutex_) {}
        WishState &owner_;
        std::unique_lock<std::mutex> lock_;
    };
    Held hold() { return Held(*this); }

    // Wakes whoever waits after a change made while held.
    void wake() { changed_.notify_all(); }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    State state_;
    bool stopping_ = false;
};

} // namespace kvreceiver
