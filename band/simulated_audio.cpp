#include "simulated_audio.h"

#include "kv_contract.h"

namespace kvband {
namespace {

// How long past its due time a block waits for the speaker's samples: the
// speaker makes them a chunk (up to ReceiverSpeaker::MostChunkSamples, 400 ms)
// at a time, ahead of what it plays.
constexpr auto SpeakerSlack = std::chrono::milliseconds(250);

} // namespace

SimulatedAudio::SimulatedAudio(std::unique_ptr<kvchain::AudioSource> source) : source_(std::move(source)) {}

SimulatedAudio::SimulatedAudio(SharedChain &chain) : shared_(&chain), recordingStart_(std::chrono::steady_clock::now())
{
    shared_->startRecording();
}

SimulatedAudio::SimulatedAudio(std::unique_ptr<PlaybackFile> file, kvspeaker::ReceiverSpeaker *speaker)
    : file_(std::move(file)), tap_(std::make_unique<kvreceiver::PlaybackTap>(speaker))
{
}

void SimulatedAudio::read(std::span<std::uint8_t> pcm)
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

void SimulatedAudio::write(std::span<const std::uint8_t> pcm)
{
    if (file_)
        file_->append(pcm.data(), pcm.size());
    tap_->write(pcm);
}

} // namespace kvband
