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
// Refills larger than this take the sink's share of a long buffer for nothing.
constexpr std::uint32_t LargestRefillMs = 25;

} // namespace

BufferSizes bufferSizes(std::uint32_t latencyMs)
{
    const std::uint32_t targetBytes = std::max(latencyMs, ShortestLatencyMs) * BytesPerMs;
    // PulseAudio gives the sink (target - 2 refills) / 2 of a stream that
    // adjusts the latency: refills of a sixth leave it a third (50 ms of
    // 150), so that it wakes tens of times a second. In halves, as before,
    // they left it nothing: the sink ran at its 0.5 ms minimum, and the
    // server spent 80 ms a second on an 8 kHz stream. The server asks for a
    // refill as the sink takes a block, so the writer still wakes about as
    // often as the sink. Whole samples, so that the server never splits one.
    const std::uint32_t refillBytes = std::min(LargestRefillMs * BytesPerMs, targetBytes / 6);
    return {targetBytes, refillBytes / BytesPerSample * BytesPerSample};
}

} // namespace sound
