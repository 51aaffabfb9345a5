// What the rigctl protocol acts on: one open receiver, seen through the same
// calls as the library's entries, and what it can do.
#pragma once

#include <cstdint>

namespace kvrigctl {

// Fixed while the receiver is open.
struct RigFacts {
    std::int64_t lowestHz = 0; // the span it receives; both 0 when unknown
    std::int64_t highestHz = 0;
    std::int32_t maxVolume = 1;
    bool signalStrength = false; // whether its meters read anything
    bool rawSignalStrength = false;
};

// Each call may come from the server's thread while the window calls the
// same receiver; none waits on a device.
class RigTarget {
public:
    virtual ~RigTarget() = default;
    virtual RigFacts facts() const = 0;
    virtual std::int64_t frequency() = 0;
    virtual bool setFrequency(std::int64_t hz) = 0;
    virtual std::int32_t mode() = 0; // the mode codes of kv_contract.h
    virtual bool setMode(std::int32_t code) = 0;
    virtual std::int32_t volume() = 0; // 0 .. facts().maxVolume
    virtual bool setVolume(std::int32_t volume) = 0;
    virtual bool power() = 0;
    virtual bool setPower(bool on) = 0;
    virtual std::int32_t signalStrength() = 0;    // 0 .. 120, S9 at 54
    virtual std::int32_t rawSignalStrength() = 0; // 0 .. 255
};

} // namespace kvrigctl
