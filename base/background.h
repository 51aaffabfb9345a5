// Work that waits on another process (a rig, a sound server, an SDR
// driver), run on a thread of its own so that its caller waits only until
// a deadline: past it the caller goes on as for a dead service and the work
// finishes in the background, owning whatever it touches.
//
// A thread left behind may still be inside a foreign library when the
// object this code is linked into (a kind) is unloaded, or when the process
// exits. Joining it then would hold the exit for as long as that call waits
// (up to a rig's 30 s timeout); unmapping the code under it would crash it.
// So the first time work is left behind, the object pins itself in memory
// (and whatever else pinLoaded names): it is no longer unloaded before the
// process ends, and at the process's exit the threads still running are
// detached, not joined, their work never freed while they may use it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace kvlib {

using BackgroundClock = std::chrono::steady_clock;

// What a close waits for a worker (a kind's, a speaker's) that may be inside
// a call to a service that stopped answering, before leaving the rest to
// the background: enough for one between calls, or in a call to a service
// that answers, to end; little enough that no close is held by a dead one.
inline constexpr std::chrono::milliseconds CloseGrace{250};

// Runs work on a thread of its own and waits for it until deadline (a past
// deadline: not at all). True when it finished by then; otherwise it goes
// on in the background and the object is pinned. Thread-safe.
bool finishedBy(std::function<void()> work, BackgroundClock::time_point deadline);

// Keeps the loaded shared object at path (one this object loaded, a thread
// left behind may be inside) mapped until the process ends.
void pinLoaded(const std::string &path) noexcept;

} // namespace kvlib
