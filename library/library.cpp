#include "library.h"

#include "built_in_kinds.h"
#include "kind_settings.h"
#include "receiver_rig.h"
#include "report.h"
#include "text_buffer.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace kvlib {
namespace {

// The library's own key in a device's section, whatever its kind: where the
// device's rigctl server listens.
constexpr std::string_view RigctlKey = Library::OwnKeys[0].name;
// How long a close waits for a call that found the receiver before it to
// return: such calls answer at once (a meter, a control).
constexpr auto LastCallGrace = std::chrono::milliseconds(100);

std::string deviceName(const DeviceEntry &entry)
{
    const std::string where = entry.origin.builtIn() ? "" : " (" + entry.origin.text() + ")";
    return "device " + std::to_string(entry.number) + where;
}

// The device's rigctl server, or none with one line on why: a taken port
// fails nothing, the device opens without it.
std::unique_ptr<kvrigctl::RigctlServer> startServer(const kvrigctl::ListenAddress &address,
                                                    std::shared_ptr<Receiver> receiver, const std::string &name)
{
    try {
        const std::string who = name + ": rigctl server at " + address.text;
        auto started = kvrigctl::RigctlServer::start(
            address, rigOf(std::move(receiver)), [who](const std::string &text) { report(line(who + ": " + text)); });
        if (const auto *failure = std::get_if<std::string>(&started)) {
            report(line(name + ": no rigctl server: " + *failure));
            return nullptr;
        }
        if (address.beyondThisMachine)
            report(line(who
                        + ": listens beyond this machine: anyone who reaches that port can tune the receiver"
                          " or switch it off"));
        return std::move(std::get<std::unique_ptr<kvrigctl::RigctlServer>>(started));
    } catch (const std::exception &error) {
        report(line(name + ": no rigctl server: " + error.what()));
        return nullptr;
    }
}

} // namespace

Library &Library::instance()
{
    static Library library(builtInKinds());
    return library;
}

Library::~Library()
{
    std::map<std::int32_t, OpenReceiver> closing;
    {
        const std::lock_guard lock(mutex_);
        closing.swap(open_);
    }
    // Each receiver's destructor closes its stream and its device.
}

std::int32_t Library::open(std::int32_t device)
{
    {
        const std::lock_guard lock(mutex_);
        const auto open = std::find_if(open_.begin(), open_.end(),
                                       [device](const auto &entry) { return entry.second.device == device; });
        const std::string name = "device " + std::to_string(device);
        if (open != open_.end()) {
            report(
                line(name + " is open already (handle " + std::to_string(open->first) + "); it does not open twice"));
            return 0;
        }
        if (opening_.count(device) > 0) {
            report(line(name + " is being opened already; it does not open twice"));
            return 0;
        }
        if (lastHandle_ == std::numeric_limits<std::int32_t>::max()) {
            report(line(name + " does not open: every handle has been given out"));
            return 0;
        }
        opening_.insert(device);
    }
    // Outside the lock: a real device may take its time to answer.
    std::optional<OpenedDevice> opened;
    try {
        opened = openDevice(device);
    } catch (...) {
    }
    const std::lock_guard lock(mutex_);
    opening_.erase(device);
    if (!opened)
        return 0;
    try {
        const std::int32_t handle = lastHandle_ + 1;
        auto receiver = std::make_shared<Receiver>(handle, *opened->kind, opened->device, opened->caps, opened->name);
        auto server = opened->rigctl ? startServer(*opened->rigctl, receiver, opened->name) : nullptr;
        open_.emplace(handle, OpenReceiver{device, std::move(receiver), std::move(server)});
        lastHandle_ = handle;
        return handle;
    } catch (...) {
        opened->kind->close(opened->device);
        return 0;
    }
}

