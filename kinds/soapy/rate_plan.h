// Which sample rate and tuning offset to ask a device for in a mode: the
// lowest rate it offers that carries the mode's chain with the station
// away from the DC spike, a whole multiple of the chain's baseband rate
// where one is offered (a plain decimation) and else any (a resampler too);
// and where in the stream of the rate it really runs at a station is heard.
#pragma once

#include "kv_contract.h"
#include "sdr_front_end.h"

#include <cmath>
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

// The usable part of a stream at a rate, as distances of a station from the
// device's centre (either side): the station's clean band inside the
// device's anti-alias band (80 % of its Nyquist band) and clear of the DC
// spike at the centre (no nearer than the channel's stopband edge). Empty
// (farthest below nearest) when the rate is too low for the mode's channel.
struct UsableBand {
    double nearestHz = 0;
    double farthestHz = 0;
    bool empty() const { return farthestHz < nearestHz; }
    bool holds(double offsetHz) const;
    bool onDcSpike(double offsetHz) const { return std::abs(offsetHz) < nearestHz; }
};
UsableBand usableBand(const ModeNeeds &needs, double rate);

// The distance from the centre to ask for at a rate: a quarter of the rate
// keeps the DC spike far out, never nearer than the front end's stopband,
// and inside the usable band.
double preferredOffset(const ModeNeeds &needs, double rate);

// The frequency heard for a station in a stream centred on centreHz: the
// station where it lies within the usable band's reach, also on the
// centre's DC spike (the tuning found no centre that takes it off: it is
// heard there with the DC removed), else the farthest the band holds on
// its side (never below 0 Hz). An empty band hears the station as it comes.
std::int64_t heardIn(const UsableBand &band, double centreHz, std::int64_t stationHz);

// The frequency range of a device, as one span (gaps ignored).
struct FrequencySpan {
    double lowestHz = 0;
    double highestHz = 0;
};
// Where the device is tuned for a station at stationHz: stationHz +
// offsetHz, or below the station when that is past the top; returns the
// offset used.
double offsetWithin(const FrequencySpan &span, std::int64_t stationHz, double offsetHz);

// The frequencies a device of that span hears in the mode at the rate: its
// centres' usable bands together (holes at each centre's DC ignored).
std::int64_t reachable(const FrequencySpan &span, const UsableBand &band, std::int64_t stationHz);

} // namespace kvsoapy
