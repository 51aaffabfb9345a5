// One open simulated receiver: the receiver core (chain_receiver.h) on the
// simulated band, with the kind's own part: its coverage, its DSP or none,
// and the playback file.
#pragma once

#include "chain_receiver.h"
#include "channel_design.h"
#include "kind_abi.h"
#include "tuning.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kvband {

class SimulatedReceiver {
public:
    using Audio = kvreceiver::ChainAudio;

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

    Tuning tuning() const { return core_.tuning(); }
    bool setFrequency(std::int64_t hz); // clamped to the coverage
    std::int64_t frequency() const { return tuning().frequencyHz; }
    bool setMode(std::int32_t code); // false for a code that is no mode
    std::int32_t mode() const { return kv::modeCode(tuning().mode); }
    // Designs the filters setMode(code) would need at this frequency; safe
    // from any thread, concurrently with the rest.
    void prepareMode(std::int32_t code);
    // The same for setFrequency(hz).
    void prepareFrequency(std::int64_t hz);
    void setVolume(std::int32_t volume) { core_.setVolume(volume); }
    std::int32_t volume() const { return tuning().volume; }
    void setPower(bool on) { core_.setPower(on); }
    bool power() const { return tuning().powerOn; }
    // The meters, from the channel's power: what the running chain measured
    // last, or else what the scene gives at this instant; 0 while off.
    std::int32_t signalStrength() const { return core_.signalStrength(); }
    std::int32_t rawSignalStrength() const { return core_.rawSignalStrength(); }
    // The attenuator, mute (any value but 0 is on) and the audio source (1:
    // the speaker plays the DSP's playback stream; 0: the receiver).
    bool setControl(KvControl which, std::int32_t value) { return core_.setControl(which, value); }
    std::int32_t control(KvControl which) const { return core_.control(which); }

    // Audio for a stream in that direction (the settings of stream_settings.h
    // are read now), through the speaker while it can be heard; throws
    // without a DSP or when the playback file cannot be made.
    std::unique_ptr<Audio> openAudio(std::int32_t direction);

    // How many samples the speaker skipped to catch up after it stalled
    // behind a recording; empty while it kept up.
    std::string status() const { return core_.status(); }

private:
    const bool hasDsp_;
    kvreceiver::ChainReceiver core_;
};

} // namespace kvband
