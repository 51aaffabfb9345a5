// What a kind puts under the receiver core (chain_receiver.h): where the
// chain's baseband comes from for a tuning, and what its filters need.
#pragma once

#include "baseband_source.h"
#include "channel_design.h"
#include "receiver_tuning.h"

#include <memory>
#include <optional>

namespace kvreceiver {

// One stream of baseband, for one chain that runs from its opening on.
class KindBaseband {
public:
    struct Tuned {
        std::shared_ptr<const kvchain::ChannelDesign> design;
        // At the design's baseband rate, centred on the station.
        std::unique_ptr<kvchain::BasebandSource> baseband;
        double startPowerMw = 0; // where the chain's AGC starts
    };
    virtual ~KindBaseband() = default;
    // The baseband of a powered tuning from the stream's present on.
    virtual Tuned tune(const Tuning &tuning) = 0;
    // The stream's present moves on by that much audio (made, or silent while off).
    virtual void passed(double seconds) = 0;
};

class ChainKind {
public:
    virtual ~ChainKind() = default;
    // A stream that starts now.
    virtual std::unique_ptr<KindBaseband> openBaseband() = 0;
    // Designs the filters tune(tuning) will need. Called outside the
    // controls' lock, from any thread, concurrently with the rest.
    virtual void prepare(const Tuning &tuning) = 0;
    // The channel's power (mW) at a powered tuning while nothing measured it
    // lately; none: the meters read 0 then.
    virtual std::optional<double> expectedPowerMw(const Tuning &tuning) const = 0;
};

} // namespace kvreceiver
