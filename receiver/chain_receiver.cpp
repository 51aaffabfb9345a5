#include "chain_receiver.h"

#include "meters.h"
#include "receiver_defaults.h"
#include "tuned_chain.h"

#include <algorithm>

namespace kvreceiver {
namespace {

// What the speaker plays of the receiver: the chain it shares with a recording.
class HeardAudio final : public kvchain::AudioSource {
public:
    explicit HeardAudio(SharedChain &chain) : chain_(chain) {}
    void fill(std::span<std::int16_t> samples) override { chain_.speakerTake(samples); }

private:
    SharedChain &chain_;
};

} // namespace

ChainReceiver::ChainReceiver(std::unique_ptr<ChainKind> kind, const std::optional<Speaker> &speaker)
    : kind_(std::move(kind))
{
    // Designed now rather than at the first meter reading, which must be quick.
    kind_->prepare(tuning());
    if (speaker && kvspeaker::speakersEnabled()) {
        heard_ = std::make_unique<SharedChain>(std::make_unique<TunedChain>(tuning_, kind_->openBaseband()));
        speaker_ = std::make_unique<kvspeaker::ReceiverSpeaker>(std::make_unique<HeardAudio>(*heard_),
                                                                speaker->settings, speaker->soundLibrary);
    }
}

void ChainReceiver::prepareFrequency(std::int64_t hz)
{
    Tuning next = tuning();
    next.frequencyHz = hz;
    kind_->prepare(next);
}

void ChainReceiver::prepareMode(kv::Mode mode)
{
    Tuning next = tuning();
    next.mode = mode;
    kind_->prepare(next);
}

void ChainReceiver::setFrequency(std::int64_t hz)
{
    prepareFrequency(hz);
    tuning_.change([&](Tuning &t) { t.frequencyHz = hz; });
}

void ChainReceiver::setMode(kv::Mode mode)
{
    prepareMode(mode);
    tuning_.change([&](Tuning &t) { t.mode = mode; });
}

void ChainReceiver::setVolume(std::int32_t volume)
{
    tuning_.change([&](Tuning &t) { t.volume = std::clamp(volume, 0, kvchain::MaxVolume); });
}

bool ChainReceiver::setControl(KvControl which, std::int32_t value)
{
    if (which == KV_CONTROL_ATTENUATOR) {
        attenuator_ = value;
        tuning_.change([&](Tuning &t) { t.attenuatorOn = value != 0; });
    } else if (which == KV_CONTROL_MUTE) {
        mute_ = value;
        tuning_.change([&](Tuning &t) { t.muted = value != 0; });
    } else if (which == KV_CONTROL_AUDIO_SOURCE) {
        audioSource_ = value;
        if (speaker_)
            speaker_->setPlaybackSource(value == 1);
    } else {
        return false;
    }
    return true;
}

std::int32_t ChainReceiver::control(KvControl which) const
{
    if (which == KV_CONTROL_ATTENUATOR)
        return attenuator_;
    if (which == KV_CONTROL_MUTE)
        return mute_;
    if (which == KV_CONTROL_AUDIO_SOURCE)
        return audioSource_;
    return 0;
}

std::optional<double> ChainReceiver::channelPowerMw() const
{
    const Tuning now = tuning();
    if (!now.powerOn)
        return std::nullopt;
    if (const std::optional<double> measured = tuning_.freshMeasurement())
        return measured;
    return kind_->expectedPowerMw(now);
}

std::int32_t ChainReceiver::signalStrength() const { return signalStrengthOf(channelPowerMw()); }

std::int32_t ChainReceiver::rawSignalStrength() const { return rawSignalStrengthOf(channelPowerMw()); }

std::unique_ptr<ChainAudio> ChainReceiver::openAudio(std::int32_t direction, ChainAudio::PlayedCopy copy)
{
    if (direction == KV_AUDIO_RECORD) {
        if (speaker_ && speaker_->audible())
            return std::make_unique<ChainAudio>(*heard_);
        return std::make_unique<ChainAudio>(std::make_unique<TunedChain>(tuning_, kind_->openBaseband()));
    }
    // Without a sound output a playback keeps the library's pace, as a recording does.
    return std::make_unique<ChainAudio>(speaker_.get(), std::move(copy));
}

std::string ChainReceiver::status() const
{
    // Nothing to say while it kept up.
    const std::uint64_t skipped = heard_ ? heard_->speakerSkipped() : 0;
    return skipped == 0 ? ""
                        : "speaker skipped " + std::to_string(skipped)
                              + " samples to catch up after it stalled behind a recording";
}

} // namespace kvreceiver
