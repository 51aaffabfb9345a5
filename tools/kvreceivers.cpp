// Lists the receiver library's device table: number, kind, settings, where
// each device was described and why it will not open; with --probe, opens
// and closes each device through the KVAPI32.DLL the program finds, and fails
// when one does not open; with --status, runs one device for a while and
// prints where its rigctl server listens and its kind's counters.
#include "device_table.h"
#include "ini_file.h"
#include "kind_settings.h"
#include "kvapi.h"
#include "library.h"
#include "whole_number.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int usageError = 2;
// No library, or a device that does not open.
constexpr int notOpened = 1;

void printHelp()
{
    const kvlib::DeviceTableFile file = kvlib::DeviceTable::locate();
    const std::string path = file.path.empty() ? "(none: neither XDG_CONFIG_HOME nor HOME is usable)"
                                               : kvlib::printableText(file.path, 4096);
    std::printf("Usage: kvreceivers [--probe] | --status DEVICE [SECONDS] | --keys | --version\n"
                "Lists the receivers KVAPI32.DLL offers as device numbers.\n"
                "  --probe    also open and close each device (real hardware may take a while);\n"
                "             the library says on standard error why a device does not open,\n"
                "             and the exit status is 1 when one does not\n"
                "  --status   opens DEVICE, switches it on for SECONDS (default 5) and prints\n"
                "             how it did: an SDR's samples, overflows, timeouts and errors, say;\n"
                "             and where its rigctl server listens, when it has one\n"
                "  --keys     the keys a section of each kind may hold, one a line:\n"
                "             kind, key, type, default, what it sets (tab-separated)\n"
                "  --version  the version\n"
                "  --help     this text\n"
                "\n"
                "Here the table is read from:\n"
                "  %s\n"
                "which is $KVAPI_RECEIVERS when set and not empty, else\n"
                "$XDG_CONFIG_HOME/kvapi/receivers.ini when XDG_CONFIG_HOME is an absolute path,\n"
                "else $HOME/.config/kvapi/receivers.ini. Without the file, device 0 is the\n"
                "simulated receiver with a DSP and device 1 the one without.\n"
                "\n"
                "Example: one section per device number; sections add devices or replace\n"
                "0 and 1; every section names its kind, the other keys are the kind's.\n"
                "  # a simulated receiver without a DSP as device 3\n"
                "  [device 3]\n"
                "  kind = sim\n"
                "  dsp = no\n"
                "\n"
                "  [device 7]\n"
                "  kind = sim\n"
                "  dsp = yes\n",
                path.c_str());
}

struct Row {
    std::string number, kind, settings, origin;
};

std::vector<Row> rowsOf(const kvlib::DeviceTable &table)
{
    std::vector<Row> rows{{"device", "kind", "settings", "described"}};
    for (const kvlib::DeviceEntry &device : table.entries())
        rows.push_back({std::to_string(device.number),
                        device.kind.empty() ? "-" : kvlib::printableText(device.kind, 20), device.settingsBrief(),
                        device.origin.text()});
    return rows;
}

bool probe(std::int32_t number)
{
    const std::int32_t handle = kvapi::OpenRadioDevice(number);
    if (handle <= 0)
        return false;
    kvapi::CloseRadioDevice(handle);
    return true;
}

