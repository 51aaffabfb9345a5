#include "simulated_receiver.h"

#include "chain_choice.h"
#include "channel_power.h"
#include "received_audio.h"
#include "simulated_audio.h"
#include "stream_settings.h"

#include "meters.h"

#include <algorithm>
#include <stdexcept>

namespace kvband {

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

SimulatedReceiver::SimulatedReceiver(const Setup &setup, std::shared_ptr<kvchain::DesignCache> designs)
    : hasDsp_(setup.hasDsp), designsOwner_(std::move(designs)), designs_(*designsOwner_)
{
    // Designed now rather than at the first meter reading, which must be quick.
    const Tuning start = tuning();
    designs_.designFor(chainConfigFor(start.frequencyHz, start.mode));
    if (setup.speakerSink && kvspeaker::speakersEnabled()) {
        heard_ = std::make_unique<SharedChain>(std::make_unique<ReceivedAudio>(tuning_, designs_, sceneTime()));
        speaker_ = std::make_unique<kvspeaker::ReceiverSpeaker>(
            std::make_unique<HeardAudio>(*heard_),
            kvspeaker::ReceiverSpeaker::Settings{*setup.speakerSink, "simulated receiver"});
    }
}

bool SimulatedReceiver::setControl(KvControl which, std::int32_t value)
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

std::int32_t SimulatedReceiver::control(KvControl which) const
{
    if (which == KV_CONTROL_ATTENUATOR)
        return attenuator_;
    if (which == KV_CONTROL_MUTE)
        return mute_;
    if (which == KV_CONTROL_AUDIO_SOURCE)
        return audioSource_;
    return 0;
}

bool SimulatedReceiver::setFrequency(std::int64_t hz)
{
    prepareFrequency(hz);
    tuning_.change([&](Tuning &t) { t.frequencyHz = clampToCoverage(hz); });
    return true;
}

void SimulatedReceiver::prepareFrequency(std::int64_t hz)
{
    designs_.designFor(chainConfigFor(clampToCoverage(hz), tuning().mode));
}

void SimulatedReceiver::prepareMode(std::int32_t code)
{
    if (const std::optional<Mode> mode = kv::modeFromCode(code))
        designs_.designFor(chainConfigFor(tuning().frequencyHz, *mode));
}

bool SimulatedReceiver::setMode(std::int32_t code)
{
    const std::optional<Mode> mode = kv::modeFromCode(code);
    if (!mode)
        return false;
    designs_.designFor(chainConfigFor(tuning().frequencyHz, *mode));
    tuning_.change([&](Tuning &t) { t.mode = *mode; });
    return true;
}

void SimulatedReceiver::setVolume(std::int32_t volume)
{
    tuning_.change([&](Tuning &t) { t.volume = std::clamp(volume, 0, MaxVolume); });
}

void SimulatedReceiver::setPower(bool on)
{
    tuning_.change([&](Tuning &t) { t.powerOn = on; });
}

double SimulatedReceiver::sceneTime() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - openedAt_).count();
}

std::optional<double> SimulatedReceiver::channelPowerMw() const
{
    const Tuning now = tuning();
    if (!now.powerOn)
        return std::nullopt;
    if (const std::optional<double> measured = tuning_.freshMeasurement())
        return measured;
    const auto design = designs_.designFor(chainConfigFor(now.frequencyHz, now.mode));
    return expectedChannelPowerMw(now, sceneTime(), *design);
}

std::int32_t SimulatedReceiver::signalStrength() const { return kvreceiver::signalStrengthOf(channelPowerMw()); }

std::int32_t SimulatedReceiver::rawSignalStrength() const { return kvreceiver::rawSignalStrengthOf(channelPowerMw()); }

std::string SimulatedReceiver::status() const
{
    // Nothing to say while it kept up.
    const std::uint64_t skipped = heard_ ? heard_->speakerSkipped() : 0;
    return skipped == 0 ? ""
                        : "speaker skipped " + std::to_string(skipped)
                              + " samples to catch up after it stalled behind a recording";
}

std::unique_ptr<SimulatedAudio> SimulatedReceiver::openAudio(std::int32_t direction)
{
    if (!hasDsp_)
        throw std::runtime_error("this receiver has no DSP");
    const StreamSettings settings = StreamSettings::fromEnvironment();
    if (direction == KV_AUDIO_RECORD) {
        if (speaker_ && speaker_->audible())
            return std::make_unique<SimulatedAudio>(*heard_);
        return std::make_unique<SimulatedAudio>(std::make_unique<ReceivedAudio>(tuning_, designs_, sceneTime()));
    }
    std::unique_ptr<PlaybackFile> file;
    if (!settings.playbackFile.empty())
        file = std::make_unique<PlaybackFile>(settings.playbackFile);
    // Without a sound output a playback keeps the library's pace, as a recording does.
    return std::make_unique<SimulatedAudio>(std::move(file), speaker_.get());
}

} // namespace kvband
