#include "kind_settings.h"

#include "ini_file.h"
#include "whole_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace kvlib {
namespace {

constexpr std::string_view NoSound = "none";

// Keys and values as a section wrote them, shown printable and short.
std::string quoted(std::string_view text) { return "'" + printableText(text) + "'"; }

// A bound as written in a section: "30000", "0.5", "-1e+06", never with a comma.
std::string boundText(double bound)
{
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, bound);
    return error == std::errc() ? std::string(text, end) : "?";
}

bool bounded(const KvKindKey &key) { return std::isfinite(key.lowest) || std::isfinite(key.highest); }

std::string rangeText(const KvKindKey &key)
{
    return bounded(key) ? " from " + boundText(key.lowest) + " to " + boundText(key.highest) : "";
}

std::vector<std::string_view> choicesOf(const KvKindKey &key)
{
    std::vector<std::string_view> words;
    std::string_view rest = key.choices ? key.choices : "";
    while (!rest.empty()) {
        const std::size_t bar = std::min(rest.find('|'), rest.size());
        words.push_back(rest.substr(0, bar));
        rest.remove_prefix(std::min(bar + 1, rest.size()));
    }
    return words;
}

// "soft nor rig" for two, "none of a, b, c" for more.
std::string notAChoice(const std::vector<std::string_view> &words)
{
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i)
        list += (i == 0 ? "" : words.size() == 2 ? " nor " : ", ") + std::string(words[i]);
    return words.size() == 2 ? "is neither " + list : "is none of " + list;
}

// Reads setting's value by key into its typed fields; why not, when it cannot.
std::optional<std::string> readValue(const KvKindKey &key, KvKindSetting &setting)
{
    const std::string_view value = setting.value;
    const std::string shown = std::string(key.name) + " " + quoted(value) + " ";
    switch (key.type) {
    case KV_KEY_TEXT:
        return std::nullopt;
    case KV_KEY_WHOLE: {
        const std::optional<std::int64_t> whole = kv::wholeNumber<std::int64_t>(value);
        if (!whole || static_cast<double>(*whole) < key.lowest || static_cast<double>(*whole) > key.highest)
            return shown + "is not a whole number" + rangeText(key);
        setting.whole = *whole;
        return std::nullopt;
    }
    case KV_KEY_DECIMAL: {
        const std::optional<double> decimal = kv::wholeNumber<double>(value);
        if (!decimal || *decimal < key.lowest || *decimal > key.highest)
            return shown + "is not a number" + rangeText(key);
        setting.decimal = *decimal;
        return std::nullopt;
    }
    case KV_KEY_CHOICE: {
        const std::vector<std::string_view> words = choicesOf(key);
        const auto found = std::find(words.begin(), words.end(), value);
        if (found == words.end())
            return shown + notAChoice(words);
        setting.choice = static_cast<std::int32_t>(found - words.begin());
        return std::nullopt;
    }
    case KV_KEY_SOUND:
        setting.none = value == NoSound ? KV_TRUE : KV_FALSE;
        return std::nullopt;
    }
    return shown + "has a key of no type this library knows";
}

} // namespace

KindSettings readKindSettings(const KvKindTable &table, std::span<const KvKindSetting> written,
                              std::span<const std::string_view> libraryKeys)
{
    const std::span<const KvKindKey> keys(table.keys, table.keys ? table.keyCount : 0);
    const auto describedKey = [&keys](std::string_view name) {
        return std::find_if(keys.begin(), keys.end(), [name](const KvKindKey &key) { return name == key.name; });
    };
    std::string taken;
    for (const KvKindKey &key : keys)
        taken += (taken.empty() ? "" : ", ") + std::string(key.name);
    for (const std::string_view key : libraryKeys)
        taken += (taken.empty() ? "" : ", ") + std::string(key);

    KindSettings read;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const std::string_view name = written[i].key;
        if (std::find(libraryKeys.begin(), libraryKeys.end(), name) != libraryKeys.end())
            continue;
        const auto key = describedKey(name);
        if (key == keys.end()) {
            read.problems.push_back({i, "kind " + printableText(table.kind, 30) + " has no key " + quoted(name) + " ("
                                            + (taken.empty() ? "it takes none" : "it takes " + taken) + ")"});
            continue;
        }
        KvKindSetting setting{written[i].key, written[i].value, 0, 0, 0, KV_FALSE};
        if (const std::optional<std::string> why = readValue(*key, setting))
            read.problems.push_back({i, *why});
        else
            read.settings.push_back(setting);
    }
    for (const KvKindKey &key : keys) {
        const bool given = std::any_of(written.begin(), written.end(), [&key](const KvKindSetting &setting) {
            return key.name == std::string_view(setting.key);
        });
        if (given)
            continue;
        if (key.required) {
            read.problems.push_back({SettingProblem::NoSetting,
                                     "kind " + std::string(table.kind) + " needs " + key.name + " (" + key.help + ")"});
        } else if (key.defaultValue) {
            KvKindSetting setting{key.name, key.defaultValue, 0, 0, 0, KV_FALSE};
            if (const std::optional<std::string> why = readValue(key, setting))
                read.problems.push_back({SettingProblem::NoSetting, "the kind's default: " + *why});
            else
                read.settings.push_back(setting);
        }
    }
    return read;
}

std::string keyTypeText(const KvKindKey &key)
{
    switch (key.type) {
    case KV_KEY_TEXT:
        return "text";
    case KV_KEY_WHOLE:
        return "whole " + boundText(key.lowest) + ".." + boundText(key.highest);
    case KV_KEY_DECIMAL:
        return bounded(key) ? "number " + boundText(key.lowest) + ".." + boundText(key.highest) : "number";
    case KV_KEY_CHOICE:
        return key.choices ? key.choices : "";
    case KV_KEY_SOUND:
        return "sound (a name, or none)";
    }
    return "unknown";
}

} // namespace kvlib
