#include "simulated_kind.h"

#include "channel_power.h"
#include "kind_adapter.h"
#include "simulated_receiver.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvband {
namespace {

constexpr const char *SettingKeys[] = {"dsp", "audio_out", nullptr};
constexpr std::uint32_t OwnControls =
    (1u << KV_CONTROL_ATTENUATOR) | (1u << KV_CONTROL_MUTE) | (1u << KV_CONTROL_AUDIO_SOURCE);

// "dsp = yes" unless a setting says "no"; nullopt for any other value.
std::optional<bool> dspSetting(std::span<const KvKindSetting> settings)
{
    bool dsp = true;
    for (const KvKindSetting &setting : settings) {
        if (std::string_view(setting.key) != "dsp")
            continue;
        const std::string_view value = setting.value;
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
std::optional<std::string> speakerSink(std::span<const KvKindSetting> settings)
{
    std::optional<std::string> sink = std::string();
    for (const KvKindSetting &setting : settings) {
        if (std::string_view(setting.key) != "audio_out")
            continue;
        if (std::string_view(setting.value) == "none")
            sink.reset();
        else
            sink = setting.value;
    }
    return sink;
}

} // namespace

std::unique_ptr<SimulatedReceiver> SimulatedReceiver::open(std::span<const KvKindSetting> settings, KvKindCaps &caps)
{
    const std::optional<bool> dsp = dspSetting(settings);
    if (!dsp)
        throw std::runtime_error("\"dsp\" must be yes or no");
    auto receiver =
        std::make_unique<SimulatedReceiver>(Setup{*dsp, speakerSink(settings)}, kvchain::DesignCache::shared());
    caps.features = *dsp ? KV_FEATURE_DSP : 0;
    caps.maxVolume = MaxVolume;
    caps.controls = OwnControls;
    caps.lowestHz = LowestFrequencyHz;
    caps.highestHz = HighestFrequencyHz;
    return receiver;
}

namespace {

constexpr KvKindTable Table = kvreceiver::kindTable<SimulatedReceiver>("sim", SettingKeys);
constexpr KvKindSetting WithDsp[] = {{"dsp", "yes"}};
constexpr KvKindSetting WithoutDsp[] = {{"dsp", "no"}};
constexpr KvDefaultDevice Devices[] = {{0, WithDsp, 1}, {1, WithoutDsp, 1}};
constexpr KvBuiltInKind BuiltIn{&Table, Devices, 2};

} // namespace
} // namespace kvband

const KvBuiltInKind *kv_built_in_sim(void) { return &kvband::BuiltIn; }
