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

// A running 16-bit counter from 0: sample n of the stream is n mod 65536,
// so a reader can prove that nothing was lost or reordered.
class TestPattern final : public RecordSource {
public:
    void fill(std::span<std::int16_t> samples) override
    {
        for (std::int16_t &sample : samples)
            sample = static_cast<std::int16_t>(next_++);
    }

private:
    std::uint16_t next_ = 0;
};

} // namespace kvband
