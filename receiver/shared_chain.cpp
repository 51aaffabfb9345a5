#include "shared_chain.h"

#include "kv_contract.h"
#include "receiver_speaker.h"
#include "scratch.h"

#include <algorithm>

namespace kvreceiver {
namespace {

// How long what the chain made is kept for the other reader: more than a
// recording's block late and a speaker's chunk.
constexpr std::chrono::seconds History{1};
constexpr std::size_t HistorySamples = kv::StreamSampleRate * History.count();
static_assert(HistorySamples > kvspeaker::ReceiverSpeaker::MostChunkSamples);

} // namespace

SharedChain::SharedChain(std::unique_ptr<kvchain::AudioSource> chain) : chain_(std::move(chain)) {}

void SharedChain::make(std::size_t count)
{
    const std::span<std::int16_t> fresh = kvchain::scratch(fresh_, count);
    chain_->fill(fresh);
    history_.insert(history_.end(), fresh.begin(), fresh.end());
    while (history_.size() > HistorySamples)
        history_.pop_front();
    madeCount_ += count;
    made_.notify_all();
}

std::size_t SharedChain::copyFrom(std::uint64_t at, std::span<std::int16_t> samples) const
{
    const std::uint64_t historyStart = madeCount_ - history_.size();
    if (at < historyStart || at >= madeCount_)
        return 0;
    const auto offset = static_cast<std::ptrdiff_t>(at - historyStart);
    const std::size_t count = std::min<std::uint64_t>(samples.size(), madeCount_ - at);
    std::copy_n(history_.begin() + offset, count, samples.begin());
    return count;
}

void SharedChain::speakerTake(std::span<std::int16_t> samples)
{
    const std::lock_guard lock(mutex_);
    if (madeCount_ - speakerAt_ > samples.size()) {
        speakerSkipped_ += madeCount_ - speakerAt_;
        speakerAt_ = madeCount_;
    }
    const std::size_t old = copyFrom(speakerAt_, samples);
    if (old < samples.size()) {
        make(samples.size() - old);
        copyFrom(speakerAt_ + old, samples.subspan(old));
    }
    speakerAt_ += samples.size();
}

std::uint64_t SharedChain::speakerSkipped() const
{
    const std::lock_guard lock(mutex_);
    return speakerSkipped_;
}

void SharedChain::startRecording()
{
    const std::lock_guard lock(mutex_);
    recordingAt_ = madeCount_;
}

void SharedChain::recordingTake(std::span<std::int16_t> samples, Clock::time_point due)
{
    std::unique_lock lock(mutex_);
    // Fallen behind by more than the history holds (buffers handed over
    // late): it goes on from the oldest sample kept, as a device that
    // dropped what nobody took.
    recordingAt_ = std::max(recordingAt_, madeCount_ - history_.size());
    made_.wait_until(lock, due, [&] { return madeCount_ >= recordingAt_ + samples.size(); });
    const std::size_t old = copyFrom(recordingAt_, samples);
    if (old < samples.size()) {
        make(samples.size() - old);
        copyFrom(recordingAt_ + old, samples.subspan(old));
    }
    recordingAt_ += samples.size();
}

} // namespace kvreceiver
