#include "playback_tap.h"

namespace kvreceiver {

PlaybackTap::PlaybackTap(kvspeaker::ReceiverSpeaker *speaker)
    : speaker_(speaker && speaker->audible() ? speaker : nullptr),
      ring_(speaker_ ? speaker_->attachPlayback() : nullptr)
{
}

PlaybackTap::~PlaybackTap()
{
    if (ring_)
        speaker_->detach(ring_);
}

void PlaybackTap::write(std::span<const std::uint8_t> pcm)
{
    if (!ring_)
        return;
    samples_.clear();
    unpacker_.unpack(pcm, samples_);
    ring_->put(samples_);
}

} // namespace kvreceiver
