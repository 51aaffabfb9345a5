// The binding of the radio library: one slot per entry, filled once at
// start-up with the library's entry or a fallback of the same shape that does
// nothing and returns 0. Callers call the slots directly, e.g.
// kvapi::OpenRadioDevice(0), and never test what a slot holds.
#pragma once

#include "kvapi_entries.h"

namespace kvapi {

namespace detail {
template <typename Function> struct Fallback;
template <typename Result, typename... Arguments> struct Fallback<Result(Arguments...)> {
    static Result call(Arguments...) noexcept { return Result(); }
};
} // namespace detail

// Every slot starts out holding its fallback, so it is callable before the
// library is loaded, without it, and after it is released.
#define KVAPI_DECLARE_SLOT(name, result, parameters)                                         \
    using name##_fn = result(*) parameters;                                                  \
    inline constexpr name##_fn name##_fallback = &detail::Fallback<result parameters>::call; \
    inline constinit name##_fn name = name##_fallback;
KVAPI_ENTRIES(KVAPI_DECLARE_SLOT)
#undef KVAPI_DECLARE_SLOT

// The 56th slot: the library's "A" entry under its short name.
inline constinit GetModeStringA_fn GetModeString = GetModeStringA_fallback;

// Loads "KVAPI32.DLL" through the dynamic loader's search and binds every
// slot. Runs once; later calls do nothing. When the library does not load,
// one line on stderr names the folders searched and the loader's reason.
// Main thread only, before any window exists.
void LoadRadioLibrary();

// Puts every slot back to its fallback and releases the library. Runs once
// after the window is destroyed; later calls do nothing.
void UnloadRadioLibrary();

// Whether a library was loaded and is still held.
bool RadioLibraryLoaded();

} // namespace kvapi
