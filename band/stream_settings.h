// The simulator's settings for a stream, read when the stream opens: the
// library's KVAPI_PLAYBACK_FILE (base/library_settings.h; band/README.md, Settings). The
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
