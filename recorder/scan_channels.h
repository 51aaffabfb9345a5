// The channels a scan goes through, in order: the memories' (those with one
// of the tags, when tags are given), locked-out ones left out; or every
// step of a range, in one mode.
#pragma once

#include "memories.h"
#include "options.h"
#include "scanner.h"

#include <vector>

namespace kvrec {

std::vector<ScanChannel> scanChannels(const std::vector<Memory> &memories, const std::vector<std::string> &tags);
std::vector<ScanChannel> scanChannels(const ChannelRange &range, kv::Mode mode);
// A channel with no name of its own is named by its frequency in MHz to the kHz: 124.350MHz.
std::string channelNameOf(std::int64_t hz);

} // namespace kvrec
