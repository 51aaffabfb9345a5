// One open DSP stream: the queue of buffers the program handed over and the
// worker thread that fills (recording) or plays (playback) them in order at
// the stream's pace and posts each back through the notify target.
#pragma once

#include "kvapi_abi.h"
#include "playback_file.h"
#include "record_source.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kvsim {

enum class StreamDirection { Recording, Playback };

// What the receiver's diagnostic entries report about its streams.
struct StreamCounters {
    std::atomic<std::int32_t> buffersDone{0};
    std::atomic<std::int32_t> lastPlayedSample{0};
};

class DspStream {
public:
    struct Setup {
        StreamDirection direction = StreamDirection::Recording;
        std::int32_t handle = 0;
        KvNotifyTarget *target = nullptr;
        double timeScale = 1;                 // 0: as fast as possible
        std::unique_ptr<RecordSource> source; // recording only
        std::unique_ptr<PlaybackFile> sink;   // playback only; may be empty
        StreamCounters *counters = nullptr;
    };

    // Starts the worker; throws if it cannot.
    explicit DspStream(Setup setup);
    DspStream(const DspStream &) = delete;
    DspStream &operator=(const DspStream &) = delete;
    ~DspStream();

    StreamDirection direction() const { return direction_; }

    // Queues a buffer; false once the stream is closing.
    bool queue(DspBufferHeader *header);
    // Returns every buffer still queued, in order, after the one being worked
    // on; the stream stays open.
    void returnQueued();
    // While paused no buffer is filled or played; they stay queued.
    void setPaused(bool paused);
    std::int32_t queuedCount() const;

    // Stops the worker after the buffer it is working on, joins it, returns
    // every buffer still queued in order and flushes the playback file. Must
    // not be called from within the target's post. Calls after the first do nothing.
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
    std::unique_ptr<RecordSource> source_;
    std::unique_ptr<PlaybackFile> sink_;
    StreamCounters &counters_;
    std::vector<std::int16_t> samples_;

    // Held from taking a buffer off the queue until it is posted, so that a
    // reset cannot post later buffers ahead of it. Taken before mutex_.
    std::mutex orderMutex_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<DspBufferHeader *> queue_;
    bool paused_ = false;
    bool stopping_ = false;
    bool closed_ = false;
    std::thread worker_;
};

} // namespace kvsim
