// The receiver proper, on complex baseband: the stations in reach and the
// noise, the channel filter, the detector for the mode, the AGC, and the
// step down to the stream's 8 kHz.
#pragma once

#include "audio_filters.h"
#include "channel_design.h"
#include "liquid_objects.h"
#include "noise.h"
#include "station_signal.h"
#include "tuning.h"

#include <complex>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kvsim {

class ReceiverChain {
public:
    // Tuned as tuning says (its volume, power and mute play no part here),
    // starting at scene time startTime (s).
    ReceiverChain(const Tuning &tuning, std::shared_ptr<const ChannelDesign> design, double startTime, std::uint64_t noiseSeed);

    // The next audio.size() samples at 8 kHz, nominally within -1 .. 1.
    void render(std::span<float> audio);

    // Mean power at the channel filter's output during the last render, in
    // mW at the antenna, as the meters show it.
    double channelPowerMw() const { return channelPowerMw_; }

    // Whether this chain serves that tuning without being built anew.
    bool serves(const Tuning &tuning) const;

private:
    void renderChunk(std::span<float> audio);
    void detect(std::span<std::complex<float>> channel, std::span<float> detected);

    Tuning tuning_;
    std::shared_ptr<const ChannelDesign> design_;
    std::vector<StationSignal> stations_;
    GaussianNoise noise_;
    double noisePowerPerSample_ = 0;

    FirDecimCrcf front_;
    Nco channelShift_; // SSB: moves the passband's centre to 0 and back
    Nco productDetector_;
    FirDecimCrcf channel_;
    FreqDem discriminator_;
    std::optional<Agc> agc_;
    FirDecimRrrf audioDecimator_;
    std::optional<DeEmphasis> deEmphasis_;
    std::optional<DcBlock> dcBlock_;

    std::vector<std::complex<float>> baseband_;
    std::vector<std::complex<float>> narrowed_;
    std::vector<std::complex<float>> channelOut_;
    std::vector<float> detected_;

    double channelPowerMw_ = 0;
};

} // namespace kvsim
