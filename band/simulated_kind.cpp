#include "simulated_kind.h"

#include "text_buffer.h"

#include "channel_power.h"
#include "simulated_audio.h"
#include "simulated_receiver.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct KvKindDevice {
    // Shared with every other open simulated receiver; outlives this one's chains.
    std::shared_ptr<kvchain::DesignCache> designs;
    kvband::SimulatedReceiver receiver;
};

struct KvKindAudio {
    std::unique_ptr<kvband::SimulatedAudio> audio;
};

namespace kvband {
namespace {

constexpr const char *SettingKeys[] = {"dsp", "audio_out", nullptr};
constexpr std::uint32_t OwnControls =
    (1u << KV_CONTROL_ATTENUATOR) | (1u << KV_CONTROL_MUTE) | (1u << KV_CONTROL_AUDIO_SOURCE);

// "dsp = yes" unless a setting says "no"; nullopt for any other value.
std::optional<bool> dspSetting(const KvKindSetting *settings, std::size_t count)
{
    bool dsp = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::string_view(settings[i].key) != "dsp")
            continue;
        const std::string_view value = settings[i].value;
        if (value == "yes")
            dsp = true;
        else if (value == "no")
            dsp = false;
        else
            return std::nullopt;
    }
    return dsp;
}

// "audio_out = NAME" plays on that output of the sound server, "none" on
// none; without it the server's default output.
std::optional<std::string> speakerSink(const KvKindSetting *settings, std::size_t count)
{
    std::optional<std::string> sink = std::string();
    for (std::size_t i = 0; i < count; ++i) {
        if (std::string_view(settings[i].key) != "audio_out")
            continue;
        if (std::string_view(settings[i].value) == "none")
            sink.reset();
        else
            sink = settings[i].value;
    }
    return sink;
}

KvKindDevice *open(const KvKindSetting *settings, std::size_t count, KvKindCaps *caps, char *reason,
                   std::size_t reasonSize) noexcept
{
    const std::optional<bool> dsp = dspSetting(settings, count);
    if (!dsp) {
        kvlib::copyText("\"dsp\" must be yes or no", reason, reasonSize);
        return nullptr;
    }
    try {
        std::shared_ptr<kvchain::DesignCache> designs = kvchain::DesignCache::shared();
        const SimulatedReceiver::Setup setup{*dsp, speakerSink(settings, count)};
        auto *device = new KvKindDevice{designs, SimulatedReceiver(setup, *designs)};
        caps->features = *dsp ? KV_FEATURE_DSP : 0;
        caps->maxVolume = MaxVolume;
        caps->controls = OwnControls;
        caps->lowestHz = LowestFrequencyHz;
        caps->highestHz = HighestFrequencyHz;
        return device;
    } catch (const std::exception &error) {
        kvlib::copyText(error.what(), reason, reasonSize);
        return nullptr;
    }
}

void close(KvKindDevice *device) noexcept { delete device; }

int32_t setFrequency(KvKindDevice *device, int64_t hz) noexcept
{
    try {
        device->receiver.setFrequency(hz);
        return KV_TRUE;
    } catch (...) {
        return KV_FALSE;
    }
}

int64_t frequency(KvKindDevice *device) noexcept { return device->receiver.tuning().frequencyHz; }

int32_t setMode(KvKindDevice *device, int32_t code) noexcept
{
    const std::optional<Mode> mode = kv::modeFromCode(code);
    if (!mode)
        return KV_FALSE;
    try {
        device->receiver.setMode(*mode);
        return KV_TRUE;
    } catch (...) {
        return KV_FALSE;
    }
}

int32_t mode(KvKindDevice *device) noexcept { return kv::modeCode(device->receiver.tuning().mode); }

void prepareMode(KvKindDevice *device, int32_t code) noexcept
{
    try {
        if (const std::optional<Mode> mode = kv::modeFromCode(code))
            device->receiver.prepareMode(*mode);
    } catch (...) {
        // Out of memory: setMode designs again, and says so.
    }
}

int32_t setVolume(KvKindDevice *device, int32_t volume) noexcept
{
    device->receiver.setVolume(volume);
    return KV_TRUE;
}

int32_t volume(KvKindDevice *device) noexcept { return device->receiver.tuning().volume; }

int32_t setPower(KvKindDevice *device, int32_t on) noexcept
{
    device->receiver.setPower(on != 0);
    return KV_TRUE;
}

int32_t power(KvKindDevice *device) noexcept { return device->receiver.tuning().powerOn ? 1 : 0; }

