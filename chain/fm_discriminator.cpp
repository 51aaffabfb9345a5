#include "fm_discriminator.h"

#include <cassert>
#include <cmath>
#include <numbers>

namespace kvchain {

float fastAtan2(float y, float x)
{
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float larger = ax > ay ? ax : ay;
    const float smaller = ax > ay ? ay : ax;
    const float t = larger > 0 ? smaller / larger : 0;
    const float s = t * t;
    float polynomial = AtanCoefficients[8];
    for (int k = 7; k >= 0; --k)
        polynomial = polynomial * s + AtanCoefficients[k];
    float angle = polynomial * t;
    angle = ay > ax ? std::numbers::pi_v<float> / 2 - angle : angle;
    angle = x < 0 ? std::numbers::pi_v<float> - angle : angle;
    return std::copysign(angle, y);
}

FmDiscriminator::FmDiscriminator(double deviation, const ChainKernels &kernels)
    : scale_(static_cast<float>(1 / (2 * std::numbers::pi * deviation))), kernels_(&kernels)
{
}

void FmDiscriminator::demodulate(std::span<const std::complex<float>> input, std::span<float> output)
{
    assert(input.size() == output.size());
    kernels_->phaseSteps(input.data(), output.data(), input.size(), &previous_, scale_);
}

} // namespace kvchain
