// The settings of a [device N] section of kind hamlib, read and checked
// before anything touches a port.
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

struct RigSettings {
    rig_model_t model = RIG_MODEL_NETRIGCTL;
    std::string port = "127.0.0.1:4532";
    std::int32_t speed = 0; // baud; 0 keeps the model's default
    std::int32_t timeoutMs = 2000;
    std::string audioIn;
    std::string audioOut;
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

// The table's settingKeys.
extern const char *const SettingKeys[];

} // namespace kvhamlib
