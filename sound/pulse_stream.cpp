#include "pulse_stream.h"

#include "pulse_format.h"

#include <algorithm>

namespace sound {
namespace {

constexpr std::uint32_t BytesPerSample = sizeof(std::int16_t);
constexpr std::uint32_t BytesPerMs = StreamFormat.rate * BytesPerSample / 1000;
// Below this the server wakes the writer so often that a loaded machine misses
// its turn and the speaker runs dry.
constexpr std::uint32_t ShortestLatencyMs = 20;

} // namespace

BufferSizes bufferSizes(std::uint32_t latencyMs)
{
    const std::uint32_t targetBytes = std::max(latencyMs, ShortestLatencyMs) * BytesPerMs;
    // Topped up in halves, whole samples so that the server never splits
    // one: in quarters the client woke twice as often, which cost the
    // speaker a tenth of its receiver's CPU on top.
    return {targetBytes, targetBytes / 2 / BytesPerSample * BytesPerSample};
}

} // namespace sound
