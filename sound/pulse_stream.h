// What a stream of the sound server is asked for, through PulseAudio's client
// library, which PipeWire serves too (pipewire-pulse). Its callers' audio is
// 8 kHz, 16-bit, mono, always; the stream itself is a PulseConnection
// (pulse_connection.h), which plays it at its sink's own rate and channels
// where it can.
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

// The sound server's buffering for a request, for frames of frameBytes at
// rate per second: a playback buffer (the sink's share of it included),
// topped up in refills, that lets a change be heard after about latencyMs;
// capture blocks of latencyMs.
struct BufferSizes {
    std::uint32_t targetBytes = 0; // playback
    std::uint32_t refillBytes = 0;
    std::uint32_t blockBytes = 0; // capture
};
BufferSizes bufferSizes(std::uint32_t latencyMs, std::uint32_t frameBytes, std::uint32_t rate);

} // namespace sound
