// The rate a baseband of the simulated band is made at, and how a station's
// 8 kHz programme is brought up to it: a chain design's baseband, or any
// whole multiple of 8 kHz an SDR of the band offers.
#pragma once

#include "channel_design.h"

#include <vector>

namespace kvband {

struct BasebandRate {
    double rate = 0;
    unsigned interpolation = 1; // rate / the programme's 8 kHz
    std::vector<float> interpolationTaps;

    static BasebandRate of(const kvchain::ChannelDesign &design);
    // rate must be a whole multiple of 8 kHz.
    static BasebandRate at(double rate);
};

} // namespace kvband
