// A [device N] section's settings as the library hands them to its kind's
// open: read by the kind's keys (library/kind_settings.h), with the defaults
// of the keys left out; for the tests that open a kind through its table.
#pragma once

#include "kind_settings.h"

#include <string>
#include <utility>
#include <vector>

class SectionSettings {
public:
    using Written = std::vector<std::pair<std::string, std::string>>;

    SectionSettings(const KvKindTable &table, Written written) : written_(std::move(written))
    {
        std::vector<KvKindSetting> text;
        for (const auto &[key, value] : written_)
            text.push_back({key.c_str(), value.c_str(), 0, 0, 0, KV_FALSE});
        read_ = kvlib::readKindSettings(table, text);
    }
    SectionSettings(const SectionSettings &) = delete;
    SectionSettings &operator=(const SectionSettings &) = delete;

    // Points into this object.
    const KvKindSetting *data() const { return read_.settings.data(); }
    std::size_t size() const { return read_.settings.size(); }
    // The first line on why the library would not open the device; empty when it would.
    std::string problem() const { return read_.problems.empty() ? std::string() : read_.problems.front().what; }

private:
    Written written_;
    kvlib::KindSettings read_;
};
