// What the window, the receiver libraries, the test doubles and the
// benchmarks agree on beyond the binary records of kvapi_abi.h: the
// frequency word, the six mode codes, the two meter scales, the direction,
// rate and bytes of a DSP stream and the counter pattern that proves a
// stream lost nothing.
#pragma once

#include "kvapi_abi.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kv {

// ---- Frequency word ---------------------------------------------------------------
// Bit 31 clear: the word is the frequency in Hz. Set: its low 31 bits count 10 Hz.

inline constexpr std::int64_t LargestHzWord = 0x7FFF'FFFF;
// The largest frequency a word can carry, as its tenth truncated: ten times
// the largest 31-bit count, plus the 9 Hz that truncation drops.
inline constexpr std::int64_t LargestEncodableFrequency = LargestHzWord * 10 + 9;

constexpr std::int64_t decodeFrequencyWord(std::uint32_t word)
{
    if (word & KV_FREQUENCY_WORD_TENS_BIT)
        return std::int64_t{word & ~KV_FREQUENCY_WORD_TENS_BIT} * 10;
    return std::int64_t{word};
}

// Hz when it fits in 31 bits, else the tens form (the last digit dropped);
// no word for a frequency below 0 Hz or above LargestEncodableFrequency.
constexpr std::optional<std::uint32_t> encodeFrequencyWord(std::int64_t hz)
{
    if (hz < 0 || hz > LargestEncodableFrequency)
        return std::nullopt;
    if (hz > LargestHzWord)
        return static_cast<std::uint32_t>(hz / 10) | KV_FREQUENCY_WORD_TENS_BIT;
    return static_cast<std::uint32_t>(hz);
}

// ---- Modes --------------------------------------------------------------------------

enum class Mode : std::int32_t { Am = 1, NarrowFm = 2, WideFm = 3, Lsb = 4, Usb = 5, WideFmMono = 6 };

inline constexpr std::array AllModes{Mode::Am, Mode::NarrowFm, Mode::WideFm, Mode::Lsb, Mode::Usb, Mode::WideFmMono};

constexpr std::int32_t modeCode(Mode mode) { return static_cast<std::int32_t>(mode); }

constexpr std::optional<Mode> modeFromCode(std::int32_t code)
{
    if (code < modeCode(Mode::Am) || code > modeCode(Mode::WideFmMono))
        return std::nullopt;
    return static_cast<Mode>(code);
}

// The names the window's buttons and GetModeStringA give.
constexpr std::string_view modeName(Mode mode)
{
    constexpr std::array<std::string_view, 6> names{"AM", "FMN", "FMW", "LSB", "USB", "FMM"};
    return names[static_cast<std::size_t>(modeCode(mode) - 1)];
}

constexpr bool isWideFm(Mode mode) { return mode == Mode::WideFm || mode == Mode::WideFmMono; }

// ---- Meters ---------------------------------------------------------------------------

// GetSignalStrength: an S-meter of 0 .. 120, one step a dB from -127 dBm, so
// S9 (-73 dBm, 6 dB an S-unit) reads 54.
inline constexpr std::int32_t SignalStrengthTop = 120;
inline constexpr double SignalStrengthZeroDbm = -127;
inline constexpr std::int32_t SignalStrengthS9 = 54;
// GetRawSignalStrength: 0 .. 255, half a dB a step from -130 dBm.
inline constexpr std::int32_t RawSignalStrengthTop = 255;
inline constexpr double RawSignalStrengthZeroDbm = -130;
inline constexpr double RawSignalStrengthStepsPerDb = 2;

// ---- DSP stream -----------------------------------------------------------------------

// Record fills the buffers the program hands over (dspIn...), Play plays them (dspOut...).
enum class StreamDirection { Record, Play };

// PCM, 8 kHz, 16-bit little-endian, mono: KV_DSP_STREAM_FORMAT.
inline constexpr int StreamSampleRate = 8000;
inline constexpr int StreamBytesPerSecond = StreamSampleRate * 2;

// ---- PCM: the stream's samples as bytes --------------------------------------------

// One 16-bit sample from its two bytes, little-endian.
constexpr std::int16_t pcmSample(std::uint8_t low, std::uint8_t high)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

// Writes samples as 16-bit little-endian PCM into pcm[0 .. 2 * samples.size()).
inline void packPcm(std::span<const std::int16_t> samples, std::uint8_t *pcm)
{
    for (const std::int16_t sample : samples) {
        const auto bits = static_cast<std::uint16_t>(sample);
        *pcm++ = static_cast<std::uint8_t>(bits & 0xFF);
        *pcm++ = static_cast<std::uint8_t>(bits >> 8);
    }
}

// Turns PCM handed over in pieces of any length into samples: a sample cut
// in two by one piece is completed by the next.
class PcmUnpacker {
public:
    // Appends the samples pcm completes to samples (which it does not clear).
    void unpack(std::span<const std::uint8_t> pcm, std::vector<std::int16_t> &samples)
    {
        for (const std::uint8_t byte : pcm) {
            if (!split_) {
                split_ = byte;
                continue;
            }
            samples.push_back(pcmSample(*split_, byte));
            split_.reset();
        }
    }

private:
    std::optional<std::uint8_t> split_; // the first byte of a sample the last piece cut in two
};

// The counter pattern: sample n of a stream is n mod 65536, little-endian,
// so a reader can prove that nothing was lost, repeated or reordered. Byte i
// of a pattern that starts at sample first:
constexpr std::uint8_t counterPatternByte(std::uint64_t i, std::uint16_t first = 0)
{
    const auto sample = static_cast<std::uint16_t>(first + i / 2);
    return static_cast<std::uint8_t>(i % 2 == 0 ? sample & 0xFF : sample >> 8);
}

} // namespace kv
