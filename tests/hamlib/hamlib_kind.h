// The built kinds/hamlib.so (its path compiled in as KV_HAMLIB_KIND_PATH),
// loaded with dlopen(RTLD_LOCAL) as the receiver library loads it, one
// device opened through its table, and one opened on rigctld's dummy rig.
#pragma once

#include "kind_abi.h"
#include "rigctld_server.h"
#include "section_settings.h"

#include <dlfcn.h>

#include <string>
#include <utility>
#include <vector>

class HamlibKind {
public:
    HamlibKind()
    {
        handle_ = dlopen(KV_HAMLIB_KIND_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            error_ = dlerror();
            return;
        }
        const auto entry = reinterpret_cast<KvKindEntry>(dlsym(handle_, KV_KIND_ENTRY_NAME));
        table_ = entry ? entry() : nullptr;
        if (!table_)
            error_ = "no " KV_KIND_ENTRY_NAME " in " KV_HAMLIB_KIND_PATH;
    }
    HamlibKind(const HamlibKind &) = delete;
    HamlibKind &operator=(const HamlibKind &) = delete;
    ~HamlibKind()
    {
        if (handle_)
            dlclose(handle_);
    }

    const KvKindTable *table() const { return table_; }
    const std::string &error() const { return error_; }

private:
    void *handle_ = nullptr;
    const KvKindTable *table_ = nullptr;
    std::string error_;
};

// In order, as a [device N] section gives them.
using Settings = std::vector<std::pair<std::string, std::string>>;

// One open device; closed with the object.
class OpenRig {
public:
    // No table: nothing to open (reason says so).
    OpenRig(const KvKindTable *table, const Settings &settings) : table_(table)
    {
        if (!table_) {
            reason_ = "no kind to open it with";
            return;
        }
        const SectionSettings list(*table_, settings);
        if (!list.problem().empty()) {
            reason_ = list.problem();
            return;
        }
        char reason[512] = {};
        device_ = table_->open(list.data(), list.size(), &caps_, reason, sizeof reason);
        reason_ = reason;
    }
    OpenRig(const OpenRig &) = delete;
    OpenRig &operator=(const OpenRig &) = delete;
    ~OpenRig()
    {
        if (device_)
            table_->close(device_);
    }

    KvKindDevice *device() const { return device_; }
    const KvKindCaps &caps() const { return caps_; }
    const std::string &reason() const { return reason_; }
    std::string status() const
    {
        char text[512] = {};
        table_->status(device_, text, sizeof text);
        return text;
    }

private:
    const KvKindTable *table_;
    KvKindDevice *device_ = nullptr;
    KvKindCaps caps_{};
    std::string reason_;
};

// rigctld serving Hamlib's dummy rig on loopback, and a device of the kind
// opened on it with further settings: the preamble of most tests of the
// kind. The rig is opened only once the server answers.
struct DummyRig {
    DummyRig(const KvKindTable *table, const Settings &further = {}, const RigctldServer::Options &options = {})
        : server(options), rig(server.running() ? table : nullptr, withPort(server.address(), further))
    {
    }

    bool opened() const { return server.running() && rig.device(); }
    // Why it is not open.
    std::string problem() const { return server.running() ? rig.reason() : server.error(); }

    RigctldServer server;
    OpenRig rig;

private:
    static Settings withPort(const std::string &address, const Settings &further)
    {
        Settings settings{{"port", address}};
        settings.insert(settings.end(), further.begin(), further.end());
        return settings;
    }
};
