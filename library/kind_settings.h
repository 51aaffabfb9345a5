// A device's settings read once, by the keys its kind describes in its table
// (KvKindKey): a key the kind does not describe, a value not of its key's
// type or out of its range, or a required key missing keeps the device from
// opening, each with one line on why. Numbers are read with a decimal point
// whatever the process's locale, "none" of a sound key here alone. A key the
// section leaves out that has a default is handed to the kind with it.
#pragma once

#include "kind_abi.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvlib {

struct SettingProblem {
    static constexpr std::size_t NoSetting = static_cast<std::size_t>(-1);
    std::size_t index = NoSetting; // of the setting it is about; NoSetting: of the section (a key missing)
    std::string what;              // one line, e.g. "timeout_ms '0' is not a whole number from 1 to 30000"
};

struct KindSettings {
    std::vector<KvKindSetting> settings; // for the kind's open: keys and values point into those read, or
                                         // into the table's defaults
    std::vector<SettingProblem> problems;
};

// Reads the settings of a section (key and value as written; typed fields
// ignored) by the table's keys. libraryKeys are the library's own, which
// every kind takes: left out of the kind's settings, named among the keys
// a kind takes.
KindSettings readKindSettings(const KvKindTable &table, std::span<const KvKindSetting> written,
                              std::span<const std::string_view> libraryKeys = {});

// The key's type and range for a listing: "text", "whole 1..30000",
// "number", "soft|rig", "sound (a name, or none)".
std::string keyTypeText(const KvKindKey &key);

} // namespace kvlib
