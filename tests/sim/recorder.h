// Records the receiver's audio through a real stream, as fast as the
// simulator goes (KVAPI_TIME_SCALE=0), reading both meters after each block.
#pragma once

#include "sim_library.h"

#include <cstdint>
#include <functional>
#include <vector>

struct Recording {
    std::vector<std::int16_t> samples;
    // Both meters as read after each block came back.
    std::vector<std::int32_t> signalStrength;
    std::vector<std::int32_t> rawSignalStrength;
    bool complete = false; // every block came back in time
};

// Records at least seconds of audio from the open receiver h (device 0).
// afterBlock(n) runs on the test's thread after block n came back.
Recording record(SimLibrary &library, std::int32_t h, double seconds,
                 const std::function<void(std::size_t)> &afterBlock = {});

// Tunes the open receiver and switches it on.
void tune(SimLibrary &library, std::int32_t h, std::uint32_t hz, std::int32_t mode);