int list(bool probing)
{
    const kvlib::DeviceTable table = kvlib::Library::instance().deviceTable();
    if (probing) {
        kvapi::LoadRadioLibrary(); // says on stderr where it looked when it finds none
        if (!kvapi::RadioLibraryLoaded())
            return notOpened;
    }
    if (table.fileRead())
        std::printf("Receivers from %s\n", table.path().c_str());
    else if (table.problems().empty())
        std::printf("No %s: the built-in receivers\n", table.path().empty() ? "file" : table.path().c_str());
    else
        std::printf("The built-in receivers\n");

    const std::vector<Row> rows = rowsOf(table);
    int widths[4] = {};
    for (const Row &row : rows) {
        widths[0] = std::max(widths[0], static_cast<int>(row.number.size()));
        widths[1] = std::max(widths[1], static_cast<int>(row.kind.size()));
        widths[2] = std::max(widths[2], static_cast<int>(row.settings.size()));
        widths[3] = std::max(widths[3], static_cast<int>(row.origin.size()));
    }
    const auto printRow = [&](const Row &row, std::string_view state) {
        const std::string line = std::string(state.empty() ? "" : "  ") + std::string(state);
        std::printf("%-*s  %-*s  %-*s  %-*s%s\n", widths[0], row.number.c_str(), widths[1], row.kind.c_str(), widths[2],
                    row.settings.c_str(), state.empty() ? 0 : widths[3], row.origin.c_str(), line.c_str());
    };
    printRow(rows[0], probing ? "probe" : "");
    bool allOpen = true;
    for (std::size_t i = 0; i < table.entries().size(); ++i) {
        const kvlib::DeviceEntry &device = table.entries()[i];
        std::fflush(stdout); // the library's reasons on stderr follow the rows before
        const bool opens = probing && probe(device.number);
        allOpen = allOpen && opens;
        printRow(rows[i + 1], probing ? (opens ? "opens" : "does not open") : "");
        for (const std::string &problem : device.problems)
            std::printf("    %s\n", problem.c_str());
    }
    if (!table.problems().empty()) {
        std::printf("\n");
        for (const std::string &problem : table.problems())
            std::printf("%s\n", problem.c_str());
    }
    if (!probing)
        return 0;
    kvapi::UnloadRadioLibrary();
    return allOpen ? 0 : notOpened;
}

void printKeys(const char *kind, std::span<const KvKindKey> keys)
{
    for (const KvKindKey &key : keys)
        std::printf("%s\t%s\t%s\t%s\t%s\n", kind, key.name, kvlib::keyTypeText(key).c_str(),
                    key.required       ? "(required)"
                    : key.defaultValue ? key.defaultValue
                                       : "",
                    key.help);
}

// Every kind's keys, as the library reads a section by them; 1 when a kind
// cannot load (why on standard error).
int keys()
{
    kvlib::Library &library = kvlib::Library::instance();
    printKeys("(every kind)", kvlib::Library::OwnKeys);
    int status = 0;
    for (const std::string &name : library.kinds().names()) {
        std::string reason;
        const KvKindTable *table = library.kinds().find(name, reason);
        if (!table) {
            std::fprintf(stderr, "kvreceivers: %s\n", reason.c_str());
            status = notOpened;
            continue;
        }
        printKeys(table->kind, {table->keys, table->keys ? table->keyCount : 0});
    }
    return status;
}

// Runs the device for a while in this process and prints its kind's status.
int status(const char *deviceText, const char *secondsText)
{
    const std::optional<std::int32_t> number = kv::wholeNumber<std::int32_t>(deviceText);
    const std::optional<double> seconds = secondsText ? kv::wholeNumber<double>(secondsText) : 5.0;
    if (!number || *number < 0 || !seconds || !(*seconds >= 0 && *seconds <= 3600)) {
        std::fprintf(stderr, "kvreceivers: --status takes a device number and at most 3600 seconds\n");
        return usageError;
    }
    kvlib::Library &library = kvlib::Library::instance();
    const long device = *number;
    const std::int32_t handle = library.open(*number);
    const std::shared_ptr<kvlib::Receiver> receiver = library.find(handle);
    if (!receiver) {
        std::printf("device %ld does not open\n", device);
        return notOpened;
    }
    if (const std::optional<kvrigctl::ListenAddress> server = library.serverAddress(handle))
        std::printf("device %ld: rigctl server at %s%s\n", device, server->text.c_str(),
                    server->beyondThisMachine ? ", reachable beyond this machine" : ", on this machine alone");
    std::fflush(stdout); // shown while it runs: a client may be pointed at it meanwhile
    receiver->setPower(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(*seconds));
    const std::string line = receiver->status();
    std::printf("device %ld: %s\n", device, line.empty() ? "nothing to report" : line.c_str());
    library.close(handle);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string_view(argv[1]) == "--status" && argc <= 4)
        return status(argv[2], argc == 4 ? argv[3] : nullptr);
    bool probing = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            printHelp();
            return 0;
        }
        if (argument == "--keys" && argc == 2)
            return keys();
        if (argument == "--version") {
            std::printf("kvreceivers %s\n", KV_VERSION);
            return 0;
        }
        if (argument != "--probe") {
            std::fprintf(stderr, "kvreceivers: unknown argument '%s'; see kvreceivers --help\n",
                         kvlib::printableText(argument).c_str());
            return usageError;
        }
        probing = true;
    }
    return list(probing);
}
