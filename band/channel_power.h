// What the chain's channel filter would pass at an instant, worked out from
// the scene instead of by running the chain: the meters use it while no
// recording runs.
#pragma once

#include "channel_design.h"
#include "output_scales.h"
#include "tuning.h"

namespace kvband {

using kvchain::ChannelDesign;

// Mean power (mW at the antenna) at the channel filter's output at scene
// time t (s): every station in reach at its level and fading, spread over
// the band its modulation occupies and weighted by the channel's response
// there, plus the noise the channel lets through.
double expectedChannelPowerMw(const Tuning &tuning, double t, const ChannelDesign &design);

// The receiver's two meters for a channel power: 0 .. 120 and 0 .. 255.
using kvchain::rawSignalStrengthReading;
using kvchain::signalStrengthReading;

} // namespace kvband
