// A stream's audio on a receiver on the chain: a recording through its
// pacing's tap (pacing.h), or a playback to the speaker (heard while the
// audio source is the DSP) and to the kind's copy of what is played, when
// it keeps one.
#pragma once

#include "kind_abi.h"
#include "pacing.h"
#include "playback_tap.h"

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

    explicit ChainAudio(std::unique_ptr<RecordingTap> recording);
    // Playback to the speaker while it is heard, and to the copy.
    ChainAudio(kvspeaker::ReceiverSpeaker *speaker, PlayedCopy copy);
    ChainAudio(const ChainAudio &) = delete;
    ChainAudio &operator=(const ChainAudio &) = delete;

    // The speaker's, while it paces the recording or hears the playback; else the library's.
    std::int32_t pacing() const
    {
        return (recording_ && recording_->pacedBySpeaker()) || (tap_ && tap_->heard()) ? KV_AUDIO_PACED_BY_DEVICE
                                                                                       : KV_AUDIO_PACED_BY_LIBRARY;
    }

    // pcm.size() is even.
    void read(std::span<std::uint8_t> pcm);
    // A sample may be split across two calls.
    void write(std::span<const std::uint8_t> pcm);

private:
    std::unique_ptr<RecordingTap> recording_;
    PlayedCopy copy_;
    std::unique_ptr<PlaybackTap> tap_;
    std::vector<std::int16_t> samples_;
};

} // namespace kvreceiver
