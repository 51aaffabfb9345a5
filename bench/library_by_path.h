// The real KVAPI32.DLL loaded by its path for a benchmark of the library
// alone: its speakers off, and only its built-in devices (no receivers.ini
// of the user's), so that what is measured is the library's own work.
#pragma once

#include "sim_library.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// The library at path, or null with the reason on standard error.
inline std::unique_ptr<SimLibrary> loadLibraryAlone(const std::string &path)
{
    setenv("KVAPI_SPEAKER", "off", 1);
    setenv("KVAPI_RECEIVERS", "", 1);
    setenv("XDG_CONFIG_HOME", "/nonexistent-kvapi-bench", 1);
    auto library = std::make_unique<SimLibrary>(path);
    if (library->loaded())
        return library;
    std::fprintf(stderr, "%s\n", library->error().c_str());
    return nullptr;
}
