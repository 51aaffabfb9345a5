#include "sdr_front_end.h"

#include "filter_design.h"

#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <numbers>

namespace kvchain {

namespace {

// More phases than this and the bank outgrows the L2 cache; liquid-dsp's resampler takes over.
constexpr std::int64_t MostPhases = 512;

struct Ratio {
    std::int64_t up = 0, down = 0;
};

// to / from as a ratio of whole numbers, if both rates are whole numbers of Hz.
std::optional<Ratio> exactRatio(double to, double from)
{
    const auto whole = [](double hz) { return std::abs(hz - std::round(hz)) < 1e-6; };
    if (!whole(to) || !whole(from))
        return std::nullopt;
    const auto up = std::llround(to), down = std::llround(from);
    const std::int64_t divisor = std::gcd(up, down);
    return Ratio{up / divisor, down / divisor};
}

} // namespace

SdrFrontEnd::SdrFrontEnd(const FrontEndPlan &plan, const ChainKernels &kernels)
    : mixer_(2 * std::numbers::pi * plan.offsetHz / plan.deviceRate, kernels)
{
    // A whole factor down to the baseband rate, or to the nearest rate above
    // it that the arbitrary resampler then takes the rest of the way.
    const double ratio = plan.deviceRate / plan.basebandRate;
    const bool whole = std::abs(ratio - std::round(ratio)) < 1e-9;
    decimation_ = static_cast<unsigned>(whole ? std::round(ratio) : std::max(1.0, std::floor(ratio)));
    const double decimatedRate = plan.deviceRate / decimation_;
    if (decimation_ > 1) {
        // What lands within +-cleanHz after this stage must have been stopped.
        decimator_.emplace(decimation_,
                           lowPassTapsMeeting({plan.deviceRate, plan.cleanHz, decimatedRate - plan.cleanHz,
                                               plan.attenuationDb}),
                           kernels);
    }
    if (whole)
        return;
    resampleRatio_ = plan.basebandRate / decimatedRate;
    const std::optional<Ratio> exact = exactRatio(plan.basebandRate * decimation_, plan.deviceRate);
    if (exact && exact->up <= MostPhases) {
        // The prototype runs at up times the decimated rate: what lands within
        // +-cleanHz at the baseband rate must have been stopped.
        const double prototypeRate = decimatedRate * static_cast<double>(exact->up);
        std::vector<float> prototype = lowPassTapsMeeting(
            {prototypeRate, plan.cleanHz, plan.basebandRate - plan.cleanHz, plan.attenuationDb});
        for (float &tap : prototype)
            tap *= static_cast<float>(exact->up);
        rational_.emplace(static_cast<unsigned>(exact->up), static_cast<unsigned>(exact->down), prototype, kernels);
        resamplerTaps_ = rational_->tapsPerPhase();
        return;
    }
    const double transition = (plan.basebandRate - 2 * plan.cleanHz) / decimatedRate;
    const unsigned length = estimate_req_filter_len(static_cast<float>(transition), plan.attenuationDb);
    const unsigned semiLength = std::max(2u, length / 2);
    resamplerTaps_ = 2 * semiLength + 1;
    const auto cutoff = static_cast<float>(plan.basebandRate / 2 / decimatedRate);
    resampler_ = createdOrThrow(ResampCrcf{resamp_crcf_create(static_cast<float>(resampleRatio_), semiLength,
                                                              std::min(cutoff, 0.49f), plan.attenuationDb, 64)});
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
    if (rational_) {
        rational_->process(decimated, out);
        return;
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
