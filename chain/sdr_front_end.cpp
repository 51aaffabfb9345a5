#include "sdr_front_end.h"

#include "filter_design.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <optional>

namespace kvchain {

namespace {

// Device samples at a time: 16 KiB, in the L1 cache from mixer to decimator.
constexpr std::size_t BlockSamples = 2048;
constexpr std::size_t OutputGrain = 64;
// More phases than this and the bank outgrows the L2 cache; liquid-dsp's resampler takes over.
constexpr std::int64_t MostPhases = 512;
constexpr float ImagesMarginDb = 3;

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
    // A whole number of the decimator's widest step of outputs, where the block holds one.
    const std::size_t outputs = BlockSamples / decimation_;
    block_.resize((outputs >= OutputGrain ? outputs / OutputGrain * OutputGrain : std::max<std::size_t>(outputs, 1))
                  * decimation_);
    decimated_.resize(block_.size() / decimation_);
    if (decimation_ > 1) {
        // What lands within +-cleanHz after this stage must have been stopped.
        decimator_.emplace(
            decimation_,
            lowPassTapsMeeting({plan.deviceRate, plan.cleanHz, decimatedRate - plan.cleanHz, plan.attenuationDb}),
            kernels);
    }
    if (whole)
        return;
    resampleRatio_ = plan.basebandRate / decimatedRate;
    const std::optional<Ratio> exact = exactRatio(plan.basebandRate * decimation_, plan.deviceRate);
    if (exact && exact->up <= MostPhases) {
        // The prototype runs at up times the decimated rate: what lands within
        // +-cleanHz at the baseband rate must have been stopped. Several
        // images of one tone land there; 3 dB more keeps their sum below it.
        const double prototypeRate = decimatedRate * static_cast<double>(exact->up);
        std::vector<float> prototype = lowPassTapsMeeting(
            {prototypeRate, plan.cleanHz, plan.basebandRate - plan.cleanHz, plan.attenuationDb + ImagesMarginDb});
        for (float &tap : prototype)
            tap *= static_cast<float>(exact->up);
        rational_.emplace(static_cast<unsigned>(exact->up), static_cast<unsigned>(exact->down), prototype, kernels);
        resamplerTaps_ = rational_->tapsPerOutput();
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

// mix(from, to) writes device samples from .. from + to.size(), mixed, to to.
template <class Mix> void SdrFrontEnd::processBlocks(std::size_t count, Mix mix, std::vector<std::complex<float>> &out)
{
    for (std::size_t done = 0; done < count;) {
        const std::size_t now = std::min(block_.size() - pending_, count - done);
        const std::span<std::complex<float>> fresh = std::span(block_).subspan(pending_, now);
        mix(done, fresh);
        done += now;
        pending_ += now;
        if (!decimator_) {
            emit(std::span(block_).first(pending_), out);
            pending_ = 0;
            continue;
        }
        const std::size_t outputs = pending_ / decimation_;
        const std::size_t used = outputs * decimation_;
        decimator_->execute(std::span(block_).first(used), std::span(decimated_).first(outputs));
        std::copy(block_.begin() + static_cast<std::ptrdiff_t>(used),
                  block_.begin() + static_cast<std::ptrdiff_t>(pending_), block_.begin());
        pending_ -= used;
        emit(std::span(decimated_).first(outputs), out);
    }
}

void SdrFrontEnd::process(std::span<const std::complex<float>> device, std::vector<std::complex<float>> &out)
{
    processBlocks(
        device.size(),
        [this, device](std::size_t from, std::span<std::complex<float>> to) {
            mixer_.mixUp(device.subspan(from, to.size()), to);
        },
        out);
}

void SdrFrontEnd::process(std::span<const std::int16_t> device, std::vector<std::complex<float>> &out)
{
    processBlocks(
        device.size() / 2,
        [this, device](std::size_t from, std::span<std::complex<float>> to) {
            const std::int16_t *raw = device.data() + 2 * from;
            for (std::size_t n = 0; n < to.size(); ++n)
                to[n] = {raw[2 * n] / Cs16FullScale, raw[2 * n + 1] / Cs16FullScale};
            mixer_.mixUp(to, to);
        },
        out);
}

void SdrFrontEnd::emit(std::span<const std::complex<float>> decimated, std::vector<std::complex<float>> &out)
{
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
    resamp_crcf_execute_block(resampler_.get(), const_cast<std::complex<float> *>(decimated.data()),
                              static_cast<unsigned>(decimated.size()), out.data() + start, &written);
    out.resize(start + written);
}

} // namespace kvchain
