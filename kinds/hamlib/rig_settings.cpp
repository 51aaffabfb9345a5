#include "rig_settings.h"

#include "whole_number.h"

#include <optional>
#include <string_view>

namespace kvhamlib {

const char *const SettingKeys[] = {"model", "port", "speed", "timeout_ms", "audio_in", "audio_out", "power", nullptr};

namespace {

std::optional<std::int32_t> positiveNumber(std::string_view text)
{
    const std::optional<std::int32_t> value = kv::wholeNumber<std::int32_t>(text);
    return value && *value > 0 ? value : std::nullopt;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Hamlib registers a model's backend on first use.
const rig_caps *knownModel(rig_model_t model)
{
    rig_check_backend(model);
    return rig_get_caps(model);
}

} // namespace

std::variant<RigSettings, std::string> readSettings(const KvKindSetting *settings, std::size_t count)
{
    RigSettings rig;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view key = settings[i].key;
        const std::string_view value = settings[i].value;
        if (key == "model") {
            const auto model = positiveNumber(value);
            if (!model)
                return "model " + quoted(value) + " is not a Hamlib model number (see rigctl -l)";
            rig.model = *model;
        } else if (key == "port") {
            if (value.empty() || value.size() >= HAMLIB_FILPATHLEN)
                return "port " + quoted(value) + " is empty or too long";
            rig.port = value;
        } else if (key == "speed") {
            const auto speed = positiveNumber(value);
            if (!speed)
                return "speed " + quoted(value) + " is not a number of baud";
            rig.speed = *speed;
        } else if (key == "timeout_ms") {
            const auto timeout = positiveNumber(value);
            if (!timeout || *timeout > LongestTimeoutMs)
                return "timeout_ms " + quoted(value) + " is not a number of milliseconds from 1 to "
                       + std::to_string(LongestTimeoutMs);
            rig.timeoutMs = *timeout;
        } else if (key == "audio_in") {
            rig.audioIn = value;
        } else if (key == "audio_out") {
            rig.audioOut = value;
        } else if (key == "power") {
            if (value == "soft")
                rig.powerOff = PowerOff::Soft;
            else if (value == "rig")
                rig.powerOff = PowerOff::Rig;
            else
                return "power " + quoted(value) + " is neither soft nor rig";
        } else {
            return "unknown setting " + quoted(key);
        }
    }
    return rig;
}

std::optional<std::string> unknownModel(const RigSettings &settings)
{
    if (knownModel(settings.model))
        return std::nullopt;
    return "Hamlib knows no model " + std::to_string(settings.model) + " (see rigctl -l)";
}

std::string describeRig(const RigSettings &settings)
{
    std::string text = "Hamlib model " + std::to_string(settings.model);
    if (const auto *caps = knownModel(settings.model))
        text += std::string(" (") + caps->model_name + ")";
    return text + " at " + settings.port;
}

std::string describeRigPlainly(const RigSettings &settings)
{
    return "Hamlib model " + std::to_string(settings.model) + " at " + settings.port;
}

} // namespace kvhamlib
