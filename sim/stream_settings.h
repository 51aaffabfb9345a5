// The simulator's own settings for a stream, read from the environment when
// the stream opens (documented in README.md).
#pragma once

#include <string>

namespace kvsim {

struct StreamSettings {
    // 1: real time; 2: twice as fast; 0: as fast as possible; never
    // slower than a thousandth of real time.
    double timeScale = 1;
    // Record a running counter instead of the receiver's audio.
    bool testPattern = false;
    // Append every played buffer to this file; empty: played audio goes nowhere.
    std::string playbackFile;

    static StreamSettings fromEnvironment();
};

} // namespace kvsim
