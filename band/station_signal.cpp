#include "station_signal.h"

#include "on_air.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvband {

using kvchain::FmPreEmphasisSeconds;
using kvchain::NarrowFmDeviationHz;
using kvchain::WideFmDeviationHz;
namespace {

constexpr double TwoPi = 2 * std::numbers::pi;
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
    audio_.resize(count);
    station_.programme->render(time_, audio_);
    const double middle = time_ + static_cast<double>(count) / 2 / ProgrammeRate;
    const auto amplitude = static_cast<float>(carrierAmplitude(station_, middle, attenuatorOn_));

    switch (station_.modulation) {
    case Modulation::Am:
        addAmplitudeModulated(baseband, amplitude, 1);
        break;
    case Modulation::Cw:
        addAmplitudeModulated(baseband, amplitude, 0);
        break;
    case Modulation::WideFm:
    case Modulation::NarrowFm:
        addFrequencyModulated(baseband, amplitude);
        break;
    case Modulation::Lsb:
    case Modulation::Usb:
        addSingleSideband(baseband, amplitude);
        break;
    }
    time_ += static_cast<double>(count) / ProgrammeRate;
}

// AM: the carrier plus the programme at the modulation depth. CW: the key's
// envelope alone keys the carrier.
void StationSignal::addAmplitudeModulated(std::span<std::complex<float>> baseband, float amplitude, float carrierLevel)
{
    const float depth = carrierLevel > 0 ? static_cast<float>(AmModulationDepth) : 1.0f;
    for (float &sample : audio_)
        sample = carrierLevel + depth * sample;
    upsampled_.resize(baseband.size());
    firinterp_rrrf_execute_block(realInterpolator_.get(), audio_.data(), static_cast<unsigned>(audio_.size()),
                                 upsampled_.data());
    upsampledComplex_.assign(upsampled_.begin(), upsampled_.end());
    addMixedUp(baseband, amplitude);
}

void StationSignal::addFrequencyModulated(std::span<std::complex<float>> baseband, float amplitude)
{
    const bool wide = station_.modulation == Modulation::WideFm;
    if (wide) {
        preEmphasis_.apply(audio_);
        for (float &sample : audio_)
            sample = std::clamp(sample, -1.0f, 1.0f); // the broadcaster's limiter
    }
    upsampled_.resize(baseband.size());
    firinterp_rrrf_execute_block(realInterpolator_.get(), audio_.data(), static_cast<unsigned>(audio_.size()),
                                 upsampled_.data());
    const double deviation = wide ? WideFmDeviationHz : NarrowFmDeviationHz;
    const double carrierStep = TwoPi * offsetHz_ / rate_;
    const double deviationStep = TwoPi * deviation / rate_;
    for (std::size_t i = 0; i < baseband.size(); ++i) {
        fmPhase_ += carrierStep + deviationStep * upsampled_[i];
        baseband[i] += std::polar(amplitude, static_cast<float>(fmPhase_));
    }
    fmPhase_ = std::remainder(fmPhase_, TwoPi);
}

// The analytic programme has only positive frequencies: above the carrier
// for USB; mirrored below it for LSB.
void StationSignal::addSingleSideband(std::span<std::complex<float>> baseband, float amplitude)
{
    analytic_.resize(audio_.size());
    for (std::size_t i = 0; i < audio_.size(); ++i) {
        firhilbf_r2c_execute(hilbert_.get(), audio_[i], &analytic_[i]);
        if (station_.modulation == Modulation::Lsb)
            analytic_[i] = std::conj(analytic_[i]);
    }
    upsampledComplex_.resize(baseband.size());
    firinterp_crcf_execute_block(complexInterpolator_.get(), analytic_.data(), static_cast<unsigned>(analytic_.size()),
                                 upsampledComplex_.data());
    addMixedUp(baseband, amplitude);
}

void StationSignal::addMixedUp(std::span<std::complex<float>> baseband, float amplitude)
{
    nco_crcf_mix_block_up(carrier_.get(), upsampledComplex_.data(), upsampledComplex_.data(),
                          static_cast<unsigned>(upsampledComplex_.size()));
    for (std::size_t i = 0; i < baseband.size(); ++i)
        baseband[i] += amplitude * upsampledComplex_[i];
}

} // namespace kvband
