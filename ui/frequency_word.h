// The 32-bit frequency word of the radio library: bit 31 clear, the word is
// the frequency in Hz; bit 31 set, its low 31 bits count units of 10 Hz.
#pragma once

#include "kvapi_abi.h"

#include <cstdint>
#include <optional>

inline constexpr std::int64_t LargestHzWord = 0x7FFFFFFF;
// The largest frequency a word can carry, as its tenth truncated: ten times
// the largest 31-bit count, plus the 9 Hz that truncation drops.
inline constexpr std::int64_t LargestEncodableFrequency = LargestHzWord * 10 + 9;

constexpr std::int64_t decodeFrequencyWord(std::uint32_t word)
{
    if (word & KV_FREQUENCY_WORD_TENS_BIT)
        return std::int64_t{word & ~KV_FREQUENCY_WORD_TENS_BIT} * 10;
    return std::int64_t{word};
}

// No word for a frequency below 0 Hz or above LargestEncodableFrequency.
constexpr std::optional<std::uint32_t> encodeFrequencyWord(std::int64_t hz)
{
    if (hz < 0 || hz > LargestEncodableFrequency)
        return std::nullopt;
    if (hz > LargestHzWord)
        return static_cast<std::uint32_t>(hz / 10) | KV_FREQUENCY_WORD_TENS_BIT;
    return static_cast<std::uint32_t>(hz);
}
