// A decimating FIR filter that computes only the outputs it keeps. Output k
// of a block is the filter's output at input k * factor: the first of each
// factor inputs, as liquid-dsp's firdecim, whose outputs these equal within
// float rounding.
//
// It is kept polyphase: input n goes to row n % factor, so that each row
// holds every factor-th sample and consecutive outputs read consecutive
// samples of a row. A vector of outputs is then a vector of a row's samples
// times one tap, with no sum across lanes (chain_kernels.h). Blocks are
// sized so that a block's rows stay in the L1 cache.
#pragma once

#include "chain_kernels.h"

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace kvchain {

template <class Sample> class FirDecimator {
public:
    FirDecimator(unsigned factor, std::span<const float> taps, const ChainKernels &kernels = chosenKernels());

    // input.size() must be output.size() * factor().
    void execute(std::span<const Sample> input, std::span<Sample> output);

    unsigned factor() const { return factor_; }
    std::size_t taps() const { return taps_; }

private:
    void executeBlock(const Sample *input, Sample *output, std::size_t outputs);

    unsigned factor_ = 1;
    std::size_t taps_ = 0;
    std::size_t perRow_ = 0;       // taps per row: the taps padded with zeros to a whole number of rows
    std::size_t blockOutputs_ = 0; // outputs per block
    std::size_t stride_ = 0;       // samples from one row to the next
    std::vector<float> rowTaps_;   // row r's taps, reversed, at r * perRow_
    std::vector<Sample> rows_;     // each row's history, then the block's samples
    const ChainKernels *kernels_;
};

extern template class FirDecimator<float>;
extern template class FirDecimator<std::complex<float>>;

using FirDecimatorRrrf = FirDecimator<float>;
using FirDecimatorCrcf = FirDecimator<std::complex<float>>;

} // namespace kvchain
