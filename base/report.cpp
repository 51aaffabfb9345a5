#include "report.h"

#include <cstdio>

namespace kvlib {

std::string line(std::string_view text) { return "kvapi: " + std::string(text); }

void report(const std::string &line) noexcept
{
    // One fprintf call, so that lines of two threads never interleave.
    std::fprintf(stderr, "%s\n", line.c_str());
}

void Condition::setIn(const std::string &line) noexcept
{
    if (!said_.exchange(true))
        report(line);
}

void Standing::show(const std::vector<std::string> &lines) noexcept
{
    std::vector<const std::string *> fresh;
    try {
        const std::lock_guard lock(mutex_);
        std::set<std::string> now(lines.begin(), lines.end());
        for (const std::string &line : lines)
            if (!shown_.count(line))
                fresh.push_back(&line);
        shown_.swap(now);
    } catch (...) {
        // Out of memory: better said twice than not at all.
        for (const std::string &line : lines)
            report(line);
        return;
    }
    for (const std::string *line : fresh)
        report(*line);
}

} // namespace kvlib
