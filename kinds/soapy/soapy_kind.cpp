// The kind "soapy": an SDR reached through SoapySDR, with the receiver
// chain of the simulated receiver (filters, detectors, AGC, meters) fed by
// the device's samples. This object's one export is kv_kind_table.
#include "call_watch.h"
#include "sdr_receiver.h"
#include "soapy_settings.h"

#include "background.h"
#include "kind_abi.h"
#include "kind_adapter.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>

namespace kvsoapy {
namespace {

// An open under way, shared with the thread that does it.
struct Opening {
    std::mutex mutex;
    bool abandoned = false;
    bool done = false;
    std::unique_ptr<SdrReceiver> receiver;
    std::string failure;
};

void openOn(Opening &opening, const SoapySettings &soapy) noexcept
{
    std::unique_ptr<SdrReceiver> receiver;
    std::string failure;
    try {
        auto found = openDevice(soapy.args);
        if (const auto *why = std::get_if<std::string>(&found))
            failure = *why;
        else
            receiver = std::make_unique<SdrReceiver>(std::get<FoundDevice>(std::move(found)), soapy,
                                                     kvchain::DesignCache::shared());
    } catch (const std::exception &error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown failure";
    }
    const std::lock_guard lock(opening.mutex);
    opening.done = true;
    if (!opening.abandoned)
        opening.receiver = std::move(receiver);
    opening.failure = failure;
    // Abandoned, what was made is released here, on this thread, after the lock.
}

} // namespace

std::unique_ptr<SdrReceiver> SdrReceiver::open(std::span<const KvKindSetting> settings, KvKindCaps &caps)
{
    auto parsed = parseSettings(settings.data(), settings.size());
    if (const auto *why = std::get_if<std::string>(&parsed))
        throw std::runtime_error(*why);
    const SoapySettings soapy = std::get<SoapySettings>(std::move(parsed));
    auto opening = std::make_shared<Opening>();
    kvlib::finishedBy([opening, soapy] { openOn(*opening, soapy); }, std::chrono::steady_clock::now() + DeviceBound);
    std::unique_ptr<SdrReceiver> receiver;
    {
        const std::lock_guard lock(opening->mutex);
        if (!opening->done) {
            opening->abandoned = true;
            throw std::runtime_error("no answer from " + soapy.argsText + " within "
                                     + std::to_string(DeviceBound.count()) + " s");
        }
        receiver = std::move(opening->receiver);
        if (!receiver)
            throw std::runtime_error(opening->failure);
    }
    caps.features = KV_FEATURE_DSP;
    caps.maxVolume = MaxVolume;
    caps.controls = receiver->ownControls();
    std::tie(caps.lowestHz, caps.highestHz) = receiver->tunableHz();
    return receiver;
}

void SdrReceiver::release(std::unique_ptr<SdrReceiver> receiver) noexcept
{
    try {
        kvlib::finishedBy([closing = std::shared_ptr<SdrReceiver>(std::move(receiver))]() mutable { closing.reset(); },
                          std::chrono::steady_clock::now() + kvlib::CloseGrace);
    } catch (...) {
        // No thread for the release: the device went with the failed attempt, on this thread.
    }
}

namespace {

constexpr KvKindTable Table = kvreceiver::kindTable<SdrReceiver>("soapy", Keys);

} // namespace
} // namespace kvsoapy

extern "C" KV_KIND_EXPORT const KvKindTable *kv_kind_table(void) { return &kvsoapy::Table; }
