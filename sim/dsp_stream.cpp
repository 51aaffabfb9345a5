#include "dsp_stream.h"

#include <algorithm>
#include <cstring>

namespace kvsim {
namespace {

constexpr double BytesPerSecond = 8000 * 2; // 8 kHz, 16-bit mono

std::int32_t usableLength(const DspBufferHeader &header) { return header.Data ? std::max(header.BufferLength, 0) : 0; }

} // namespace

DspStream::DspStream(Setup setup)
    : direction_(setup.direction),
      handle_(setup.handle),
      target_(setup.target),
      timeScale_(setup.timeScale),
      source_(std::move(setup.source)),
      sink_(std::move(setup.sink)),
      counters_(*setup.counters)
{
    worker_ = std::thread(&DspStream::run, this);
}

DspStream::~DspStream() { close(); }

bool DspStream::queue(DspBufferHeader *header)
{
    {
        const std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        queue_.push_back(header);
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
    if (sink_)
        sink_->close();
}

double DspStream::secondsOf(const DspBufferHeader &header) const
{
    const std::int32_t length = usableLength(header);
    const std::int32_t bytes = direction_ == StreamDirection::Recording ? length / 2 * 2 : length;
    return bytes / BytesPerSecond;
}

// The stream keeps its own clock: each buffer is done when the audio before
// it and its own have had their time. A stream that ran dry or was paused
// starts its clock again, as a device that dropped what nobody took.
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
        if (timeScale_ > 0) {
            const auto due = clockStart + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>((secondsSinceStart + seconds) / timeScale_));
            if (wake_.wait_until(lock, due, headChanged))
                continue;
        }
        lock.unlock();
        std::unique_lock order(orderMutex_);
        lock.lock();
        if (headChanged())
            continue; // a reset took it meanwhile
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
    if (direction_ == StreamDirection::Recording)
        record(*header);
    else
        play(*header);
    post(header);
}

void DspStream::record(DspBufferHeader &header) noexcept
{
    const auto count = static_cast<std::size_t>(usableLength(header) / 2);
    auto *bytes = static_cast<unsigned char *>(header.Data);
    try {
        samples_.resize(count);
        source_->fill(samples_);
        for (std::size_t i = 0; i < count; ++i) {
            const auto value = static_cast<std::uint16_t>(samples_[i]);
            bytes[2 * i] = static_cast<unsigned char>(value & 0xFF); // little-endian
            bytes[2 * i + 1] = static_cast<unsigned char>(value >> 8);
        }
    } catch (...) {
        // Out of memory: the block still comes back, silent.
        if (count > 0)
            std::memset(bytes, 0, 2 * count);
    }
    header.BytesRecorded = static_cast<std::int32_t>(2 * count);
}

void DspStream::play(const DspBufferHeader &header) noexcept
{
    const std::int32_t length = usableLength(header);
    if (sink_)
        sink_->append(header.Data, static_cast<std::size_t>(length));
    if (length >= 2) {
        const auto *bytes = static_cast<const unsigned char *>(header.Data) + length - 2;
        counters_.lastPlayedSample = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
    }
}

void DspStream::post(DspBufferHeader *header) noexcept
{
    ++counters_.buffersDone;
    const auto message = direction_ == StreamDirection::Recording ? KV_WM_DSP_IN_DONE : KV_WM_DSP_OUT_DONE;
    target_->post(target_, static_cast<std::uint32_t>(message), handle_, reinterpret_cast<std::intptr_t>(header));
}

void DspStream::returnUnused(std::deque<DspBufferHeader *> buffers) noexcept
{
    for (DspBufferHeader *header : buffers) {
        if (direction_ == StreamDirection::Recording)
            header->BytesRecorded = 0;
        post(header);
    }
}

} // namespace kvsim
