// A receiver's one chain when its speaker's clock paces it (the pull): heard
// on the speaker and recorded at once, each at its own pace. The chain is run by whichever of the two
// wants samples it has not made yet; what it made is kept a second for the
// other. So the speaker's pace, held to the sound server's, paces the chain
// only while it keeps up: a recording waits for the speaker's samples until
// its own block is due, then runs the chain itself, and goes on in real
// time while the sound server stalls. The speaker, back from a stall, skips
// what it missed (counted) rather than play ever later.
#pragma once

#include "audio_source.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace kvreceiver {

class SharedChain {
public:
    using Clock = std::chrono::steady_clock;

    explicit SharedChain(std::unique_ptr<kvchain::AudioSource> chain);

    // The speaker's next samples: those the recording made that it has not
    // played yet, then new ones. More than its own chunk behind, it skips to
    // the present. On the speaker's worker.
    void speakerTake(std::span<std::int16_t> samples);
    // Samples the speaker skipped since the receiver opened.
    std::uint64_t speakerSkipped() const;

    // A recording from the chain's present on; one at a time.
    void startRecording();
    // The recording's next samples: the speaker's once it has made them, or
    // the chain's own from due on. On the stream's worker.
    void recordingTake(std::span<std::int16_t> samples, Clock::time_point due);

private:
    // With mutex_ held: runs the chain for count samples and keeps them.
    void make(std::size_t count);
    // With mutex_ held: copies what the history holds from position at.
    std::size_t copyFrom(std::uint64_t at, std::span<std::int16_t> samples) const;

    const std::unique_ptr<kvchain::AudioSource> chain_;
    mutable std::mutex mutex_;
    std::condition_variable made_;
    std::deque<std::int16_t> history_; // the last samples made, up to made_
    std::vector<std::int16_t> fresh_;
    std::uint64_t madeCount_ = 0; // samples the chain made since it started
    std::uint64_t speakerAt_ = 0; // the speaker's next sample
    std::uint64_t speakerSkipped_ = 0;
    std::uint64_t recordingAt_ = 0; // the recording's next sample
};

} // namespace kvreceiver
