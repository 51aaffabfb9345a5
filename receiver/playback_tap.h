// A playback stream's way into a receiver's speaker: the speaker takes it at
// its own pace, heard while the audio source is the DSP's playback. None
// when nobody hears the receiver (no speaker, or no sound output): then the
// playback keeps the library's pace and what it plays is dropped.
#pragma once

#include "kind_abi.h"
#include "kv_contract.h"
#include "receiver_speaker.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kvreceiver {

class PlaybackTap {
public:
    // speaker: null, or one that may not be heard.
    explicit PlaybackTap(kvspeaker::ReceiverSpeaker *speaker);
    PlaybackTap(const PlaybackTap &) = delete;
    PlaybackTap &operator=(const PlaybackTap &) = delete;
    ~PlaybackTap(); // what the speaker still holds is heard to its end

    bool heard() const { return ring_ != nullptr; }
    // The speaker's while it is heard, else the library's.
    std::int32_t pacing() const { return heard() ? KV_AUDIO_PACED_BY_DEVICE : KV_AUDIO_PACED_BY_LIBRARY; }
    // Into the speaker, blocking while its ring is full; a sample may be
    // split across two calls.
    void write(std::span<const std::uint8_t> pcm);

private:
    kvspeaker::ReceiverSpeaker *const speaker_;
    std::shared_ptr<kvspeaker::SampleRing> ring_;
    kv::PcmUnpacker unpacker_;
    std::vector<std::int16_t> samples_;
};

} // namespace kvreceiver