int32_t signalStrength(KvKindDevice *device) noexcept
{
    try {
        const auto power = device->receiver.channelPowerMw();
        return power ? signalStrengthReading(*power) : 0;
    } catch (...) {
        return 0;
    }
}

int32_t rawSignalStrength(KvKindDevice *device) noexcept
{
    try {
        const auto power = device->receiver.channelPowerMw();
        return power ? rawSignalStrengthReading(*power) : 0;
    } catch (...) {
        return 0;
    }
}

int32_t setControl(KvKindDevice *device, KvControl which, int32_t value) noexcept
{
    if (which == KV_CONTROL_ATTENUATOR)
        device->receiver.setAttenuator(value);
    else if (which == KV_CONTROL_MUTE)
        device->receiver.setMute(value);
    else if (which == KV_CONTROL_AUDIO_SOURCE)
        device->receiver.setAudioSource(value);
    else
        return KV_FALSE;
    return KV_TRUE;
}

int32_t control(KvKindDevice *device, KvControl which) noexcept
{
    if (which == KV_CONTROL_ATTENUATOR)
        return device->receiver.attenuator();
    if (which == KV_CONTROL_MUTE)
        return device->receiver.mute();
    if (which == KV_CONTROL_AUDIO_SOURCE)
        return device->receiver.audioSource();
    return 0;
}

KvKindAudio *openAudio(KvKindDevice *device, int32_t direction, int32_t *pacing, char *reason,
                       std::size_t reasonSize) noexcept
{
    if (!device->receiver.hasDsp()) {
        kvlib::copyText("this receiver has no DSP", reason, reasonSize);
        return nullptr;
    }
    try {
        auto *audio = new KvKindAudio{device->receiver.openAudio(direction)};
        *pacing = audio->audio->pacedBySpeaker() ? KV_AUDIO_PACED_BY_DEVICE : KV_AUDIO_PACED_BY_LIBRARY;
        return audio;
    } catch (const std::exception &error) {
        kvlib::copyText(error.what(), reason, reasonSize);
        return nullptr;
    }
}

int32_t readAudio(KvKindAudio *audio, void *pcm, int32_t bytes, char *, std::size_t) noexcept
{
    try {
        audio->audio->read({static_cast<std::uint8_t *>(pcm), static_cast<std::size_t>(bytes)});
        return bytes;
    } catch (...) {
        // Out of memory for one block: it comes back silent, the next may work.
        std::fill_n(static_cast<std::uint8_t *>(pcm), bytes, std::uint8_t{0});
        return bytes;
    }
}

int32_t writeAudio(KvKindAudio *audio, const void *pcm, int32_t bytes, char *, std::size_t) noexcept
{
    audio->audio->write({static_cast<const std::uint8_t *>(pcm), static_cast<std::size_t>(bytes)});
    return bytes;
}

void closeAudio(KvKindAudio *audio) noexcept { delete audio; }

void status(KvKindDevice *device, char *text, std::size_t size) noexcept
{
    try {
        // Nothing to say while it kept up.
        const std::uint64_t skipped = device->receiver.speakerSkipped();
        kvlib::copyText(skipped == 0 ? ""
                                     : "speaker skipped " + std::to_string(skipped)
                                           + " samples to catch up after it stalled behind a recording",
                        text, size);
    } catch (...) {
        kvlib::copyText("no status", text, size);
    }
}

constexpr KvKindTable Table{
    .contractVersion = KV_KIND_CONTRACT_VERSION,
    .kind = "sim",
    .settingKeys = SettingKeys,
    .open = open,
    .close = close,
    .setFrequency = setFrequency,
    .frequency = frequency,
    .setMode = setMode,
    .mode = mode,
    .prepareMode = prepareMode,
    .setVolume = setVolume,
    .volume = volume,
    .setPower = setPower,
    .power = power,
    .signalStrength = signalStrength,
    .rawSignalStrength = rawSignalStrength,
    .setControl = setControl,
    .control = control,
    .openAudio = openAudio,
    .readAudio = readAudio,
    .writeAudio = writeAudio,
    .closeAudio = closeAudio,
    .status = status,
};

constexpr KvKindSetting WithDsp[] = {{"dsp", "yes"}};
constexpr KvKindSetting WithoutDsp[] = {{"dsp", "no"}};
constexpr KvDefaultDevice Devices[] = {{0, WithDsp, 1}, {1, WithoutDsp, 1}};
constexpr KvBuiltInKind BuiltIn{&Table, Devices, 2};

} // namespace
} // namespace kvband

const KvBuiltInKind *kv_built_in_sim(void) { return &kvband::BuiltIn; }
