// The name of each file from the user's template: strftime's fields (in UTC
// unless local time is asked) and {frequency} (Hz), {mode}, {device}, {n}
// (the file's number in this run, from 1), {name} (the memory channel's in
// a scan, a '/' in it written '_').
#pragma once

#include "recording_file.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace kvrec {

struct NameFields {
    std::int64_t frequencyHz = 0;
    std::string_view mode;
    std::int32_t device = 0;
    int number = 1;
    std::string_view name; // the memory channel's, in a scan
};

// 20270103T101500Z-100000000Hz.wav, or .raw; in local time 20270103T111500+0100-...
std::string defaultNameTemplate(FileFormat format, bool localTime);
// In a scan: 20270103T101500Z-RPT-145700000Hz.wav, the channel's name first.
std::string defaultScanNameTemplate(FileFormat format, bool localTime);

std::string fileName(std::string_view nameTemplate, const NameFields &fields, std::time_t start, bool localTime);

// ISO 8601 in UTC, to the second: 2027-01-03T10:15:00Z.
std::string isoUtc(std::time_t moment);

} // namespace kvrec
