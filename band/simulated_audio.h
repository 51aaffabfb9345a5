// A stream's audio on the simulated receiver. A recording records the
// receiver's audio, or the test pattern: from its own chain at the library's
// pace, or, while the receiver has a speaker, from the chain it shares with
// the speaker, at the speaker's pace while that keeps up and its own when it
// does not. A playback goes to the speaker (heard while the audio source is
// the DSP) and to the playback file, when those are there.
#pragma once

#include "audio_source.h"
#include "kind_abi.h"
#include "kv_contract.h"
#include "playback_file.h"
#include "playback_tap.h"
#include "receiver_speaker.h"
#include "shared_chain.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kvband {

class SimulatedAudio {
public:
    // Recording from a source of its own.
    explicit SimulatedAudio(std::unique_ptr<kvchain::AudioSource> source);
    // Recording from the chain shared with the speaker.
    explicit SimulatedAudio(SharedChain &chain);
    // Playback to the file, when there is one, and to the speaker while it is heard.
    SimulatedAudio(std::unique_ptr<PlaybackFile> file, kvspeaker::ReceiverSpeaker *speaker);
    SimulatedAudio(const SimulatedAudio &) = delete;
    SimulatedAudio &operator=(const SimulatedAudio &) = delete;

    // The speaker's, while it is heard; else the library's.
    std::int32_t pacing() const
    {
        return shared_ != nullptr || (tap_ && tap_->heard()) ? KV_AUDIO_PACED_BY_DEVICE : KV_AUDIO_PACED_BY_LIBRARY;
    }

    // pcm.size() is even.
    void read(std::span<std::uint8_t> pcm);
    // A sample may be split across two calls.
    void write(std::span<const std::uint8_t> pcm);

private:
    std::unique_ptr<kvchain::AudioSource> source_;
    SharedChain *shared_ = nullptr;
    std::chrono::steady_clock::time_point recordingStart_;
    std::uint64_t recordedSamples_ = 0;
    std::unique_ptr<PlaybackFile> file_;
    std::unique_ptr<kvreceiver::PlaybackTap> tap_;
    std::vector<std::int16_t> samples_;
};

} // namespace kvband
