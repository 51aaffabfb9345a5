// One open simulated receiver: its controls, its meters, its speaker and
// the audio of its streams.
#pragma once

#include "channel_design.h"
#include "kind_abi.h"
#include "receiver_speaker.h"
#include "shared_chain.h"
#include "shared_tuning.h"
#include "simulated_audio.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kvband {

class SimulatedReceiver {
public:
    using Audio = SimulatedAudio;

    struct Setup {
        bool hasDsp = true;
        // The sound output to play on; none: no speaker (nor with KVAPI_SPEAKER=off).
        std::optional<std::string> speakerSink = std::string();
    };

    // The kind's settings ("dsp", "audio_out"), read in simulated_kind.cpp;
    // throws with the reason a section is refused.
    static std::unique_ptr<SimulatedReceiver> open(std::span<const KvKindSetting> settings, KvKindCaps &caps);

    SimulatedReceiver(const Setup &setup, std::shared_ptr<kvchain::DesignCache> designs);
    SimulatedReceiver(const SimulatedReceiver &) = delete;
    SimulatedReceiver &operator=(const SimulatedReceiver &) = delete;

    Tuning tuning() const { return tuning_.snapshot().tuning; }
    bool setFrequency(std::int64_t hz); // clamped to the coverage
    std::int64_t frequency() const { return tuning().frequencyHz; }
    bool setMode(std::int32_t code); // false for a code that is no mode
    std::int32_t mode() const { return kv::modeCode(tuning().mode); }
    // Designs the filters setMode(code) would need at this frequency; safe
    // from any thread, concurrently with the rest.
    void prepareMode(std::int32_t code);
    // The same for setFrequency(hz).
    void prepareFrequency(std::int64_t hz);
    void setVolume(std::int32_t volume);
    std::int32_t volume() const { return tuning().volume; }
    void setPower(bool on);
    bool power() const { return tuning().powerOn; }
    // The meters, from the channel's power: what the running chain measured
    // last, or else what the scene gives at this instant; 0 while off.
    std::int32_t signalStrength() const;
    std::int32_t rawSignalStrength() const;
    // The attenuator, mute (any value but 0 is on) and the audio source (1:
    // the speaker plays the DSP's playback stream; 0: the receiver).
    bool setControl(KvControl which, std::int32_t value);
    std::int32_t control(KvControl which) const;

    // Audio for a stream in that direction (the settings of stream_settings.h
    // are read now), through the speaker while it can be heard; throws
    // without a DSP or when the playback file cannot be made.
    std::unique_ptr<SimulatedAudio> openAudio(std::int32_t direction);

    // How many samples the speaker skipped to catch up after it stalled
    // behind a recording; empty while it kept up.
    std::string status() const;

private:
    double sceneTime() const;
    std::optional<double> channelPowerMw() const;

    const bool hasDsp_;
    const std::shared_ptr<kvchain::DesignCache> designsOwner_; // shared with every other open simulated receiver
    kvchain::DesignCache &designs_;
    const std::chrono::steady_clock::time_point openedAt_ = std::chrono::steady_clock::now();
    SharedTuning tuning_;
    std::int32_t attenuator_ = 0;
    std::int32_t mute_ = 0;
    std::int32_t audioSource_ = 0;
    std::unique_ptr<SharedChain> heard_;                  // the chain the speaker and a recording share
    std::unique_ptr<kvspeaker::ReceiverSpeaker> speaker_; // last: its worker reads the tuning and the chain
};

} // namespace kvband
