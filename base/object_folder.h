// The folder of the shared object, or program, that the calling code is
// linked into: each object that links this has its own copy, so KVAPI32.DLL
// finds its folder "kinds", and a kind the sound output beside it.
#pragma once

#include <filesystem>

namespace kvlib {

// Absolute, symbolic links resolved; "." when the system cannot say.
std::filesystem::path thisObjectFolder();

} // namespace kvlib
