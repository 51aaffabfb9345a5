#include "device_table.h"

#include "ini_file.h"
#include "library_settings.h"
#include "report.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <system_error>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvlib {
namespace {

constexpr std::string_view kindKey = "kind";
constexpr std::size_t maxPathCharacters = 4096;
// "only the built-in devices 0 and 1 are there"
std::string onlyBuiltIn(const std::vector<DeviceEntry> &builtIn)
{
    if (builtIn.empty())
        return "no device is there";
    std::string numbers;
    for (std::size_t i = 0; i < builtIn.size(); ++i) {
        const char *separator = i == 0 ? "" : i + 1 == builtIn.size() ? " and " : ", ";
        numbers += separator + std::to_string(builtIn[i].number);
    }
    return "only the built-in device" + std::string(builtIn.size() > 1 ? "s " : " ") + numbers
           + (builtIn.size() > 1 ? " are" : " is") + " there";
}

bool hasControlCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The device number of a section named "device N", or why it names none.
std::variant<std::int32_t, std::string> deviceNumber(std::string_view name)
{
    constexpr std::string_view word = "device";
    const std::string shownName = "[" + printableText(name) + "]";
    const bool startsWithWord =
        name.size() >= word.size()
        && std::equal(word.begin(), word.end(), name.begin(), [](char w, char c) { return w == lowerAscii(c); });
    if (!startsWithWord)
        return shownName + " is not a device section, which is [device N]";
    std::string_view number = name.substr(word.size());
    while (!number.empty() && isBlank(number.front()))
        number.remove_prefix(1);
    if (number.empty())
        return shownName + " has no device number";
    const bool negative = number.front() == '-';
    const std::string_view digits = negative ? number.substr(1) : number;
    const bool allDigits =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!allDigits)
        return shownName + ": '" + printableText(number) + "' is not a device number";
    std::int64_t value = 0;
    for (const char digit : digits) {
        value = value * 10 + (digit - '0');
        if (value > INT32_MAX)
            break;
    }
    if (negative || value > INT32_MAX)
        return shownName + ": device numbers are 0 .. 2147483647";
    return static_cast<std::int32_t>(value);
}

// Messages about the file with the line they belong to, kept in line order.
class FileMessages {
public:
    explicit FileMessages(std::string path) : path_(std::move(path)) {}

    void add(int line, const std::string &text)
    {
        lines_.emplace_back(line, kvlib::line(path_ + ":" + std::to_string(line) + ": " + text));
    }
    void addWithoutLine(const std::string &text) { lines_.emplace_back(INT32_MAX, kvlib::line(path_ + ": " + text)); }

    std::vector<std::string> take()
    {
        std::stable_sort(lines_.begin(), lines_.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<std::string> out;
        for (auto &line : lines_) {
            if (out.size() + 1 == DeviceTable::maxProblems && lines_.size() > DeviceTable::maxProblems) {
                out.push_back(kvlib::line(path_ + ": " + std::to_string(lines_.size() - out.size())
                                          + " more problems not shown"));
                break;
            }
            out.push_back(std::move(line.second));
        }
        return out;
    }

private:
    std::string path_;
    std::vector<std::pair<int, std::string>> lines_;
};

DeviceEntry deviceFromSection(std::int32_t number, const IniSection &section, int index, const IniFile &file,
                              const std::string &path)
{
    DeviceEntry device{number, {}, 0, {}, {path, section.line}, {}};
    std::vector<std::pair<int, std::string>> problems; // with their lines, to list them in file order
    const auto problem = [&](int line, const std::string &what) {
        problems.emplace_back(line > 0 ? line : section.line, deviceProblem(device, line, what));
    };
    for (const IniKey &key : section.keys) {
        if (key.name == kindKey) {
            device.kind = key.value;
            device.kindLine = key.line;
        } else {
            device.settings.push_back({key.name, key.value, key.line});
        }
        if (hasControlCharacter(key.name) || hasControlCharacter(key.value))
            problem(key.line, "key '" + printableText(key.name) + "' holds a control character");
    }
    int unreadShown = 0;
    for (const IniProblem &unread : file.problems) {
        if (unread.section == index && unread.severity == IniProblem::Severity::Lost) {
            problem(unread.line, unread.text);
            ++unreadShown;
        }
    }
    if (section.unreadLines > unreadShown)
        problem(0, std::to_string(section.unreadLines - unreadShown) + " more lines in this section cannot be read");
    if (device.kindLine == 0)
        problem(0, "no \"kind =\" in this section");
    else if (device.kind.empty())
        problem(device.kindLine, "\"kind =\" names no kind");
    std::stable_sort(problems.begin(), problems.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &line : problems)
        device.problems.push_back(std::move(line.second));
    return device;
}

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

} // namespace

std::string DeviceOrigin::text() const { return builtIn() ? "built in" : file + ":" + std::to_string(line); }

