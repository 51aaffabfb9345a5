/*
 * Records each control call as a change to one shared tuning state, which the chain run by the
 * pacing follows on its own. Filters are prepared before the change that needs them is recorded,
 * and the meters are answered from a copy of the same state. Construction readies the kind, then
 * the speaker, then starts the pacing; destruction stops the pacing before anything else goes.
 */
#include "chain_receiver.h"

#include "device_pacing.h"
#include "meters.h"
#include "receiver_defaults.h"
#include "speaker_pacing.h"

#include <algorithm>

namespace kvreceiver {
namespace {

std::unique_ptr<Pacing> pacingFor(const ChainReceiver::Setup &setup, SharedTuning &tuning, ChainKind &kind)
{
    if (setup.clock == ChainReceiver::Clock::Device)
        return std::make_unique<DevicePacing>(tuning, kind, setup.deviceName);
    return std::make_unique<SpeakerPacing>(tuning, kind);
}

} // namespace

// The pacing keeps references to tuning_ and *kind_, so both must stay declared before pacing_ in
// the class.
ChainReceiver::ChainReceiver(std::unique_ptr<ChainKind> kind, Setup setup)
    : kind_(std::move(kind)), tuning_(setup.start), pacing_(pacingFor(setup, tuning_, *kind_))
{
    // Designed now rather than at the first meter reading, which must be quick.
    kind_->prepare(tuning());
    if (setup.speaker && kvspeaker::speakersEnabled())
        speaker_ = std::make_unique<kvspeaker::ReceiverSpeaker>(pacing_->speakerAudio(), setup.speaker->settings,
                                                                setup.speaker->soundLibrary);
    // Started last, since it is given the finished speaker, or nullptr when there is none.
    pacing_->start(speaker_.get());
}

// Members are destroyed in reverse order, speaker_ first, while the pacing still has the plain
// pointer that start() gave it.
ChainReceiver::~ChainReceiver() { pacing_->stop(); }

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
    // Done before the change, so that the state's lock is not held while filters are designed.
    prepareFrequency(hz);
    // Writes this one field rather than a whole Tuning copied earlier, which could undo another
    // thread's change to the mode or volume.
    tuning_.change([&](ReceiverState &s) { s.tuning.frequencyHz = hz; });
}

void ChainReceiver::setMode(kv::Mode mode)
{
    prepareMode(mode);
    tuning_.change([&](ReceiverState &s) { s.tuning.mode = mode; });
}

void ChainReceiver::setVolume(std::int32_t volume)
{
    tuning_.change([&](ReceiverState &s) { s.tuning.volume = std::clamp(volume, 0, kvchain::MaxVolume); });
}

void ChainReceiver::setPower(bool on)
{
    tuning_.change([&](ReceiverState &s) {
        // The pacing is told inside the same change, so its view of power and failure matches the
        // state being written.
        s.tuning.powerOn = on;
        // From now on a recording waits for the audio, also while a device's stream starts.
        pacing_->powered(on, !s.failure.empty());
    });
}

bool ChainReceiver::setControl(KvControl which, std::int32_t value)
{
    if (which == KV_CONTROL_ATTENUATOR) {
        // The caller's value is kept for control() to return, while the tuning gets only on or
        // off: 5 reads back as 5 and switches the attenuator on.
        attenuator_ = value;
        tuning_.change([&](ReceiverState &s) { s.tuning.attenuatorOn = value != 0; });
    } else if (which == KV_CONTROL_AGC) {
        agc_ = value;
        tuning_.change([&](ReceiverState &s) { s.tuning.agcOn = value != 0; });
    } else if (which == KV_CONTROL_MUTE) {
        mute_ = value;
        tuning_.change([&](ReceiverState &s) { s.tuning.muted = value != 0; });
    } else if (which == KV_CONTROL_AUDIO_SOURCE) {
        audioSource_ = value;
        // Only 1 selects the playback; a 2 is stored and read back but leaves the speaker on the
        // receiver.
        if (speaker_)
            speaker_->setPlaybackSource(value == 1);
    } else {
        return false;
    }
    return true;
}

std::int32_t ChainReceiver::control(KvControl which) const
{
    switch (which) {
    case KV_CONTROL_ATTENUATOR:
        return attenuator_;
    case KV_CONTROL_AGC:
        return agc_;
    case KV_CONTROL_MUTE:
        return mute_;
    case KV_CONTROL_AUDIO_SOURCE:
        return audioSource_;
    default:
        return 0;
    }
}

std::optional<double> ChainReceiver::channelPowerMw() const
{
    // One copy serves all the tests below, so the power, the failure and the measurement's version
    // belong to the same moment.
    const ReceiverState now = tuning_.read();
    if (!now.tuning.powerOn || !now.failure.empty())
        return std::nullopt;
    if (const std::optional<double> measured = now.measured.freshAt(now.version))
        return measured;
    return kind_->expectedPowerMw(now.tuning);
}

std::int32_t ChainReceiver::signalStrength() const { return signalStrengthOf(channelPowerMw()); }

std::int32_t ChainReceiver::rawSignalStrength() const { return rawSignalStrengthOf(channelPowerMw()); }

std::unique_ptr<ChainAudio> ChainReceiver::openAudio(std::int32_t direction, ChainAudio::PlayedCopy copy)
{
    // Any direction other than KV_AUDIO_RECORD opens a playback; a recording ignores copy.
    if (direction == KV_AUDIO_RECORD)
        return std::make_unique<ChainAudio>(pacing_->openRecording());
    // Without a sound output a playback keeps the library's pace, as a recording does.
    return std::make_unique<ChainAudio>(speaker_.get(), std::move(copy));
}

} // namespace kvreceiver
