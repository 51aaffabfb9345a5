// The faults a kvband device's settings ask of its stream (fail_after,
// overflow_every, short_reads), kept apart from the stream's clock: the
// stream asks before each read whether the device is gone or an overflow is
// due, and how many of the samples it would deliver it may.
#pragma once

#include "band_settings.h"

#include <cstddef>
#include <cstdint>

namespace kvband {

class StreamFaults {
public:
    explicit StreamFaults(const BandSettings &settings);

    // True once delivered reached fail_after: from then on for good, said once.
    bool gone(std::uint64_t delivered);
    // True when this read is to report an overflow instead (overflow_every).
    bool overflowDue(std::uint64_t delivered);
    // Of wanted (at least 1), what this read delivers: no further than
    // fail_after, now and then fewer (short_reads).
    std::size_t allowed(std::size_t wanted, std::uint64_t delivered);

private:
    const std::optional<std::uint64_t> failAfterSamples_;
    const std::optional<std::uint64_t> overflowEverySamples_;
    const bool shortReads_;
    bool failed_ = false;
    std::uint64_t nextOverflowAt_ = 0;
    std::uint64_t random_ = 0x6B76'6261'6E64'0001;
};

} // namespace kvband
