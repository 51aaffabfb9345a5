// How many more descriptors the process may open before its limit
// (RLIMIT_NOFILE): the server keeps some of them for the program it runs in.
#pragma once

#include <cstddef>

namespace kvrigctl {

// lowestFree: a descriptor just handed out, whose number says how many are
// left when /proc cannot be read. 0 when even counting needs one too many.
std::size_t freeDescriptors(int lowestFree);

} // namespace kvrigctl
