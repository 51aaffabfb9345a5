// A schedule of recordings, one a line:
//   START DURATION DEVICE FREQUENCY MODE [TEMPLATE]
// START is an ISO 8601 date and time (2027-01-03T10:15:00Z) or "daily HH:MM"
// (local time); '#' begins a comment line. Entries that overlap on one
// device are refused at load with both line numbers.
#pragma once

#include "kv_contract.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvrec {

struct ScheduleEntry {
    int line = 0;
    std::optional<std::time_t> once; // a single recording at this moment
    std::optional<int> dailySeconds; // or every day this long after local midnight
    std::int64_t durationSamples = 0;
    std::int32_t device = 0;
    std::int64_t frequencyHz = 0;
    kv::Mode mode = kv::Mode::Am;
    std::string nameTemplate; // empty: the default

    // The first occurrence that has not ended by now; none when all have.
    std::optional<std::time_t> nextStart(std::time_t now) const;
    std::time_t durationSeconds() const { return static_cast<std::time_t>((durationSamples + 7999) / 8000); }
};

struct Schedule {
    std::vector<ScheduleEntry> entries;
    std::string error; // one line without the program's prefix: "FILE:LINE: ..."
};

Schedule readSchedule(std::string_view text, std::string_view fileName, std::time_t now);
Schedule loadSchedule(const std::string &path, std::time_t now);

} // namespace kvrec
