#include "stream_settings.h"

#include <cstdlib>

namespace kvband {
namespace {

const char *variable(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

StreamSettings StreamSettings::fromEnvironment()
{
    StreamSettings settings;
    if (const char *file = variable("KVSIM_PLAYBACK_FILE"))
        settings.playbackFile = file;
    return settings;
}

} // namespace kvband
