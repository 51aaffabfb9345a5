#include "object_folder.h"

#include <dlfcn.h>
#include <link.h>

namespace kvlib {

std::filesystem::path thisObjectFolder()
{
    Dl_info where{};
    link_map *object = nullptr;
    if (!dladdr1(reinterpret_cast<const void *>(&thisObjectFolder), &where, reinterpret_cast<void **>(&object),
                 RTLD_DL_LINKMAP)
        || !where.dli_fname)
        return ".";
    // Linked into a program (kvreceivers), the loader names it by its argv[0],
    // which a start through PATH leaves without a folder: /proc/self/exe is its file.
    std::error_code error;
    const std::filesystem::path file = object && object->l_name[0] == '\0'
                                           ? std::filesystem::read_symlink("/proc/self/exe", error)
                                           : std::filesystem::canonical(where.dli_fname, error);
    return error || !file.has_parent_path() ? std::filesystem::path(".") : file.parent_path();
}

} // namespace kvlib
