// Hamlib keeps state of the whole process that every call may touch: the
// registry of its backends, its debug level, and the text of its last
// message, which rig_init, rig_open and each exchange with a rig write
// (ThreadSanitizer shows two rigs' calls racing on it). So every call into
// libhamlib is made under this one lock, one at a time across the process;
// nothing else takes it. A rig that stops answering therefore delays the
// other rigs' polls by up to its timeout per call, never the window: the
// kind's slots answer from what its worker read last.
#pragma once

#include <chrono>
#include <optional>

namespace kvhamlib {

// Held while it lives. A mutex with a condition rather than a timed mutex,
// whose timed wait ThreadSanitizer cannot follow.
class HamlibLock {
public:
    HamlibLock(const HamlibLock &) = delete;
    HamlibLock &operator=(const HamlibLock &) = delete;
    HamlibLock(HamlibLock &&other) noexcept : held_(other.held_) { other.held_ = false; }
    HamlibLock &operator=(HamlibLock &&) = delete;
    ~HamlibLock();

private:
    friend HamlibLock hamlibGlobals();
    friend std::optional<HamlibLock> hamlibGlobalsUntil(std::chrono::steady_clock::time_point deadline);
    HamlibLock() = default;
    bool held_ = true;
};

// Waits until no other thread is inside libhamlib.
HamlibLock hamlibGlobals();
// The same, giving up at deadline: for a caller that must not wait on
// another rig's call for longer than its own bound.
std::optional<HamlibLock> hamlibGlobalsUntil(std::chrono::steady_clock::time_point deadline);

// One call into libhamlib under the lock.
template <class Call> auto withHamlib(Call call)
{
    const HamlibLock lock = hamlibGlobals();
    return call();
}

} // namespace kvhamlib
