// One stream of the sound server through PulseAudio's client library, which
// PipeWire serves too (pipewire-pulse). 8 kHz, 16-bit, mono, always.
// Playback runs on the caller's own main loop (pulse_playback.h); capture
// through the simple API, whose loop thread wakes only as blocks arrive.
#pragma once

#include "kv_contract.h"
#include "pulse_playback.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct pa_simple;

namespace sound {

struct StreamRequest {
    kv::StreamDirection direction = kv::StreamDirection::Play; // Record: capture from a source
    std::string device;                                        // sink or source name; empty for the server's default
    std::string applicationName;                               // how the server's mixer names the program
    std::string streamName;                                    // and the stream
    std::uint32_t latencyMs = 50;
};

// The sound server's buffering for a request: a playback buffer of
// latencyMs topped up in halves of it, or capture blocks of latencyMs. Small
// buffers keep a change audible within latencyMs; each top-up wakes the writer.
struct BufferSizes {
    std::uint32_t targetBytes = 0;
    std::uint32_t refillBytes = 0;
};
BufferSizes bufferSizes(std::uint32_t latencyMs);

// Owns one stream. Each call blocks on the server (never call one on a
// window's thread) and fails with the server's reason, "PulseAudio: <error>".
// One thread at a time per stream.
class PulseStream {
public:
    // The stream, or nullopt with reason when there is no server or it
    // refuses the stream.
    static std::optional<PulseStream> open(const StreamRequest &request, std::string &reason);

    bool write(std::span<const std::int16_t> samples, std::string &reason);
    bool read(std::span<std::int16_t> samples, std::string &reason);
    // Microseconds until a sample written now is heard, or since the oldest
    // sample not yet read was captured.
    std::optional<std::uint64_t> latencyUs(std::string &reason);
    bool drain(std::string &reason); // playback: blocks until all written is played
    bool flush(std::string &reason); // playback: drops what is queued and not yet played

private:
    struct Free {
        void operator()(pa_simple *stream) const;
    };

    explicit PulseStream(pa_simple *capture) : capture_(capture) {}
    explicit PulseStream(PulsePlayback playback) : playback_(std::move(playback)) {}

    std::unique_ptr<pa_simple, Free> capture_; // or
    std::optional<PulsePlayback> playback_;
};

} // namespace sound
