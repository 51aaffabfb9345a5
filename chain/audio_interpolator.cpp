#include "audio_interpolator.h"

#include "channel_design.h"
#include "filter_design.h"
#include "scratch.h"

#include <algorithm>
#include <stdexcept>

namespace kvchain {

// Output n factor + p is sum over r < perPhase of h[p + r factor] x[n - r]:
// phase p's taps reversed against the window x[n - perPhase + 1] .. x[n].
AudioInterpolator::AudioInterpolator(unsigned factor, std::span<const float> prototype, const ChainKernels &kernels)
    : factor_(factor), kernels_(&kernels)
{
    if (factor == 0 || prototype.empty())
        throw std::invalid_argument("an interpolator needs a factor and taps");
    perPhase_ = (prototype.size() + factor - 1) / factor;
    phaseTaps_.assign(perPhase_ * factor_, 0.0f);
    for (unsigned p = 0; p < factor_; ++p)
        for (std::size_t r = 0; r < perPhase_; ++r) {
            const std::size_t j = p + r * factor_;
            phaseTaps_[p * perPhase_ + perPhase_ - 1 - r] = j < prototype.size() ? prototype[j] : 0.0f;
        }
    clear();
}

void AudioInterpolator::process(std::span<const float> input, std::span<float> out)
{
    if (out.size() != input.size() * factor_)
        throw std::invalid_argument("an interpolator's outputs are factor per input");
    if (input.empty())
        return;
    const std::size_t history = held();
    line_.resize(history);
    line_.insert(line_.end(), input.begin(), input.end());
    const std::span<float> phaseOut = scratch(phaseOut_, input.size());
    for (unsigned p = 0; p < factor_; ++p) {
        kernels_->polyphaseReal(phaseTaps_.data() + p * perPhase_, perPhase_, 1, line_.data(), 0, phaseOut.data(),
                                input.size());
        for (std::size_t k = 0; k < input.size(); ++k)
            out[k * factor_ + p] = phaseOut[k];
    }
    std::copy(line_.end() - static_cast<std::ptrdiff_t>(history), line_.end(), line_.begin());
}

AudioInterpolator audioInterpolatorTo(unsigned rate, const ChainKernels &kernels)
{
    const auto factor = static_cast<unsigned>(rate / AudioRate);
    if (factor < 1 || factor * AudioRate != rate)
        throw std::invalid_argument("an audio interpolator goes to a whole multiple of 8 kHz");
    std::vector<float> taps = lowPassTapsMeeting({static_cast<double>(rate), AudioPassHz, AudioStopHz, 60});
    for (float &tap : taps)
        tap *= static_cast<float>(factor);
    return AudioInterpolator(factor, taps, kernels);
}

} // namespace kvchain
