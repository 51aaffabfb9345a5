/*
 * Passes 16-bit audio between byte buffers and the taps: read() needs the recording constructor,
 * write() the playback one.
 */
#include "chain_audio.h"

#include "kv_contract.h"

namespace kvreceiver {

ChainAudio::ChainAudio(std::unique_ptr<RecordingTap> recording) : recording_(std::move(recording)) {}

ChainAudio::ChainAudio(kvspeaker::ReceiverSpeaker *speaker, PlayedCopy copy)
    : copy_(std::move(copy)), tap_(std::make_unique<PlaybackTap>(speaker))
{
}

void ChainAudio::read(std::span<std::uint8_t> pcm)
{
    // Two bytes make a sample: 320 bytes take 160 samples.
    samples_.resize(pcm.size() / 2);
    recording_->take(samples_);
    kv::packPcm(samples_, pcm.data());
}

void ChainAudio::write(std::span<const std::uint8_t> pcm)
{
    if (copy_)
        copy_(pcm);
    tap_->write(pcm);
}

} // namespace kvreceiver
