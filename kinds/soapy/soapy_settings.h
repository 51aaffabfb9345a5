// The settings of a [device N] section of kind soapy, as the library read
// them by the kind's keys (Keys):
//   args = driver=rtlsdr,serial=...   which device (SoapySDR's arguments; a driver is required)
//   calibration_db = 0                added to every meter reading (dB), from a known signal
//   gain_db = 30                      the device's overall gain; default the middle of its range
//   audio_out = ...                   where the speaker plays: a sink, or none
#pragma once

#include "kind_abi.h"

#include <SoapySDR/Types.hpp>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <variant>

namespace kvsoapy {

inline constexpr double Unbounded = std::numeric_limits<double>::infinity();
inline constexpr KvKindKey Keys[] = {
    {"args", KV_KEY_TEXT, 0, 0, nullptr, nullptr, KV_TRUE,
     "SoapySDR's device arguments, naming a driver: driver=rtlsdr,serial=..."},
    {"calibration_db", KV_KEY_DECIMAL, -Unbounded, Unbounded, nullptr, "0", KV_FALSE,
     "added to every meter reading, in dB, from a known signal"},
    {"gain_db", KV_KEY_DECIMAL, -Unbounded, Unbounded, nullptr, nullptr, KV_FALSE,
     "the device's overall gain in dB; default the middle of its range"},
    {"audio_out", KV_KEY_SOUND, 0, 0, nullptr, nullptr, KV_FALSE,
     "the sound server's sink the speaker plays on, or none; default the server's default"},
};

struct SoapySettings {
    std::string argsText;
    SoapySDR::Kwargs args;
    double calibrationDb = 0;
    std::optional<double> gainDb;
    std::string audioOut; // empty: the server's default sink
    bool noAudioOut = false;
};

// The settings, or one line saying what is wrong with them.
std::variant<SoapySettings, std::string> parseSettings(const KvKindSetting *settings, std::size_t count);

} // namespace kvsoapy
