#include "stream_settings.h"

#include "library_settings.h"

namespace kvband {

StreamSettings StreamSettings::fromEnvironment() { return {kvlib::playbackFile()}; }

} // namespace kvband