std::string DeviceEntry::settingsBrief() const
{
    std::string brief;
    for (const DeviceSetting &setting : settings) {
        if (!brief.empty())
            brief += ' ';
        brief += printableText(setting.name, 30) + "=" + printableText(setting.value, 40);
    }
    return brief;
}

DeviceTable::DeviceTable(std::vector<DeviceEntry> builtIn) : entries_(std::move(builtIn)) {}

DeviceTableFile DeviceTable::locate() { return receiversFile(); }

DeviceTable DeviceTable::load(const std::vector<DeviceEntry> &builtIn) { return fromFile(locate(), builtIn); }

DeviceTable DeviceTable::fromFile(const DeviceTableFile &file, const std::vector<DeviceEntry> &builtIn)
{
    if (file.path.empty())
        return DeviceTable(builtIn);
    const std::string shownPath = printableText(file.path, maxPathCharacters);
    const auto refused = [&](const std::string &why) {
        DeviceTable table(builtIn);
        table.path_ = shownPath;
        table.problems_.push_back(line(shownPath + ": " + why + "; " + onlyBuiltIn(builtIn)));
        return table;
    };
    // Non-blocking, so that a FIFO named by mistake cannot hang the caller.
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (!file.named && (error == ENOENT || error == ENOTDIR)) {
            DeviceTable table(builtIn);
            table.path_ = shownPath;
            return table;
        }
        return refused("cannot open it: " + errorText(error));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return refused("cannot read it: " + errorText(errno));
    if (S_ISDIR(status.st_mode))
        return refused("is a folder, not a file");
    if (!S_ISREG(status.st_mode))
        return refused("is not a regular file");
    if (static_cast<std::uintmax_t>(status.st_size) > maxFileSize)
        return refused("is " + std::to_string(status.st_size) + " bytes, above the limit of "
                       + std::to_string(maxFileSize));
    std::string text(maxFileSize + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refused("cannot read it: " + errorText(errno));
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    if (size > maxFileSize) // it grew while read
        return refused("is above the limit of " + std::to_string(maxFileSize) + " bytes");
    text.resize(size);
    return fromText(text, file.path, builtIn);
}

DeviceTable DeviceTable::fromText(std::string_view text, std::string_view fileName,
                                  const std::vector<DeviceEntry> &builtIn)
{
    const IniFile file = parseIni(text);
    DeviceTable table(builtIn);
    table.path_ = printableText(fileName, maxPathCharacters);
    table.fileRead_ = true;
    FileMessages messages(table.path_);

    std::map<std::int32_t, DeviceEntry> devices;
    for (DeviceEntry &device : table.entries_)
        devices.emplace(device.number, std::move(device));
    std::map<std::int32_t, int> sectionLines; // devices of this file: number to their section's line
    std::vector<std::int32_t> numberOfSection(file.sections.size(), -1);

    for (std::size_t index = 0; index < file.sections.size(); ++index) {
        const IniSection &section = file.sections[index];
        const auto number = deviceNumber(section.name);
        if (const auto *why = std::get_if<std::string>(&number)) {
            messages.add(section.line, *why + "; its keys are ignored");
            continue;
        }
        const std::int32_t device = std::get<std::int32_t>(number);
        numberOfSection[index] = device;
        const auto [earlier, first] = sectionLines.try_emplace(device, section.line);
        if (!first) {
            messages.add(section.line, "device " + std::to_string(device) + ": a second [device "
                                           + std::to_string(device) + "] section; this one wins over line "
                                           + std::to_string(earlier->second));
            earlier->second = section.line;
        }
        devices.insert_or_assign(device,
                                 deviceFromSection(device, section, static_cast<int>(index), file, table.path_));
    }

    for (const IniProblem &problem : file.problems) {
        if (problem.section < 0)
            messages.add(problem.line, problem.text);
        else if (const std::int32_t device = numberOfSection[static_cast<std::size_t>(problem.section)];
                 device >= 0 && problem.severity == IniProblem::Severity::Note)
            messages.add(problem.line, "device " + std::to_string(device) + ": " + problem.text);
    }
    if (file.problemsNotKept > 0)
        messages.addWithoutLine(std::to_string(file.problemsNotKept) + " more problems not shown");

    table.entries_.clear();
    for (auto &[number, device] : devices)
        table.entries_.push_back(std::move(device));
    table.problems_ = messages.take();
    return table;
}

const DeviceEntry *DeviceTable::find(std::int32_t number) const
{
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), number,
                                     [](const DeviceEntry &entry, std::int32_t n) { return entry.number < n; });
    return at != entries_.end() && at->number == number ? &*at : nullptr;
}

std::string deviceProblem(const DeviceEntry &device, int line, std::string_view what)
{
    const std::string name = "device " + std::to_string(device.number);
    const std::string where =
        device.origin.builtIn()
            ? name + " (built in)"
            : device.origin.file + ":" + std::to_string(line > 0 ? line : device.origin.line) + ": " + name;
    return kvlib::line(where + ": " + std::string(what) + "; " + name + " will not open");
}

} // namespace kvlib
