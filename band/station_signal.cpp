#include "station_signal.h"

#include "on_air.h"
#include "scene_math.h"
#include "scratch.h"

#include <algorithm>
#include <cmath>

namespace kvband {

using kvchain::FmPreEmphasisSeconds;
using kvchain::NarrowFmDeviationHz;
using kvchain::WideFmDeviationHz;
namespace {

constexpr unsigned HilbertSemiLength = 12;

bool isSingleSideband(Modulation modulation) { return modulation == Modulation::Lsb || modulation == Modulation::Usb; }

} // namespace

StationSignal::StationSignal(const Station &station, double offsetHz, const BasebandRate &rate, double startTime,
                             bool attenuatorOn)
    : station_(station), offsetHz_(offsetHz), rate_(rate.rate), interpolation_(rate.interpolation), time_(startTime),
      attenuatorOn_(attenuatorOn), preEmphasis_(ProgrammeRate, FmPreEmphasisSeconds)
{
    std::vector<float> taps = rate.interpolationTaps;
    const auto length = static_cast<unsigned>(taps.size());
    if (isSingleSideband(station.modulation)) {
        hilbert_ = createdOrThrow(FirHilbert{firhilbf_create(HilbertSemiLength, 60)});
        complexInterpolator_ =
            createdOrThrow(FirInterpCrcf{firinterp_crcf_create(interpolation_, taps.data(), length)});
    } else {
        realInterpolator_ = createdOrThrow(FirInterpRrrf{firinterp_rrrf_create(interpolation_, taps.data(), length)});
    }
    carrier_ = createdOrThrow(Nco{nco_crcf_create(LIQUID_VCO)});
    nco_crcf_set_frequency(carrier_.get(), static_cast<float>(TwoPi * offsetHz / rate_));
}

void StationSignal::addTo(std::span<std::complex<float>> baseband)
{
    const std::size_t count = baseband.size() / interpolation_;
    const std::span<float> audio = kvchain::scratch(audio_, count);
    station_.programme->render(time_, audio);
    const double middle = time_ + static_cast<double>(count) / 2 / ProgrammeRate;
    const auto amplitude = static_cast<float>(fadedAmplitude(station_, middle, attenuatorOn_));
    // The fading is slow enough for one value a block; the key changes within one.
    const std::span<float> gains = kvchain::scratch(gains_, count);
    for (std::size_t k = 0; k < count; ++k)
        gains[k] = amplitude * static_cast<float>(keyAt(station_, time_ + static_cast<double>(k) / ProgrammeRate));

    switch (station_.modulation) {
    case Modulation::Am:
        addAmplitudeModulated(audio, baseband, gains, 1);
        break;
    case Modulation::Cw:
        addAmplitudeModulated(audio, baseband, gains, 0);
        break;
    case Modulation::WideFm:
    case Modulation::NarrowFm:
        addFrequencyModulated(audio, baseband, gains);
        break;
    case Modulation::Lsb:
    case Modulation::Usb:
        addSingleSideband(audio, baseband, gains);
        break;
    }
    time_ += static_cast<double>(count) / ProgrammeRate;
}

// AM: the carrier plus the programme at the modulation depth. CW: the key's
// envelope alone keys the carrier.
void StationSignal::addAmplitudeModulated(std::span<float> audio, std::span<std::complex<float>> baseband,
                                          std::span<const float> gains, float carrierLevel)
{
    const float depth = carrierLevel > 0 ? static_cast<float>(AmModulationDepth) : 1.0f;
    for (float &sample : audio)
        sample = carrierLevel + depth * sample;
    const std::span<float> upsampled = kvchain::scratch(upsampled_, baseband.size());
    firinterp_rrrf_execute_block(realInterpolator_.get(), audio.data(), static_cast<unsigned>(audio.size()),
                                 upsampled.data());
    const std::span<std::complex<float>> carried = kvchain::scratch(upsampledComplex_, baseband.size());
    std::copy(upsampled.begin(), upsampled.end(), carried.begin());
    addMixedUp(carried, baseband, gains);
}

void StationSignal::addFrequencyModulated(std::span<float> audio, std::span<std::complex<float>> baseband,
                                          std::span<const float> gains)
{
    const bool wide = station_.modulation == Modulation::WideFm;
    if (wide) {
        preEmphasis_.apply(audio);
        for (float &sample : audio)
            sample = std::clamp(sample, -1.0f, 1.0f); // the broadcaster's limiter
    }
    const std::span<float> upsampled = kvchain::scratch(upsampled_, baseband.size());
    firinterp_rrrf_execute_block(realInterpolator_.get(), audio.data(), static_cast<unsigned>(audio.size()),
                                 upsampled.data());
    const double deviation = wide ? WideFmDeviationHz : NarrowFmDeviationHz;
    const double carrierStep = TwoPi * offsetHz_ / rate_;
    const double deviationStep = TwoPi * deviation / rate_;
    for (std::size_t k = 0, i = 0; k < gains.size(); ++k) {
        for (unsigned j = 0; j < interpolation_; ++j, ++i) {
            fmPhase_ += carrierStep + deviationStep * upsampled[i];
            baseband[i] += std::polar(gains[k], static_cast<float>(fmPhase_));
        }
    }
    fmPhase_ = std::remainder(fmPhase_, TwoPi);
}

// The analytic programme has only positive frequencies: above the carrier
// for USB; mirrored below it for LSB.
void StationSignal::addSingleSideband(std::span<float> audio, std::span<std::complex<float>> baseband,
                                      std::span<const float> gains)
{
    const std::span<std::complex<float>> analytic = kvchain::scratch(analytic_, audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i) {
        firhilbf_r2c_execute(hilbert_.get(), audio[i], &analytic[i]);
        if (station_.modulation == Modulation::Lsb)
            analytic[i] = std::conj(analytic[i]);
    }
    const std::span<std::complex<float>> upsampled = kvchain::scratch(upsampledComplex_, baseband.size());
    firinterp_crcf_execute_block(complexInterpolator_.get(), analytic.data(), static_cast<unsigned>(analytic.size()),
                                 upsampled.data());
    addMixedUp(upsampled, baseband, gains);
}

void StationSignal::addMixedUp(std::span<std::complex<float>> upsampled, std::span<std::complex<float>> baseband,
                               std::span<const float> gains)
{
    nco_crcf_mix_block_up(carrier_.get(), upsampled.data(), upsampled.data(), static_cast<unsigned>(upsampled.size()));
    for (std::size_t k = 0, i = 0; k < gains.size(); ++k)
        for (unsigned j = 0; j < interpolation_; ++j, ++i)
            baseband[i] += gains[k] * upsampled[i];
}

} // namespace kvband
