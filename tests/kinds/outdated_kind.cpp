// A kind's object built against another contract: the library must refuse it.
#include "kind_abi.h"

namespace {

KvKindTable outdatedTable()
{
    KvKindTable table{};
    table.contractVersion = KV_TEST_CONTRACT_VERSION;
    table.kind = KV_TEST_KIND_NAME;
    return table;
}

const KvKindTable Table = outdatedTable();

} // namespace

extern "C" KV_KIND_EXPORT const KvKindTable *kv_kind_table() { return &Table; }
