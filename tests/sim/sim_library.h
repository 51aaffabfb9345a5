// The simulated receiver, loaded from the file the build made (its path is
// compiled in as KV_SIM_LIBRARY_PATH) with dlopen, every entry looked up by
// its name. Each test loads it afresh and unloads it after, so no state
// leaks from one test into the next and unloading itself is tested.
#pragma once

#include "kvapi_entries.h"

#include <dlfcn.h>

#include <string>

class SimLibrary {
public:
    explicit SimLibrary(std::string path = KV_SIM_LIBRARY_PATH) : path_(std::move(path))
    {
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            error_ = dlerror();
            return;
        }
#define KV_SIM_TEST_BIND(name, result, parameters)                  \
    name = reinterpret_cast<decltype(name)>(dlsym(handle_, #name)); \
    if (!name)                                                      \
        error_ += "missing entry " #name "; ";
        KVAPI_ENTRIES(KV_SIM_TEST_BIND)
#undef KV_SIM_TEST_BIND
    }
    SimLibrary(const SimLibrary &) = delete;
    SimLibrary &operator=(const SimLibrary &) = delete;
    ~SimLibrary() { unload(); }

    bool loaded() const { return handle_ && error_.empty(); }
    const std::string &error() const { return error_; }

    // Unloads the library now; true when it is really gone from the process
    // (its destructors ran), not merely released.
    bool unload()
    {
        if (!handle_)
            return true;
        dlclose(handle_);
        handle_ = nullptr;
        void *still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!still)
            return true;
        dlclose(still);
        return false;
    }

#define KV_SIM_TEST_POINTER(name, result, parameters) result(*name) parameters = nullptr;
    KVAPI_ENTRIES(KV_SIM_TEST_POINTER)
#undef KV_SIM_TEST_POINTER

private:
    std::string path_;
    void *handle_ = nullptr;
    std::string error_;
};
