#include "free_descriptors.h"

#include "whole_number.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace kvrigctl {
namespace {

struct CloseDirectory {
    void operator()(DIR *directory) const { ::closedir(directory); }
};

} // namespace

std::size_t freeDescriptors(int lowestFree)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    const auto room = static_cast<std::size_t>(limit.rlim_cur);
    const std::unique_ptr<DIR, CloseDirectory> open(::opendir("/proc/self/fd"));
    if (!open) {
        if (errno == EMFILE || errno == ENFILE)
            return 0;
        // Descriptors are handed out lowest first: none below this one is free.
        const auto taken = static_cast<std::size_t>(lowestFree) + 1;
        return room > taken ? room - taken : 0;
    }
    // Those opened above a limit lowered since take no room below it.
    std::size_t taken = 0;
    while (const dirent *entry = ::readdir(open.get()))
        if (const auto number = kv::wholeNumber<std::size_t>(entry->d_name); number && *number < room)
            ++taken;
    --taken; // the listing's own, gone when it closes
    return room > taken ? room - taken : 0;
}

} // namespace kvrigctl
