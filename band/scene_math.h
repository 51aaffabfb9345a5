// Small functions the band's programmes and schedules share, each a
// function of scene time alone: repeatable draws, a tone's phase, a ramp.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace kvband {

inline constexpr double TwoPi = 2 * std::numbers::pi;

inline std::uint64_t mixBits(std::uint64_t value)
{
    value += 0x9E37'79B9'7F4A'7C15u;
    value = (value ^ (value >> 30)) * 0xBF58'476D'1CE4'E5B9u;
    value = (value ^ (value >> 27)) * 0x94D0'49BB'1331'11EBu;
    return value ^ (value >> 31);
}

// A number in [0, 1) that depends only on the seed, the slot and which draw it is.
inline double unitDraw(std::uint64_t seed, std::int64_t slot, std::uint64_t draw)
{
    const std::uint64_t bits = mixBits(seed ^ mixBits(static_cast<std::uint64_t>(slot) * 0x100 + draw));
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

// The phase of a tone at time t, kept exact over hours of scene time.
inline double phaseAt(double hz, double t) { return TwoPi * (hz * t - std::floor(hz * t)); }

// Raised-cosine ramp from 0 at x = 0 to 1 at x = 1.
inline double ramp(double x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
}

} // namespace kvband
