// The FM detector: the phase step from each complex sample to the next,
// scaled so that the deviation reads 1, as liquid-dsp's freqdem does; with
// an arctangent of its own that rounds like atan2f (within 1.2e-7 rad) and
// costs a few multiplications instead of a library call.
#pragma once

#include "chain_kernels.h"

#include <complex>
#include <span>

namespace kvchain {

class FmDiscriminator {
public:
    // deviation: the peak deviation over the sample rate.
    explicit FmDiscriminator(double deviation, const ChainKernels &kernels = chosenKernels());

    // output.size() must be input.size().
    void demodulate(std::span<const std::complex<float>> input, std::span<float> output);

private:
    float scale_ = 1;
    const ChainKernels *kernels_;
    std::complex<float> previous_;
};

// atan(t) / t as a polynomial in t^2 on 0 <= t <= 1, fitted for the least
// largest error.
inline constexpr float AtanCoefficients[] = {0.99999988079f,  -0.33332598209f, 0.19985906780f,
                                             -0.14161230624f, 0.10498947650f,  -0.07234859467f,
                                             0.03978123516f,  -0.01440136041f, 0.00245672441f};

// atan2(y, x) in radians, without branches.
float fastAtan2(float y, float x);

} // namespace kvchain
