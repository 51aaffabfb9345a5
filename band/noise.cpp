#include "noise.h"

#include <cmath>

namespace kvband {

std::uint64_t GaussianNoise::next()
{
    // splitmix64
    std::uint64_t z = (state_ += 0x9E37'79B9'7F4A'7C15u);
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9u;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBu;
    return z ^ (z >> 31);
}

// The sum of four uniform 16-bit draws, centred and scaled to unit variance:
// close enough to Gaussian for the ear and for the meters, which see only its power.
float GaussianNoise::component()
{
    const std::uint64_t bits = next();
    const auto sum =
        static_cast<double>((bits & 0xFFFF) + ((bits >> 16) & 0xFFFF) + ((bits >> 32) & 0xFFFF) + (bits >> 48));
    constexpr double mean = 4 * 65535.0 / 2;
    const double deviation = std::sqrt(4 * (65536.0 * 65536.0 - 1) / 12);
    return static_cast<float>((sum - mean) / deviation);
}

void GaussianNoise::addTo(std::span<std::complex<float>> samples, double power)
{
    const auto scale = static_cast<float>(std::sqrt(power / 2));
    for (std::complex<float> &sample : samples) {
        const float re = component();
        const float im = component();
        sample += std::complex<float>(re * scale, im * scale);
    }
}

} // namespace kvband
