// kvrecord's command line, read with getopt_long; "--" ends the options.
#pragma once

#include "kv_contract.h"
#include "session.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kvrec {

// The receiver and how it is set before recording; unset: as it is.
struct ReceiverSettings {
    std::int32_t device = 0;
    std::optional<std::int64_t> frequencyHz;
    std::optional<kv::Mode> mode;
    std::optional<std::int32_t> volume;
};

// A range of channels a step apart, both ends included: 118M-137M/25k.
struct ChannelRange {
    std::int64_t lowHz = 0;
    std::int64_t highHz = 0;
    std::int64_t stepHz = 0;
};

struct ScanOptions {
    bool wanted = false;
    std::vector<std::string> tags; // none: every channel
    std::optional<ChannelRange> range;
    std::int64_t dwellSamples = 0; // 0: from the meter's update period
    std::int64_t priorityEverySamples = 2 * kv::StreamSampleRate;
    bool stayAfterHit = false;
    std::int64_t resumeAfterSamples = 5 * kv::StreamSampleRate;
};

struct Options {
    ReceiverSettings receiver;
    std::optional<std::time_t> until;
    bool quiet = false;
    std::string schedule; // a schedule file instead of DEVICE
    std::int64_t leadSeconds = 10;
    SessionSettings session;
    std::string memories; // the memory file; empty: the default
    bool list = false;    // print the memories as read
    std::string saveTo;   // write them in our own format there
    ScanOptions scan;
};

// What the command line asks: a recording, or an exit status after --help,
// --version or a usage error (said in one line on stderr).
std::variant<Options, int> readCommandLine(int argc, char **argv, std::time_t now);

// "AM", "fmn", ...: the mode of that name whatever its case.
std::optional<kv::Mode> modeNamed(std::string_view name);
// "118M-137M/25k": none unless both ends and the step are frequencies, low <= high, step > 0.
std::optional<ChannelRange> parseRange(std::string_view text);

inline constexpr int usageStatus = 2;
inline constexpr int failureStatus = 1;

} // namespace kvrec
