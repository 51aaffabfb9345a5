// The simulator's settings for a stream, read from the environment when the
// stream opens: its own KVSIM_PLAYBACK_FILE (band/README.md, Settings). The
// library-wide test pattern is the library's (library/audio_port.h).
#pragma once

#include <string>

namespace kvband {

struct StreamSettings {
    // Append every played buffer to this file; empty: played audio goes nowhere.
    std::string playbackFile;

    static StreamSettings fromEnvironment();
};

} // namespace kvband
