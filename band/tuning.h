// What the simulated receiver is set to, and the limits of its controls.
#pragma once

#include "kv_contract.h"
#include "receiver_defaults.h"

#include <algorithm>
#include <cstdint>

namespace kvband {

using kv::Mode;
using kvchain::DefaultFrequencyHz;
using kvchain::DefaultVolume;
using kvchain::MaxVolume;

// A general-coverage receiver.
inline constexpr std::int64_t LowestFrequencyHz = 9'000;
inline constexpr std::int64_t HighestFrequencyHz = 1'800'000'000;

constexpr std::int64_t clampToCoverage(std::int64_t hz)
{
    return std::clamp(hz, LowestFrequencyHz, HighestFrequencyHz);
}

// Everything the sound and the meters depend on. The stream's worker takes a
// copy for every block, so a change reaches the audio within one block.
struct Tuning {
    std::int64_t frequencyHz = DefaultFrequencyHz;
    Mode mode = kvchain::DefaultMode;
    std::int32_t volume = DefaultVolume;
    bool powerOn = false;
    bool attenuatorOn = false;
    bool muted = false;
};

// Whether two tunings put the same power into the channel (volume and mute
// act only on the audio).
constexpr bool sameChannel(const Tuning &a, const Tuning &b)
{
    return a.frequencyHz == b.frequencyHz && a.mode == b.mode && a.attenuatorOn == b.attenuatorOn
           && a.powerOn == b.powerOn;
}

} // namespace kvband
