// Which receiver chain the simulated receiver builds for a tuning.
#pragma once

#include "channel_design.h"
#include "tuning.h"

namespace kvband {

// The mode's chain; a narrow mode near a wide-FM station sees the wide
// baseband, so that the station's edge cannot fold into the channel.
kvchain::ChainConfig chainConfigFor(std::int64_t frequencyHz, Mode mode);

} // namespace kvband
