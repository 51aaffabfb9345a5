/*
 * Turns option text into numbers: frequencies, durations and sizes go through one splitter that
 * multiplies a number by its unit's factor, then through one rounding step with an overflow check.
 * Clock times and dates go through fixed-position parsing instead, where lengths are checked
 * before characters are indexed. A moment is first tried as a time of day and only then as a full
 * date. Text that does not fit yields nullopt, so the caller decides what to report.
 */
#include "quantities.h"

#include "whole_number.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace kvrec {
namespace {

struct Unit {
    std::string_view suffix;
    double factor;
};

// A number followed by one of the units (matched case-sensitively first,
// then without case), or by none when bare is the factor of a bare number.
template <std::size_t N>
std::optional<double> numberWithUnit(std::string_view text, const std::array<Unit, N> &units, double bare)
{
    // Folds ASCII letters only, so the locale plays no part in matching a unit.
    const auto lower = [](std::string_view s) {
        std::string out(s);
        for (char &c : out)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        return out;
    };
    // The number ends at the first character that is neither digit nor dot: "7.15M" splits into
    // "7.15" and "M", giving 7150000 for a frequency.
    std::size_t digits = 0;
    while (digits < text.size() && ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.'))
        ++digits;
    const std::string_view number = text.substr(0, digits);
    const std::string_view suffix = text.substr(digits);
    const std::optional<double> value = kv::wholeNumber<double>(number);
    if (!value || *value < 0)
        return std::nullopt;
    if (suffix.empty())
        return *value * bare;
    // An exact match wins over a caseless one. Only if none fits does the second pass run, taking
    // the first caseless match in table order, so "K" counts as "k" and "mib" as "MiB".
    for (const Unit &unit : units)
        if (suffix == unit.suffix)
            return *value * unit.factor;
    for (const Unit &unit : units)
        if (lower(suffix) == lower(unit.suffix))
            return *value * unit.factor;
    return std::nullopt;
}

std::optional<std::int64_t> rounded(std::optional<double> value)
{
    // The largest int64 is about 9.22e18, and llround has no defined result beyond it, so larger
    // values are refused before the conversion.
    if (!value || *value > 9.0e18)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(*value));
}

std::optional<int> twoDigits(std::string_view text, int top)
{
    // Exactly two characters are required, so "7" and "007" both fail; top itself is accepted.
    if (text.size() != 2)
        return std::nullopt;
    const std::optional<int> value = kv::wholeNumber<int>(text);
    if (!value || *value < 0 || *value > top)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int64_t> parseFrequency(std::string_view text)
{
    static constexpr std::array units{Unit{"Hz", 1},    Unit{"k", 1e3}, Unit{"kHz", 1e3}, Unit{"M", 1e6},
                                      Unit{"MHz", 1e6}, Unit{"G", 1e9}, Unit{"GHz", 1e9}};
    return rounded(numberWithUnit(text, units, 1));
}

std::optional<std::int64_t> parseDurationSamples(std::string_view text)
{
    // Factors are samples at 8000 a second: "500ms" is 500 * 8 = 4000, and a bare "90" means
    // seconds, 720000 samples.
    static constexpr std::array units{Unit{"ms", 8}, Unit{"s", 8000}, Unit{"m", 8000 * 60.0}, Unit{"min", 8000 * 60.0},
                                      Unit{"h", 8000 * 3600.0}};
    return rounded(numberWithUnit(text, units, 8000));
}

std::optional<std::int64_t> parseSize(std::string_view text)
{
    static constexpr std::array units{
        Unit{"B", 1},   Unit{"k", 1e3},  Unit{"kB", 1e3},     Unit{"M", 1e6},         Unit{"MB", 1e6},
        Unit{"G", 1e9}, Unit{"GB", 1e9}, Unit{"KiB", 1024.0}, Unit{"MiB", 1048576.0}, Unit{"GiB", 1073741824.0}};
    return rounded(numberWithUnit(text, units, 1));
}

std::optional<int> parseTimeOfDay(std::string_view text)
{
    // Only the lengths of HH:MM and HH:MM:SS pass, which makes indexing positions 2 and 5 below
    // valid. The result runs from 0 to 86399; "10:15:30" gives 36000 + 900 + 30 = 36930.
    if (text.size() != 5 && text.size() != 8)
        return std::nullopt;
    if (text[2] != ':' || (text.size() == 8 && text[5] != ':'))
        return std::nullopt;
    const std::optional<int> hours = twoDigits(text.substr(0, 2), 23);
    const std::optional<int> minutes = twoDigits(text.substr(3, 2), 59);
    const std::optional<int> seconds = text.size() == 8 ? twoDigits(text.substr(6, 2), 59) : 0;
    if (!hours || !minutes || !seconds)
        return std::nullopt;
    return *hours * 3600 + *minutes * 60 + *seconds;
}

std::optional<std::time_t> parseMoment(std::string_view text, std::time_t now)
{
    if (const std::optional<int> daySeconds = parseTimeOfDay(text)) {
        std::tm local{};
        localtime_r(&now, &local);
        local.tm_hour = *daySeconds / 3600;
        local.tm_min = *daySeconds / 60 % 60;
        local.tm_sec = *daySeconds % 60;
        // Minus one lets mktime work out whether daylight saving time applies on that date.
        local.tm_isdst = -1;
        std::time_t moment = std::mktime(&local);
        // A time equal to now also moves to tomorrow. mktime normalizes a day past the end of the
        // month, and tm_isdst is reset because the first call filled it in and tomorrow may
        // differ.
        if (moment <= now) {
            ++local.tm_mday;
            local.tm_isdst = -1;
            moment = std::mktime(&local);
        }
        return moment;
    }
    // YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM|-HH:MM]
    if (text.size() < 16 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' '))
        return std::nullopt;
    const std::optional<int> year = kv::wholeNumber<int>(text.substr(0, 4));
    const std::optional<int> month = twoDigits(text.substr(5, 2), 12);
    const std::optional<int> day = twoDigits(text.substr(8, 2), 31);
    std::string_view rest = text.substr(11);
    // Seconds are present only if a second colon follows the minutes: "10:15:30Z" takes 8
    // characters, while "10:15+02:00" takes 5 and leaves the offset in rest.
    std::size_t clockLength = rest.size() >= 8 && rest[5] == ':' ? 8 : 5;
    const std::optional<int> clock = parseTimeOfDay(rest.substr(0, clockLength));
    if (!year || *year < 1970 || !month || *month < 1 || !day || *day < 1 || !clock)
        return std::nullopt;
    rest = rest.substr(clockLength);
    std::tm fields{};
    // struct tm counts years from 1900 and months from 0.
    fields.tm_year = *year - 1900;
    fields.tm_mon = *month - 1;
    fields.tm_mday = *day;
    fields.tm_hour = *clock / 3600;
    fields.tm_min = *clock / 60 % 60;
    fields.tm_sec = *clock % 60;
    if (rest.empty()) {
        fields.tm_isdst = -1;
        return std::mktime(&fields);
    }
    // The fields are read as if they were UTC, then corrected by the offset below.
    const std::time_t utc = timegm(&fields);
    if (rest == "Z")
        return utc;
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-'))
        return std::nullopt;
    const std::optional<int> offset = parseTimeOfDay(rest.substr(1));
    if (!offset)
        return std::nullopt;
    // A zone ahead of UTC reaches a clock time earlier, so its offset is subtracted: 10:15+02:00
    // is 08:15 UTC.
    return rest[0] == '+' ? utc - *offset : utc + *offset;
}

} // namespace kvrec
