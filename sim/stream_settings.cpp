#include "stream_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace kvsim {
namespace {

const char *variable(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Slower than this, a block's due time would no longer fit the clock.
constexpr double SlowestTimeScale = 0.001;

// A scale that is no number, negative or infinite leaves real time.
double timeScaleFrom(const char *text)
{
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0)
        return 1;
    return value > 0 ? std::max(value, SlowestTimeScale) : 0;
}

} // namespace

StreamSettings StreamSettings::fromEnvironment()
{
    StreamSettings settings;
    if (const char *scale = variable("KVSIM_TIME_SCALE"))
        settings.timeScale = timeScaleFrom(scale);
    if (const char *pattern = variable("KVSIM_TEST_PATTERN"))
        settings.testPattern = std::string_view(pattern) == "1";
    if (const char *file = variable("KVSIM_PLAYBACK_FILE"))
        settings.playbackFile = file;
    return settings;
}

} // namespace kvsim
