#include "chain_choice.h"

#include "scene.h"

#include <algorithm>

namespace kvband {
namespace {

// Stations of wide FM this close reach into a narrow mode's window.
constexpr double WideStationReachHz = 100'000;

} // namespace

kvchain::ChainConfig chainConfigFor(std::int64_t frequencyHz, Mode mode)
{
    if (kv::isWideFm(mode))
        return {Mode::WideFm, true};
    const auto near = stationsNear(frequencyHz, WideStationReachHz);
    const bool wideStationNear = std::any_of(
        near.begin(), near.end(), [](const Station &station) { return station.modulation == Modulation::WideFm; });
    return {mode, wideStationNear};
}

} // namespace kvband
