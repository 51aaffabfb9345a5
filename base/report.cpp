#include "report.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace kvlib {
namespace {

std::mutex &linesMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::string line(std::string_view text) { return "kvapi: " + std::string(text); }

void report(const std::string &line) noexcept
{
    // One fprintf call, so that lines of two threads never interleave.
    std::fprintf(stderr, "%s\n", line.c_str());
}

void reportOnce(const std::string &line) noexcept
{
    try {
        static std::set<std::string> written;
        const std::lock_guard lock(linesMutex());
        if (!written.insert(line).second)
            return;
    } catch (...) {
        // Out of memory: better said twice than not at all.
    }
    report(line);
}

void Condition::setIn(const std::string &line) noexcept
{
    if (!said_.exchange(true))
        report(line);
}

} // namespace kvlib
