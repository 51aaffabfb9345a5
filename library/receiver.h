// One open device of any kind, as the entries see it: the kind's table and
// device, the library's fallback for every ability the kind lacks (it stores
// what was set and returns it), and the device's one DSP stream.
#pragma once

#include "dsp_stream.h"
#include "kind_abi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kvlib {

class Receiver {
public:
    // Takes device over; name says which device it is in the library's lines.
    Receiver(std::int32_t handle, const KvKindTable &table, KvKindDevice *device, const KvKindCaps &caps,
             std::string name);
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;
    ~Receiver(); // closes a running stream first, then the device

    std::int32_t features() const { return caps_.features; }
    std::int32_t maxVolume() const { return caps_.maxVolume; }
    // The span the device receives (both 0 when its kind does not say), and
    // which meters its kind reads (without, they read 0).
    std::int64_t lowestHz() const { return caps_.lowestHz; }
    std::int64_t highestHz() const { return caps_.highestHz; }
    bool hasSignalStrength() const { return table_.signalStrength != nullptr; }
    bool hasRawSignalStrength() const { return table_.rawSignalStrength != nullptr; }

    bool setFrequency(std::int64_t hz);
    std::int64_t frequency();
    bool setMode(std::int32_t mode);
    std::int32_t mode();
    bool setVolume(std::int32_t volume); // clamped to 0 .. maxVolume()
    std::int32_t volume();
    bool setPower(bool on);
    bool power();
    std::int32_t signalStrength();
    std::int32_t rawSignalStrength();
    bool setControl(KvControl which, std::int32_t value);
    std::int32_t control(KvControl which);
    // One line on how the device is doing (its kind's counters), or empty.
    std::string status();

    // Opens the stream (the notify target is kept); the block size in bytes,
    // or 0 without a DSP, with a stream open, or when the audio cannot open.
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
    // What the library keeps for a kind that lacks an ability.
    struct Kept {
        std::int64_t frequencyHz = 0;
        std::int32_t mode = 0;
        std::int32_t volume = 0;
        bool power = false;
        std::array<std::int32_t, KV_CONTROL_COUNT> controls{};
    };

    bool ownsControl(KvControl which) const;
    // The stream is used outside streamMutex_, so that buffers posted back
    // meanwhile can be handed straight over again from within the post.
    std::shared_ptr<DspStream> currentStream() const;

    const std::int32_t handle_;
    const KvKindTable &table_;
    KvKindDevice *const device_;
    const KvKindCaps caps_;
    const std::string name_;

    // The kind's controls are called one at a time per device; its audio
    // opens and closes beside them.
    std::mutex controlsMutex_;
    Kept kept_;

    StreamCounters counters_;
    mutable std::mutex streamMutex_;
    std::shared_ptr<DspStream> stream_;
    bool openingStream_ = false; // the kind is opening the audio, outside the locks
};

} // namespace kvlib
