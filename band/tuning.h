// The simulated receiver's tuning (the core's, receiver_tuning.h) and the
// limits of its controls.
#pragma once

#include "kv_contract.h"
#include "receiver_defaults.h"
#include "receiver_tuning.h"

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

using kvreceiver::sameChannel;
using kvreceiver::Tuning;

} // namespace kvband
