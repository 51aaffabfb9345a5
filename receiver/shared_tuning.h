// A receiver's tuning as both its callers and the workers that run its
// chain see it, with the channel power measured last and, for a stream
// paced by its device, why that stream ended for good.
#pragma once

#include "measurement.h"
#include "receiver_tuning.h"
#include "wish_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace kvreceiver {

struct ReceiverState {
    Tuning tuning;
    std::uint64_t version = 0; // counts the changes of the channel
    Measurement measured;
    std::string failure; // non-empty once a device's stream ended for good
};

class SharedTuning {
public:
    struct Snapshot {
        Tuning tuning;
        std::uint64_t version = 0;
    };

    explicit SharedTuning(const Tuning &start = {}) : state_(ReceiverState{start, 0, {}, {}}) {}

    Snapshot snapshot() const
    {
        return state_.read([](const ReceiverState &s) { return Snapshot{s.tuning, s.version}; });
    }

    ReceiverState read() const
    {
        return state_.read([](const ReceiverState &s) { return s; });
    }

    // Applies change(ReceiverState &); a change of the channel makes every
    // earlier measurement stale.
    template <class Change> auto change(Change change)
    {
        return state_.change([&](ReceiverState &s) {
            const Tuning before = s.tuning;
            if constexpr (std::is_void_v<decltype(change(s))>) {
                change(s);
                countChange(before, s);
            } else {
                auto result = change(s);
                countChange(before, s);
                return result;
            }
        });
    }

    // A worker reports the mean channel power (mW) of a block it made with
    // the tuning of that version.
    void reportMeasurement(double channelPowerMw, std::uint64_t version)
    {
        state_.change([&](ReceiverState &s) { s.measured.report(channelPowerMw, version); });
    }

    // The last measurement, if it was made with the current tuning lately
    // enough to stand for now.
    std::optional<double> freshMeasurement() const
    {
        return state_.read([](const ReceiverState &s) { return s.measured.freshAt(s.version); });
    }
    // The last measurement whatever its age.
    std::optional<double> lastMeasurement() const
    {
        return state_.read([](const ReceiverState &s) { return s.measured.last(); });
    }

    // Whether the tuning of that version has been left behind (or the worker stops).
    bool leftBehind(std::uint64_t version)
    {
        auto held = state_.hold();
        return held.stopping() || held->version != version;
    }

    std::string failure() const
    {
        return state_.read([](const ReceiverState &s) { return s.failure; });
    }

    // For the worker that follows the wish.
    WishState<ReceiverState> &state() { return state_; }

private:
    static void countChange(const Tuning &before, ReceiverState &s)
    {
        if (!sameChannel(before, s.tuning))
            ++s.version;
    }

    WishState<ReceiverState> state_;
};

} // namespace kvreceiver
