// The line kvreceivers --status and the library's status give for an SDR,
// made from a plain account of it, so that the receiver only gathers what
// it knows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvsoapy {

struct SdrStatus {
    std::string device;  // the device's arguments, as found
    std::string failure; // why its IQ stream ended; empty while it has not
    bool powerOn = false;
    // What the device reported once the worker tuned it; none before.
    struct Reported {
        double rate = 0;
        double askedRate = 0;
        double centreHz = 0;
        double askedCentreHz = 0;
        std::int64_t heardHz = 0; // where the station is heard
        bool atCentre = false;    // on the device's DC spike
    };
    std::optional<Reported> reported;
    // The IQ stream's counts over the receiver's life.
    std::uint64_t samples = 0;
    std::uint64_t overflows = 0;
    std::uint64_t timeouts = 0;
    std::uint64_t errors = 0;
    std::string core; // the receiver core's own status, last
};

std::string statusText(const SdrStatus &status);

} // namespace kvsoapy
