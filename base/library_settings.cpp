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

// The setting's value under its library name, else under its former name;
// null when neither is set to something.
const char *setting(const char *name, const char *formerName)
{
    for (const char *variable : {name, formerName}) {
        const char *value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return nullptr;
}

double timeScaleFrom(const char *text)
{
    const std::optional<double> value = kv::wholeNumber<double>(text);
    if (!value || *value < 0)
        return 1;
    return *value > 0 ? std::max(*value, SlowestTimeScale) : 0;
}

} // namespace

double streamTimeScale()
{
    const char *text = setting("KVAPI_TIME_SCALE", "KVSIM_TIME_SCALE");
    return text ? timeScaleFrom(text) : 1;
}

bool testPatternWanted()
{
    const char *value = setting("KVAPI_TEST_PATTERN", "KVSIM_TEST_PATTERN");
    return value && std::string_view(value) == "1";
}

} // namespace kvlib
