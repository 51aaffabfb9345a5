// Raises the rate of real audio by a whole factor: the prototype low-pass
// runs at factor times the input rate, split into factor phases, and every
// input gives one output per phase, each phase a short filter of its own at
// the input's rate. Nothing is computed for the zeros the upsampling puts
// between inputs.
#pragma once

#include "chain_kernels.h"

#include <cstddef>
#include <span>
#include <vector>

namespace kvchain {

class AudioInterpolator {
public:
    // prototype: the low-pass at factor times the input rate, with a gain of
    // factor at 0 Hz (each output sees every factor-th tap).
    AudioInterpolator(unsigned factor, std::span<const float> prototype, const ChainKernels &kernels = chosenKernels());

    unsigned factor() const { return factor_; }
    // The inputs whose outputs the filter still holds: that many more
    // inputs (zeros, at an end) bring out the last of them.
    std::size_t held() const { return perPhase_ - 1; }
    // Forgets the inputs held, as before the first.
    void clear() { line_.assign(perPhase_ - 1, 0.0f); }

    // out receives factor outputs per input, in order (out.size() must be
    // factor * input.size()).
    void process(std::span<const float> input, std::span<float> out);

private:
    unsigned factor_ = 1;
    std::size_t perPhase_ = 0;
    std::vector<float> phaseTaps_; // phase p's taps, reversed, at p perPhase_
    std::vector<float> line_;      // the last held() inputs, then the current block
    std::vector<float> phaseOut_;  // one phase's outputs for the block
    const ChainKernels *kernels_;
};

// The interpolator of 8 kHz audio to rate (a whole multiple of it), with
// images of the audio band 60 dB down.
AudioInterpolator audioInterpolatorTo(unsigned rate, const ChainKernels &kernels = chosenKernels());

} // namespace kvchain
