#include "simulated_kind.h"

#include "channel_power.h"
#include "kind_adapter.h"
#include "simulated_receiver.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kvband {
namespace {

constexpr KvKindKey Keys[] = {
    {"dsp", KV_KEY_CHOICE, 0, 0, "yes|no", "yes", KV_FALSE, "whether the receiver has a DSP, whose audio streams"},
    {"audio_out", KV_KEY_SOUND, 0, 0, nullptr, nullptr, KV_FALSE,
     "the sound server's sink the speaker plays on, or none; default the server's default"},
};
constexpr std::int32_t DspYes = 0; // the index of "yes" in dsp's choices
// One bit per control, at the position of its KvControl value. setControl and control handle the
// same three, so a new control needs a change in each place.
constexpr std::uint32_t OwnControls =
    (1u << KV_CONTROL_ATTENUATOR) | (1u << KV_CONTROL_MUTE) | (1u << KV_CONTROL_AUDIO_SOURCE);

// Whether "dsp" (always given, by its default if not by the section) says yes.
bool dspSetting(std::span<const KvKindSetting> settings)
{
    bool dsp = true;
    for (const KvKindSetting &setting : settings)
        if (std::string_view(setting.key) == "dsp")
            dsp = setting.choice == DspYes;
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
        if (setting.none)
            sink.reset();
        else
            sink = setting.value;
    }
    return sink;
}

} // namespace

std::unique_ptr<SimulatedReceiver> SimulatedReceiver::open(std::span<const KvKindSetting> settings, KvKindCaps &caps)
{
    const bool dsp = dspSetting(settings);
    auto receiver =
        std::make_unique<SimulatedReceiver>(Setup{dsp, speakerSink(settings)}, kvchain::DesignCache::shared());
    caps.features = dsp ? KV_FEATURE_DSP : 0;
    caps.maxVolume = MaxVolume;
    caps.controls = OwnControls;
    caps.lowestHz = LowestFrequencyHz;
    caps.highestHz = HighestFrequencyHz;
    return receiver;
}

namespace {

constexpr KvKindTable Table = kvreceiver::kindTable<SimulatedReceiver>("sim", Keys);
// As a section writes them: the library reads them by Keys as it reads a file's.
constexpr KvKindSetting WithDsp[] = {{"dsp", "yes", 0, 0, 0, KV_FALSE}};
constexpr KvKindSetting WithoutDsp[] = {{"dsp", "no", 0, 0, 0, KV_FALSE}};
constexpr KvDefaultDevice Devices[] = {{0, WithDsp, 1}, {1, WithoutDsp, 1}};
constexpr KvBuiltInKind BuiltIn{&Table, Devices, 2};

} // namespace
} // namespace kvband

// Points to a constant that lives as long as the program, so the caller must not free it.
const KvBuiltInKind *kv_built_in_sim(void) { return &kvband::BuiltIn; }
