// A stream's audio on an SDR: the recording from the receiver's ring, or a
// playback into the speaker (dropped at the library's pace when nobody
// hears the receiver).
#pragma once

#include "kv_contract.h"
#include "playback_tap.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kvsoapy {

class SdrReceiver;

class SdrAudio {
public:
    SdrAudio(SdrReceiver &receiver, std::int32_t direction);
    SdrAudio(const SdrAudio &) = delete;
    SdrAudio &operator=(const SdrAudio &) = delete;
    ~SdrAudio(); // a playback's samples still queued are heard to their end (PlaybackTap)

    std::int32_t pacing() const;
    void read(std::span<std::uint8_t> pcm);
    // Into the speaker, blocking while its ring is full; without one, dropped.
    void write(std::span<const std::uint8_t> pcm);

private:
    SdrReceiver &receiver_;
    const bool recording_;
    std::vector<std::int16_t> samples_;
    std::unique_ptr<kvreceiver::PlaybackTap> playback_;
};

} // namespace kvsoapy
