/*
 * Joins a plain snapshot of the receiver into one line: device, stream state, tuning, counters,
 * then the core's own status.
 */
#include "sdr_status.h"

#include <cstdio>

namespace kvsoapy {

std::string statusText(const SdrStatus &status)
{
    // A failure outranks the power switch, so a stream that ended is reported even while the power
    // is on.
    const std::string state = !status.failure.empty() ? "IQ stream ended (" + status.failure + ")"
                              : status.powerOn        ? "IQ stream running"
                                                      : "off";
    // This text stands until a tuning is reported; snprintf then overwrites it, cutting off
    // anything past 255 characters.
    char reported[256] = "; not tuned yet";
    if (const std::optional<SdrStatus::Reported> &tuning = status.reported)
        std::snprintf(reported, sizeof reported,
                      "; the device reports %.0f S/s (asked %.0f) and its centre at %.0f Hz (asked %.0f), the station "
                      "heard at %lld Hz%s",
                      tuning->rate, tuning->askedRate, tuning->centreHz, tuning->askedCentreHz,
                      static_cast<long long>(tuning->heardHz), tuning->atCentre ? " at the device's centre" : "");
    char counts[256];
    // Four 20-digit counts still fit. The trailing "; " leads into the core's status.
    std::snprintf(counts, sizeof counts, "; %llu samples, %llu overflows, %llu timeouts, %llu errors; ",
                  static_cast<unsigned long long>(status.samples), static_cast<unsigned long long>(status.overflows),
                  static_cast<unsigned long long>(status.timeouts), static_cast<unsigned long long>(status.errors));
    return status.device + ": " + state + reported + counts + status.core;
}

} // namespace kvsoapy
