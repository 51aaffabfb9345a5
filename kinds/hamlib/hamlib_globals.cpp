#include "hamlib_globals.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace kvhamlib {
namespace {

// Taken in the order asked for: a worker that polls in a loop would
// otherwise take it again before a waiting open ever woke.
struct Gate {
    std::mutex mutex;
    std::condition_variable free;
    bool busy = false;
    std::uint64_t nextTicket = 0;
    std::deque<std::uint64_t> waiting;
};

Gate &gate()
{
    static Gate globals;
    return globals;
}

} // namespace

HamlibLock::~HamlibLock()
{
    if (!held_)
        return;
    Gate &g = gate();
    {
        const std::lock_guard lock(g.mutex);
        g.busy = false;
    }
    g.free.notify_all();
}

HamlibLock hamlibGlobals() { return *hamlibGlobalsUntil(std::chrono::steady_clock::time_point::max()); }

std::optional<HamlibLock> hamlibGlobalsUntil(std::chrono::steady_clock::time_point deadline)
{
    Gate &g = gate();
    std::unique_lock lock(g.mutex);
    const std::uint64_t ticket = g.nextTicket++;
    g.waiting.push_back(ticket);
    const auto myTurn = [&] { return !g.busy && g.waiting.front() == ticket; };
    const bool turn = deadline == std::chrono::steady_clock::time_point::max()
                          ? (g.free.wait(lock, myTurn), true)
                          : g.free.wait_until(lock, deadline, myTurn);
    g.waiting.erase(std::find(g.waiting.begin(), g.waiting.end(), ticket));
    if (!turn) {
        lock.unlock();
        g.free.notify_all(); // the next in line may be first now
        return std::nullopt;
    }
    g.busy = true;
    return HamlibLock();
}

} // namespace kvhamlib
