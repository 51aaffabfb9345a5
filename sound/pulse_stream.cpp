#include "pulse_stream.h"

#include "sound_abi.h"

#include <algorithm>

namespace sound {
namespace {

// Below this the server wakes the writer so often that a loaded machine misses
// its turn and the speaker runs dry.
constexpr std::uint32_t ShortestLatencyMs = 20;

} // namespace

BufferSizes bufferSizes(std::uint32_t latencyMs, std::uint32_t frameBytes, std::uint32_t rate)
{
    // PulseAudio gives the sink of a stream that adjusts its latency (target
    // - 2 refills) / 2 and queues the rest; it renders one such share at a
    // time and asks the writer for more once a refill is missing. Refills of
    // half the target left the sink nothing (0.5 ms: it woke the server
    // thousands of times a second). Here the sink gets a third of the
    // latency (50 ms of 150, as a desktop client's stream gives it) and a
    // refill is a fifth more than that, so that the server asks once every
    // two of its sink's periods, for two shares: ten requests a second at
    // 150 ms, each one wake-up of a writer that renders just in time. When
    // it asks, it still holds target - 2 shares (120 ms of 220), what a busy
    // machine has to answer in; a change is heard after about the latency.
    // Whole frames, so that the server never splits one.
    const std::uint32_t targetMs = std::max(latencyMs, ShortestLatencyMs);
    const std::uint64_t shareUs = kv_sound_step_us(targetMs) / 2;
    const std::uint64_t refillUs = kv_sound_refill_us(targetMs);
    const auto frames = [&](std::uint64_t us) {
        return static_cast<std::uint32_t>(us * rate / 1'000'000 * frameBytes);
    };
    return {frames(2 * shareUs + 2 * refillUs), frames(refillUs), frames(std::uint64_t{targetMs} * 1000)};
}

} // namespace sound
