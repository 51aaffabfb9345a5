// One open audio stream of a kind's device, owned the C++ way: closed with
// its owner. After the device's audio failed it reads silence and drops what
// is written, the library's clock pacing the stream, and every
// ReopenInterval it asks the kind to open the audio again (on the stream's
// worker, which alone calls read and write): a sound server that is
// restarted comes back into the stream, at its true time, since the silence
// meanwhile kept the library's clock.
//
// Or a recording of the counter pattern (KVAPI_TEST_PATTERN, kv_contract.h),
// the same for every kind: every kind's recording passes through here, so
// here alone is it made, at the library's pace, and the kind's audio is not
// opened at all.
#pragma once

#include "kind_abi.h"
#include "report.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kvlib {

class AudioPort {
public:
    // A restarted sound server answers within a second or two, and an
    // attempt while none runs is refused at once, so a few seconds lose
    // little of the audio once it is back and cost nothing before. An
    // attempt on a server that hangs waits as a read does, within the sound
    // server's bound.
    static constexpr std::chrono::seconds ReopenInterval{2};

    // The kind's open stream audio of device in direction (KV_AUDIO_...),
    // taken over; deviceName names the device in the lines said.
    AudioPort(const KvKindTable &table, KvKindDevice *device, std::int32_t direction, KvKindAudio *audio,
              std::int32_t pacing, std::string deviceName) noexcept;
    AudioPort(const AudioPort &) = delete;
    AudioPort &operator=(const AudioPort &) = delete;
    // The counter pattern from sample 0.
    static std::unique_ptr<AudioPort> counterPattern();
    ~AudioPort();

    bool pacedByDevice() const { return pacedByDevice_ && audio_; }

    // The next pcm.size() bytes (an even count) of 16-bit little-endian PCM.
    void read(std::span<std::uint8_t> pcm) noexcept;
    // Plays pcm; a sample may be split across two calls.
    void write(std::span<const std::uint8_t> pcm) noexcept;

private:
    using Clock = std::chrono::steady_clock;

    void fail(const char *reason) noexcept;
    // Once its time has come, tries to open the failed audio again.
    void reopenWhenDue() noexcept;

    AudioPort() = default;

    const KvKindTable *const table_ = nullptr; // null: the counter pattern
    KvKindDevice *const device_ = nullptr;
    const std::int32_t direction_ = KV_AUDIO_RECORD;
    KvKindAudio *audio_ = nullptr; // null once it failed, until it opens again
    bool pacedByDevice_ = false;
    const std::string deviceName_;
    Condition stopped_;
    Clock::time_point nextAttempt_;
    bool oddBytesGiven_ = false;     // a playback's bytes so far end inside a sample
    bool skipByte_ = false;          // reopened inside a sample: its second byte goes
    std::uint64_t patternBytes_ = 0; // of the counter pattern so far
};

} // namespace kvlib
