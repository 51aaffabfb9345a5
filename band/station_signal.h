// One station as the receiver's baseband sees it: its programme, modulated
// and placed at its offset from the tuned frequency, at its level and fading.
#pragma once

#include "audio_filters.h"
#include "baseband_rate.h"
#include "channel_design.h"
#include "liquid_objects.h"
#include "scene.h"

#include <complex>
#include <span>
#include <vector>

namespace kvband {

using kvchain::FirHilbert;
using kvchain::FirInterpCrcf;
using kvchain::FirInterpRrrf;
using kvchain::Nco;
using kvchain::PreEmphasis;

class StationSignal {
public:
    StationSignal(const Station &station, double offsetHz, const BasebandRate &rate, double startTime,
                  bool attenuatorOn);

    // Adds the station's next baseband.size() samples, a whole number of
    // programme samples' worth (rate.interpolation each).
    void addTo(std::span<std::complex<float>> baseband);

private:
    // audio: the programme under baseband, at the programme's rate; gains:
    // the carrier's amplitude, faded and keyed, for each of its samples.
    void addAmplitudeModulated(std::span<float> audio, std::span<std::complex<float>> baseband,
                               std::span<const float> gains, float carrierLevel);
    void addFrequencyModulated(std::span<float> audio, std::span<std::complex<float>> baseband,
                               std::span<const float> gains);
    void addSingleSideband(std::span<float> audio, std::span<std::complex<float>> baseband,
                           std::span<const float> gains);
    // upsampled: the modulated programme at baseband's rate.
    void addMixedUp(std::span<std::complex<float>> upsampled, std::span<std::complex<float>> baseband,
                    std::span<const float> gains);

    const Station &station_;
    double offsetHz_ = 0;
    double rate_ = 0;
    unsigned interpolation_ = 1;
    double time_ = 0;
    bool attenuatorOn_ = false;

    std::vector<float> audio_;
    std::vector<float> gains_;
    std::vector<float> upsampled_;
    std::vector<std::complex<float>> analytic_;
    std::vector<std::complex<float>> upsampledComplex_;
    FirInterpRrrf realInterpolator_;
    FirInterpCrcf complexInterpolator_;
    FirHilbert hilbert_;
    Nco carrier_;
    PreEmphasis preEmphasis_;
    double fmPhase_ = 0;
};

} // namespace kvband
