#include "rate_plan.h"

#include "channel_design.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvsoapy {
namespace {

constexpr double UsableFraction = 0.8;       // of the device's Nyquist band: beyond, its own filters roll off
constexpr double NarrowCleanHz = 8'000;      // the widest narrow channel's stopband edge (narrow FM, 7.5 kHz)
constexpr double WideFmCleanHz = 100'000;    // wide FM's channel stops at 90 kHz
constexpr double FrontEndAttenuationDb = 80; // as the chain's own front stage

bool whole(double ratio) { return std::abs(ratio - std::round(ratio)) < 1e-9; }

// The lowest rate within range that is at least lowest and, if preferWhole, a multiple of baseband.
std::optional<double> lowestIn(const OfferedRates::Range &range, double lowest, double baseband, bool preferWhole)
{
    const double from = std::max(range.minimum, lowest);
    if (from > range.maximum)
        return std::nullopt;
    if (!preferWhole)
        return from;
    const double multiple = std::ceil(from / baseband - 1e-9) * baseband;
    return multiple <= range.maximum ? std::optional(multiple) : std::nullopt;
}

} // namespace

ModeNeeds needsOf(kv::Mode mode)
{
    if (kv::isWideFm(mode))
        return {kvchain::WideBasebandRate, WideFmCleanHz};
    return {kvchain::NarrowBasebandRate, NarrowCleanHz};
}

double lowestRateFor(const ModeNeeds &needs)
{
    const double offset = needs.basebandRate - needs.cleanHz;
    return 2 * (offset + needs.cleanHz) / UsableFraction;
}

std::optional<kvchain::FrontEndPlan> planFor(kv::Mode mode, const OfferedRates &rates)
{
    const ModeNeeds needs = needsOf(mode);
    const double lowest = lowestRateFor(needs);
    std::optional<double> chosen;
    for (bool preferWhole : {true, false}) {
        double best = std::numeric_limits<double>::infinity();
        for (double rate : rates.listed)
            if (rate >= lowest && (!preferWhole || whole(rate / needs.basebandRate)))
                best = std::min(best, rate);
        for (const OfferedRates::Range &range : rates.ranges)
            if (const std::optional<double> rate = lowestIn(range, lowest, needs.basebandRate, preferWhole))
                best = std::min(best, *rate);
        if (std::isfinite(best)) {
            chosen = best;
            break;
        }
    }
    if (!chosen)
        return std::nullopt;
    return kvchain::FrontEndPlan{*chosen, needs.basebandRate, preferredOffset(needs, *chosen), needs.cleanHz,
                                 FrontEndAttenuationDb};
}

bool UsableBand::holds(double offsetHz) const
{
    return std::abs(offsetHz) >= nearestHz && std::abs(offsetHz) <= farthestHz;
}

UsableBand usableBand(const ModeNeeds &needs, double rate)
{
    return {needs.cleanHz, UsableFraction * rate / 2 - needs.cleanHz};
}

double preferredOffset(const ModeNeeds &needs, double rate)
{
    const double offset = std::max(needs.basebandRate - needs.cleanHz, rate / 4);
    const UsableBand band = usableBand(needs, rate);
    return band.empty() ? offset : std::clamp(offset, band.nearestHz, band.farthestHz);
}

std::int64_t heardIn(const UsableBand &band, double centreHz, std::int64_t stationHz)
{
    const double offset = static_cast<double>(stationHz) - centreHz;
    if (band.empty() || std::abs(offset) <= band.farthestHz)
        return stationHz;
    // Rounded towards the centre, inside the band.
    const double heard = centreHz + (offset < 0 ? -band.farthestHz : band.farthestHz);
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(offset < 0 ? std::ceil(heard) : std::floor(heard)));
}

std::int64_t reachable(const FrequencySpan &span, const UsableBand &band, std::int64_t stationHz)
{
    const double reach = band.empty() ? 0 : band.farthestHz;
    const double lowest = std::max(0.0, std::ceil(span.lowestHz - reach));
    const double highest = std::floor(span.highestHz + reach);
    return static_cast<std::int64_t>(std::clamp(static_cast<double>(stationHz), lowest, std::max(lowest, highest)));
}

double offsetWithin(const FrequencySpan &span, std::int64_t stationHz, double offsetHz)
{
    const auto station = static_cast<double>(stationHz);
    if (station + offsetHz <= span.highestHz)
        return offsetHz;
    return -offsetHz;
}

} // namespace kvsoapy
