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

    // Taps each output takes from the prototype (the kernel runs them padded).
    std::size_t tapsPerOutput() const { return tapsPerOutput_; }

private:
    unsigned up_ = 1, down_ = 1;
    std::size_t tapsPerOutput_ = 0;
    std::size_t perPhase_ = 0;     // a whole number of four, padded with zeros at the oldest end
    std::vector<float> phaseTaps_; // phase p's taps, reversed and each twice (see ChainKernels), at 2 p perPhase_
    // The outputs repeat their pattern every up outputs, which take down
    // inputs: output o of a period reads its window from the period's first
    // window on by offsets_[o], with phase phases_[o].
    std::vector<std::uint32_t> offsets_, phases_;
    std::vector<std::complex<float>> line_; // from the current period's first window on
    std::size_t next_ = 0;                  // the next output's place in its period
    const ChainKernels *kernels_;
};

} // namespace kvchain
