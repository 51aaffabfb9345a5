// The speaker of one open receiver: a worker that plays the receiver's audio
// on the machine's sound output without a pause, or a playback stream's
// audio while the receiver's audio source is the DSP.
//
// Pacing: while the sound output plays, the worker's clock, held to the
// server's by its requests (Pace), paces the worker and with it the
// receiver's audio, so the speaker neither runs dry nor piles up latency
// however long it plays. Without a sound output (no server, or it went
// away) the worker plays nothing and runs only for a playback, by the wall
// clock.
#pragma once

#include "audio_source.h"
#include "library_settings.h"
#include "sample_ring.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace sound {
class SoundLibrary;
}

namespace kvspeaker {

// Whether receivers' speakers play at all: the library's setting KVAPI_SPEAKER.
using kvlib::speakersEnabled;

// The sound output's client at path, loaded on first use and shared by
// every speaker that names the same file.
std::shared_ptr<sound::SoundLibrary> sharedSoundLibrary(const std::string &path);

class ReceiverSpeaker {
public:
    // The speaker keeps its own pace: it wakes once a latency and renders
    // what was played since (Pace), in chunks of at most MostChunkSamples
    // (400 ms, so that a wake's samples go out in one write even when it
    // woke late: the chain costs more in small chunks; bench/README.md, The
    // speaker). So its thread wakes four times a second at LatencyMs, each
    // wake one write, half a recording's stream wakes for its blocks; the
    // server's requests, every sink period or two, do not wake it.
    static constexpr std::size_t MostChunkSamples = 3200;
    // What the sound server holds ahead of the speaker. A change is heard
    // at the next wake, after what the server still holds then. Each wake
    // costs the chain its cold caches, so fewer cost less; the longer the
    // latency, the later a change is heard (what each costs, and how soon a
    // tune is heard: bench/README.md, The speaker). A busy machine has about
    // half the latency to wake it in.
    static constexpr std::uint32_t LatencyMs = 250;

    struct Settings {
        std::string sink;       // the sound server's output; empty: its default
        std::string deviceName; // names the device in the library's lines
        // The most it renders at a time, 1..MostChunkSamples, and the
        // stream's latency. A receiver that feeds the speaker through a
        // queue of its own (an SDR's clock bridge) may take smaller chunks
        // and wake more often, so that its queue can stay short.
        std::size_t chunkSamples = MostChunkSamples;
        std::uint32_t latencyMs = LatencyMs;
        // How long it sleeps between two wakes, at most latencyMs: the
        // server then still holds about half the latency (a step and a
        // refill less latencyMs: 117 ms of 250), what a busy machine has to
        // wake it in. Shorter costs more wakes and keeps a receiver's own
        // queue short.
        std::uint32_t wakeMs = LatencyMs;
    };

    // audio: the receiver's own, taken on the speaker's worker only.
    // soundLibrary: the sound output's client (sound.so); empty: sound.so
    // beside the code this speaker is linked into.
    ReceiverSpeaker(std::unique_ptr<kvchain::AudioSource> audio, Settings settings,
                    const std::string &soundLibrary = {});
    ReceiverSpeaker(const ReceiverSpeaker &) = delete;
    ReceiverSpeaker &operator=(const ReceiverSpeaker &) = delete;
    // Stops the worker, which closes the sound output: at once while it
    // sleeps or renders, once the server's next request comes while it waits
    // for one (it runs ahead of the requests), or, when it waits on a sound
    // server that stopped answering, in the background after
    // kvlib::CloseGrace, once that call gives up. It never touches the
    // receiver's audio again either way.
    ~ReceiverSpeaker();

    // False once the sound output could not open or went away: then nobody
    // hears the receiver (true while it is still opening).
    bool audible() const;

    // The audio source: true plays the attached playback stream, false the receiver.
    void setPlaybackSource(bool playback);

    // A playback stream's ring into the speaker; the worker takes from it at
    // the speaker's pace, heard while the audio source is the playback.
    std::shared_ptr<SampleRing> attachPlayback();
    // Ends a playback: the ring is closed; its samples still queued are heard
    // to their end, whatever the audio source.
    void detach(const std::shared_ptr<SampleRing> &ring);

private:
    // What the worker uses, shared with it, so that a worker left to finish
    // in the background outlives the speaker safely.
    struct State;

    std::shared_ptr<State> state_;
    std::shared_ptr<std::thread> worker_;
};

} // namespace kvspeaker
