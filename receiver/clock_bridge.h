// The SDR's audio on its way to the speaker, across two clocks: the
// device's crystal sets the pace of push(), the sound card's the pace of
// take(). Neither is the other's, so over an hour a plain queue would run
// dry or pile up latency. Here a fractional resampler (liquid-dsp's
// resamp_rrrf) between the two stretches the SDR's audio by a ratio steered
// so that the queue's fill stays at its target: a PI loop on the smoothed
// fill, at most MaxCorrectionPpm either way, which a listener cannot hear
// (0.1 % is under 2 cents of pitch). A steered ratio rather than dropping or
// repeating samples, because those are heard as clicks; they remain the
// last resort for what the loop cannot follow (a device that stalls, a
// burst after one), and are counted. The recording does not pass through
// here: it keeps the SDR's own clock.
#pragma once

#include "liquid_objects.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace kvreceiver {

class ClockBridge {
public:
    // The fill the queue starts at before a take: what the speaker takes at
    // a wake (100 ms), and as much again and a chunk of the SDR's worker,
    // which may be late. The loop then keeps the
    // mean fill of its first second: the sound server takes the speaker's
    // chunks in its own rhythm, which the fill at one take does not show.
    static constexpr double TargetSamples = 1856;
    static constexpr double MaxCorrectionPpm = 1000;

    struct Figures {
        double ratioPpm = 0;   // the resampler's ratio less 1, now
        double learnedPpm = 0; // its steady part: the loop's estimate of the clocks' difference
        double lowestPpm = 0, highestPpm = 0;
        std::size_t lowestFill = 0, highestFill = 0; // samples queued before a take
        std::uint64_t underruns = 0;                 // takes the queue could not fill (silence heard)
        std::uint64_t dropped = 0;                   // samples dropped past the loop's reach
    };

    ClockBridge();

    // From the SDR's worker: the next samples at the device's pace.
    void push(std::span<const std::int16_t> samples);
    // From the SDR's worker: the source stopped (power off, stream ended) or
    // is not heard. The queue empties; take() gives silence until push() has
    // filled it again; nothing of this is counted.
    void stop();
    // From the speaker's worker: fills out with the next samples, silence
    // while the queue fills up to its target.
    void take(std::span<std::int16_t> out);

    Figures figures() const;
    // Ranges start again from now (a benchmark's settled part).
    void restartRanges();

private:
    using Clock = std::chrono::steady_clock;
    using Resampler = kvchain::LiquidObject<resamp_rrrf, resamp_rrrf_destroy>;

    // With mutex_ held: the fill as if samples came one by one rather than
    // in the worker's chunks, so that the loop sees no steps.
    double smoothFill(Clock::time_point now) const;
    void steer(double fill, Clock::time_point now);

    // The worker's own.
    Resampler resampler_;
    float appliedRatio_ = 1;
    std::vector<float> in_, out_;
    std::vector<std::int16_t> resampled_;

    mutable std::mutex mutex_;
    std::deque<std::int16_t> queue_;
    bool flowing_ = false; // pushes arrive
    bool primed_ = false;  // the queue reached its target since it last ran dry
    double ratio_ = 1;
    double smoothed_ = TargetSamples;
    double setpoint_ = TargetSamples;
    int settlingTakes_ = 0; // still learning the setpoint while > 0
    double settlingSum_ = 0;
    double integral_ = 0; // sample-seconds of fill error
    double learned_ = 0;  // the ratio's part from the integral
    Clock::time_point lastPush_, lastTake_;
    std::size_t lastPushSize_ = 0;
    Figures figures_;
    bool rangesEmpty_ = true;
};

} // namespace kvreceiver
