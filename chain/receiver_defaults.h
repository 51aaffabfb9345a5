// What a receiver built on this chain starts at and the ranges of its
// controls: the same for the simulated receiver and an SDR, so that either
// behaves as the other in the window.
#pragma once

#include "kv_contract.h"

#include <chrono>
#include <cstdint>

namespace kvchain {

inline constexpr std::int64_t DefaultFrequencyHz = 100'000'000;
inline constexpr kv::Mode DefaultMode = kv::Mode::WideFm;
inline constexpr std::int32_t MaxVolume = 31;
inline constexpr std::int32_t DefaultVolume = 16;
// A non-zero attenuator takes this much off the signal and the noise.
inline constexpr double AttenuatorDb = 20;
// A measurement of the channel's power stands for now this long, if it was
// made with the current tuning; after that the meters work it out afresh.
inline constexpr auto MeasurementFreshFor = std::chrono::milliseconds(500);

} // namespace kvchain
