// The channel power a receiver's chain measured, for its meters. A
// measurement counts only while the tuning it was made with is still the
// current one (the same version) and while it is fresh.
#pragma once

#include "receiver_defaults.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace kvreceiver {

class Measurement {
public:
    // The mean channel power (mW) of a block made with the tuning of that version.
    void report(double channelPowerMw, std::uint64_t version)
    {
        channelPowerMw_ = channelPowerMw;
        version_ = version;
        at_ = std::chrono::steady_clock::now();
    }
    void clear() { version_.reset(); }

    // The last measurement, if made with the tuning of currentVersion lately
    // enough to stand for now.
    std::optional<double> freshAt(std::uint64_t currentVersion) const
    {
        if (!version_ || *version_ != currentVersion
            || std::chrono::steady_clock::now() - at_ > kvchain::MeasurementFreshFor)
            return std::nullopt;
        return channelPowerMw_;
    }
    // The last measurement whatever its age, where a new chain starts its AGC.
    std::optional<double> last() const { return version_ ? std::optional(channelPowerMw_) : std::nullopt; }

private:
    double channelPowerMw_ = 0;
    std::optional<std::uint64_t> version_;
    std::chrono::steady_clock::time_point at_;
};

} // namespace kvreceiver
