// The receiver core of a kind whose audio comes from our chain: it owns
// the tuning wish and its version, volume, mute, the attenuator, the AGC
// and the audio source, the speaker, the recording's and playback's taps,
// and what runs the chain at the pace the kind chose (pacing.h). The kind
// supplies the baseband for a tuning and what its filters need
// (chain_kind.h), and checks what it is asked (its coverage, its modes)
// before the core records it.
#pragma once

#include "chain_audio.h"
#include "chain_kind.h"
#include "kind_abi.h"
#include "pacing.h"
#include "receiver_speaker.h"
#include "shared_tuning.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kvreceiver {

class ChainReceiver {
public:
    enum class Clock {
        Speaker, // the pull: the speaker's clock (speaker_pacing.h)
        Device,  // the push: the device's, through the clock bridge (device_pacing.h)
    };
    struct Speaker {
        kvspeaker::ReceiverSpeaker::Settings settings;
        std::string soundLibrary; // empty: sound.so beside this code
    };
    struct Setup {
        Clock clock = Clock::Speaker;
        std::string deviceName;         // how the library's lines name the device
        std::optional<Speaker> speaker; // none: no speaker (nor with KVAPI_SPEAKER=off)
        Tuning start;
    };

    ChainReceiver(std::unique_ptr<ChainKind> kind, Setup setup);
    ChainReceiver(const ChainReceiver &) = delete;
    ChainReceiver &operator=(const ChainReceiver &) = delete;
    ~ChainReceiver(); // what runs the chain stops before the speaker goes

    Tuning tuning() const { return tuning_.snapshot().tuning; }
    // The kind's filters for the tuning are designed before it is recorded.
    void setFrequency(std::int64_t hz);
    void setMode(kv::Mode mode);
    // Designs what setFrequency(hz) or setMode(mode) would need; safe from
    // any thread, concurrently with the rest.
    void prepareFrequency(std::int64_t hz);
    void prepareMode(kv::Mode mode);
    void setVolume(std::int32_t volume); // clamped to 0..MaxVolume
    void setPower(bool on);

    // The attenuator, the AGC, mute (any value but 0 is on) and the audio
    // source (1: the speaker plays the DSP's playback stream; 0: the
    // receiver); false for another control.
    bool setControl(KvControl which, std::int32_t value);
    std::int32_t control(KvControl which) const;

    // The meters, from the channel's power: what the running chain measured
    // last, or else what the kind expects at this instant; 0 while off or
    // once the device's stream ended.
    std::int32_t signalStrength() const;
    std::int32_t rawSignalStrength() const;

    // A recording, or a playback whose samples also go to copy.
    std::unique_ptr<ChainAudio> openAudio(std::int32_t direction, ChainAudio::PlayedCopy copy = {});

    // Why the device's stream ended for good; empty while it did not.
    std::string failure() const { return tuning_.failure(); }
    bool hasSpeaker() const { return speaker_ != nullptr; }
    // The pacing's figures (pacing.h).
    std::string status() const { return pacing_->status(); }

private:
    std::optional<double> channelPowerMw() const;

    const std::unique_ptr<ChainKind> kind_;
    SharedTuning tuning_;
    std::int32_t attenuator_ = 0;
    std::int32_t agc_ = 0;
    std::int32_t mute_ = 0;
    std::int32_t audioSource_ = 0;
    const std::unique_ptr<Pacing> pacing_;
    std::unique_ptr<kvspeaker::ReceiverSpeaker> speaker_; // last: its worker takes the pacing's audio
};

} // namespace kvreceiver
