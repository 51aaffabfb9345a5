// Measurements on recorded 8 kHz audio.
#pragma once

#include <cstdint>
#include <span>

namespace audio {

inline constexpr double Rate = 8000;

// Power of the component at hz (Goertzel), as a fraction of the audio's total power.
double toneFraction(std::span<const std::int16_t> samples, double hz);
// The strongest component between lowHz and highHz, to 1 Hz.
double dominantFrequency(std::span<const std::int16_t> samples, double lowHz, double highHz);
// Root mean square, in units of full scale (32768).
double rms(std::span<const std::int16_t> samples);

} // namespace audio
