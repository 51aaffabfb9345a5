#include "background.h"

#include <dlfcn.h>

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kvlib {
namespace {

struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

std::string thisObjectPath()
{
    Dl_info where{};
    if (dladdr(reinterpret_cast<const void *>(&thisObjectPath), &where) == 0 || !where.dli_fname)
        return {};
    return where.dli_fname;
}

// The threads work was left to: each is joined once it has finished (at the
// next add, or here), and detached at the process's exit if it has not.
class LeftBehind {
public:
    ~LeftBehind()
    {
        for (auto &[thread, completion] : threads_) {
            const std::lock_guard lock(completion->mutex);
            if (completion->finished)
                thread.join();
            else
                thread.detach(); // only at the process's exit: the object is pinned
        }
    }

    void add(std::thread thread, std::shared_ptr<Completion> completion)
    {
        std::call_once(pinned_, [] { pinLoaded(thisObjectPath()); });
        const std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            bool finished = false;
            {
                const std::lock_guard done(it->second->mutex);
                finished = it->second->finished;
            }
            if (finished) {
                it->first.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        threads_.emplace_back(std::move(thread), std::move(completion));
    }

private:
    std::once_flag pinned_;
    std::mutex mutex_;
    std::list<std::pair<std::thread, std::shared_ptr<Completion>>> threads_;
};

LeftBehind &leftBehind()
{
    static LeftBehind threads;
    return threads;
}

} // namespace

void pinLoaded(const std::string &path) noexcept
{
    // A second reference that is never given back, and no unloading ever.
    if (!path.empty())
        dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

bool finishedBy(std::function<void()> work, BackgroundClock::time_point deadline)
{
    auto &later = leftBehind();
    auto completion = std::make_shared<Completion>();
    std::thread thread([completion, work = std::move(work)]() mutable {
        work();
        work = nullptr; // what it owns goes before it counts as finished
        {
            const std::lock_guard lock(completion->mutex);
            completion->finished = true;
        }
        completion->done.notify_all();
    });
    bool finished = false;
    {
        std::unique_lock lock(completion->mutex);
        finished = completion->done.wait_until(lock, deadline, [&] { return completion->finished; });
    }
    if (finished)
        thread.join();
    else
        later.add(std::move(thread), std::move(completion));
    return finished;
}

} // namespace kvlib
