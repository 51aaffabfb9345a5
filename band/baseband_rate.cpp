/*
 * Fills in the rate record from a finished chain design or from a bare rate, with taps made for
 * the interpolation factor beside them.
 */
#include "baseband_rate.h"

#include "filter_design.h"

#include <cmath>

namespace kvband {

BasebandRate BasebandRate::of(const kvchain::ChannelDesign &design)
{
    return {design.basebandRate, design.stationInterpolation, design.stationInterpolationTaps};
}

BasebandRate BasebandRate::at(double rate)
{
    // Rounding keeps the factor whole: 384000 Hz over 8000 gives 48.
    const auto interpolation = static_cast<unsigned>(std::lround(rate / kvchain::AudioRate));
    return {rate, interpolation, kvchain::interpolationTaps(interpolation)};
}

} // namespace kvband
