// A stream of the sound server through PulseAudio's asynchronous API on a
// main loop that the calling thread runs itself, for playback and capture
// alike. The simple API runs a loop thread of its own, which every write and
// every request of the server wakes: that thread costs a speaker CPU on top
// of its receiver's (bench/README.md, The speaker), and its calls wait on a
// server that stopped answering as long as libpulse's own 30 s. Here the
// server's requests wake the caller alone, and no call waits on the server
// longer than ServerTimeout: past it the call fails as for a server that
// went away.
//
// A playback stream plays at its sink's own rate and channels, where that is
// a whole multiple of 8 kHz with one or two channels: the audio is raised to
// it here (a polyphase interpolator) and written to each channel, so that
// the server only mixes it: its own conversion of 8 kHz mono to a desktop's
// 48 kHz stereo costs it more than a stream already at the sink's format
// (bench/README.md, The speaker). Any other sink, or one the server does
// not describe, gets 8 kHz mono and converts it itself. Capture is always
// 8 kHz mono.
#pragma once

#include "audio_interpolator.h"
#include "pulse_format.h"

#include <pulse/channelmap.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct pa_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

namespace sound {

struct StreamRequest;

class PulseConnection {
public:
    // How long a call waits for the server before it fails.
    static constexpr std::chrono::seconds ServerTimeout{5};

    // The stream, connected and ready, or nullopt with the reason.
    static std::optional<PulseConnection> open(const StreamRequest &request, std::string &reason);

    // Each call blocks until done (never call one on a window's thread) and
    // fails with the server's reason, "PulseAudio: <error>". One thread at a
    // time per stream.
    bool write(std::span<const std::int16_t> samples, std::string &reason); // playback
    // Playback: once the server takes at least atLeast samples without
    // waiting (fewer when its buffer holds fewer), how many it takes.
    std::optional<std::size_t> writable(std::size_t atLeast, std::string &reason);
    // Playback: queues samples at once, beyond the server's request if need be.
    bool queue(std::span<const std::int16_t> samples, std::string &reason);
    bool read(std::span<std::int16_t> samples, std::string &reason); // capture
    // Until a sample written now is heard, or since the oldest sample not
    // yet read was captured.
    std::optional<std::uint64_t> latencyUs(std::string &reason);
    bool drain(std::string &reason); // playback: until everything written has been played
    bool flush(std::string &reason); // playback: drops what is queued and not yet played

private:
    struct Loop {
        void operator()(pa_mainloop *loop) const;
    };
    struct Context {
        void operator()(pa_context *context) const;
    };
    struct Stream {
        void operator()(pa_stream *stream) const;
    };
    struct Operation {
        void operator()(pa_operation *operation) const;
    };
    using Deadline = std::chrono::steady_clock::time_point;

    PulseConnection() = default;
    bool connect(const StreamRequest &request, std::string &reason);
    bool failed(std::string &reason) const;
    // Runs the loop once, waiting at most until the deadline; false when the
    // server failed or the deadline passed.
    bool runUntil(Deadline deadline, std::string &reason);
    bool sendPending(std::string &reason); // what is queued goes out without waiting
    // Waits for an operation of the server's, taking it over; null: failed.
    bool complete(pa_operation *started, std::string &reason);
    // Moves captured bytes into out, as many as there are; false when the
    // server failed.
    bool takeCaptured(std::span<std::byte> &out, std::string &reason);

    // format_ and channelMap_: the sink's where the stream can play at it (see above).
    bool learnSinkFormat(const StreamRequest &request, std::string &reason);
    // samples at the sink's format (in frames_).
    std::span<const std::int16_t> raise(std::span<const std::int16_t> samples);
    // samples as the stream's bytes: as given, or raised.
    std::span<const std::byte> framesOf(std::span<const std::int16_t> samples);
    // False with the reason for a capture stream.
    bool playback(std::string &reason) const;
    // What the server takes now without waiting, in bytes; nullopt when it failed.
    std::optional<std::size_t> roomBytes(std::string &reason) const;
    // The bytes one of our samples takes in the server's buffer.
    std::size_t bytesPerSample() const;

    bool capture_ = false;
    pa_sample_spec format_ = StreamFormat;
    std::optional<pa_channel_map> channelMap_;               // the sink's, when format_ is its own
    std::optional<kvchain::AudioInterpolator> interpolator_; // none: at 8 kHz
    std::vector<float> audio_, raised_;
    std::vector<std::int16_t> frames_;
    std::vector<std::byte> captured_; // the rest of a fragment the last read did not take
    // Declared in this order so that they are released stream first.
    std::unique_ptr<pa_mainloop, Loop> loop_;
    std::unique_ptr<pa_context, Context> context_;
    std::unique_ptr<pa_stream, Stream> stream_;
};

} // namespace sound
