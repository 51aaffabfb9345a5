// The table of the kind "hamlib": CAT-controlled receivers through Hamlib,
// one RigWorker per open device. libhamlib defines globals named like the
// radio library's entries, so this object lives in its own symbol scope and
// exports nothing but its table.
#include "background.h"
#include "hamlib_globals.h"
#include "kind_abi.h"
#include "report.h"
#include "rig_audio.h"
#include "rig_mapping.h"
#include "rig_settings.h"
#include "rig_worker.h"
#include "text_buffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

struct KvKindDevice {
    KvKindDevice(const kvhamlib::RigSettings &rig, std::string description)
        : settings(rig), worker(rig, std::move(description))
    {
    }
    const kvhamlib::RigSettings settings;
    kvhamlib::RigWorker worker;
};

namespace {

using kvhamlib::RigWorker;

// Releases a device off the caller's thread: its worker ends once the
// Hamlib call under way returns (a query or an open, each bounded by the
// rig's timeout), which the caller waits for no longer than until deadline.
void release(std::unique_ptr<KvKindDevice> device, RigWorker::Clock::time_point deadline)
{
    device->worker.requestStop();
    kvlib::finishedBy([closing = std::shared_ptr<KvKindDevice>(std::move(device))]() mutable { closing.reset(); },
                      deadline);
}

constexpr auto OpenSlack = std::chrono::milliseconds(250);
// What a close waits for a worker that is between calls, or in one to a rig
// that answers; a rig that does not is left to its worker, in the background.
constexpr auto CloseGrace = std::chrono::milliseconds(250);

void quietHamlib()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const kvhamlib::HamlibLock globals = kvhamlib::hamlibGlobals();
        rig_set_debug(RIG_DEBUG_NONE);
    });
}

KvKindDevice *open(const KvKindSetting *settings, size_t count, KvKindCaps *caps, char *reason,
                   size_t reasonSize) noexcept
{
    try {
        quietHamlib();
        auto read = kvhamlib::readSettings(settings, count);
        if (const auto *bad = std::get_if<std::string>(&read)) {
            kvlib::copyText(*bad, reason, reasonSize);
            return nullptr;
        }
        auto &rig = std::get<kvhamlib::RigSettings>(read);
        // A little beyond Hamlib's own timeout, so that its reason wins.
        const auto deadline = RigWorker::Clock::now() + std::chrono::milliseconds(rig.timeoutMs) + OpenSlack;
        std::string description;
        {
            // Another rig's call may hold Hamlib as long as that rig's timeout.
            const auto globals = kvhamlib::hamlibGlobalsUntil(deadline);
            if (!globals) {
                kvlib::copyText(kvhamlib::describeRigPlainly(rig)
                                    + ": Hamlib is busy with another rig that does not answer",
                                reason, reasonSize);
                return nullptr;
            }
            if (const auto unknown = kvhamlib::unknownModel(rig)) {
                kvlib::copyText(*unknown, reason, reasonSize);
                return nullptr;
            }
            description = kvhamlib::describeRig(rig);
        }
        auto device = std::make_unique<KvKindDevice>(rig, description);
        std::string failure;
        switch (device->worker.waitForOpen(deadline, failure)) {
        case RigWorker::OpenState::Open:
            *caps = device->worker.caps();
            // After the rig, so that a rig that cannot open fails as fast as it does.
            if (std::string why; kvhamlib::audioAvailable(device->settings, deadline, why))
                caps->features = KV_FEATURE_DSP;
            else if (!why.empty())
                kvlib::report(kvlib::line(description + " has no DSP: " + why));
            return device.release();
        case RigWorker::OpenState::Failed:
            kvlib::copyText(description + ": " + failure, reason, reasonSize);
            return nullptr;
        case RigWorker::OpenState::Opening:
            release(std::move(device), {});
            kvlib::copyText(description + ": no answer within the timeout", reason, reasonSize);
            return nullptr;
        }
    } catch (const std::exception &error) {
        kvlib::copyText(error.what(), reason, reasonSize);
    } catch (...) {
        kvlib::copyText("Hamlib kind: unexpected failure", reason, reasonSize);
    }
    return nullptr;
}

