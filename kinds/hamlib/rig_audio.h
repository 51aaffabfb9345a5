// The audio of a hamlib device: a CAT rig's audio reaches the computer
// through a sound card or the rig's own USB codec, so its DSP stream records
// from a source of the sound server (audio_in) and plays to a sink
// (audio_out), through kinds/sound.so beside this object, which is loaded on
// first use: this object never links the sound server's client itself.
#pragma once

#include "kind_abi.h"
#include "rig_settings.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace kvhamlib {

class RigWorker;

// audio_in = none: the device has no DSP.
inline constexpr const char *NoAudio = "none";

// Whether the device's audio can stream, decided at open. A named source
// counts as there: a rig's USB codec often appears only once the rig is
// switched on, which comes after the open, and a source that is missing
// then says so when the stream opens. The server's default source is tried
// by opening a capture briefly, given up on at deadline; when that fails,
// why says so.
bool audioAvailable(const RigSettings &settings, std::chrono::steady_clock::time_point deadline, std::string &why);

// The table's audio slots, as kind_abi.h documents them. The device's
// worker answers whether the receiver is on: a recording is silent while
// it is off.
KvKindAudio *openAudio(const RigSettings &settings, const RigWorker &worker, std::int32_t direction,
                       std::int32_t *pacing, char *reason, std::size_t reasonSize) noexcept;
std::int32_t readAudio(KvKindAudio *audio, void *pcm, std::int32_t bytes, char *reason,
                       std::size_t reasonSize) noexcept;
std::int32_t writeAudio(KvKindAudio *audio, const void *pcm, std::int32_t bytes, char *reason,
                        std::size_t reasonSize) noexcept;
void closeAudio(KvKindAudio *audio) noexcept;

} // namespace kvhamlib
