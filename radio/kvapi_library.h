/*
 * For a library of ours that stands in for KVAPI32.DLL (the simulated
 * receiver, the test doubles): declares every entry of kvapi_entries.h with
 * C linkage and default visibility, so that a definition whose shape differs
 * from the list does not compile. Build such a library with
 * -fvisibility=hidden; only what KVAPI_EXPORT marks is visible.
 *
 * The declarations are noexcept: no exception may cross into the caller,
 * so each definition is noexcept too and catches what it must.
 */
#ifndef KVAPI_LIBRARY_H
#define KVAPI_LIBRARY_H

#include "kvapi_entries.h"

#ifndef __cplusplus
#error "libraries of this project are written in C++"
#endif

#define KVAPI_EXPORT extern "C" __attribute__((visibility("default")))

#define KVAPI_DECLARE_EXPORT(name, result, parameters) KVAPI_EXPORT result name parameters noexcept;
KVAPI_ENTRIES(KVAPI_DECLARE_EXPORT)
#undef KVAPI_DECLARE_EXPORT

#endif /* KVAPI_LIBRARY_H */