void close(KvKindDevice *device) noexcept
{
    std::unique_ptr<KvKindDevice> closing(device);
    try {
        release(std::move(closing), RigWorker::Clock::now() + CloseGrace);
    } catch (...) {
        // No thread for the release: the caller waits for the worker instead.
    }
}

int32_t setFrequency(KvKindDevice *device, int64_t hz) noexcept
{
    if (hz < 0)
        return KV_FALSE;
    device->worker.setFrequency(hz);
    return KV_TRUE;
}

int64_t frequency(KvKindDevice *device) noexcept { return device->worker.frequency(); }

int32_t setMode(KvKindDevice *device, int32_t mode) noexcept
{
    return device->worker.setMode(mode) ? KV_TRUE : KV_FALSE;
}

int32_t mode(KvKindDevice *device) noexcept { return device->worker.mode(); }

int32_t setVolume(KvKindDevice *device, int32_t volume) noexcept
{
    device->worker.setVolume(std::clamp(volume, 0, kvhamlib::MaxVolume));
    return KV_TRUE;
}

int32_t volume(KvKindDevice *device) noexcept { return device->worker.volume(); }

int32_t setPower(KvKindDevice *device, int32_t on) noexcept
{
    device->worker.setPower(on != 0);
    return KV_TRUE;
}

int32_t power(KvKindDevice *device) noexcept { return device->worker.power() ? 1 : 0; }

int32_t signalStrength(KvKindDevice *device) noexcept { return device->worker.signalStrength(); }

int32_t rawSignalStrength(KvKindDevice *device) noexcept { return device->worker.rawSignalStrength(); }

int32_t setControl(KvKindDevice *device, KvControl which, int32_t value) noexcept
{
    if (which < 0 || which >= KV_CONTROL_COUNT)
        return KV_FALSE;
    device->worker.setControl(which, value);
    return KV_TRUE;
}

int32_t control(KvKindDevice *device, KvControl which) noexcept
{
    if (which < 0 || which >= KV_CONTROL_COUNT)
        return 0;
    return device->worker.control(which);
}

void status(KvKindDevice *device, char *text, size_t size) noexcept
{
    try {
        kvlib::copyText(device->worker.status(), text, size);
    } catch (...) {
        kvlib::copyText("status unavailable", text, size);
    }
}

KvKindAudio *openAudio(KvKindDevice *device, int32_t direction, int32_t *pacing, char *reason,
                       size_t reasonSize) noexcept
{
    return kvhamlib::openAudio(device->settings, device->worker, direction, pacing, reason, reasonSize);
}

constexpr KvKindTable Table{
    .contractVersion = KV_KIND_CONTRACT_VERSION,
    .kind = "hamlib",
    .settingKeys = kvhamlib::SettingKeys,
    .open = open,
    .close = close,
    .setFrequency = setFrequency,
    .frequency = frequency,
    .setMode = setMode,
    .mode = mode,
    .prepareMode = nullptr, // nothing to design: the rig filters itself
    .prepareFrequency = nullptr,
    .setVolume = setVolume,
    .volume = volume,
    .setPower = setPower,
    .power = power,
    .signalStrength = signalStrength,
    .rawSignalStrength = rawSignalStrength,
    .setControl = setControl,
    .control = control,
    .openAudio = openAudio,
    .readAudio = kvhamlib::readAudio,
    .writeAudio = kvhamlib::writeAudio,
    .closeAudio = kvhamlib::closeAudio,
    .status = status,
};

} // namespace

extern "C" KV_KIND_EXPORT const KvKindTable *kv_kind_table(void) { return &Table; }
