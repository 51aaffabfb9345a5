// Changes the rate of complex samples by up / down, a ratio of whole
// numbers: the prototype low-pass runs at up times the input rate, split
// into up phases, and each output is one phase's dot product with the
// inputs before it. Only the outputs kept are computed, one branch each:
// no interpolation between branches, since the ratio is exact.
#pragma once

#include "chain_kernels.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kvchain {

class RationalResampler {
public:
    // prototype: the low-pass at up times the input rate, with a gain of up
    // at 0 Hz (each output sees every up-th tap).
    RationalResampler(unsigned up, unsigned down, std::span<const float> prototype,
                      const ChainKernels &kernels = chosenKernels());

    // Takes any number of inputs; appends the outputs they complete to out.
    void process(std::span<const std::complex<float>> input, std::vector<std::complex<float>> &out);

    std::size_t tapsPerPhase() const { return perPhase_; }

private:
    unsigned up_ = 1, down_ = 1;
    std::size_t perPhase_ = 0;      // a whole number of four, padded with zeros at the oldest end
    std::vector<float> phaseTaps_;  // phase p's taps, reversed and each twice (see ChainKernels), at 2 p perPhase_
    std::vector<std::complex<float>> line_; // the last perPhase_ - 1 inputs, then the new ones
    std::size_t nextInput_ = 0;     // the newest input of the next output, counted in line_ from its history
    unsigned phase_ = 0;            // the next output's phase
    std::vector<std::uint32_t> starts_, phases_; // a batch of outputs' windows
    const ChainKernels *kernels_;
};

} // namespace kvchain
