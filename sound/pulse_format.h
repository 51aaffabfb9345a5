// What every stream of ours asks the sound server for, and how its errors read.
#pragma once

#include "sound_abi.h"

#include <pulse/error.h>
#include <pulse/sample.h>

#include <cstdint>
#include <string>

namespace sound {

inline constexpr pa_sample_spec StreamFormat{PA_SAMPLE_S16NE, KV_SOUND_SAMPLE_RATE, 1}; // 16-bit, mono
// A buffer attribute left to the server.
inline constexpr std::uint32_t ServerChooses = static_cast<std::uint32_t>(-1);

inline std::string serverError(int error) { return std::string("PulseAudio: ") + pa_strerror(error); }

} // namespace sound
