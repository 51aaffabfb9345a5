#include "soapy_settings.h"

#include <span>
#include <string_view>

namespace kvsoapy {
namespace {

// SoapySDR's own rules for key=value strings, as every SoapySDR program
// reads them: items split at commas, each key at its first '=' (the rest,
// '=' and all, is the value, as nested arguments need), spaces trimmed,
// quotes kept as they are, a later key counting. A driver is required.
std::variant<SoapySDR::Kwargs, std::string> parseArgs(const std::string &text)
{
    SoapySDR::Kwargs args = SoapySDR::KwargsFromString(text);
    if (!args.count("driver") || args.at("driver").empty())
        return std::string("args must name a driver (driver=rtlsdr, say): an open never searches every driver");
    return args;
}

} // namespace

std::variant<SoapySettings, std::string> parseSettings(const KvKindSetting *settings, std::size_t count)
{
    SoapySettings result;
    for (const KvKindSetting &setting : std::span(settings, count)) {
        const std::string_view key = setting.key;
        const std::string_view value = setting.value;
        if (key == "args") {
            auto args = parseArgs(std::string(value));
            if (auto *reason = std::get_if<std::string>(&args))
                return *reason;
            result.args = std::get<SoapySDR::Kwargs>(std::move(args));
            result.argsText = std::string(value);
        } else if (key == "calibration_db") {
            result.calibrationDb = setting.decimal;
        } else if (key == "gain_db") {
            result.gainDb = setting.decimal;
        } else if (key == "audio_out") {
            result.audioOut = setting.none ? "" : value;
            result.noAudioOut = setting.none;
        }
    }
    return result;
}

} // namespace kvsoapy
