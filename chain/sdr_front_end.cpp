#include "sdr_front_end.h"

#include "filter_design.h"

#include <cmath>
#include <numbers>

namespace kvchain {

SdrFrontEnd::SdrFrontEnd(const FrontEndPlan &plan) : mixer_(2 * std::numbers::pi * plan.offsetHz / plan.deviceRate)
{
    // A whole factor down to the baseband rate, or to the nearest rate above
    // it that the arbitrary resampler then takes the rest of the way.
    const double ratio = plan.deviceRate / plan.basebandRate;
    const bool whole = std::abs(ratio - std::round(ratio)) < 1e-9;
    decimation_ = static_cast<unsigned>(whole ? std::round(ratio) : std::max(1.0, std::floor(ratio)));
    const double decimatedRate = plan.deviceRate / decimation_;
    if (decimation_ > 1) {
        // What lands within +-cleanHz after this stage must have been stopped.
        decimator_.emplace(decimation_, lowPassTapsMeeting({plan.deviceRate, plan.cleanHz, decimatedRate - plan.cleanHz,
                                                            plan.attenuationDb}));
    }
    if (!whole) {
        resampleRatio_ = plan.basebandRate / decimatedRate;
        const double transition = (plan.basebandRate - 2 * plan.cleanHz) / decimatedRate;
        const unsigned length = estimate_req_filter_len(static_cast<float>(transition), plan.attenuationDb);
        const unsigned semiLength = std::max(2u, length / 2);
        resamplerTaps_ = 2 * semiLength + 1;
        const auto cutoff = static_cast<float>(plan.basebandRate / 2 / decimatedRate);
        resampler_ = createdOrThrow(ResampCrcf{resamp_crcf_create(static_cast<float>(resampleRatio_), semiLength,
                                                                  std::min(cutoff, 0.49f), plan.attenuationDb, 64)});
    }
}

void SdrFrontEnd::process(std::span<const std::complex<float>> device, std::vector<std::complex<float>> &out)
{
    const std::size_t before = pending_.size();
    pending_.resize(before + device.size());
    mixer_.mixUp(device, std::span(pending_).subspan(before));

    std::span<std::complex<float>> decimated;
    if (decimator_) {
        const std::size_t outputs = pending_.size() / decimation_;
        decimated_.resize(outputs);
        decimator_->execute(std::span(pending_).first(outputs * decimation_), decimated_);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(outputs * decimation_));
        decimated = decimated_;
    } else {
        decimated_.swap(pending_);
        pending_.clear();
        decimated = decimated_;
    }
    if (!resampler_) {
        out.insert(out.end(), decimated.begin(), decimated.end());
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(std::ceil(static_cast<double>(decimated.size()) * resampleRatio_)) + 4);
    unsigned written = 0;
    resamp_crcf_execute_block(resampler_.get(), decimated.data(), static_cast<unsigned>(decimated.size()),
                              out.data() + start, &written);
    out.resize(start + written);
}

} // namespace kvchain
