// What a stream of the sound server is asked for, through PulseAudio's client
// library, which PipeWire serves too (pipewire-pulse). 8 kHz, 16-bit, mono,
// always; the stream itself is a PulseConnection (pulse_connection.h).
#pragma once

#include "kv_contract.h"

#include <cstdint>
#include <string>

namespace sound {

struct StreamRequest {
    kv::StreamDirection direction = kv::StreamDirection::Play; // Record: capture from a source
    std::string device;                                        // sink or source name; empty for the server's default
    std::string applicationName;                               // how the server's mixer names the program
    std::string streamName;                                    // and the stream
    std::uint32_t latencyMs = 50;
};

// The sound server's buffering for a request: a playback buffer of
// latencyMs in all (the sink's share of it included), topped up in refills,
// or capture blocks of latencyMs. Small buffers keep a change audible within
// latencyMs.
struct BufferSizes {
    std::uint32_t targetBytes = 0;
    std::uint32_t refillBytes = 0;
};
BufferSizes bufferSizes(std::uint32_t latencyMs);

} // namespace sound
