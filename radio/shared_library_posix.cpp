#include "shared_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <utility>

SharedLibrary SharedLibrary::open(const char *fileName)
{
    return SharedLibrary(dlopen(fileName, RTLD_NOW | RTLD_LOCAL));
}

const char *SharedLibrary::lastError()
{
    const char *error = dlerror();
    return error ? error : "";
}

std::vector<std::string> SharedLibrary::searchedFolders()
{
    std::vector<std::string> folders;
    void *program = dlopen(nullptr, RTLD_LAZY);
    Dl_serinfo size{};
    if (!program || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0)
        return folders;
    // The loader fills a block of the size it asked for: the header, then the names.
    const auto block = std::make_unique<unsigned char[]>(size.dls_size);
    auto *info = reinterpret_cast<Dl_serinfo *>(block.get());
    *info = size;
    if (dlinfo(program, RTLD_DI_SERINFO, info) == 0)
        for (unsigned int i = 0; i < info->dls_cnt; ++i)
            folders.push_back(std::filesystem::path(info->dls_serpath[i].dls_name).lexically_normal().string());
    dlclose(program);
    return folders;
}

SharedLibrary::SharedLibrary(SharedLibrary &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary &SharedLibrary::operator=(SharedLibrary &&other) noexcept
{
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

SharedLibrary::~SharedLibrary() { release(); }

void *SharedLibrary::symbol(const char *name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void SharedLibrary::release()
{
    if (handle_)
        dlclose(std::exchange(handle_, nullptr));
}
