// The kinds built into the library. The library names none of them: its
// build target links each in and writes this function for it
// (kv_built_in_kinds in cmake/KvRadioLibrary.cmake).
#pragma once

#include "kind_abi.h"

#include <span>

namespace kvlib {

std::span<const KvBuiltInEntry> builtInKinds();

} // namespace kvlib
