// One open audio stream of a kind's device, owned the C++ way: closed with
// its owner. After the device's audio failed it reads silence and drops what
// is written, and from then on the library's clock paces the stream.
//
// Or a recording of the counter pattern (KVAPI_TEST_PATTERN, kv_contract.h),
// the same for every kind: every kind's recording passes through here, so
// here alone is it made, at the library's pace, and the kind's audio is not
// opened at all.
#pragma once

#include "kind_abi.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kvlib {

class AudioPort {
public:
    // Takes audio over; deviceName names the device in the failure's line.
    AudioPort(const KvKindTable &table, KvKindAudio *audio, std::int32_t pacing, std::string deviceName) noexcept;
    AudioPort(const AudioPort &) = delete;
    AudioPort &operator=(const AudioPort &) = delete;
    // The counter pattern from sample 0.
    static std::unique_ptr<AudioPort> counterPattern();
    ~AudioPort();

    bool pacedByDevice() const { return pacedByDevice_ && !failed_; }

    // The next pcm.size() bytes (an even count) of 16-bit little-endian PCM.
    void read(std::span<std::uint8_t> pcm) noexcept;
    // Plays pcm; a sample may be split across two calls.
    void write(std::span<const std::uint8_t> pcm) noexcept;

private:
    void fail(const char *reason) noexcept;

    AudioPort() = default;

    const KvKindTable *const table_ = nullptr; // null: the counter pattern
    KvKindAudio *const audio_ = nullptr;
    const bool pacedByDevice_ = false;
    const std::string deviceName_;
    bool failed_ = false;
    std::uint64_t patternBytes_ = 0; // of the counter pattern so far
};

} // namespace kvlib
