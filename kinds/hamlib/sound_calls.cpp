#include "sound_calls.h"

#include "background.h"

namespace kvhamlib {

sound::SoundLibrary &soundLibrary()
{
    static sound::SoundLibrary library(sound::SoundLibrary::besideThisKind());
    return library;
}

bool soundFinishedBy(std::function<void()> work, std::chrono::steady_clock::time_point deadline)
{
    soundLibrary(); // loaded before any call is left behind
    if (kvlib::finishedBy(std::move(work), deadline))
        return true;
    kvlib::pinLoaded(sound::SoundLibrary::besideThisKind());
    return false;
}

} // namespace kvhamlib
