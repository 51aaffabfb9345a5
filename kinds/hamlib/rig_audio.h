// The audio of a hamlib device: a CAT rig's audio reaches the computer
// through a sound card or the rig's own USB codec, so its DSP stream records
// from a source of the sound server (audio_in) and plays to a sink
// (audio_out), through sound.so beside the library, which is loaded on
// first use: this object never links the sound server's client itself.
#pragma once

#include "kind_abi.h"
#include "kv_contract.h"
#include "rig_settings.h"
#include "sound_library.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvhamlib {

class RigWorker;
class TimedCapture;

// Whether the device's audio can stream, decided at open. A named source
// counts as there: a rig's USB codec often appears only once the rig is
// switched on, which comes after the open, and a source that is missing
// then says so when the stream opens. The server's default source is tried
// by opening a capture briefly, given up on at deadline; when that fails,
// why says so.
bool audioAvailable(const RigSettings &settings, std::chrono::steady_clock::time_point deadline, std::string &why);

// One open stream of a device: a capture from audio_in or a playback to
// audio_out, paced by the sound server's clock (a capture's by the wall
// clock's while the server stalls). The worker answers whether the receiver
// is on: a recording is silent while it is off.
class RigAudio {
public:
    // Throws with the reason the stream cannot open.
    RigAudio(const RigSettings &settings, const RigWorker &worker, std::int32_t direction);
    RigAudio(const RigAudio &) = delete;
    RigAudio &operator=(const RigAudio &) = delete;
    // A playback is played to its end, but waited on no longer than the
    // audio still queued.
    ~RigAudio();

    std::int32_t pacing() const { return KV_AUDIO_PACED_BY_DEVICE; }
    // Each throws kvreceiver::AudioFailed once the sound server gave up.
    void read(std::span<std::uint8_t> pcm);
    void write(std::span<const std::uint8_t> pcm);

private:
    const RigWorker &worker_;
    std::unique_ptr<TimedCapture> input_;
    std::optional<sound::SoundOutput> output_;
    kv::PcmUnpacker unpacker_; // the first byte of a sample that the last write split
    std::vector<std::int16_t> samples_;
};

} // namespace kvhamlib
