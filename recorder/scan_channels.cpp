/*
 * Builds a scan's channel list from stored memories or from a frequency range. Both forms return
 * the same ScanChannel records in scan order, so a scan need not know where they came from.
 */
#include "scan_channels.h"

#include <algorithm>
#include <cstdio>

namespace kvrec {

std::vector<ScanChannel> scanChannels(const std::vector<Memory> &memories, const std::vector<std::string> &tags)
{
    std::vector<ScanChannel> channels;
    for (const Memory &memory : memories) {
        // One matching tag is enough; the memories' order is kept.
        const bool tagged = tags.empty() || std::any_of(tags.begin(), tags.end(), [&](const std::string &tag) {
                                return std::find(memory.tags.begin(), memory.tags.end(), tag) != memory.tags.end();
                            });
        if (tagged && !memory.lockout)
            channels.push_back({memory.name, memory.frequencyHz, memory.mode, memory.squelch, memory.priority});
    }
    return channels;
}

std::string channelNameOf(std::int64_t hz)
{
    char name[32];
    // Digits below 1 kHz are cut off, not rounded: 7074500 gives "7.074MHz", so channels closer
    // than 1 kHz can share a name.
    std::snprintf(name, sizeof name, "%lld.%03lldMHz", static_cast<long long>(hz / 1'000'000),
                  static_cast<long long>(hz / 1000 % 1000));
    return name;
}

std::vector<ScanChannel> scanChannels(const ChannelRange &range, kv::Mode mode)
{
    std::vector<ScanChannel> channels;
    // The step must be positive or the loop would not end. 118M-137M/25k gives 761 channels; a top
    // that is not a whole number of steps away is left out.
    for (std::int64_t hz = range.lowHz; hz <= range.highHz; hz += range.stepHz)
        channels.push_back({channelNameOf(hz), hz, mode, std::nullopt, false});
    return channels;
}

} // namespace kvrec
