// kvrecord's command line, read with getopt_long; "--" ends the options.
#pragma once

#include "kv_contract.h"
#include "session.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <variant>

namespace kvrec {

// The receiver and how it is set before recording; unset: as it is.
struct ReceiverSettings {
    std::int32_t device = 0;
    std::optional<std::int64_t> frequencyHz;
    std::optional<kv::Mode> mode;
    std::optional<std::int32_t> volume;
};

struct Options {
    ReceiverSettings receiver;
    std::optional<std::time_t> until;
    bool quiet = false;
    std::string schedule; // a schedule file instead of DEVICE
    std::int64_t leadSeconds = 10;
    SessionSettings session;
};

// What the command line asks: a recording, or an exit status after --help,
// --version or a usage error (said in one line on stderr).
std::variant<Options, int> readCommandLine(int argc, char **argv, std::time_t now);

// "AM", "fmn", ...: the mode of that name whatever its case.
std::optional<kv::Mode> modeNamed(std::string_view name);

inline constexpr int usageStatus = 2;
inline constexpr int failureStatus = 1;

} // namespace kvrec
