// What a kind puts under the receiver core (chain_receiver.h): where the
// chain's baseband comes from for a tuning, and what its filters need.
#pragma once

#include "baseband_source.h"
#include "channel_design.h"
#include "receiver_tuning.h"
#include "shared_tuning.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kvreceiver {

// Thrown by a baseband's read once the tuning it serves was left behind
// (retuned, switched off, closing): the core then follows the new wish.
struct Interrupted {};

// One stream of baseband, for one chain that runs from its opening on.
class KindBaseband {
public:
    struct Tuned {
        std::shared_ptr<const kvchain::ChannelDesign> design;
        // At the design's baseband rate, centred on the station.
        std::unique_ptr<kvchain::BasebandSource> baseband;
        double startPowerMw = 0; // where the chain's AGC starts
    };
    // What the core tells a tune: asked when the kind needs it.
    class Context {
    public:
        Context(SharedTuning &tuning, std::uint64_t version) : tuning_(&tuning), version_(version) {}
        // The chain's last measurement, whatever its age.
        std::optional<double> lastPowerMw() const { return tuning_->lastMeasurement(); }
        // True once the tuning is left behind: a read that waits on a
        // device then throws Interrupted.
        bool leftBehind() const { return tuning_->leftBehind(version_); }

    private:
        SharedTuning *tuning_;
        std::uint64_t version_;
    };
    virtual ~KindBaseband() = default;

    // The baseband of a powered tuning from the stream's present on: the
    // rate, centre and offset the kind really uses. Its failures are the
    // stream's end (a std::exception saying why).
    virtual Tuned tune(const Tuning &tuning, const Context &context) = 0;
    // Between two blocks: the baseband anew when the device moved by itself
    // (another rate, another centre), else none.
    virtual std::optional<Tuned> follow(const Context &) { return std::nullopt; }
    // The stream's present moves on by that much audio (made, or silent while off).
    virtual void passed(double) {}
    // Nothing is tuned any more (off, failed, closing): a device may stop streaming.
    virtual void idle() {}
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
    virtual std::optional<double> expectedPowerMw(const Tuning &) const { return std::nullopt; }
};

} // namespace kvreceiver
