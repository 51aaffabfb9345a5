// A sound.so built for another contract: the loader must refuse it before
// calling any of its slots, so it has none.
#include "sound_abi.h"

namespace {
constexpr KvSoundTable Table{KV_SOUND_CONTRACT_VERSION + 1,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr};
} // namespace

extern "C" KV_SOUND_EXPORT const KvSoundTable *kv_sound_table() { return &Table; }
