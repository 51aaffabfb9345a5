// The receiver library's device table: which receiver each device number
// opens. The built-in devices come with the kinds built into the library
// (devices 0 and 1 in ours); a receivers.ini adds devices or replaces them
// by number:
//
//   [device 3]
//   kind = sim
//   dsp = no
//
// Every message is one complete printable line, "kvapi: FILE:LINE: ...",
// meant to be printed once.
#pragma once

#include "library_settings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvlib {

struct DeviceSetting {
    std::string name;  // never "kind"; no control characters
    std::string value; // no control characters
    int line = 0;
};

// Where a device was described: a file and the line of its section, or built in.
struct DeviceOrigin {
    std::string file; // printable; empty when built in
    int line = 0;     // 0 when built in

    bool builtIn() const { return line == 0; }
    std::string text() const; // "FILE:LINE" or "built in"
};

struct DeviceEntry {
    std::int32_t number = 0;
    std::string kind;                    // as written after "kind ="; empty when the section has none
    int kindLine = 0;                    // 0 when built in or missing
    std::vector<DeviceSetting> settings; // the kind's settings in file order, "kind" aside
    DeviceOrigin origin;
    std::vector<std::string> problems; // why it will not open, one line each; empty when it may

    bool mayOpen() const { return problems.empty(); }
    // The settings in brief for a listing, e.g. "model=2 port=127.0.0.1:4532".
    std::string settingsBrief() const;
};

// Where the table comes from in this environment.
using DeviceTableFile = ReceiversFile;

class DeviceTable {
public:
    // The built-in devices alone (each with its kind and settings, in order
    // of number, origin built in).
    explicit DeviceTable(std::vector<DeviceEntry> builtIn = {});

    // The file the environment names (kvlib::receiversFile()).
    static DeviceTableFile locate();
    // Reads the file locate() names. A missing default file is no
    // configuration; a file that cannot be read is one problem and the
    // built-in devices stay. Files above maxFileSize are refused unread.
    static DeviceTable load(const std::vector<DeviceEntry> &builtIn);
    static DeviceTable fromFile(const DeviceTableFile &file, const std::vector<DeviceEntry> &builtIn);
    // The table from the text of a file; fileName is only used in messages.
    static DeviceTable fromText(std::string_view text, std::string_view fileName,
                                const std::vector<DeviceEntry> &builtIn);

    static constexpr std::size_t maxFileSize = 1024 * 1024;
    static constexpr std::size_t maxProblems = 100; // of problems(), the last saying how many more

    const DeviceEntry *find(std::int32_t number) const;
    const std::vector<DeviceEntry> &entries() const { return entries_; } // in order of number
    // Lines about the file that make no device fail: it cannot be read, a
    // section that names no device, duplicates, lines outside any device.
    const std::vector<std::string> &problems() const { return problems_; }
    const std::string &path() const { return path_; } // printable; empty when there is no file to read
    bool fileRead() const { return fileRead_; }       // whether the devices of a file are in

private:
    std::vector<DeviceEntry> entries_;
    std::vector<std::string> problems_;
    std::string path_;
    bool fileRead_ = false;
};

// One message about a device: "kvapi: ORIGIN: device N: WHAT; device N will not open",
// at the given line of its file (the section's line when 0).
std::string deviceProblem(const DeviceEntry &device, int line, std::string_view what);

} // namespace kvlib
