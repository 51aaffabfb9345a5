#include "record_ring.h"

#include <algorithm>

namespace kvreceiver {

void RecordRing::push(std::span<const std::int16_t> samples)
{
    {
        const std::lock_guard lock(mutex_);
        const std::size_t room = capacity_ - std::min(capacity_, samples_.size());
        const std::size_t taken = std::min(room, samples.size());
        samples_.insert(samples_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(taken));
        dropped_ += samples.size() - taken;
    }
    arrived_.notify_all();
}

void RecordRing::setFlowing(bool flowing)
{
    {
        const std::lock_guard lock(mutex_);
        flowing_ = flowing;
    }
    arrived_.notify_all();
}

void RecordRing::clear()
{
    const std::lock_guard lock(mutex_);
    samples_.clear();
}

std::size_t RecordRing::read(std::span<std::int16_t> out, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    arrived_.wait_until(lock, deadline, [&] { return !flowing_ || samples_.size() >= out.size(); });
    const std::size_t taken = std::min(out.size(), samples_.size());
    std::copy_n(samples_.begin(), taken, out.begin());
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(taken));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken), out.end(), std::int16_t{0});
    if (flowing_)
        late_ += out.size() - taken;
    return taken;
}

std::uint64_t RecordRing::droppedSamples() const
{
    const std::lock_guard lock(mutex_);
    return dropped_;
}

std::uint64_t RecordRing::lateSamples() const
{
    const std::lock_guard lock(mutex_);
    return late_;
}

} // namespace kvreceiver
