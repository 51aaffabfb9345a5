#include "soapy_settings.h"

#include "whole_number.h"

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
    bool haveArgs = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view key = settings[i].key;
        const std::string_view value = settings[i].value;
        if (key == "args") {
            auto args = parseArgs(std::string(value));
            if (auto *reason = std::get_if<std::string>(&args))
                return *reason;
            result.args = std::get<SoapySDR::Kwargs>(std::move(args));
            result.argsText = std::string(value);
            haveArgs = true;
        } else if (key == "calibration_db" || key == "gain_db") {
            const std::optional<double> db = kv::wholeNumber<double>(value);
            if (!db)
                return std::string(key) + " must be a number of dB, not \"" + std::string(value) + "\"";
            if (key == "calibration_db")
                result.calibrationDb = *db;
            else
                result.gainDb = *db;
        } else if (key == "audio_out") {
            result.audioOut = std::string(value);
        }
    }
    if (!haveArgs)
        return std::string("a soapy device needs args (driver=..., and what else picks the device)");
    return result;
}

} // namespace kvsoapy
