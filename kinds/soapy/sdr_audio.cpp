#include "sdr_audio.h"

#include "sdr_receiver.h"

#include "kind_abi.h"

#include <chrono>

namespace kvsoapy {

SdrAudio::SdrAudio(SdrReceiver &receiver, std::int32_t direction)
    : receiver_(receiver), recording_(direction == KV_AUDIO_RECORD)
{
    // The library's clock paces a recording; its read still waits for the
    // worker when the device is slower (library/README.md, The DSP stream).
    // A playback into the speaker goes at the speaker's pace.
    if (recording_)
        receiver_.setRecording(true);
    if (!recording_)
        playback_ = receiver_.attachPlayback();
}

SdrAudio::~SdrAudio()
{
    if (recording_)
        receiver_.setRecording(false);
}

std::int32_t SdrAudio::pacing() const { return playback_ ? playback_->pacing() : KV_AUDIO_PACED_BY_LIBRARY; }

void SdrAudio::read(std::span<std::uint8_t> pcm)
{
    const std::size_t count = pcm.size() / 2;
    samples_.resize(count);
    // Due when the block's time has passed, with room for a device that delivers in bursts.
    const auto blockTime = std::chrono::duration<double>(static_cast<double>(count) / kv::StreamSampleRate);
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime)
                          + std::chrono::milliseconds(100);
    receiver_.ring().read(samples_, deadline);
    kv::packPcm(samples_, pcm.data());
}

void SdrAudio::write(std::span<const std::uint8_t> pcm)
{
    if (playback_)
        playback_->write(pcm);
}

} // namespace kvsoapy
