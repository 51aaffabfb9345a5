#include "clock_bridge.h"

#include "kv_contract.h"

#include <algorithm>
#include <cmath>

namespace kvreceiver {
namespace {

constexpr double Rate = kv::StreamSampleRate;
// The loop: natural frequency 0.06 rad/s (it learns a clock error within
// a minute), critically damped, on the fill smoothed over 64 takes (4 s).
constexpr double LoopOmega = 0.06;
constexpr double LoopDamping = 1.0;
constexpr double ProportionalGain = 2 * LoopDamping * LoopOmega / Rate; // per sample of fill error
constexpr double IntegralGain = LoopOmega * LoopOmega / Rate;           // per sample-second
constexpr double SmoothingWeight = 1.0 / 64;
constexpr int SettlingTakes = 16;
constexpr double MaxCorrection = ClockBridge::MaxCorrectionPpm * 1e-6;
// Past this above its setpoint the loop would need minutes: the excess is dropped at once.
constexpr double DropAboveSamples = 2400;
constexpr std::size_t MostQueued = 2 * kv::StreamSampleRate;
// The resampler's filter: 8 samples either side, passband to 0.45 of the rate.
constexpr unsigned FilterSemiLength = 8;
constexpr float Cutoff = 0.45f;
constexpr float StopbandDb = 60;
constexpr unsigned FilterPhases = 64;

} // namespace

ClockBridge::ClockBridge()
    : resampler_(kvchain::createdOrThrow(
        Resampler(resamp_rrrf_create(1.0f, FilterSemiLength, Cutoff, StopbandDb, FilterPhases))))
{
}

void ClockBridge::push(std::span<const std::int16_t> samples)
{
    float ratio = 1;
    {
        const std::lock_guard lock(mutex_);
        ratio = static_cast<float>(ratio_);
    }
    if (ratio != appliedRatio_) {
        resamp_rrrf_set_rate(resampler_.get(), ratio);
        appliedRatio_ = ratio;
    }
    in_.resize(samples.size());
    std::transform(samples.begin(), samples.end(), in_.begin(), [](std::int16_t s) { return static_cast<float>(s); });
    out_.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(samples.size()) * ratio)) + 4);
    unsigned written = 0;
    resamp_rrrf_execute_block(resampler_.get(), in_.data(), static_cast<unsigned>(in_.size()), out_.data(), &written);
    resampled_.resize(written);
    std::transform(out_.begin(), out_.begin() + written, resampled_.begin(),
                   [](float x) { return static_cast<std::int16_t>(std::lround(std::clamp(x, -32768.0f, 32767.0f))); });

    const std::lock_guard lock(mutex_);
    flowing_ = true;
    queue_.insert(queue_.end(), resampled_.begin(), resampled_.end());
    lastPush_ = Clock::now();
    lastPushSize_ = resampled_.size();
    if (queue_.size() > MostQueued) {
        // Nobody takes (the speaker stalled): what it would hear late is dropped.
        figures_.dropped += queue_.size() - MostQueued;
        queue_.erase(queue_.begin(), queue_.end() - static_cast<std::ptrdiff_t>(MostQueued));
    }
}

void ClockBridge::stop()
{
    resamp_rrrf_reset(resampler_.get());
    const std::lock_guard lock(mutex_);
    queue_.clear();
    flowing_ = false;
    primed_ = false;
    lastPushSize_ = 0;
}

double ClockBridge::smoothFill(Clock::time_point now) const
{
    const double sinceLastPush = std::chrono::duration<double>(now - lastPush_).count() * Rate;
    return static_cast<double>(queue_.size()) + std::clamp(sinceLastPush, 0.0, static_cast<double>(lastPushSize_));
}

void ClockBridge::steer(double fill, Clock::time_point now)
{
    const double seconds = std::clamp(std::chrono::duration<double>(now - lastTake_).count(), 0.0, 0.5);
    lastTake_ = now;
    if (settlingTakes_ > 0) {
        settlingSum_ += fill;
        if (--settlingTakes_ == 0)
            smoothed_ = setpoint_ = settlingSum_ / SettlingTakes;
        return; // the ratio stays what the loop learned before
    }
    smoothed_ += (fill - smoothed_) * SmoothingWeight;
    const double error = smoothed_ - setpoint_;
    // The integral is what the loop learned of the clocks' difference: it
    // learns on while the proportional part saturates (the fill wavers by a
    // hundred samples with the server's rhythm), but never past the limit.
    const double mostIntegral = MaxCorrection / IntegralGain;
    integral_ = std::clamp(integral_ + error * seconds, -mostIntegral, mostIntegral);
    learned_ = -IntegralGain * integral_;
    ratio_ = 1 + std::clamp(learned_ - ProportionalGain * error, -MaxCorrection, MaxCorrection);
}

void ClockBridge::take(std::span<std::int16_t> out)
{
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    double fill = smoothFill(now);
    const auto dropOldest = [&](double count) {
        const auto n = std::min(queue_.size(), static_cast<std::size_t>(std::max(count, 0.0)));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        fill -= static_cast<double>(n);
        return n;
    };
    if (!primed_) {
        if (!flowing_ || fill < TargetSamples) {
            std::fill(out.begin(), out.end(), std::int16_t{0});
            return;
        }
        // Start exactly at the target: the loop has only a few samples a second to move it by.
        dropOldest(fill - TargetSamples);
        primed_ = true;
        settlingTakes_ = SettlingTakes;
        settlingSum_ = 0;
        lastTake_ = now;
    } else if (fill > setpoint_ + DropAboveSamples) {
        figures_.dropped += dropOldest(fill - setpoint_);
        smoothed_ = fill;
    }
    steer(fill, now);

    const double ppm = (ratio_ - 1) * 1e6;
    figures_.learnedPpm = learned_ * 1e6;
    const std::size_t queued = queue_.size();
    figures_.ratioPpm = ppm;
    if (rangesEmpty_) {
        figures_.lowestPpm = figures_.highestPpm = ppm;
        figures_.lowestFill = figures_.highestFill = queued;
        rangesEmpty_ = false;
    }
    figures_.lowestPpm = std::min(figures_.lowestPpm, ppm);
    figures_.highestPpm = std::max(figures_.highestPpm, ppm);
    figures_.lowestFill = std::min(figures_.lowestFill, queued);
    figures_.highestFill = std::max(figures_.highestFill, queued);

    const std::size_t count = std::min(out.size(), queued);
    std::copy_n(queue_.begin(), count, out.begin());
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(), std::int16_t{0});
    if (count < out.size()) {
        // Ran dry (the worker stalled): silence, then a fresh start at the target.
        ++figures_.underruns;
        primed_ = false;
    }
}

ClockBridge::Figures ClockBridge::figures() const
{
    const std::lock_guard lock(mutex_);
    return figures_;
}

void ClockBridge::restartRanges()
{
    const std::lock_guard lock(mutex_);
    rangesEmpty_ = true;
    figures_.lowestPpm = figures_.highestPpm = figures_.ratioPpm;
}

} // namespace kvreceiver
