// Prints the names of the entry table's entries, one a line, from the one list.
#include "kvapi_entries.h"

#include <cstdio>

int main()
{
#define KV_PRINT_NAME(name, result, parameters) std::puts(#name);
    KVAPI_ENTRIES(KV_PRINT_NAME)
#undef KV_PRINT_NAME
}
