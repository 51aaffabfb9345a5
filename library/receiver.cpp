#include "receiver.h"

#include "audio_port.h"
#include "library_settings.h"
#include "report.h"
#include "text_buffer.h"

#include <algorithm>

namespace kvlib {
namespace {

// The stream's block: 1024 samples, 128 ms at 8 kHz.
constexpr std::int32_t DspBlockBytes = 2048;

} // namespace

Receiver::Receiver(std::int32_t handle, const KvKindTable &table, KvKindDevice *device, const KvKindCaps &caps,
                   std::string name)
    : handle_(handle), table_(table), device_(device), caps_(caps), name_(std::move(name))
{
}

Receiver::~Receiver()
{
    closeStream();
    if (table_.close)
        table_.close(device_);
}

bool Receiver::setFrequency(std::int64_t hz)
{
    // A tuning into or out of a wide station's reach may need other filters:
    // designed before the lock, as a mode's are.
    if (table_.prepareFrequency)
        table_.prepareFrequency(device_, hz);
    const std::lock_guard lock(controlsMutex_);
    if (!table_.setFrequency) {
        kept_.frequencyHz = hz;
        return true;
    }
    return table_.setFrequency(device_, hz) != KV_FALSE;
}

std::int64_t Receiver::frequency()
{
    const std::lock_guard lock(controlsMutex_);
    return table_.frequency ? table_.frequency(device_) : kept_.frequencyHz;
}

bool Receiver::setMode(std::int32_t mode)
{
    if (!kv::modeFromCode(mode))
        return false;
    // A mode's first use designs its filters: before the lock, so that the
    // meters and every other control go on meanwhile.
    if (table_.prepareMode)
        table_.prepareMode(device_, mode);
    const std::lock_guard lock(controlsMutex_);
    if (!table_.setMode) {
        kept_.mode = mode;
        return true;
    }
    return table_.setMode(device_, mode) != KV_FALSE;
}

std::int32_t Receiver::mode()
{
    const std::lock_guard lock(controlsMutex_);
    return table_.mode ? table_.mode(device_) : kept_.mode;
}

bool Receiver::setVolume(std::int32_t volume)
{
    const std::int32_t clamped = std::clamp(volume, 0, caps_.maxVolume);
    const std::lock_guard lock(controlsMutex_);
    if (!table_.setVolume) {
        kept_.volume = clamped;
        return true;
    }
    return table_.setVolume(device_, clamped) != KV_FALSE;
}

std::int32_t Receiver::volume()
{
    const std::lock_guard lock(controlsMutex_);
    return table_.volume ? table_.volume(device_) : kept_.volume;
}

bool Receiver::setPower(bool on)
{
    const std::lock_guard lock(controlsMutex_);
    if (!table_.setPower) {
        kept_.power = on;
        return true;
    }
    return table_.setPower(device_, on ? 1 : 0) != KV_FALSE;
}

bool Receiver::power()
{
    const std::lock_guard lock(controlsMutex_);
    return table_.power ? table_.power(device_) != 0 : kept_.power;
}

std::int32_t Receiver::signalStrength()
{
    const std::lock_guard lock(controlsMutex_);
    const std::int32_t reading = table_.signalStrength ? table_.signalStrength(device_) : 0;
    return std::clamp(reading, 0, kv::SignalStrengthTop);
}

std::int32_t Receiver::rawSignalStrength()
{
    const std::lock_guard lock(controlsMutex_);
    const std::int32_t reading = table_.rawSignalStrength ? table_.rawSignalStrength(device_) : 0;
    return std::clamp(reading, 0, kv::RawSignalStrengthTop);
}

bool Receiver::ownsControl(KvControl which) const
{
    return (caps_.controls & (1u << which)) && table_.setControl && table_.control;
}

bool Receiver::setControl(KvControl which, std::int32_t value)
{
    const std::lock_guard lock(controlsMutex_);
    if (ownsControl(which))
        return table_.setControl(device_, which, value) != KV_FALSE;
    kept_.controls[which] = value;
    return true;
}

std::int32_t Receiver::control(KvControl which)
{
    const std::lock_guard lock(controlsMutex_);
    return ownsControl(which) ? table_.control(device_, which) : kept_.controls[which];
}

std::string Receiver::status()
{
    if (!table_.status)
        return {};
    char text[kvlib::ReasonSize] = {};
    const std::lock_guard lock(controlsMutex_);
    table_.status(device_, text, sizeof text);
    return text;
}

std::int32_t Receiver::openStream(StreamDirection direction, KvNotifyTarget *target)
{
    if (!(caps_.features & KV_FEATURE_DSP) || !target || !target->post || !table_.openAudio)
        return 0;
    {
        const std::lock_guard lock(streamMutex_);
        if (stream_ || openingStream_)
            return 0;
        openingStream_ = true;
    }
    // No lock of the meters' or the controls' is held while the kind opens
    // its audio: that may wait on a sound server as long as its bound.
    struct Opening {
        Receiver &receiver;
        ~Opening()
        {
            const std::lock_guard lock(receiver.streamMutex_);
            receiver.openingStream_ = false;
        }
    } opening{*this};
    DspStream::Setup setup;
    if (direction == StreamDirection::Record && testPatternWanted()) {
        setup.audio = AudioPort::counterPattern();
    } else {
        const std::int32_t audioDirection = direction == StreamDirection::Record ? KV_AUDIO_RECORD : KV_AUDIO_PLAY;
        std::int32_t pacing = KV_AUDIO_PACED_BY_LIBRARY;
        char reason[ReasonSize] = {};
        KvKindAudio *audio = table_.openAudio(device_, audioDirection, &pacing, reason, sizeof reason);
        if (!audio) {
            report(line(name_ + ": the DSP stream cannot open (" + (reason[0] ? reason : "no reason given") + ")"));
            return 0;
        }
        setup.audio = std::make_unique<AudioPort>(table_, device_, audioDirection, audio, pacing, name_);
    }
    setup.direction = direction;
    setup.handle = handle_;
    setup.target = target;
    setup.timeScale = streamTimeScale();
    setup.counters = &counters_;
    auto stream = std::make_shared<DspStream>(std::move(setup));
    const std::lock_guard lock(streamMutex_);
    stream_ = std::move(stream);
    return DspBlockBytes;
}

std::shared_ptr<DspStream> Receiver::currentStream() const
{
    const std::lock_guard lock(streamMutex_);
    return stream_;
}

bool Receiver::queueBuffer(StreamDirection direction, DspBufferHeader *header)
{
    const std::shared_ptr<DspStream> stream = currentStream();
    return stream && stream->direction() == direction && stream->queue(header);
}

bool Receiver::closeStream()
{
    std::shared_ptr<DspStream> closing;
    {
        const std::lock_guard lock(streamMutex_);
        closing = std::move(stream_);
    }
    if (!closing)
        return false;
    closing->close(); // buffers handed back from within its posts find no stream and are refused
    return true;
}

bool Receiver::resetStream(StreamDirection direction)
{
    const std::shared_ptr<DspStream> stream = currentStream();
    if (!stream || stream->direction() != direction)
        return false;
    stream->returnQueued();
    return true;
}

bool Receiver::pauseStream(bool paused)
{
    const std::shared_ptr<DspStream> stream = currentStream();
    if (!stream)
        return false;
    stream->setPaused(paused);
    return true;
}

std::int32_t Receiver::queuedBuffers() const
{
    const std::shared_ptr<DspStream> stream = currentStream();
    return stream ? stream->queuedCount() : 0;
}

} // namespace kvlib
