// A stream's audio on a receiver on the chain. A recording records the
// receiver's audio: from a chain of its own at the library's pace, or,
// while the receiver is heard, from the chain it shares with the speaker,
// at the speaker's pace while that keeps up and its own when it does not.
// A playback goes to the speaker (heard while the audio source is the
// DSP) and to the kind's copy of what is played, when it keeps one.
#pragma once

#include "audio_source.h"
#include "playback_tap.h"
#include "shared_chain.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kvreceiver {

class ChainAudio {
public:
    // Where a kind copies what is played (a file); empty: nowhere.
    using PlayedCopy = std::function<void(std::span<const std::uint8_t>)>;

    // Recording from a source of its own.
    explicit ChainAudio(std::unique_ptr<kvchain::AudioSource> source);
    // Recording from the chain shared with the speaker.
    explicit ChainAudio(SharedChain &chain);
    // Playback to the speaker while it is heard, and to the copy.
    ChainAudio(kvspeaker::ReceiverSpeaker *speaker, PlayedCopy copy);
    ChainAudio(const ChainAudio &) = delete;
    ChainAudio &operator=(const ChainAudio &) = delete;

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
    PlayedCopy copy_;
    std::unique_ptr<PlaybackTap> tap_;
    std::vector<std::int16_t> samples_;
};

} // namespace kvreceiver
