/*
 * Estimates the power behind the channel filter by arithmetic alone. The noise density times the
 * filter's noise bandwidth is the floor; each station within half the baseband rate then adds its
 * carrier power, shaped by its modulation and weighted by the filter's response. Powers are
 * summed, not amplitudes, so stations never cancel each other.
 */
#include "channel_power.h"

#include "on_air.h"
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvband {

using kvchain::NarrowFmDeviationHz;
using kvchain::PowerResponse;
using kvchain::WideFmDeviationHz;
namespace {

constexpr double AudioBandHz = 3'500;
constexpr double SidebandLowHz = 150;
constexpr double SidebandHighHz = 3'400;
constexpr int SwingStretches = 32;
constexpr double FmLineSpreadHz = 3'000;

double stationPowerInChannel(const Station &station, double offsetHz, double t, bool attenuatorOn,
                             const PowerResponse &response)
{
    const double amplitude = carrierAmplitude(station, t, attenuatorOn);
    const double carrierPower = amplitude * amplitude;
    const double meanSquare = station.programme->meanSquareAt(t);
    switch (station.modulation) {
    case Modulation::Am: {
        // Only the sidebands follow the programme; the carrier stays at full strength through
        // silence. Their power is averaged over both sides, 3.5 kHz each way.
        const double sidebands = carrierPower * AmModulationDepth * AmModulationDepth * meanSquare;
        return carrierPower * response.at(offsetHz)
               + sidebands * response.meanOver(offsetHz - AudioBandHz, offsetHz + AudioBandHz);
    }
    case Modulation::Cw:
        return carrierPower * meanSquare * response.at(offsetHz);
    case Modulation::WideFm:
    case Modulation::NarrowFm: {
        // A constant envelope whose frequency swings as a sine of the
        // programme's rms deviation would: it dwells longest at the extremes.
        const double deviation = station.modulation == Modulation::WideFm ? WideFmDeviationHz : NarrowFmDeviationHz;
        // Each of the equally likely stretches of the swing is widened by the
        // sidebands that reach beyond the instantaneous frequency.
        const double swing = deviation * std::min(1.0, std::sqrt(2 * meanSquare));
        double sum = 0;
        // Equal steps of the sine's phase, from -90 to +90 degrees, are equally likely but cover
        // unequal frequency spans: stretch 0 runs from -1 to about -0.995 of the swing, stretch 16
        // from 0 to about 0.098. The plain average of the stretches thus weights the extremes
        // properly.
        for (int stretch = 0; stretch < SwingStretches; ++stretch) {
            const double from = std::sin(std::numbers::pi * (static_cast<double>(stretch) / SwingStretches - 0.5));
            const double to = std::sin(std::numbers::pi * (static_cast<double>(stretch + 1) / SwingStretches - 0.5));
            sum += response.meanOver(offsetHz + swing * from - FmLineSpreadHz, offsetHz + swing * to + FmLineSpreadHz);
        }
        return carrierPower * sum / SwingStretches;
    }
    case Modulation::Usb:
        // A single sideband is a complex signal with twice the mean square of its real audio,
        // hence the 2. The upper sideband lies above the offset, the lower one below.
        return 2 * carrierPower * meanSquare * response.meanOver(offsetHz + SidebandLowHz, offsetHz + SidebandHighHz);
    case Modulation::Lsb:
        return 2 * carrierPower * meanSquare * response.meanOver(offsetHz - SidebandHighHz, offsetHz - SidebandLowHz);
    }
    return 0;
}

} // namespace

double expectedChannelPowerMw(const Tuning &tuning, double t, const ChannelDesign &design)
{
    const double noiseDensity = milliwattsFromDbm(noiseDensityDbmPerHz(tuning.frequencyHz, tuning.attenuatorOn));
    double total = noiseDensity * design.response.noiseBandwidthHz();
    for (const Station &station : stationsNear(tuning.frequencyHz, design.basebandRate / 2)) {
        // Positive when the station lies above the tuned frequency.
        const auto offset = static_cast<double>(station.frequencyHz - tuning.frequencyHz);
        total += stationPowerInChannel(station, offset, t, tuning.attenuatorOn, design.response);
    }
    return total;
}

} // namespace kvband
