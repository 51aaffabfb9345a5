// This kind's one handle on sound.so beside its library, loaded on the first
// stream or probe, and the calls into it that a caller waits for only until
// a deadline.
#pragma once

#include "sound_library.h"

#include <chrono>
#include <functional>

namespace kvhamlib {

sound::SoundLibrary &soundLibrary();

// Runs a sound-server call that its caller waits for only until deadline;
// a call left behind keeps sound.so loaded while it may still be inside it.
bool soundFinishedBy(std::function<void()> work, std::chrono::steady_clock::time_point deadline);

} // namespace kvhamlib
