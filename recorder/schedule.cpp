/*
 * Reads schedule text into checked entries and works out when they begin. readSchedule stops at
 * the first bad line, and only a text that parses whole goes on to overlapOf, which compares the
 * entries in pairs. Both overlapOf and nextStart rely on startsBetween to turn an entry into
 * concrete moments. Daily times are worked out in local calendar fields, so they hold across clock
 * changes. Problems come back in Schedule::error, which is empty on success.
 */
#include "schedule.h"

#include "options.h"
#include "quantities.h"
#include "text_file.h"
#include "whole_number.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace kvrec {
namespace {

constexpr std::time_t day = 24 * 3600;

std::time_t localMidnight(std::time_t moment)
{
    std::tm fields{};
    localtime_r(&moment, &fields);
    fields.tm_hour = fields.tm_min = fields.tm_sec = 0;
    // With -1 mktime works out for itself whether summer time applies at midnight; the flag of the
    // given moment would be an hour out on a day when the clock changes.
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

std::time_t dailyAt(std::time_t midnight, int seconds)
{
    std::tm fields{};
    localtime_r(&midnight, &fields);
    // Setting clock fields rather than adding seconds keeps 10:30 (37800 s: 10, 30, 0) at 10:30 on
    // a day of 23 or 25 hours.
    fields.tm_hour = seconds / 3600;
    fields.tm_min = seconds / 60 % 60;
    fields.tm_sec = seconds % 60;
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

// The entry's occurrences that begin in [from, to).
std::vector<std::time_t> startsBetween(const ScheduleEntry &entry, std::time_t from, std::time_t to)
{
    if (entry.once)
        return *entry.once >= from && *entry.once < to ? std::vector{*entry.once} : std::vector<std::time_t>{};
    std::vector<std::time_t> starts;
    // Each round adds 25 hours and cuts back to midnight. Adding only 24 on a 25-hour day would
    // land at 23:00 of the same day, and the loop would not advance.
    for (std::time_t midnight = localMidnight(from) - day; midnight < to;
         midnight = localMidnight(midnight + day + 3600)) {
        const std::time_t start = dailyAt(midnight, *entry.dailySeconds);
        if (start >= from && start < to)
            starts.push_back(start);
    }
    return starts;
}

std::string overlapOf(const std::vector<ScheduleEntry> &entries, std::string_view fileName, std::time_t now)
{
    std::time_t last = now;
    for (const ScheduleEntry &entry : entries)
        if (entry.once)
            last = std::max(last, *entry.once + entry.durationSeconds());
    // The window runs past the end of the last single recording, so a daily entry is also compared
    // with one that is months away.
    const std::time_t from = now - 2 * day;
    const std::time_t to = last + 2 * day;
    for (std::size_t a = 0; a < entries.size(); ++a)
        for (std::size_t b = a + 1; b < entries.size(); ++b) {
            if (entries[a].device != entries[b].device)
                continue;
            // Intervals are half open: 10:00 for 30 minutes and a start at 10:30 only touch, and
            // both are accepted.
            for (const std::time_t startA : startsBetween(entries[a], from, to))
                for (const std::time_t startB : startsBetween(entries[b], from, to))
                    if (startA < startB + entries[b].durationSeconds()
                        && startB < startA + entries[a].durationSeconds())
                        return std::string(fileName) + ":" + std::to_string(entries[a].line) + " and line "
                               + std::to_string(entries[b].line) + ": overlap on device "
                               + std::to_string(entries[a].device);
        }
    return {};
}

} // namespace

std::optional<std::time_t> ScheduleEntry::nextStart(std::time_t now) const
{
    // A recording already under way still counts, so the start returned may lie before now.
    if (once)
        return *once + durationSeconds() > now ? once : std::nullopt;
    // Looking back by the duration finds a daily occurrence still running: at 00:30, 23:00 for two
    // hours gives yesterday's 23:00. The starts are in ascending order, so the first that has not
    // ended is the earliest.
    const std::vector<std::time_t> starts = startsBetween(*this, now - day - durationSeconds(), now + 2 * day);
    for (const std::time_t start : starts)
        if (start + durationSeconds() > now)
            return start;
    return std::nullopt;
}

Schedule readSchedule(std::string_view text, std::string_view fileName, std::time_t now)
{
    Schedule schedule;
    std::istringstream lines{std::string(text)};
    std::string line;
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        if (fields.empty() || fields[0][0] == '#')
            continue;
        const auto bad = [&](const std::string &what) {
            schedule.error = std::string(fileName) + ":" + std::to_string(number) + ": " + what;
            return schedule;
        };
        ScheduleEntry entry;
        entry.line = number;
        // Index of the DURATION word: 1 after a date, 2 after "daily HH:MM". The checks below work
        // relative to it, and the count check makes next + 3 valid for both forms.
        std::size_t next = 1;
        if (fields[0] == "daily") {
            entry.dailySeconds = fields.size() > 1 ? parseTimeOfDay(fields[1]) : std::nullopt;
            if (!entry.dailySeconds)
                return bad("daily wants a time of day HH:MM");
            next = 2;
        } else {
            entry.once = parseMoment(fields[0], now);
            if (!entry.once || fields[0].find('T') == std::string::npos)
                return bad("'" + fields[0] + "' is no start (2027-01-03T10:15:00Z or daily HH:MM)");
        }
        if (fields.size() < next + 4 || fields.size() > next + 5)
            return bad("want START DURATION DEVICE FREQUENCY MODE [TEMPLATE]");
        const std::optional<std::int64_t> samples = parseDurationSamples(fields[next]);
        const std::optional<std::int32_t> device = kv::wholeNumber<std::int32_t>(fields[next + 1]);
        const std::optional<std::int64_t> hz = parseFrequency(fields[next + 2]);
        const std::optional<kv::Mode> mode = modeNamed(fields[next + 3]);
        // A daily entry may last 8000 * 86400 = 691200000 samples, a full 24 hours, so on ordinary
        // days one occurrence ends just as the next begins.
        if (!samples || *samples <= 0 || (entry.dailySeconds && *samples > 8000 * day))
            return bad("'" + fields[next] + "' is no duration (90s, 30m, 2h; daily at most 24h)");
        if (!device || *device < 0 || *device > 64)
            return bad("'" + fields[next + 1] + "' is no device number (0..64)");
        if (!hz || !kv::encodeFrequencyWord(*hz))
            return bad("'" + fields[next + 2] + "' is no frequency");
        if (!mode)
            return bad("'" + fields[next + 3] + "' is no mode (AM, FMN, FMW, LSB, USB, FMM)");
        entry.durationSamples = *samples;
        entry.device = *device;
        entry.frequencyHz = *hz;
        entry.mode = *mode;
        if (fields.size() == next + 5)
            entry.nameTemplate = fields[next + 4];
        schedule.entries.push_back(entry);
    }
    // Entries stay filled even when an overlap is found, so a caller has to look at error before
    // using them.
    schedule.error = overlapOf(schedule.entries, fileName, now);
    return schedule;
}

Schedule loadSchedule(const std::string &path, std::time_t now)
{
    const std::variant<std::string, int> text = readTextFile(path);
    if (const int *error = std::get_if<int>(&text)) {
        Schedule schedule;
        schedule.error = path + ": " + std::strerror(*error);
        return schedule;
    }
    return readSchedule(std::get<std::string>(text), path, now);
}

} // namespace kvrec
