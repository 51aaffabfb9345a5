// The simulated band as a receiver chain's baseband: every station in reach
// of the tuned frequency, at its level and fading, and the noise around them.
#pragma once

#include "baseband_rate.h"
#include "baseband_source.h"
#include "channel_design.h"
#include "noise.h"
#include "station_signal.h"
#include "tuning.h"

#include <cstdint>
#include <vector>

namespace kvband {

class SimulatedBaseband final : public kvchain::BasebandSource {
public:
    // Tuned as tuning says (its volume, power and mute play no part here), at
    // the design's baseband rate, from scene time startTime (s).
    SimulatedBaseband(const Tuning &tuning, const kvchain::ChannelDesign &design, double startTime,
                      std::uint64_t noiseSeed);

    // The band around centreHz at any rate: the stations whose carrier lies
    // closer than reachHz to the centre or, with wholeStationsOnly, whose
    // whole signal does (an SDR's filters keep out what lies beyond).
    struct Window {
        std::int64_t centreHz = 0;
        bool attenuatorOn = false;
        double reachHz = 0;
        bool wholeStationsOnly = false;
    };
    SimulatedBaseband(const Window &window, const BasebandRate &rate, double startTime, std::uint64_t noiseSeed);

    // A whole number of programme samples' worth (rate.interpolation each).
    void read(std::span<std::complex<float>> baseband) override;

private:
    std::vector<StationSignal> stations_;
    GaussianNoise noise_;
    double noisePowerPerSample_ = 0;
};

} // namespace kvband
