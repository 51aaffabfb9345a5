// The settings of a [device N] section of kind soapy:
//   args = driver=rtlsdr,serial=...   which device (SoapySDR's arguments; a driver is required)
//   calibration_db = 0                added to every meter reading (dB), from a known signal
//   gain_db = 30                      the device's overall gain; default the middle of its range
//   audio_out = ...                   where the speaker plays: a sink, or none
#pragma once

#include "kind_abi.h"

#include <SoapySDR/Types.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace kvsoapy {

inline constexpr const char *SettingKeys[] = {"args", "calibration_db", "gain_db", "audio_out", nullptr};

struct SoapySettings {
    std::string argsText;
    SoapySDR::Kwargs args;
    double calibrationDb = 0;
    std::optional<double> gainDb;
    std::string audioOut;
};

// The settings, or one line saying what is wrong with them.
std::variant<SoapySettings, std::string> parseSettings(const KvKindSetting *settings, std::size_t count);

} // namespace kvsoapy
