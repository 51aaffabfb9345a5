#include "simulated_receiver.h"

#include "playback_file.h"
#include "simulated_source.h"
#include "stream_settings.h"

#include <stdexcept>

namespace kvband {
namespace {

constexpr const char *DeviceName = "simulated receiver";

// The speaker's clock paces the band: it has none of its own.
kvreceiver::ChainReceiver::Setup coreSetup(const SimulatedReceiver::Setup &setup)
{
    kvreceiver::ChainReceiver::Setup core{kvreceiver::ChainReceiver::Clock::Speaker, DeviceName, std::nullopt, {}};
    if (setup.speakerSink)
        core.speaker = kvreceiver::ChainReceiver::Speaker{{*setup.speakerSink, DeviceName}, {}};
    return core;
}

} // namespace

SimulatedReceiver::SimulatedReceiver(const Setup &setup, std::shared_ptr<kvchain::DesignCache> designs)
    : hasDsp_(setup.hasDsp), core_(std::make_unique<SimulatedSource>(std::move(designs)), coreSetup(setup))
{
}

bool SimulatedReceiver::setFrequency(std::int64_t hz)
{
    core_.setFrequency(clampToCoverage(hz));
    return true;
}

void SimulatedReceiver::prepareFrequency(std::int64_t hz) { core_.prepareFrequency(clampToCoverage(hz)); }

void SimulatedReceiver::prepareMode(std::int32_t code)
{
    if (const std::optional<Mode> mode = kv::modeFromCode(code))
        core_.prepareMode(*mode);
}

bool SimulatedReceiver::setMode(std::int32_t code)
{
    const std::optional<Mode> mode = kv::modeFromCode(code);
    if (!mode)
        return false;
    core_.setMode(*mode);
    return true;
}

std::unique_ptr<SimulatedReceiver::Audio> SimulatedReceiver::openAudio(std::int32_t direction)
{
    if (!hasDsp_)
        throw std::runtime_error("this receiver has no DSP");
    if (direction == KV_AUDIO_RECORD)
        return core_.openAudio(direction);
    const StreamSettings settings = StreamSettings::fromEnvironment();
    kvreceiver::ChainAudio::PlayedCopy copy;
    if (!settings.playbackFile.empty())
        copy = [file = std::make_shared<PlaybackFile>(settings.playbackFile)](std::span<const std::uint8_t> pcm) {
            file->append(pcm.data(), pcm.size());
        };
    return core_.openAudio(direction, std::move(copy));
}

} // namespace kvband
