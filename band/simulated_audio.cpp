#include "simulated_audio.h"

namespace kvband {

SimulatedAudio::SimulatedAudio(std::unique_ptr<RecordSource> source) : source_(std::move(source)) {}

SimulatedAudio::SimulatedAudio(kvspeaker::ReceiverSpeaker &speaker, std::shared_ptr<kvspeaker::SampleRing> tap)
    : speaker_(&speaker), ring_(std::move(tap))
{
}

SimulatedAudio::SimulatedAudio(std::unique_ptr<PlaybackFile> file, kvspeaker::ReceiverSpeaker *speaker)
    : file_(std::move(file)), speaker_(speaker), ring_(speaker ? speaker->attachPlayback() : nullptr)
{
}

SimulatedAudio::~SimulatedAudio()
{
    if (speaker_ && ring_)
        speaker_->detach(ring_);
}

void SimulatedAudio::read(std::span<std::uint8_t> pcm)
{
    const std::size_t count = pcm.size() / 2;
    samples_.resize(count);
    if (ring_)
        ring_->take(samples_);
    else
        source_->fill(samples_);
    kv::packPcm(samples_, pcm.data());
}

void SimulatedAudio::write(std::span<const std::uint8_t> pcm)
{
    if (file_)
        file_->append(pcm.data(), pcm.size());
    if (!ring_)
        return;
    samples_.clear();
    unpacker_.unpack(pcm, samples_);
    ring_->put(samples_);
}

} // namespace kvband
