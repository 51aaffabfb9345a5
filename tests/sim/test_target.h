// A notify target of the tests' own: every post is recorded, in order, under
// a mutex; a test waits for posts on its own thread, or reacts inside the
// post on the library's thread.
#pragma once

#include "kvapi_abi.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <type_traits>
#include <vector>

struct Posted {
    std::uint32_t message = 0;
    std::intptr_t handle = 0;
    DspBufferHeader *header = nullptr;
    std::int32_t bytesRecorded = 0; // as it stood when posted
};

class TestTarget {
public:
    // Runs inside post, on the posting thread, after the post is recorded.
    std::function<void(const Posted &)> onPost;

    KvNotifyTarget *target() { return &link_.base; }

    std::size_t count()
    {
        const std::lock_guard lock(mutex_);
        return posts_.size();
    }

    std::vector<Posted> snapshot()
    {
        const std::lock_guard lock(mutex_);
        return posts_;
    }

    // Waits until at least wanted posts have arrived; false on timeout.
    bool waitFor(std::size_t wanted, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return posts_.size() >= wanted; });
    }

    // The post at index, once it has arrived (an empty one on timeout).
    Posted at(std::size_t index)
    {
        waitFor(index + 1);
        const std::lock_guard lock(mutex_);
        return index < posts_.size() ? posts_[index] : Posted{};
    }

private:
    // What the library is given: the notify target first, then the way back to us.
    struct Link {
        KvNotifyTarget base;
        TestTarget *self;
    };
    static_assert(std::is_standard_layout_v<Link>, "the library's target is the first member");

    static void post(KvNotifyTarget *base, std::uint32_t message, std::intptr_t wparam, std::intptr_t lparam)
    {
        TestTarget *self = reinterpret_cast<Link *>(base)->self;
        auto *header = reinterpret_cast<DspBufferHeader *>(lparam);
        const Posted posted{message, wparam, header, header ? header->BytesRecorded : 0};
        {
            const std::lock_guard lock(self->mutex_);
            self->posts_.push_back(posted);
        }
        self->arrived_.notify_all();
        if (self->onPost)
            self->onPost(posted);
    }

    Link link_{{&TestTarget::post}, this};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Posted> posts_;
};
