// The receiver proper, on complex baseband from any source: the channel
// filter, the detector for the mode, the AGC, and the step down to the
// stream's 8 kHz; and the channel's power for the meters.
#pragma once

#include "audio_filters.h"
#include "baseband_source.h"
#include "channel_design.h"
#include "fir_decimator.h"
#include "fm_discriminator.h"
#include "liquid_objects.h"

#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kvchain {

class ReceiverChain {
public:
    // Reads its baseband from source, which must outlive the chain. The AGC
    // starts at initialChannelPowerMw, where the channel's power is expected,
    // so that audio does not open with a blast.
    // kernels: the inner loops' instruction set (chain_kernels.h).
    ReceiverChain(std::shared_ptr<const ChannelDesign> design, BasebandSource &source, double initialChannelPowerMw,
                  const ChainKernels &kernels = chosenKernels());

    // The next audio.size() samples at 8 kHz, nominally within -1 .. 1.
    void render(std::span<float> audio);

    // Mean power at the channel filter's output during the last render, in
    // mW at the antenna, as the meters show it.
    double channelPowerMw() const { return channelPowerMw_; }

private:
    void renderChunk(std::span<float> audio);
    void detect(std::span<std::complex<float>> channel, std::span<float> detected);

    std::shared_ptr<const ChannelDesign> design_;
    BasebandSource &source_;

    std::optional<FirDecimatorCrcf> front_;
    Nco channelShift_; // SSB: moves the passband's centre to 0 and back
    Nco productDetector_;
    std::optional<FirDecimatorCrcf> channel_;
    std::optional<FmDiscriminator> discriminator_;
    std::optional<Agc> agc_;
    std::optional<FirDecimatorRrrf> audioDecimator_;
    std::optional<DeEmphasis> deEmphasis_;
    std::optional<DcBlock> dcBlock_;

    std::vector<std::complex<float>> baseband_;
    std::vector<std::complex<float>> narrowed_;
    std::vector<std::complex<float>> channelOut_;
    std::vector<float> detected_;

    double channelPowerMw_ = 0;
};

} // namespace kvchain
