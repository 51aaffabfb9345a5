// Fuzzes the receivers.ini reader and the device table built from it: any
// bytes must give line numbers inside the text, keys in order inside their
// section, printable one-line messages and the devices in order of number.
// A broken invariant aborts with the input; AddressSanitizer catches any
// read past it (libFuzzer hands over exactly size bytes).
#include "device_table.h"
#include "ini_file.h"
#include "kind_settings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "receivers.ini invariant broken: %s\n", what);
    std::abort();
}

// Tests with a plain if rather than assert, so the checks also hold in a build that defines
// NDEBUG.
void check(bool holds, const char *what)
{
    if (!holds)
        fail(what);
}

// A kind with a key of each type that takes a range, to read every device's settings by.
const KvKindTable &simTable()
{
    // Static because the table keeps a pointer to this array, and the table outlives the call.
    static constexpr KvKindKey keys[] = {
        {"dsp", KV_KEY_CHOICE, 0, 0, "yes|no", "yes", KV_FALSE, "a DSP or none"},
        {"count", KV_KEY_WHOLE, 1, 10, nullptr, nullptr, KV_FALSE, "a whole number"},
        {"level", KV_KEY_DECIMAL, -1, 1, nullptr, nullptr, KV_FALSE, "a number"},
    };
    // Filled in once, on the first call; the braces zero the struct first, so fields not set here
    // are zero or null.
    static const KvKindTable table = [] {
        KvKindTable kind{};
        kind.contractVersion = KV_KIND_CONTRACT_VERSION;
        kind.kind = "sim";
        kind.keys = keys;
        kind.keyCount = std::size(keys);
        return kind;
    }();
    return table;
}

// Refuses control bytes, newline and tab among them, and DEL. Bytes from 0x80 up pass, so UTF-8
// text does too, and so does an empty string.
bool isOneLine(std::string_view text, std::size_t maxSize)
{
    return text.size() <= maxSize && std::none_of(text.begin(), text.end(), [](char c) {
               // Where char is signed, a byte such as 0xC3 would be negative and count as below
               // 0x20 without this cast.
               const auto byte = static_cast<unsigned char>(c);
               return byte < 0x20 || byte == 0x7f;
           });
}

void checkIni(const kvlib::IniFile &file, int lines)
{
    int previous = 0;
    for (std::size_t s = 0; s < file.sections.size(); ++s) {
        const kvlib::IniSection &section = file.sections[s];
        check(section.line > previous && section.line <= lines, "section lines rise within the text");
        const int next = s + 1 < file.sections.size() ? file.sections[s + 1].line : lines + 1;
        int keyLine = section.line;
        for (const kvlib::IniKey &key : section.keys) {
            check(key.line > keyLine && key.line < next, "keys rise within their section");
            check(!key.name.empty() && key.name.find('=') == std::string::npos, "key names are not empty, no '='");
            keyLine = key.line;
            // The count includes the key itself, so 1 means that no other key shares its name.
            const std::size_t same = static_cast<std::size_t>(std::count_if(
                section.keys.begin(), section.keys.end(), [&](const kvlib::IniKey &k) { return k.name == key.name; }));
            check(same == 1, "one key of a name per section");
        }
        previous = section.line;
    }
    check(file.problems.size() <= kvlib::maxIniProblems, "problems are capped");
    for (const kvlib::IniProblem &problem : file.problems) {
        check(problem.line >= 1 && problem.line <= lines, "problem lines within the text");
        // The cast keeps the comparison signed, so a negative section number passes; compared
        // unsigned, it would turn into a huge one and fail.
        check(problem.section < static_cast<int>(file.sections.size()), "a problem's section exists");
        check(isOneLine(problem.text, 300), "problem texts are short printable lines");
    }
}

void checkTable(const kvlib::DeviceTable &table)
{
    check(table.find(0) && table.find(1), "devices 0 and 1 stay unless replaced");
    // is_sorted asks whether an element compares before its predecessor. With <= an equal number
    // does, so 0, 1, 1 fails, where < would let it pass.
    check(std::is_sorted(table.entries().begin(), table.entries().end(),
                         [](const auto &a, const auto &b) { return a.number <= b.number; }),
          "devices in strictly rising order");
    for (const kvlib::DeviceEntry &device : table.entries()) {
        check(device.number >= 0, "device numbers are not negative");
        // Compares addresses: find must point into entries() itself, not at an equal copy.
        check(table.find(device.number) == &device, "find gives the entry");
        // rfind from position 0 can match only at the start, so this tests for the prefix.
        for (const std::string &problem : device.problems)
            check(isOneLine(problem, 600) && problem.rfind("kvapi: ", 0) == 0, "device problems are kvapi lines");
        for (const kvlib::DeviceSetting &setting : device.settings)
            check(setting.name != "kind", "kind is not a setting");
        // The bound grows with the settings: 100 bytes for each and 100 more, so 400 for three.
        check(isOneLine(device.settingsBrief(), 100 * (device.settings.size() + 1)), "the brief is printable");
        // Borrows the strings of device.settings, which must stay unchanged while written is in
        // use.
        std::vector<KvKindSetting> written;
        for (const kvlib::DeviceSetting &setting : device.settings)
            written.push_back({setting.name.c_str(), setting.value.c_str(), 0, 0, 0, KV_FALSE});
        for (const kvlib::SettingProblem &problem : kvlib::readKindSettings(simTable(), written).problems)
            check(isOneLine(kvlib::deviceProblem(device, 0, problem.what), 600), "setting problems are short lines");
    }
    check(table.problems().size() <= kvlib::DeviceTable::maxProblems, "table problems are capped");
    for (const std::string &problem : table.problems())
        check(isOneLine(problem, 600) && problem.rfind("kvapi: ", 0) == 0, "table problems are kvapi lines");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // A text without a newline, even an empty one, has 1 line; one that ends in a newline counts
    // the empty line after it, so "a\n" has 2.
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    checkIni(kvlib::parseIni(text), lines);
    // Two built-in devices, as our library's simulated receiver brings.
    static const std::vector<kvlib::DeviceEntry> builtIn{{0, "sim", 0, {{"dsp", "yes", 0}}, {}, {}},
                                                         {1, "sim", 0, {{"dsp", "no", 0}}, {}, {}}};
    checkTable(kvlib::DeviceTable::fromText(text, "receivers.ini", builtIn));
    return 0;
}
