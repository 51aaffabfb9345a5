#include "rig_settings.h"

#include <optional>
#include <span>
#include <string_view>

namespace kvhamlib {

namespace {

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
    for (const KvKindSetting &setting : std::span(settings, count)) {
        const std::string_view key = setting.key;
        const std::string_view value = setting.value;
        if (key == "model") {
            rig.model = static_cast<rig_model_t>(setting.whole);
        } else if (key == "port") {
            if (value.empty() || value.size() >= HAMLIB_FILPATHLEN)
                return "port " + quoted(value) + " is empty or too long";
            rig.port = value;
        } else if (key == "speed") {
            rig.speed = static_cast<std::int32_t>(setting.whole);
        } else if (key == "timeout_ms") {
            rig.timeoutMs = static_cast<std::int32_t>(setting.whole);
        } else if (key == "audio_in") {
            rig.audioIn = setting.none ? "" : value;
            rig.noAudioIn = setting.none;
        } else if (key == "audio_out") {
            rig.audioOut = setting.none ? "" : value;
            rig.noAudioOut = setting.none;
        } else if (key == "power") {
            rig.powerOff = setting.choice == 0 ? PowerOff::Soft : PowerOff::Rig; // of "soft|rig"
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
