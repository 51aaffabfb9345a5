#include "rational_resampler.h"

#include <algorithm>
#include <stdexcept>

namespace kvchain {

// Output n sits at n * down on the up-times faster grid: its newest input
// is i = floor(n down / up), its phase p = n down mod up, and it is
//   sum over r < perPhase of h[p + r up] x[i - r].
// Its window is x[i - perPhase + 1] .. x[i] against phase p's taps reversed.
RationalResampler::RationalResampler(unsigned up, unsigned down, std::span<const float> prototype,
                                     const ChainKernels &kernels)
    : up_(up), down_(down), kernels_(&kernels)
{
    if (up == 0 || down == 0 || prototype.empty())
        throw std::invalid_argument("a resampler needs a ratio and taps");
    tapsPerOutput_ = (prototype.size() + up - 1) / up;
    perPhase_ = (tapsPerOutput_ + 3) / 4 * 4;
    phaseTaps_.assign(2 * perPhase_ * up_, 0.0f);
    for (unsigned p = 0; p < up_; ++p)
        for (std::size_t r = 0; r < perPhase_; ++r) {
            const std::size_t j = p + r * up_;
            const float tap = j < prototype.size() ? prototype[j] : 0.0f;
            float *at = phaseTaps_.data() + 2 * (p * perPhase_ + perPhase_ - 1 - r);
            at[0] = at[1] = tap;
        }
    for (unsigned o = 0; o < up_; ++o) {
        const std::uint64_t at = std::uint64_t{o} * down_;
        offsets_.push_back(static_cast<std::uint32_t>(at / up_));
        phases_.push_back(static_cast<std::uint32_t>(at % up_));
    }
    line_.assign(perPhase_ - 1, std::complex<float>{}); // the first output's window ends on the first input
}

void RationalResampler::process(std::span<const std::complex<float>> input, std::vector<std::complex<float>> &out)
{
    line_.insert(line_.end(), input.begin(), input.end());
    std::size_t periodStart = 0;
    while (line_.size() >= periodStart + perPhase_) {
        // The outputs of this period whose windows the line holds whole.
        const std::size_t lastStart = line_.size() - perPhase_ - periodStart;
        const auto end = std::upper_bound(offsets_.begin() + static_cast<std::ptrdiff_t>(next_), offsets_.end(),
                                          static_cast<std::uint32_t>(std::min<std::size_t>(lastStart, UINT32_MAX)));
        const auto count = static_cast<std::size_t>(end - offsets_.begin()) - next_;
        const std::size_t before = out.size();
        out.resize(before + count);
        kernels_->windowDots(phaseTaps_.data(), perPhase_, line_.data() + periodStart, offsets_.data() + next_,
                             phases_.data() + next_, out.data() + before, count);
        next_ += count;
        if (next_ < up_)
            break;
        next_ = 0;
        periodStart += down_;
    }
    line_.erase(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(std::min(periodStart, line_.size())));
}

} // namespace kvchain