std::optional<Library::OpenedDevice> Library::openDevice(std::int32_t device)
{
    const DeviceTable table = deviceTable();
    fileProblems_.show(table.problems());
    const DeviceEntry *entry = table.find(device);
    if (!entry) {
        report(line("device " + std::to_string(device) + " is not in the device table"
                    + (table.path().empty() ? "" : " (" + table.path() + ")") + "; it does not open"));
        return std::nullopt;
    }
    for (const std::string &problem : entry->problems)
        report(problem);
    if (!entry->mayOpen())
        return std::nullopt;

    std::string failure;
    const KvKindTable *kind = kinds_.find(entry->kind, failure);
    if (!kind) {
        report(deviceProblem(*entry, entry->kindLine, failure));
        return std::nullopt;
    }
    std::vector<KvKindSetting> written;
    for (const DeviceSetting &setting : entry->settings)
        written.push_back({setting.name.c_str(), setting.value.c_str(), 0, 0, 0, KV_FALSE});
    constexpr std::string_view LibraryKeys[] = {RigctlKey};
    static_assert(std::size(LibraryKeys) == std::size(Library::OwnKeys), "every key of the library's own");
    const KindSettings read = readKindSettings(*kind, written, LibraryKeys);
    for (const SettingProblem &problem : read.problems)
        report(deviceProblem(*entry, problem.index < entry->settings.size() ? entry->settings[problem.index].line : 0,
                             problem.what));
    if (!read.problems.empty() || !kind->open)
        return std::nullopt;

    OpenedDevice opened{kind, nullptr, {}, deviceName(*entry), std::nullopt};
    const std::vector<KvKindSetting> &settings = read.settings;
    for (const DeviceSetting &setting : entry->settings) {
        if (setting.name != RigctlKey)
            continue;
        auto address = kvrigctl::parseListenAddress(setting.value);
        if (const auto *why = std::get_if<std::string>(&address)) {
            report(deviceProblem(*entry, setting.line, std::string(RigctlKey) + " = [address:]port: " + *why));
            return std::nullopt;
        }
        opened.rigctl = std::get<kvrigctl::ListenAddress>(std::move(address));
    }
    char reason[ReasonSize] = {};
    opened.device = kind->open(settings.data(), settings.size(), &opened.caps, reason, sizeof reason);
    if (!opened.device) {
        report(line(opened.name + " does not open: " + (reason[0] ? reason : "no reason given")));
        return std::nullopt;
    }
    opened.caps.maxVolume = std::max(opened.caps.maxVolume, 1);
    return opened;
}

bool Library::close(std::int32_t handle)
{
    std::shared_ptr<Receiver> closing;
    std::unique_ptr<kvrigctl::RigctlServer> server;
    {
        const std::lock_guard lock(mutex_);
        const auto found = open_.find(handle);
        if (found == open_.end())
            return false;
        closing = std::move(found->second.receiver);
        server = std::move(found->second.server);
        open_.erase(found);
    }
    // Outside the lock: its clients are let go, and the stream's last
    // buffers may be posted meanwhile.
    server.reset();
    closing->closeStream();
    // A call on another thread that found the receiver before it left the
    // table holds it too: the receiver is let go here once that call has
    // returned, so that the call does not pay its teardown (a speaker's
    // release waits up to 250 ms on a sound server that stopped answering).
    const auto giveUp = std::chrono::steady_clock::now() + LastCallGrace;
    while (closing.use_count() > 1 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    closing.reset();
    return true;
}

std::shared_ptr<Receiver> Library::find(std::int32_t handle) const
{
    const std::lock_guard lock(mutex_);
    const auto found = open_.find(handle);
    return found == open_.end() ? nullptr : found->second.receiver;
}

std::optional<kvrigctl::ListenAddress> Library::serverAddress(std::int32_t handle) const
{
    const std::lock_guard lock(mutex_);
    const auto found = open_.find(handle);
    if (found == open_.end() || !found->second.server)
        return std::nullopt;
    return found->second.server->address();
}

std::int32_t Library::openCount() const
{
    const std::lock_guard lock(mutex_);
    return static_cast<std::int32_t>(open_.size());
}

} // namespace kvlib
