// Where a receiver's 8 kHz mono audio comes from, with its power, volume and
// mute applied (silence while it is off): the chain a recording records and
// the speaker plays, or whatever stands between them (the chain they share,
// an SDR's clock bridge). One interface for both takers, so that either can
// be handed any source.
#pragma once

#include <cstdint>
#include <span>

namespace kvchain {

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Writes the next samples.size() samples. Called by one taker's thread
    // at a time (the stream's worker, or the speaker's).
    virtual void fill(std::span<std::int16_t> samples) = 0;
};

} // namespace kvchain
