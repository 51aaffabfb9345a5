/*
 * Mixes a stretch of the band into complex samples. The constructor picks the stations once and
 * fixes the noise power; each read then clears the buffer and adds the picked stations and the
 * noise. A new frequency therefore takes a new object.
 */
#include "simulated_baseband.h"

#include "scene.h"

#include <algorithm>
#include <cmath>

namespace kvband {

SimulatedBaseband::SimulatedBaseband(const Tuning &tuning, const kvchain::ChannelDesign &design, double startTime,
                                     std::uint64_t noiseSeed)
    : SimulatedBaseband({tuning.frequencyHz, tuning.attenuatorOn, design.basebandRate / 2, false},
                        BasebandRate::of(design), startTime, noiseSeed)
{
}

SimulatedBaseband::SimulatedBaseband(const Window &window, const BasebandRate &rate, double startTime,
                                     std::uint64_t noiseSeed)
    : noise_(noiseSeed)
{
    for (const Station &station : stationsNear(window.centreHz, window.reachHz)) {
        const auto offset = static_cast<double>(station.frequencyHz - window.centreHz);
        // With a reach of 1,000,000 Hz, a WideFm station 900,000 Hz off is left out: its 100,000
        // Hz half width already touches the edge.
        if (window.wholeStationsOnly && std::abs(offset) + occupiedHalfWidthHz(station.modulation) >= window.reachHz)
            continue;
        stations_.emplace_back(station, offset, rate, startTime, window.attenuatorOn);
    }
    // Uses the density at the centre for the whole window, times the sample rate.
    noisePowerPerSample_ = milliwattsFromDbm(noiseDensityDbmPerHz(window.centreHz, window.attenuatorOn)) * rate.rate;
}

void SimulatedBaseband::read(std::span<std::complex<float>> baseband)
{
    std::fill(baseband.begin(), baseband.end(), std::complex<float>{});
    for (StationSignal &station : stations_)
        station.addTo(baseband);
    noise_.addTo(baseband, noisePowerPerSample_);
}

} // namespace kvband
