// One open DSP stream: the queue of buffers the program handed over and the
// worker thread that fills (recording) or plays (playback) them in order and
// posts each back through the notify target. The audio's own device paces
// the worker (its read or write blocks) or, for a simulated device, the
// stream's clock does.
//
// The buffer rules: every buffer taken is posted back exactly once, in the
// order it was taken; a header that is already held is refused; after its
// post the stream touches neither the header nor its block.
#pragma once

#include "audio_port.h"
#include "kv_contract.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kvlib {

using kv::StreamDirection;

// What the receiver's diagnostic entries report about its streams.
struct StreamCounters {
    std::atomic<std::int32_t> buffersDone{0};
    std::atomic<std::int32_t> lastPlayedSample{0};
};

// Whether the calling thread is inside a notify target's post made by this
// library: an entry that would wait for a stream's worker returns at once then.
bool insidePost() noexcept;

class DspStream {
public:
    struct Setup {
        StreamDirection direction = StreamDirection::Record;
        std::int32_t handle = 0;
        KvNotifyTarget *target = nullptr;
        double timeScale = 1; // of the stream's clock; 0: as fast as possible
        std::unique_ptr<AudioPort> audio;
        StreamCounters *counters = nullptr;
    };

    // Starts the worker; throws if it cannot.
    explicit DspStream(Setup setup);
    DspStream(const DspStream &) = delete;
    DspStream &operator=(const DspStream &) = delete;
    ~DspStream();

    StreamDirection direction() const { return direction_; }

    // Queues a buffer; false once the stream is closing, or when the header
    // is already held (queued, or being filled or played).
    bool queue(DspBufferHeader *header);
    // Returns every buffer still queued, in order, after the one being worked
    // on; the stream stays open.
    void returnQueued();
    // While paused no buffer is filled or played; they stay queued.
    void setPaused(bool paused);
    std::int32_t queuedCount() const;

    // Stops the worker after the buffer it is working on, joins it, returns
    // every buffer still queued in order and closes the audio. Not on the
    // worker's own thread (insidePost() tells). Calls after the first do nothing.
    void close();

private:
    using Clock = std::chrono::steady_clock;

    void run() noexcept;
    double secondsOf(const DspBufferHeader &header) const;
    // Called with orderMutex_ held and the buffer off the queue.
    void complete(DspBufferHeader *header) noexcept;
    void record(DspBufferHeader &header) noexcept;
    void play(const DspBufferHeader &header) noexcept;
    void post(DspBufferHeader *header) noexcept;
    void returnUnused(std::deque<DspBufferHeader *> buffers) noexcept;

    const StreamDirection direction_;
    const std::int32_t handle_;
    KvNotifyTarget *const target_;
    const double timeScale_;
    std::unique_ptr<AudioPort> audio_;
    StreamCounters &counters_;

    // Held from taking a buffer off the queue until it is posted, so that a
    // reset cannot post later buffers ahead of it. Taken before mutex_.
    std::mutex orderMutex_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<DspBufferHeader *> queue_;
    std::set<const DspBufferHeader *> held_; // queued or being worked on
    bool paused_ = false;
    bool stopping_ = false;
    bool closed_ = false;
    std::thread worker_;
};

} // namespace kvlib
