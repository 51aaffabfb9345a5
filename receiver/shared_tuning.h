// A receiver's tuning as both its callers and its stream's worker see it,
// and the channel power the worker last measured with it.
#pragma once

#include "measurement.h"
#include "receiver_tuning.h"
#include "wish_state.h"

#include <cstdint>
#include <optional>

namespace kvreceiver {

class SharedTuning {
public:
    struct Snapshot {
        Tuning tuning;
        std::uint64_t version = 0; // counts the changes of the channel
    };

    Snapshot snapshot() const
    {
        return state_.read([](const State &s) { return Snapshot{s.tuning, s.version}; });
    }

    // Applies change(Tuning &); a change of the channel makes every earlier
    // measurement stale.
    template <class Change> void change(Change change)
    {
        state_.change([&](State &s) {
            const Tuning before = s.tuning;
            change(s.tuning);
            if (!sameChannel(before, s.tuning))
                ++s.version;
        });
    }

    // The worker reports the mean channel power (mW) of a block it made with
    // the tuning of that version.
    void reportMeasurement(double channelPowerMw, std::uint64_t version)
    {
        state_.change([&](State &s) { s.measured.report(channelPowerMw, version); });
    }

    // The last measurement, if it was made with the current tuning lately
    // enough to stand for now.
    std::optional<double> freshMeasurement() const
    {
        return state_.read([](const State &s) { return s.measured.freshAt(s.version); });
    }

private:
    struct State {
        Tuning tuning;
        std::uint64_t version = 0;
        kvreceiver::Measurement measured;
    };
    kvreceiver::WishState<State> state_;
};

} // namespace kvreceiver
