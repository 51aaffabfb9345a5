// A receiver held as the window holds it: opened through the entry table,
// its DSP stream recorded with ten buffers circulating through
// dspInOpen/dspInAddBuffer. The library posts each filled buffer through a
// notify target that writes the message into a pipe, so the recording is
// taken on the program's own thread, which waits on the pipe (poll).
#pragma once

#include "kv_contract.h"
#include "stream_buffers.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kvrec {

class HeldReceiver {
public:
    // Opens device number device; none when it does not open (the library
    // says why on standard error).
    static std::unique_ptr<HeldReceiver> open(std::int32_t device);
    HeldReceiver(const HeldReceiver &) = delete;
    HeldReceiver &operator=(const HeldReceiver &) = delete;
    ~HeldReceiver();

    std::int32_t device() const { return device_; }
    bool hasDsp() const;
    std::int32_t maxVolume() const;

    bool tune(std::int64_t hz);
    std::int64_t frequencyHz() const;
    bool setMode(kv::Mode mode);
    std::optional<kv::Mode> mode() const;
    void setVolume(std::int32_t volume);
    void switchOn();
    int signalStrength() const;

    // Opens the stream and hands it every buffer; false when it gives no block.
    bool startStream();
    bool streaming() const { return streaming_; }
    // Samples in each block of the open stream: how often the meter is read anew.
    std::int64_t blockSamples() const { return blockBytes_ / 2; }
    // Returns every buffer (bounded wait) and closes the stream.
    void stopStream();

    // The descriptor to poll for returned buffers.
    int notifyDescriptor() const { return pipe_[0]; }
    // Takes every buffer the library has posted back: each filled block is
    // passed to onBlock, then handed back to be filled again.
    using BlockHandler = std::function<void(std::span<const std::byte>)>;
    void takeReturned(const BlockHandler &onBlock);

private:
    struct PipeTarget {
        KvNotifyTarget target; // first: the library is handed its address
        int fd;
    };
    struct Posted {
        std::uint32_t message;
        std::intptr_t wparam;
        std::intptr_t lparam;
    };
    static void post(KvNotifyTarget *target, std::uint32_t message, std::intptr_t wparam,
                     std::intptr_t lparam) noexcept;

    HeldReceiver(std::int32_t device, std::int32_t handle);
    int heldCount();
    void handOver(StreamBuffer &buffer);

    std::int32_t device_;
    std::int32_t handle_;
    int pipe_[2] = {-1, -1};
    PipeTarget target_{};
    StreamBuffers buffers_;
    bool streaming_ = false;
    std::int32_t blockBytes_ = 0;
};

} // namespace kvrec
