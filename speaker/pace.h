// How much a speaker that keeps its own pace writes when it wakes: what was
// played since it last wrote, by the clock. The server asks only once a
// refill is missing, at the end of one of its sink's periods, so what it has
// asked for lags what it played by up to a request; written by the clock,
// the queue stays as full as it was after the first write, and the speaker
// need not wake at the server's requests. The requests still bound it from
// both sides: never less than the server asked for (its clock rules, should
// it run faster than this one), never more than a step past it (should it
// run slower), so that what the server holds stays within a step of full.
#pragma once

#include "sound_abi.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kvspeaker {

class Pace {
public:
    using Clock = std::chrono::steady_clock;

    // For a stream of latencyMs. The requests lag what the server played by
    // a refill and the rounding to its sink's period: less than a step on a
    // sink whose period is at most a share.
    Pace(std::uint32_t sampleRate, std::uint32_t latencyMs)
        : rate_(sampleRate), ahead_(kv_sound_step_us(latencyMs) * sampleRate / 1'000'000)
    {
    }

    // The samples to write at now, the server having asked for asked. The
    // first write fills what it asked for.
    std::size_t take(Clock::time_point now, std::size_t asked)
    {
        if (!started_) {
            started_ = true;
            last_ = now;
            return asked;
        }
        // In samples × nanoseconds, so that no fraction of a sample is lost
        // from one wake to the next.
        const std::int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_).count();
        const std::uint64_t played = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0)) * rate_ + carry_;
        last_ = now;
        const std::size_t byClock = static_cast<std::size_t>(played / PerSecond);
        const std::size_t taken = std::clamp(byClock, asked, asked + ahead_);
        carry_ = taken == byClock ? played % PerSecond : 0;
        return taken;
    }

private:
    static constexpr std::uint64_t PerSecond = 1'000'000'000;
    const std::uint64_t rate_;
    const std::size_t ahead_;
    bool started_ = false;
    Clock::time_point last_;
    std::uint64_t carry_ = 0;
};

} // namespace kvspeaker
