// The meters of a receiver whose chain measures the channel's power, on the
// scales of kv_contract.h: 0 while there is no measurement to stand for now
// (off, failed, or not yet measured at the current tuning).
#pragma once

#include "output_scales.h"

#include <cstdint>
#include <optional>

namespace kvreceiver {

inline std::int32_t signalStrengthOf(std::optional<double> channelPowerMw)
{
    return channelPowerMw ? kvchain::signalStrengthReading(*channelPowerMw) : 0;
}

inline std::int32_t rawSignalStrengthOf(std::optional<double> channelPowerMw)
{
    return channelPowerMw ? kvchain::rawSignalStrengthReading(*channelPowerMw) : 0;
}

} // namespace kvreceiver
