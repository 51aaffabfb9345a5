// Shifts complex samples up in frequency: the input times e^(j w n), n
// counting samples over all calls from 0, as liquid-dsp's nco mixes up, at
// the cost of a few multiplications a sample instead of a sine and cosine.
#pragma once

#include "chain_kernels.h"

#include <complex>
#include <span>

namespace kvchain {

class Rotator {
public:
    explicit Rotator(double radiansPerSample, const ChainKernels &kernels = chosenKernels());

    // output.size() must be input.size(); the two may be the same samples.
    void mixUp(std::span<const std::complex<float>> input, std::span<std::complex<float>> output);

private:
    static constexpr std::size_t Lanes = RotatorLanes;
    void startGroup();

    const ChainKernels *kernels_;
    std::complex<double> anchor_ = 1;      // e^(j w n) at the next group's first sample
    std::complex<double> groupStep_;       // e^(j w GroupSamples)
    std::complex<double> laneStep_[Lanes]; // e^(j w l) for lane l
    std::complex<float> stride_;           // e^(j w Lanes)
    std::complex<float> phasor_[Lanes];    // the current group's, for each lane
    std::size_t leftInGroup_ = 0;          // samples before the next anchor
    std::size_t groups_ = 0;
};

} // namespace kvchain
