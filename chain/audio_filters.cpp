#include "audio_filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvchain {
namespace {

float smoothing(double rate, double seconds) { return static_cast<float>(1 - std::exp(-1 / (seconds * rate))); }

constexpr float SmallestPower = 1e-30f;

} // namespace

Agc::Agc(double rate, Timing timing, double initialPower)
    : attack_(smoothing(rate, timing.attackSeconds)), release_(smoothing(rate, timing.releaseSeconds)),
      power_(std::max(static_cast<float>(initialPower), SmallestPower))
{
}

void Agc::apply(std::span<std::complex<float>> samples)
{
    for (std::complex<float> &sample : samples) {
        const float power = std::norm(sample);
        power_ += (power > power_ ? attack_ : release_) * (power - power_);
        power_ = std::max(power_, SmallestPower);
        sample /= std::sqrt(power_);
    }
}

DeEmphasis::DeEmphasis(double rate, double timeConstantSeconds) : coefficient_(smoothing(rate, timeConstantSeconds)) {}

void DeEmphasis::apply(std::span<float> samples)
{
    for (float &sample : samples) {
        state_ += coefficient_ * (sample - state_);
        sample = state_;
    }
}

PreEmphasis::PreEmphasis(double rate, double timeConstantSeconds) : coefficient_(smoothing(rate, timeConstantSeconds))
{
}

void PreEmphasis::apply(std::span<float> samples)
{
    for (float &sample : samples) {
        const float input = sample;
        sample = (input - (1 - coefficient_) * previous_) / coefficient_;
        previous_ = input;
    }
}

template <class Sample>
BasicDcBlock<Sample>::BasicDcBlock(double rate, double cornerHz)
    : coefficient_(static_cast<float>(1 - std::exp(-2 * std::numbers::pi * cornerHz / rate)))
{
}

template <class Sample> void BasicDcBlock<Sample>::apply(std::span<Sample> samples)
{
    for (Sample &sample : samples) {
        if (!primed_) {
            mean_ = sample; // no thump at the start
            primed_ = true;
        }
        mean_ += coefficient_ * (sample - mean_);
        sample -= mean_;
    }
}

template class BasicDcBlock<float>;
template class BasicDcBlock<std::complex<float>>;

} // namespace kvchain
