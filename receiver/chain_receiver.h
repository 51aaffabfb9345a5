// The receiver core of a kind whose audio comes from our chain: it owns
// the tuning wish and its version, volume, mute, the attenuator and the
// audio source, the speaker, the recording's and playback's taps, and the
// chain the speaker and a recording share. The kind supplies the baseband
// for a tuning and what its filters need (chain_kind.h), and checks what
// it is asked (its coverage, its modes) before the core records it.
//
// Pacing: the speaker's clock, through the chain it shares with a
// recording (shared_chain.h): a recording runs the chain itself when its
// block is due and the speaker has not made it yet.
#pragma once

#include "chain_audio.h"
#include "chain_kind.h"
#include "kind_abi.h"
#include "receiver_speaker.h"
#include "shared_chain.h"
#include "shared_tuning.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kvreceiver {

class ChainReceiver {
public:
    struct Speaker {
        kvspeaker::ReceiverSpeaker::Settings settings;
        std::string soundLibrary; // empty: kinds/sound.so beside this code
    };

    // speaker: none, no speaker (nor with KVAPI_SPEAKER=off).
    ChainReceiver(std::unique_ptr<ChainKind> kind, const std::optional<Speaker> &speaker);
    ChainReceiver(const ChainReceiver &) = delete;
    ChainReceiver &operator=(const ChainReceiver &) = delete;

    Tuning tuning() const { return tuning_.snapshot().tuning; }
    // The kind's filters for the tuning are designed before it is recorded.
    void setFrequency(std::int64_t hz);
    void setMode(kv::Mode mode);
    // Designs what setFrequency(hz) or setMode(mode) would need; safe from
    // any thread, concurrently with the rest.
    void prepareFrequency(std::int64_t hz);
    void prepareMode(kv::Mode mode);
    void setVolume(std::int32_t volume); // clamped to 0..MaxVolume
    void setPower(bool on) { tuning_.change([&](Tuning &t) { t.powerOn = on; }); }

    // The attenuator, mute (any value but 0 is on) and the audio source (1:
    // the speaker plays the DSP's playback stream; 0: the receiver); false
    // for another control.
    bool setControl(KvControl which, std::int32_t value);
    std::int32_t control(KvControl which) const;

    // The meters, from the channel's power: what the running chain measured
    // last, or else what the kind expects at this instant; 0 while off.
    std::int32_t signalStrength() const;
    std::int32_t rawSignalStrength() const;

    // A recording, or a playback whose samples also go to copy.
    std::unique_ptr<ChainAudio> openAudio(std::int32_t direction, ChainAudio::PlayedCopy copy = {});

    // What the speaker skipped to catch up after it stalled behind a
    // recording; empty while it kept up.
    std::string status() const;

private:
    std::optional<double> channelPowerMw() const;

    const std::unique_ptr<ChainKind> kind_;
    SharedTuning tuning_;
    std::int32_t attenuator_ = 0;
    std::int32_t mute_ = 0;
    std::int32_t audioSource_ = 0;
    std::unique_ptr<SharedChain> heard_;                  // the chain the speaker and a recording share
    std::unique_ptr<kvspeaker::ReceiverSpeaker> speaker_; // last: its worker reads the tuning and the chain
};

} // namespace kvreceiver
