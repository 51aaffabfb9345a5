// What a recording stream records.
#pragma once

#include <cstdint>
#include <span>

namespace kvband {

class RecordSource {
public:
    virtual ~RecordSource() = default;
    // Writes the stream's next samples.size() samples (8 kHz, mono). Called
    // on the stream's worker thread only.
    virtual void fill(std::span<std::int16_t> samples) = 0;
};

} // namespace kvband
