// A receiver's tuning as both its callers and its stream's worker see it,
// and the channel power the worker last measured with it.
#pragma once

#include "tuning.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace kvband {

class SharedTuning {
public:
    struct Snapshot {
        Tuning tuning;
        std::uint64_t version = 0; // counts the changes of the channel
    };

    Snapshot snapshot() const
    {
        const std::lock_guard lock(mutex_);
        return {tuning_, version_};
    }

    // Applies change(Tuning &); a change of the channel makes every earlier
    // measurement stale.
    template <class Change> void change(Change change)
    {
        const std::lock_guard lock(mutex_);
        const Tuning before = tuning_;
        change(tuning_);
        if (!sameChannel(before, tuning_))
            ++version_;
    }

    // The worker reports the mean channel power (mW) of a block it made with
    // the tuning of that version.
    void reportMeasurement(double channelPowerMw, std::uint64_t version)
    {
        const std::lock_guard lock(mutex_);
        measuredMw_ = channelPowerMw;
        measuredVersion_ = version;
        measuredAt_ = std::chrono::steady_clock::now();
    }

    // The last measurement, if it was made with the current tuning lately
    // enough to stand for now.
    std::optional<double> freshMeasurement() const
    {
        const std::lock_guard lock(mutex_);
        if (!measuredVersion_ || *measuredVersion_ != version_
            || std::chrono::steady_clock::now() - measuredAt_ > kvchain::MeasurementFreshFor)
            return std::nullopt;
        return measuredMw_;
    }

private:
    mutable std::mutex mutex_;
    Tuning tuning_;
    std::uint64_t version_ = 0;
    double measuredMw_ = 0;
    std::optional<std::uint64_t> measuredVersion_;
    std::chrono::steady_clock::time_point measuredAt_;
};

} // namespace kvband
