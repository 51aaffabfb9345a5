// The simulator's settings for a stream, read from the environment when the
// stream opens: the library-wide test pattern, and the simulator's own
// KVSIM_PLAYBACK_FILE (both in band/README.md, Settings).
#pragma once

#include <string>

namespace kvband {

struct StreamSettings {
    // Record a running counter instead of the receiver's audio.
    bool testPattern = false;
    // Append every played buffer to this file; empty: played audio goes nowhere.
    std::string playbackFile;

    static StreamSettings fromEnvironment();
};

} // namespace kvband
