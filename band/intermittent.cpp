/*
 * Derives each over and its keying from the slot number and hashed draws alone, so nothing is
 * stored and calls may come in any order.
 */
#include "intermittent.h"

#include "scene_math.h"

#include <cmath>

namespace kvband {

Over OverSchedule::over(std::int64_t number) const
{
    const double slotStart = static_cast<double>(number) * keying_.slotSeconds;
    const double start = slotStart + keying_.latestStartSeconds * unitDraw(seed_, number, 0);
    const double length =
        keying_.shortestSeconds + (keying_.longestSeconds - keying_.shortestSeconds) * unitDraw(seed_, number, 1);
    // The second modulo keeps the step in range for negative slots: with 16 tones, slot -1 gives
    // 15.
    const std::int64_t step = ((number % tones_.count) + tones_.count) % tones_.count;
    return {number, start, start + length, tones_.lowestHz + tones_.stepHz * static_cast<double>(step)};
}

Over OverSchedule::overAtOrAfter(double t) const
{
    const auto slot = static_cast<std::int64_t>(std::floor(t / keying_.slotSeconds));
    const Over inSlot = over(slot);
    // Checking only t's own slot relies on overs ending within theirs, as 1.5 + 5.5 < 10 s ensures
    // for RepeaterOvers.
    return t < inSlot.end ? inSlot : over(slot + 1);
}

double OverSchedule::keyAt(double t) const
{
    const Over current = overAtOrAfter(t);
    if (t < current.start || t >= current.end)
        return 0;
    return ramp((t - current.start) / KeyEdgeSeconds) * ramp((current.end - t) / KeyEdgeSeconds);
}

} // namespace kvband
