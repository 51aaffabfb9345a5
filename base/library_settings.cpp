#include "library_settings.h"

#include "whole_number.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace kvlib {
namespace {

// Slower than this, a block's due time would no longer fit the clock.
constexpr double SlowestTimeScale = 0.001;

// The variable's value; empty when it is unset.
std::string_view variable(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The setting's value under its library name, else under its former name;
// empty when neither is set to something.
std::string_view setting(const char *name, const char *formerName)
{
    const std::string_view value = variable(name);
    return value.empty() ? variable(formerName) : value;
}

double timeScaleFrom(std::string_view text)
{
    const std::optional<double> value = kv::wholeNumber<double>(text);
    if (!value || *value < 0)
        return 1;
    return *value > 0 ? std::max(*value, SlowestTimeScale) : 0;
}

} // namespace

double streamTimeScale()
{
    const std::string_view text = setting("KVAPI_TIME_SCALE", "KVSIM_TIME_SCALE");
    return text.empty() ? 1 : timeScaleFrom(text);
}

bool testPatternWanted() { return setting("KVAPI_TEST_PATTERN", "KVSIM_TEST_PATTERN") == "1"; }

std::string playbackFile() { return std::string(setting("KVAPI_PLAYBACK_FILE", "KVSIM_PLAYBACK_FILE")); }

bool speakersEnabled()
{
    const char *value = std::getenv("KVAPI_SPEAKER");
    if (!value)
        return true;
    const std::string_view text = value;
    return text != "off" && text != "no" && text != "0";
}

bool portableKernelsWanted() { return variable("KVAPI_DSP_KERNELS") == "portable"; }

ReceiversFile receiversFile()
{
    if (const std::string_view named = variable("KVAPI_RECEIVERS"); !named.empty())
        return {std::string(named), true};
    constexpr std::string_view tail = "/kvapi/receivers.ini";
    // The XDG rules: a relative XDG_CONFIG_HOME is ignored like an empty one.
    if (const std::string_view config = variable("XDG_CONFIG_HOME"); !config.empty() && config.front() == '/')
        return {std::string(config) + std::string(tail), false};
    if (const std::string_view home = variable("HOME"); !home.empty())
        return {std::string(home) + "/.config" + std::string(tail), false};
    return {};
}

} // namespace kvlib
