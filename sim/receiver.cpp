/*
 * Keeps one receiver's controls and its single stream, and answers calls from several threads.
 * Controls that shape the sound go into the shared tuning, raw settings into a register array
 * under its own mutex. A change of frequency or mode gets its filter design before the new tuning
 * is published. Calls on a running stream copy its pointer under streamMutex_ and use the copy
 * outside the lock.
 */
#include "receiver.h"

#include "channel_power.h"
#include "received_audio.h"
#include "stream_settings.h"

#include <algorithm>

namespace kvsim {

Receiver::Receiver(std::int32_t device, std::int32_t handle, DesignCache &designs)
    : handle_(handle), hasDsp_(device == 0), designs_(designs)
{
    // Designed now rather than at the first meter reading, which must be quick.
    const Tuning start = tuning();
    designs_.designFor(chainConfigFor(start.frequencyHz, start.mode));
}

// Joins the worker while the counters it writes still exist; without a stream this does nothing.
Receiver::~Receiver() { closeStream(); }

void Receiver::setFrequency(std::int64_t hz)
{
    // Clamped first, so that the design and the published tuning are for the same frequency.
    const std::int64_t clamped = clampToCoverage(hz);
    designs_.designFor(chainConfigFor(clamped, tuning().mode));
    tuning_.change([&](Tuning &t) { t.frequencyHz = clamped; });
}

void Receiver::setMode(Mode mode)
{
    designs_.designFor(chainConfigFor(tuning().frequencyHz, mode));
    tuning_.change([&](Tuning &t) { t.mode = mode; });
}

void Receiver::setVolume(std::int32_t volume)
{
    // With MaxVolume 31, 40 is stored as 31 and -3 as 0.
    tuning_.change([&](Tuning &t) { t.volume = std::clamp(volume, 0, MaxVolume); });
}

void Receiver::setPower(bool on)
{
    tuning_.change([&](Tuning &t) { t.powerOn = on; });
}

std::int32_t Receiver::registerValue(Register which) const
{
    const std::lock_guard lock(registersMutex_);
    return registers_[static_cast<std::size_t>(which)];
}

void Receiver::setRegister(Register which, std::int32_t value)
{
    {
        const std::lock_guard lock(registersMutex_);
        registers_[static_cast<std::size_t>(which)] = value;
    }
    // The register keeps the raw value while the tuning gets just on or off: an attenuator of 5
    // reads back as 5 and sets attenuatorOn.
    if (which == Register::Attenuator)
        tuning_.change([&](Tuning &t) { t.attenuatorOn = value != 0; });
    else if (which == Register::Mute)
        tuning_.change([&](Tuning &t) { t.muted = value != 0; });
}

double Receiver::sceneTime() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - openedAt_).count();
}

std::optional<double> Receiver::channelPowerMw() const
{
    // One copy serves the whole calculation, so a retune from another thread cannot mix an old
    // frequency with a new mode.
    const Tuning now = tuning();
    if (!now.powerOn)
        return std::nullopt;
    if (const std::optional<double> measured = tuning_.freshMeasurement())
        return measured;
    const auto design = designs_.designFor(chainConfigFor(now.frequencyHz, now.mode));
    return expectedChannelPowerMw(now, sceneTime(), *design);
}

std::int32_t Receiver::openStream(StreamDirection direction, KvNotifyTarget *target)
{
    if (!hasDsp_ || !target)
        return 0;
    // Held until the stream is in place, so two callers cannot both find none open. If the
    // playback file or the worker throws, stream_ stays empty and a later call can try again.
    const std::lock_guard lock(streamMutex_);
    if (stream_)
        return 0;
    const StreamSettings settings = StreamSettings::fromEnvironment();
    DspStream::Setup setup;
    setup.direction = direction;
    setup.handle = handle_;
    setup.target = target;
    setup.timeScale = settings.timeScale;
    setup.counters = &counters_;
    if (direction == StreamDirection::Recording) {
        if (settings.testPattern)
            setup.source = std::make_unique<TestPattern>();
        else
            setup.source = std::make_unique<ReceivedAudio>(tuning_, designs_, sceneTime());
    } else if (!settings.playbackFile.empty()) {
        setup.sink = std::make_unique<PlaybackFile>(settings.playbackFile);
    }
    stream_ = std::make_shared<DspStream>(std::move(setup));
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
        // Emptying stream_ under the lock means that one of several closing callers gets the
        // stream. The lock is released before close(), whose posts may lead to queueBuffer, which
        // takes the same non-recursive mutex.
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

} // namespace kvsim
