// The quantities kvrecord's options take, read the same whatever the
// locale: a frequency (14074000, 7.15M, 100.1MHz, 14074k), a duration
// (90, 90s, 500ms, 30m, 2h), a size (1000000, 500k, 20M, 2G; decimal units,
// KiB/MiB/GiB binary) and a moment (2027-01-03T10:15:00Z, 2027-01-03T10:15,
// 10:15, 10:15:30).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace kvrec {

// Hz, rounded to the nearest; none below 0 or for text that is no frequency.
std::optional<std::int64_t> parseFrequency(std::string_view text);

// Whole samples at the stream's 8 kHz; none for a negative or unreadable text.
std::optional<std::int64_t> parseDurationSamples(std::string_view text);

// Bytes; none for a negative or unreadable text.
std::optional<std::int64_t> parseSize(std::string_view text);

// A moment given as an ISO 8601 date and time (Z or +HH:MM for UTC and its
// offsets, none for local time) or as a time of day, which names its next
// occurrence in local time after now.
std::optional<std::time_t> parseMoment(std::string_view text, std::time_t now);

// "HH:MM" or "HH:MM:SS" as seconds after midnight.
std::optional<int> parseTimeOfDay(std::string_view text);

} // namespace kvrec
