#include "pulse_stream.h"

#include <algorithm>

namespace sound {
namespace {

// Below this the server wakes the writer so often that a loaded machine misses
// its turn and the speaker runs dry.
constexpr std::uint32_t ShortestLatencyMs = 20;
// What a playback stream keeps queued beyond the sink's share, where its target allows.
constexpr std::uint32_t WriterMarginMs = 100;

} // namespace

BufferSizes bufferSizes(std::uint32_t latencyMs, std::uint32_t frameBytes, std::uint32_t rate)
{
    const std::uint32_t targetMs = std::max(latencyMs, ShortestLatencyMs);
    // PulseAudio gives the sink of a stream that adjusts the latency
    // (target - 2 refills) / 2, and leaves the rest queued for it. Refills of
    // half the target leave the sink nothing: it runs at its 0.5 ms minimum,
    // and the server spent 80 ms a second on our 8 kHz stream at 150 ms. So
    // the sink gets up to a third (refills of a sixth; 50 ms of 150: it wakes
    // tens of times a second), as far as WriterMarginMs stays queued: with
    // less, a loaded machine let the stream run dry. Whole frames, so that
    // the server never splits one.
    const std::uint32_t fromMargin = WriterMarginMs > targetMs / 2 ? WriterMarginMs - targetMs / 2 : 0;
    const std::uint32_t refillMs10 = std::clamp(fromMargin * 10, targetMs * 10 / 6, targetMs * 10 / 2);
    const auto frames = [&](std::uint64_t ms10) {
        return static_cast<std::uint32_t>(ms10 * rate / 10'000 * frameBytes);
    };
    return {frames(std::uint64_t{targetMs} * 10), frames(refillMs10)};
}

} // namespace sound
