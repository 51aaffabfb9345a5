// White complex noise for the baseband: cheap enough for 384 kHz, repeatable
// from its seed.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace kvband {

class GaussianNoise {
public:
    explicit GaussianNoise(std::uint64_t seed) : state_(seed) {}

    // Adds noise of mean power |n|^2 = power to every sample.
    void addTo(std::span<std::complex<float>> samples, double power);

private:
    std::uint64_t next();
    float component();

    std::uint64_t state_ = 0;
};

} // namespace kvband
