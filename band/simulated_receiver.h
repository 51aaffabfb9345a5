// One open simulated receiver: its controls, its meters, its speaker and
// the audio of its streams.
#pragma once

#include "channel_design.h"
#include "kind_abi.h"
#include "receiver_speaker.h"
#include "shared_chain.h"
#include "shared_tuning.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kvband {

class SimulatedAudio;

class SimulatedReceiver {
public:
    struct Setup {
        bool hasDsp = true;
        // The sound output to play on; none: no speaker (nor with KVAPI_SPEAKER=off).
        std::optional<std::string> speakerSink = std::string();
    };

    SimulatedReceiver(const Setup &setup, kvchain::DesignCache &designs);
    SimulatedReceiver(const SimulatedReceiver &) = delete;
    SimulatedReceiver &operator=(const SimulatedReceiver &) = delete;

    bool hasDsp() const { return hasDsp_; }

    Tuning tuning() const { return tuning_.snapshot().tuning; }
    void setFrequency(std::int64_t hz);
    void setMode(Mode mode);
    // Designs the filters setMode(mode) would need at this frequency; safe
    // from any thread, concurrently with the rest.
    void prepareMode(Mode mode);
    // The same for setFrequency(hz).
    void prepareFrequency(std::int64_t hz);
    void setVolume(std::int32_t volume);
    void setPower(bool on);
    // The two controls that act on the sound; any other value than 0 is on.
    void setAttenuator(std::int32_t value);
    void setMute(std::int32_t value);
    std::int32_t attenuator() const { return attenuator_; }
    std::int32_t mute() const { return mute_; }
    // 1: the speaker plays the DSP's playback stream; 0: the receiver.
    void setAudioSource(std::int32_t source);
    std::int32_t audioSource() const { return audioSource_; }

    // The channel's power for the meters: what the running chain measured
    // last, or else what the scene gives at this instant; none while off.
    std::optional<double> channelPowerMw() const;

    // Samples the speaker skipped to catch up after it stalled behind a recording.
    std::uint64_t speakerSkipped() const;

    // Audio for a stream in that direction (the settings of stream_settings.h
    // are read now), through the speaker while it can be heard; throws when
    // the playback file cannot be made.
    std::unique_ptr<SimulatedAudio> openAudio(std::int32_t direction);

private:
    double sceneTime() const;

    const bool hasDsp_;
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
