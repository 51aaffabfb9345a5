// The settings of a [device N] section of kind hamlib, as the library read
// them by the kind's keys (Keys), checked before anything touches a port.
#pragma once

#include "kind_abi.h"

#include <hamlib/rig.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kvhamlib {

enum class PowerOff {
    Soft, // setPower(0) silences the meters; the rig stays on
    Rig   // setPower(0) switches the rig off
};

// A longer wait on a rig than half a minute is a typing error, not a slow rig.
inline constexpr std::int32_t LongestTimeoutMs = 30'000;

// Those with a default in Keys are always given.
struct RigSettings {
    rig_model_t model = 0;
    std::string port;
    std::int32_t speed = 0; // baud; 0 keeps the model's default
    std::int32_t timeoutMs = 0;
    std::string audioIn;    // empty: the server's default source
    bool noAudioIn = false; // audio_in = none: the device has no DSP
    std::string audioOut;   // empty: the server's default sink
    bool noAudioOut = false;
    PowerOff powerOff = PowerOff::Soft;
};

// The settings, or one line saying what is wrong with them. Asks Hamlib
// nothing: whether it knows the model is knownModel's.
std::variant<RigSettings, std::string> readSettings(const KvKindSetting *settings, std::size_t count);

// With hamlibGlobals() held: whether Hamlib knows the settings' model, or
// one line saying it does not.
std::optional<std::string> unknownModel(const RigSettings &settings);
// With hamlibGlobals() held: "Hamlib model 2 (NET rigctl) at 127.0.0.1:4532".
std::string describeRig(const RigSettings &settings);
// Without asking Hamlib: "Hamlib model 2 at 127.0.0.1:4532".
std::string describeRigPlainly(const RigSettings &settings);

// The kind's keys, for its table.
inline constexpr KvKindKey Keys[] = {
    {"model", KV_KEY_WHOLE, 1, INT32_MAX, nullptr, "2", KV_FALSE, "Hamlib's model number (rigctl -l); 2: NET rigctl"},
    {"port", KV_KEY_TEXT, 0, 0, nullptr, "127.0.0.1:4532", KV_FALSE, "host:port of a rigctld, or a serial device"},
    {"speed", KV_KEY_WHOLE, 1, INT32_MAX, nullptr, nullptr, KV_FALSE, "the serial port's baud; default the model's"},
    {"timeout_ms", KV_KEY_WHOLE, 1, LongestTimeoutMs, nullptr, "2000", KV_FALSE,
     "how long to wait on the rig for an answer, in milliseconds"},
    {"audio_in", KV_KEY_SOUND, 0, 0, nullptr, nullptr, KV_FALSE,
     "the sound server's source of the rig's audio, or none (no DSP); default the server's default"},
    {"audio_out", KV_KEY_SOUND, 0, 0, nullptr, nullptr, KV_FALSE,
     "the sound server's sink towards the rig, or none; default the server's default"},
    {"power", KV_KEY_CHOICE, 0, 0, "soft|rig", "soft", KV_FALSE,
     "whether Power off only silences the meters (soft) or switches the rig off (rig)"},
};

} // namespace kvhamlib
