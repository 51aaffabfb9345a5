#include "soapy_settings.h"

#include "whole_number.h"

#include <cctype>
#include <string_view>

namespace kvsoapy {
namespace {

std::string trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// SoapySDR's own parser takes anything and guesses; a typing error in a
// user's file should instead be said plainly. Each comma-separated item is
// key=value with a key of letters, digits, '_', ':' or '-'.
std::variant<SoapySDR::Kwargs, std::string> parseArgs(std::string_view text)
{
    SoapySDR::Kwargs args;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string_view item = text.substr(from, comma - from);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            return "args: \"" + trimmed(item) + "\" is no key=value";
        const std::string key = trimmed(item.substr(0, equals));
        const std::string value = trimmed(item.substr(equals + 1));
        if (key.empty())
            return std::string("args: an item has no key before its '='");
        for (unsigned char c : key)
            if (!std::isalnum(c) && c != '_' && c != ':' && c != '-')
                return "args: the key \"" + key + "\" has a character that no key has";
        if (value.find_first_of("\"'=") != std::string::npos)
            return "args: the value of " + key + " has a quote or a second '='";
        if (args.count(key))
            return "args: " + key + " is given twice";
        args[key] = value;
        from = comma + 1;
    }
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
            auto args = parseArgs(value);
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
