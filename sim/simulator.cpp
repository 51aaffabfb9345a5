/*
 * Maps integer handles to open receivers behind one mutex. open allows one receiver per device,
 * find shares ownership with its caller, and close and the destructor first take receivers out of
 * the map, then shut them down with the mutex released.
 */
#include "simulator.h"

#include <algorithm>
#include <limits>

namespace kvsim {
namespace {

constexpr std::int32_t DeviceCount = 2;

} // namespace

Simulator &Simulator::instance()
{
    static Simulator simulator;
    return simulator;
}

Simulator::~Simulator()
{
    // Swapped into a local so the receivers go at the end of this body, after the unlock but
    // before the members they use.
    std::map<std::int32_t, OpenReceiver> closing;
    {
        const std::lock_guard lock(mutex_);
        closing.swap(open_);
    }
    // Each receiver's destructor closes its stream and joins its worker.
}

std::int32_t Simulator::open(std::int32_t device)
{
    if (device < 0 || device >= DeviceCount)
        return 0;
    const std::lock_guard lock(mutex_);
    const bool alreadyOpen =
        std::any_of(open_.begin(), open_.end(), [device](const auto &entry) { return entry.second.device == device; });
    if (alreadyOpen || lastHandle_ == std::numeric_limits<std::int32_t>::max())
        return 0;
    // Recorded in lastHandle_ only once the receiver exists, so a constructor that throws leaves
    // no entry and uses up no number.
    const std::int32_t handle = lastHandle_ + 1;
    open_.emplace(handle, OpenReceiver{device, std::make_shared<Receiver>(device, handle, designs_)});
    lastHandle_ = handle;
    return handle;
}

bool Simulator::close(std::int32_t handle)
{
    std::shared_ptr<Receiver> closing;
    {
        const std::lock_guard lock(mutex_);
        const auto found = open_.find(handle);
        if (found == open_.end())
            return false;
        closing = std::move(found->second.receiver);
        open_.erase(found);
    }
    // Outside the lock: the stream's last buffers may be posted meanwhile.
    closing->closeStream();
    return true;
}

std::shared_ptr<Receiver> Simulator::find(std::int32_t handle) const
{
    const std::lock_guard lock(mutex_);
    const auto found = open_.find(handle);
    return found == open_.end() ? nullptr : found->second.receiver;
}

std::int32_t Simulator::openCount() const
{
    const std::lock_guard lock(mutex_);
    return static_cast<std::int32_t>(open_.size());
}

} // namespace kvsim
