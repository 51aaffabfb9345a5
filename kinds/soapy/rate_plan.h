// Which sample rate and tuning offset a device runs at for a mode: the
// lowest rate it offers that carries the mode's chain with the station
// away from the DC spike, a whole multiple of the chain's baseband rate
// where one is offered (a plain decimation) and else any (a resampler too).
#pragma once

#include "kv_contract.h"
#include "sdr_front_end.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kvsoapy {

// Rates as SoapySDR gives them: single values, and ranges (min == max for a value).
struct OfferedRates {
    std::vector<double> listed;
    struct Range {
        double minimum = 0;
        double maximum = 0;
    };
    std::vector<Range> ranges;
};

// The chain's baseband rate for the mode and the band about the station
// that must stay clean of folding: the channel's widest stopband edge.
struct ModeNeeds {
    double basebandRate = 0;
    double cleanHz = 0;
};
ModeNeeds needsOf(kv::Mode mode);

// The plan for the mode on a device offering rates; none when the device
// cannot carry it. The plan's offset is positive (the device tuned above
// the station); offsetWithin flips it where the range ends.
std::optional<kvchain::FrontEndPlan> planFor(kv::Mode mode, const OfferedRates &rates);

// The lowest device rate that carries the mode: the DC spike in the front
// end's stopband and the kept band within 80 % of the device's Nyquist band.
double lowestRateFor(const ModeNeeds &needs);

// The frequency range of a device, as one span (gaps ignored).
struct FrequencySpan {
    double lowestHz = 0;
    double highestHz = 0;
};
// Where the device is tuned for a station at stationHz (already within the
// span): stationHz + plan.offsetHz, or below the station when that is past
// the top; returns the offset used.
double offsetWithin(const FrequencySpan &span, std::int64_t stationHz, double offsetHz);

} // namespace kvsoapy
