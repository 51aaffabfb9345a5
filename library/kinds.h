// The kinds of receiver the library knows: those its build target built in,
// and each other kind's private shared object in the folder "kinds" beside
// the library, loaded on first use with RTLD_LOCAL (its libraries' symbols
// never meet the library's exports) and released with the library.
#pragma once

#include "device_table.h"
#include "kind_abi.h"
#include "shared_library.h"

#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace kvlib {

class Kinds {
public:
    explicit Kinds(std::span<const KvBuiltInEntry> builtIn);

    // The kind's table, loading its object the first time; nullptr when it
    // cannot, with one line on why in reason (said again on every call).
    const KvKindTable *find(const std::string &kind, std::string &reason);
    // The devices the built-in kinds bring, in order of number.
    const std::vector<DeviceEntry> &defaultDevices() const { return defaultDevices_; }
    // The built-in kinds, then each kind whose object is in the folder, by name.
    std::vector<std::string> names() const;

private:
    struct Loaded {
        SharedLibrary object;
        const KvKindTable *table = nullptr;
        std::string failure;
    };

    Loaded load(const std::string &kind) const;
    // "sim, hamlib, soapy": names(), or "none here".
    std::string kindsFound() const;

    std::vector<const KvKindTable *> builtIn_;
    std::vector<DeviceEntry> defaultDevices_;
    std::mutex mutex_;
    std::map<std::string, Loaded> loaded_;
};

} // namespace kvlib
