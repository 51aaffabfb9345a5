#include "chain_audio.h"

#include "kv_contract.h"

namespace kvreceiver {
namespace {

// How long past its due time a block waits for the speaker's samples: the
// speaker makes them a chunk (112 ms) at a time, ahead of what it plays.
constexpr auto SpeakerSlack = std::chrono::milliseconds(250);

} // namespace

ChainAudio::ChainAudio(std::unique_ptr<kvchain::AudioSource> source) : source_(std::move(source)) {}

ChainAudio::ChainAudio(SharedChain &chain) : shared_(&chain), recordingStart_(std::chrono::steady_clock::now())
{
    shared_->startRecording();
}

ChainAudio::ChainAudio(kvspeaker::ReceiverSpeaker *speaker, PlayedCopy copy)
    : copy_(std::move(copy)), tap_(std::make_unique<PlaybackTap>(speaker))
{
}

void ChainAudio::read(std::span<std::uint8_t> pcm)
{
    const std::size_t count = pcm.size() / 2;
    samples_.resize(count);
    if (shared_) {
        recordedSamples_ += count;
        const auto due = recordingStart_ + SpeakerSlack
                         + std::chrono::microseconds(recordedSamples_ * 1'000'000 / kv::StreamSampleRate);
        shared_->recordingTake(samples_, due);
    } else {
        source_->fill(samples_);
    }
    kv::packPcm(samples_, pcm.data());
}

void ChainAudio::write(std::span<const std::uint8_t> pcm)
{
    if (copy_)
        copy_(pcm);
    tap_->write(pcm);
}

} // namespace kvreceiver
