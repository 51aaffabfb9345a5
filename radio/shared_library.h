// The platform's loader behind one small owner, so that another platform's
// loader is one file (shared_library_posix.cpp here).
#pragma once

#include <string>
#include <vector>

class SharedLibrary {
public:
    SharedLibrary() = default;
    // Loads fileName through the loader's standard search, resolving every
    // symbol at once and keeping them local. Empty when it cannot be loaded.
    static SharedLibrary open(const char *fileName);
    // Why the last open or symbol lookup on this thread failed, in the
    // loader's words; empty when it did not.
    static const char *lastError();
    // The folders the loader searches, in order, for a file name opened by
    // this program: LD_LIBRARY_PATH, the program's RUNPATH with $ORIGIN
    // filled in, the system's. Complete once such an open has been tried.
    static std::vector<std::string> searchedFolders();

    SharedLibrary(SharedLibrary &&other) noexcept;
    SharedLibrary &operator=(SharedLibrary &&other) noexcept;
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;
    ~SharedLibrary();

    explicit operator bool() const { return handle_ != nullptr; }
    // The address of the exported symbol, or nullptr.
    void *symbol(const char *name) const;
    // Releases the library now; the owner is empty afterwards.
    void release();

private:
    explicit SharedLibrary(void *handle) : handle_(handle) {}
    void *handle_ = nullptr;
};
