// One open receiver: its controls, its meters and its DSP stream.
#pragma once

#include "channel_design.h"
#include "dsp_stream.h"
#include "shared_tuning.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kvsim {

// Settings that no part of the sound depends on, or only through the tuning;
// each getter returns what its setter stored.
enum class Register {
    Attenuator,
    Mute,
    ScanMode,
    BfoOffset,
    IfShift,
    AudioSource,
    DspSource,
    Agc,
    IfGain,
    DspByte,
    RadioNotification,
    AsyncMode,
};
inline constexpr std::size_t RegisterCount = static_cast<std::size_t>(Register::AsyncMode) + 1;

// The stream's block: 1024 samples, 128 ms at 8 kHz.
inline constexpr std::int32_t DspBlockBytes = 2048;

class Receiver {
public:
    Receiver(std::int32_t device, std::int32_t handle, DesignCache &designs);
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;
    ~Receiver(); // closes a running stream first

    bool hasDsp() const { return hasDsp_; }

    Tuning tuning() const { return tuning_.snapshot().tuning; }
    void setFrequency(std::int64_t hz);
    void setMode(Mode mode);
    void setVolume(std::int32_t volume);
    void setPower(bool on);

    std::int32_t registerValue(Register which) const;
    void setRegister(Register which, std::int32_t value);

    // The channel's power for the meters: what the running chain measured
    // last, or else what the scene gives at this instant; none while off.
    std::optional<double> channelPowerMw() const;

    // Opens the stream (the notify target is kept); the block size in bytes,
    // or 0 when the receiver has no DSP, a stream is open, or it cannot start.
    std::int32_t openStream(StreamDirection direction, KvNotifyTarget *target);
    // Hands a buffer to the open stream of that direction.
    bool queueBuffer(StreamDirection direction, DspBufferHeader *header);
    bool closeStream();
    bool resetStream(StreamDirection direction);
    bool pauseStream(bool paused);
    std::int32_t queuedBuffers() const;
    std::int32_t buffersDone() const { return counters_.buffersDone; }
    std::int32_t lastPlayedSample() const { return counters_.lastPlayedSample; }

private:
    double sceneTime() const;
    // The stream is used outside streamMutex_, so that buffers posted back
    // meanwhile can be handed straight over again from within the post.
    std::shared_ptr<DspStream> currentStream() const;

    const std::int32_t handle_;
    const bool hasDsp_;
    DesignCache &designs_;
    const std::chrono::steady_clock::time_point openedAt_ = std::chrono::steady_clock::now();

    SharedTuning tuning_;
    mutable std::mutex registersMutex_;
    std::array<std::int32_t, RegisterCount> registers_{};

    StreamCounters counters_;
    mutable std::mutex streamMutex_;
    std::shared_ptr<DspStream> stream_;
};

} // namespace kvsim
