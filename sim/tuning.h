// What the simulated receiver is set to, and the limits of its controls.
#pragma once

#include "kvapi_abi.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kvsim {

enum class Mode : std::int32_t { Am = 1, NarrowFm = 2, WideFm = 3, Lsb = 4, Usb = 5, WideFmMono = 6 };

constexpr std::optional<Mode> modeFromCode(std::int32_t code)
{
    if (code < static_cast<std::int32_t>(Mode::Am) || code > static_cast<std::int32_t>(Mode::WideFmMono))
        return std::nullopt;
    return static_cast<Mode>(code);
}

constexpr bool isWideFm(Mode mode) { return mode == Mode::WideFm || mode == Mode::WideFmMono; }

// A general-coverage receiver.
inline constexpr std::int64_t LowestFrequencyHz = 9'000;
inline constexpr std::int64_t HighestFrequencyHz = 1'800'000'000;
inline constexpr std::int64_t DefaultFrequencyHz = 100'000'000;

inline constexpr std::int32_t MaxVolume = 31;
inline constexpr std::int32_t DefaultVolume = 16;

constexpr std::int64_t clampToCoverage(std::int64_t hz) { return std::clamp(hz, LowestFrequencyHz, HighestFrequencyHz); }

// Frequency words: bit 31 clear, the word is in Hz; set, its low 31 bits count 10 Hz.
constexpr std::int64_t hzFromFrequencyWord(std::uint32_t word)
{
    if (word & KV_FREQUENCY_WORD_TENS_BIT)
        return static_cast<std::int64_t>(word & ~KV_FREQUENCY_WORD_TENS_BIT) * 10;
    return word;
}

// Hz when the value fits in 31 bits, else the tens form; hz must lie within 0 .. (2^31 - 1) * 10.
constexpr std::uint32_t frequencyWordFromHz(std::int64_t hz)
{
    constexpr std::int64_t largestHzWord = 0x7FFF'FFFF;
    if (hz <= largestHzWord)
        return static_cast<std::uint32_t>(hz);
    return KV_FREQUENCY_WORD_TENS_BIT | static_cast<std::uint32_t>(hz / 10);
}

// Everything the sound and the meters depend on. The stream's worker takes a
// copy for every block, so a change reaches the audio within one block.
struct Tuning {
    std::int64_t frequencyHz = DefaultFrequencyHz;
    Mode mode = Mode::WideFm;
    std::int32_t volume = DefaultVolume;
    bool powerOn = false;
    bool attenuatorOn = false;
    bool muted = false;
};

// Whether two tunings put the same power into the channel (volume and mute
// act only on the audio).
constexpr bool sameChannel(const Tuning &a, const Tuning &b)
{
    return a.frequencyHz == b.frequencyHz && a.mode == b.mode && a.attenuatorOn == b.attenuatorOn && a.powerOn == b.powerOn;
}

} // namespace kvsim
