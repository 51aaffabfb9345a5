#include "rotator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace kvchain {
namespace {

// The float phasors run by multiplication for this many samples, then start
// again from the anchor, so that their rounding cannot pile up. The anchor
// itself runs by multiplication in double, brought back to length 1 now and
// then: its error grows by about 1e-16 a group.
constexpr std::size_t GroupSamples = 256;
constexpr std::size_t GroupsPerRenormalisation = 1024;

} // namespace

Rotator::Rotator(double radiansPerSample, const ChainKernels &kernels) : kernels_(&kernels)
{
    const double step = std::remainder(radiansPerSample, 2 * std::numbers::pi);
    for (std::size_t lane = 0; lane < Lanes; ++lane)
        laneStep_[lane] = std::polar(1.0, step * static_cast<double>(lane));
    stride_ = std::complex<float>(std::polar(1.0, step * static_cast<double>(Lanes)));
    groupStep_ = std::polar(1.0, step * static_cast<double>(GroupSamples));
}

void Rotator::startGroup()
{
    for (std::size_t lane = 0; lane < Lanes; ++lane)
        phasor_[lane] = std::complex<float>(anchor_ * laneStep_[lane]);
    anchor_ *= groupStep_;
    if (++groups_ % GroupsPerRenormalisation == 0)
        anchor_ /= std::abs(anchor_);
    leftInGroup_ = GroupSamples;
}

void Rotator::mixUp(std::span<const std::complex<float>> input, std::span<std::complex<float>> output)
{
    assert(input.size() == output.size());
    std::size_t done = 0;
    while (done < input.size()) {
        if (leftInGroup_ == 0)
            startGroup();
        const std::size_t count = std::min(leftInGroup_, input.size() - done);
        const std::size_t whole = count / Lanes * Lanes;
        kernels_->rotate(input.data() + done, output.data() + done, whole, phasor_, stride_);
        if (whole < count) {
            // A part of the lanes: the rest of this group's lanes are skipped over.
            std::complex<float> lanes[Lanes], in[Lanes] = {};
            std::copy(input.begin() + static_cast<std::ptrdiff_t>(done + whole),
                      input.begin() + static_cast<std::ptrdiff_t>(done + count), in);
            std::copy(phasor_, phasor_ + Lanes, lanes);
            kernels_->rotate(in, in, Lanes, lanes, stride_);
            std::copy(in, in + (count - whole), output.begin() + static_cast<std::ptrdiff_t>(done + whole));
            // The lanes after the part stay where they were: rotate them so the next sample takes lane 0.
            std::rotate(phasor_, phasor_ + (count - whole), phasor_ + Lanes);
            for (std::size_t lane = Lanes - (count - whole); lane < Lanes; ++lane)
                phasor_[lane] = lanes[lane - (Lanes - (count - whole))];
        }
        leftInGroup_ -= count;
        done += count;
    }
}

} // namespace kvchain
