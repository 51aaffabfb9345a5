// From an SDR's complex samples to a chain design's baseband: the station
// sits offsetHz below the device's centre (so that it never lies on the
// front end's DC spike); the front end mixes it back to 0 Hz and brings the
// device's rate down to the design's baseband rate, keeping clean the band
// the design's channel and its folding need.
#pragma once

#include "fir_decimator.h"
#include "liquid_objects.h"
#include "rational_resampler.h"
#include "rotator.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kvchain {

using ResampCrcf = LiquidObject<resamp_crcf, resamp_crcf_destroy>;

// A 16-bit sample of this size is full scale, 1.
inline constexpr float Cs16FullScale = 32768;

struct FrontEndPlan {
    double deviceRate = 0;
    double basebandRate = 0;
    // The device is tuned this far above the station (negative: below).
    double offsetHz = 0;
    // Within +-cleanHz of the station nothing folds in from elsewhere; past
    // basebandRate - cleanHz everything is attenuated by attenuationDb.
    double cleanHz = 0;
    float attenuationDb = 80;
};

class SdrFrontEnd {
public:
    explicit SdrFrontEnd(const FrontEndPlan &plan, const ChainKernels &kernels = chosenKernels());

    // Takes any number of device samples; appends the baseband they make to
    // out. The samples go through in blocks that stay in the L1 cache.
    void process(std::span<const std::complex<float>> device, std::vector<std::complex<float>> &out);
    // The same for 16-bit samples (re, im in turn), full scale 1, converted block by block.
    void process(std::span<const std::int16_t> device, std::vector<std::complex<float>> &out);

    unsigned decimation() const { return decimation_; }
    bool resamples() const { return rational_ || resampler_; }
    std::size_t resamplerTaps() const { return resamplerTaps_; }
    // Device samples mixed and decimated at a time.
    std::size_t blockSamples() const { return block_.size(); }
    // The stages, for measuring them on their own; null where there is none (or liquid-dsp's resampler).
    const FirDecimatorCrcf *decimator() const { return decimator_ ? &*decimator_ : nullptr; }
    const RationalResampler *rationalResampler() const { return rational_ ? &*rational_ : nullptr; }

private:
    template <class Mix> void processBlocks(std::size_t count, Mix mix, std::vector<std::complex<float>> &out);
    void emit(std::span<const std::complex<float>> decimated, std::vector<std::complex<float>> &out);

    Rotator mixer_;
    unsigned decimation_ = 1;
    std::optional<FirDecimatorCrcf> decimator_;
    // An exact ratio of small whole numbers is resampled by our own; any
    // other by liquid-dsp's, which interpolates between its bank's branches.
    std::optional<RationalResampler> rational_;
    ResampCrcf resampler_;
    std::size_t resamplerTaps_ = 0;
    double resampleRatio_ = 1;

    std::vector<std::complex<float>> block_; // mixed, the first pending_ of them not yet decimated
    std::size_t pending_ = 0;
    std::vector<std::complex<float>> decimated_;
};

} // namespace kvchain
