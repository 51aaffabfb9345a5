#include "kvapi.h"

#include "shared_library.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace kvapi {
namespace {

SharedLibrary radioLibrary;
bool loadAttempted = false;

// The one place where a symbol's address becomes a function pointer. ISO C++
// leaves the conversion of an object pointer to a function pointer
// conditionally supported; POSIX requires it to work for what dlsym returns.
template <typename Function> Function bindEntry(const SharedLibrary &library, const char *name, Function fallback)
{
    void *address = library.symbol(name);
    return address ? reinterpret_cast<Function>(address) : fallback;
}

// One line, so that whoever copied the program alone knows where to put the
// library: the folders in the order the loader tried them, and its reason.
void reportNotLoaded()
{
    const std::string reason = SharedLibrary::lastError();
    std::string folders;
    for (const std::string &folder : SharedLibrary::searchedFolders())
        folders += (folders.empty() ? "" : ", ") + folder;
    std::fprintf(stderr, "%s: no receiver will open: " KVAPI_LIBRARY_FILE_NAME " did not load from %s (%s)\n",
                 program_invocation_short_name, folders.c_str(), reason.c_str());
}

} // namespace

void LoadRadioLibrary()
{
    if (loadAttempted)
        return;
    loadAttempted = true;
    radioLibrary = SharedLibrary::open(KVAPI_LIBRARY_FILE_NAME);
    if (!radioLibrary)
        reportNotLoaded();
#define KVAPI_BIND_SLOT(name, result, parameters) name = bindEntry(radioLibrary, #name, name##_fallback);
    KVAPI_ENTRIES(KVAPI_BIND_SLOT)
#undef KVAPI_BIND_SLOT
    GetModeString = GetModeStringA;
}

void UnloadRadioLibrary()
{
    if (!radioLibrary)
        return;
        // Nothing may call into the released library through a stale slot.
#define KVAPI_RESET_SLOT(name, result, parameters) name = name##_fallback;
    KVAPI_ENTRIES(KVAPI_RESET_SLOT)
#undef KVAPI_RESET_SLOT
    GetModeString = GetModeStringA_fallback;
    radioLibrary.release();
}

bool RadioLibraryLoaded() { return static_cast<bool>(radioLibrary); }

} // namespace kvapi
