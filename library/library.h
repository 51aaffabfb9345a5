// The library's one piece of process-wide state: the kinds it has loaded and
// the open receivers. Destroyed when the library is unloaded (or the process
// ends): every receiver is closed first, which joins every stream's worker
// and posts back its buffers, and only then are the kinds' objects released.
#pragma once

#include "device_table.h"
#include "kinds.h"
#include "listen_address.h"
#include "receiver.h"
#include "report.h"
#include "rigctl_server.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace kvlib {

class Library {
public:
    static Library &instance();

    // kinds: what the build target built in (built_in_kinds.h).
    explicit Library(std::span<const KvBuiltInEntry> kinds) : kinds_(kinds) {}
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    ~Library();

    // Opens the device the device table names by that number, reading the
    // table afresh. The handle (above 0, never reused) or 0 when the device
    // does not exist, is open already, or cannot open; the reason goes to
    // standard error every time (the file's own problems once while they stay). Waits on the device at most
    // as long as its settings allow.
    std::int32_t open(std::int32_t device);
    // Stops its rigctl server and closes its stream first; false if the
    // handle is not open.
    bool close(std::int32_t handle);
    // The open receiver, kept alive for as long as the caller holds it; none
    // for a handle that is not open.
    std::shared_ptr<Receiver> find(std::int32_t handle) const;
    // Where the open receiver's rigctl server listens; none without one.
    std::optional<kvrigctl::ListenAddress> serverAddress(std::int32_t handle) const;
    std::int32_t openCount() const;
    // The device table as it stands now: the built-in kinds' devices and the
    // file that DeviceTable::locate() names.
    DeviceTable deviceTable() const { return DeviceTable::load(kinds_.defaultDevices()); }
    // The kinds it knows, their objects loaded on first use.
    Kinds &kinds() { return kinds_; }

    // The library's own keys, which a section of every kind may hold.
    static constexpr KvKindKey OwnKeys[] = {
        {"rigctl", KV_KEY_TEXT, 0, 0, nullptr, nullptr, KV_FALSE,
         "[address:]port where the device's rigctld-protocol server listens while it is open"},
    };

private:
    struct OpenReceiver {
        std::int32_t device = 0;
        std::shared_ptr<Receiver> receiver;
        std::unique_ptr<kvrigctl::RigctlServer> server; // declared last: stops first
    };

    // A device the kind has opened, before it has a handle.
    struct OpenedDevice {
        const KvKindTable *kind = nullptr;
        KvKindDevice *device = nullptr;
        KvKindCaps caps{};
        std::string name;
        std::optional<kvrigctl::ListenAddress> rigctl; // where its server listens, if it has one
    };
    std::optional<OpenedDevice> openDevice(std::int32_t device);

    Kinds kinds_; // declared first: outlives every receiver
    mutable std::mutex mutex_;
    std::map<std::int32_t, OpenReceiver> open_;
    std::set<std::int32_t> opening_; // devices being opened, outside the lock
    std::int32_t lastHandle_ = 0;
    Standing fileProblems_; // the device table's problems that make no device fail
};

} // namespace kvlib
