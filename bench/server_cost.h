// What the sound server spends on a playback stream, beside what the
// stream's own process spends: CPU per second of each over the same
// seconds, and the latency the server gave its sink meanwhile. The floor is
// a bare client (pacat) writing the sink's own format, 48 kHz stereo.
#pragma once

#include "pulse_server.h"

#include <functional>
#include <optional>

#include <sys/types.h>

struct StreamCost {
    double clientMs = 0; // per second
    double serverMs = 0;
    std::optional<double> sinkLatencyMs;
};

// The costs while a stream already playing goes on for seconds; client is
// the process that writes it.
StreamCost streamCost(const pulse_test::PulseServer &server, pid_t client, double seconds);

// pacat writing silence at rate and channels with 150 ms of latency, as a
// plain desktop client does (the floor: 48 kHz stereo), measured as above;
// nullopt when it did not start.
std::optional<StreamCost> bareStreamCost(const pulse_test::PulseServer &server, double seconds, int rate = 48'000,
                                         int channels = 2);
