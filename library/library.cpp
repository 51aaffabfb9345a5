#include "library.h"

#include "built_in_kinds.h"
#include "report.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

namespace kvlib {
namespace {

constexpr std::size_t ReasonSize = 512;

std::vector<std::string_view> acceptedKeys(const KvKindTable &table)
{
    std::vector<std::string_view> keys;
    for (const char *const *key = table.settingKeys; key && *key; ++key)
        keys.emplace_back(*key);
    return keys;
}

std::string deviceName(const DeviceEntry &entry)
{
    const std::string where = entry.origin.builtIn() ? "" : " (" + entry.origin.text() + ")";
    return "device " + std::to_string(entry.number) + where;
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
        const bool busy = opening_.count(device) > 0
                          || std::any_of(open_.begin(), open_.end(),
                                         [device](const auto &entry) { return entry.second.device == device; });
        if (busy || lastHandle_ == std::numeric_limits<std::int32_t>::max())
            return 0;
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
        open_.emplace(handle, OpenReceiver{device, std::move(receiver)});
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
    for (const std::string &problem : table.problems())
        reportOnce(problem);
    const DeviceEntry *entry = table.find(device);
    if (!entry) {
        reportOnce(line("device " + std::to_string(device) + " is not in the device table"
                        + (table.path().empty() ? "" : " (" + table.path() + ")") + "; it does not open"));
        return std::nullopt;
    }
    for (const std::string &problem : entry->problems)
        reportOnce(problem);
    if (!entry->mayOpen())
        return std::nullopt;

    std::string failure;
    const KvKindTable *kind = kinds_.find(entry->kind, failure);
    if (!kind) {
        reportOnce(deviceProblem(*entry, entry->kindLine, failure));
        return std::nullopt;
    }
    const std::vector<std::string_view> keys = acceptedKeys(*kind);
    const std::vector<std::string> unknown = unknownKeyProblems(*entry, keys);
    for (const std::string &problem : unknown)
        reportOnce(problem);
    if (!unknown.empty() || !kind->open)
        return std::nullopt;

    std::vector<KvKindSetting> settings;
    for (const DeviceSetting &setting : entry->settings)
        settings.push_back({setting.name.c_str(), setting.value.c_str()});
    OpenedDevice opened{kind, nullptr, {}, deviceName(*entry)};
    char reason[ReasonSize] = {};
    opened.device = kind->open(settings.data(), settings.size(), &opened.caps, reason, sizeof reason);
    if (!opened.device) {
        reportOnce(line(opened.name + " does not open: " + (reason[0] ? reason : "no reason given")));
        return std::nullopt;
    }
    opened.caps.maxVolume = std::max(opened.caps.maxVolume, 1);
    return opened;
}

bool Library::close(std::int32_t handle)
{
    std::shared_ptr<Receiver> closing;
    {
        const std::lock_guard lock(mutex_);
        const auto found = open_.find(handle);
        if (found == open_.end())
            return false;
        closing = std::move(found->second.receiver);
        open_.erase(found);
    }
    // Outside the lock: the stream's last buffers may be posted meanwhile.
    closing->closeStream();
    return true;
}

std::shared_ptr<Receiver> Library::find(std::int32_t handle) const
{
    const std::lock_guard lock(mutex_);
    const auto found = open_.find(handle);
    return found == open_.end() ? nullptr : found->second.receiver;
}

std::int32_t Library::openCount() const
{
    const std::lock_guard lock(mutex_);
    return static_cast<std::int32_t>(open_.size());
}

} // namespace kvlib
