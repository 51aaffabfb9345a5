#include "rational_resampler.h"

#include <algorithm>
#include <stdexcept>

namespace kvchain {

// Output n sits at n * down on the up-times faster grid: its newest input
// is i = floor(n down / up), its phase p = n down mod up, and it is
//   sum over r < perPhase of h[p + r up] x[i - r].
RationalResampler::RationalResampler(unsigned up, unsigned down, std::span<const float> prototype,
                                     const ChainKernels &kernels)
    : up_(up), down_(down), kernels_(&kernels)
{
    if (up == 0 || down == 0 || prototype.empty())
        throw std::invalid_argument("a resampler needs a ratio and taps");
    perPhase_ = (prototype.size() + up - 1) / up;
    perPhase_ = (perPhase_ + 3) / 4 * 4;
    phaseTaps_.assign(2 * perPhase_ * up_, 0.0f);
    for (unsigned p = 0; p < up_; ++p)
        for (std::size_t r = 0; r < perPhase_; ++r) {
            const std::size_t j = p + r * up_;
            const float tap = j < prototype.size() ? prototype[j] : 0.0f;
            float *at = phaseTaps_.data() + 2 * (p * perPhase_ + perPhase_ - 1 - r);
            at[0] = at[1] = tap;
        }
    line_.assign(perPhase_ - 1, std::complex<float>{});
    nextInput_ = perPhase_ - 1;
}

void RationalResampler::process(std::span<const std::complex<float>> input, std::vector<std::complex<float>> &out)
{
    line_.insert(line_.end(), input.begin(), input.end());
    starts_.clear();
    phases_.clear();
    while (nextInput_ < line_.size()) {
        starts_.push_back(static_cast<std::uint32_t>(nextInput_ + 1 - perPhase_));
        phases_.push_back(phase_);
        // down / up is near 1: a division would cost more than these steps.
        for (phase_ += down_; phase_ >= up_; phase_ -= up_)
            ++nextInput_;
    }
    const std::size_t before = out.size();
    out.resize(before + starts_.size());
    kernels_->windowDots(phaseTaps_.data(), perPhase_, line_.data(), starts_.data(), phases_.data(),
                         out.data() + before, starts_.size());
    // Keep what the next outputs still read.
    const std::size_t drop = std::min(nextInput_ + 1 - perPhase_, line_.size());
    line_.erase(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(drop));
    nextInput_ -= drop;
}

} // namespace kvchain
