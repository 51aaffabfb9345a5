// What a receiver on the chain is set to: everything its sound and its
// meters depend on. The worker that runs the chain takes a copy for every
// block, so a change reaches the audio within one block.
#pragma once

#include "kv_contract.h"
#include "receiver_defaults.h"

#include <cstdint>

namespace kvreceiver {

struct Tuning {
    std::int64_t frequencyHz = kvchain::DefaultFrequencyHz;
    kv::Mode mode = kvchain::DefaultMode;
    std::int32_t volume = kvchain::DefaultVolume;
    bool powerOn = false;
    bool attenuatorOn = false;
    bool agcOn = false; // a device's own gain control (a kind without one never has it set)
    bool muted = false;
};

// Whether two tunings put the same power into the channel (volume and mute
// act only on the audio).
constexpr bool sameChannel(const Tuning &a, const Tuning &b)
{
    return a.frequencyHz == b.frequencyHz && a.mode == b.mode && a.attenuatorOn == b.attenuatorOn && a.agcOn == b.agcOn
           && a.powerOn == b.powerOn;
}

} // namespace kvreceiver
