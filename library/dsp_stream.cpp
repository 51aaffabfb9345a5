#include "dsp_stream.h"

#include <algorithm>

namespace kvlib {
namespace {

thread_local int postDepth = 0;

std::int32_t usableLength(const DspBufferHeader &header) { return header.Data ? std::max(header.BufferLength, 0) : 0; }

} // namespace

bool insidePost() noexcept { return postDepth > 0; }

DspStream::DspStream(Setup setup)
    : direction_(setup.direction), handle_(setup.handle), target_(setup.target), timeScale_(setup.timeScale),
      audio_(std::move(setup.audio)), counters_(*setup.counters)
{
    worker_ = std::thread(&DspStream::run, this);
}

DspStream::~DspStream() { close(); }

bool DspStream::queue(DspBufferHeader *header)
{
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || !held_.insert(header).second)
            return false;
        try {
            queue_.push_back(header);
        } catch (...) {
            held_.erase(header);
            throw;
        }
    }
    wake_.notify_all();
    return true;
}

void DspStream::returnQueued()
{
    const std::lock_guard order(orderMutex_);
    std::deque<DspBufferHeader *> taken;
    {
        const std::lock_guard lock(mutex_);
        taken.swap(queue_);
    }
    wake_.notify_all();
    returnUnused(std::move(taken));
}

void DspStream::setPaused(bool paused)
{
    {
        const std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    wake_.notify_all();
}

std::int32_t DspStream::queuedCount() const
{
    const std::lock_guard lock(mutex_);
    return static_cast<std::int32_t>(queue_.size());
}

void DspStream::close()
{
    {
        const std::lock_guard lock(mutex_);
        if (closed_)
            return;
        closed_ = true;
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
    std::deque<DspBufferHeader *> rest;
    {
        const std::lock_guard lock(mutex_);
        rest.swap(queue_);
    }
    returnUnused(std::move(rest));
    audio_.reset(); // a playback plays what it was given to its end
}

double DspStream::secondsOf(const DspBufferHeader &header) const
{
    const std::int32_t length = usableLength(header);
    const std::int32_t bytes = direction_ == StreamDirection::Record ? length / 2 * 2 : length;
    return bytes / double{kv::StreamBytesPerSecond};
}

// A stream the library paces keeps its own clock: each buffer is done when
// the audio before it and its own have had their time. One that ran dry or
// was paused starts its clock again, as a device that dropped what nobody
// took. A stream its device paces waits only in the device's read or write.
void DspStream::run() noexcept
{
    std::unique_lock lock(mutex_);
    Clock::time_point clockStart = Clock::now();
    double secondsSinceStart = 0;
    for (;;) {
        if (!stopping_ && (paused_ || queue_.empty())) {
            wake_.wait(lock, [&] { return stopping_ || (!paused_ && !queue_.empty()); });
            clockStart = Clock::now();
            secondsSinceStart = 0;
        }
        if (stopping_)
            return;
        DspBufferHeader *const head = queue_.front();
        const double seconds = secondsOf(*head);
        const auto headChanged = [&] { return stopping_ || paused_ || queue_.empty() || queue_.front() != head; };
        if (timeScale_ > 0 && !audio_->pacedByDevice()) {
            const auto due = clockStart
                             + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>((secondsSinceStart + seconds) / timeScale_));
            if (wake_.wait_until(lock, due, headChanged))
                continue;
        }
        // orderMutex_ comes before mutex_, so mutex_ is let go to take it; a
        // reset may have taken the head meanwhile, hence the second look.
        lock.unlock();
        std::unique_lock order(orderMutex_);
        lock.lock();
        if (headChanged())
            continue;
        queue_.pop_front();
        secondsSinceStart += seconds;
        lock.unlock();
        complete(head);
        order.unlock();
        lock.lock();
    }
}

void DspStream::complete(DspBufferHeader *header) noexcept
{
    if (direction_ == StreamDirection::Record)
        record(*header);
    else
        play(*header);
    post(header);
}

void DspStream::record(DspBufferHeader &header) noexcept
{
    const auto bytes = static_cast<std::size_t>(usableLength(header) / 2 * 2);
    audio_->read({static_cast<std::uint8_t *>(header.Data), bytes});
    header.BytesRecorded = static_cast<std::int32_t>(bytes);
}

void DspStream::play(const DspBufferHeader &header) noexcept
{
    const auto length = static_cast<std::size_t>(usableLength(header));
    const auto *bytes = static_cast<const std::uint8_t *>(header.Data);
    audio_->write({bytes, length});
    if (length >= 2)
        counters_.lastPlayedSample = kv::pcmSample(bytes[length - 2], bytes[length - 1]);
}

void DspStream::post(DspBufferHeader *header) noexcept
{
    {
        // Before the post: the program may hand the header over again from within it.
        const std::lock_guard lock(mutex_);
        held_.erase(header);
    }
    ++counters_.buffersDone;
    const auto message = direction_ == StreamDirection::Record ? KV_WM_DSP_IN_DONE : KV_WM_DSP_OUT_DONE;
    ++postDepth;
    target_->post(target_, static_cast<std::uint32_t>(message), handle_, reinterpret_cast<std::intptr_t>(header));
    --postDepth;
}

void DspStream::returnUnused(std::deque<DspBufferHeader *> buffers) noexcept
{
    for (DspBufferHeader *header : buffers) {
        if (direction_ == StreamDirection::Record)
            header->BytesRecorded = 0;
        post(header);
    }
}

} // namespace kvlib
