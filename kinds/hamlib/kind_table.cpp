// The table of the kind "hamlib": CAT-controlled receivers through Hamlib,
// one RigWorker per open device. libhamlib defines globals named like the
// radio library's entries, so this object lives in its own symbol scope and
// exports nothing but its table.
#include "background.h"
#include "hamlib_globals.h"
#include "kind_abi.h"
#include "kind_adapter.h"
#include "report.h"
#include "rig_audio.h"
#include "rig_settings.h"
#include "rig_worker.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace kvhamlib {
namespace {

// Releases a worker off the caller's thread: it ends once the Hamlib call
// under way returns (a query or an open, each bounded by the rig's
// timeout), which the caller waits for no longer than until deadline.
void releaseBy(std::unique_ptr<RigWorker> worker, RigWorker::Clock::time_point deadline)
{
    worker->requestStop();
    kvlib::finishedBy([closing = std::shared_ptr<RigWorker>(std::move(worker))]() mutable { closing.reset(); },
                      deadline);
}

constexpr auto OpenSlack = std::chrono::milliseconds(250);

void quietHamlib()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const HamlibLock globals = hamlibGlobals();
        rig_set_debug(RIG_DEBUG_NONE);
    });
}

} // namespace

std::unique_ptr<RigWorker> RigWorker::open(std::span<const KvKindSetting> settings, KvKindCaps &caps)
{
    quietHamlib();
    auto read = readSettings(settings.data(), settings.size());
    if (const auto *bad = std::get_if<std::string>(&read))
        throw std::runtime_error(*bad);
    auto &rig = std::get<RigSettings>(read);
    // A little beyond Hamlib's own timeout, so that its reason wins.
    const auto deadline = Clock::now() + std::chrono::milliseconds(rig.timeoutMs) + OpenSlack;
    std::string description;
    {
        // Another rig's call may hold Hamlib as long as that rig's timeout.
        const auto globals = hamlibGlobalsUntil(deadline);
        if (!globals)
            throw std::runtime_error(describeRigPlainly(rig)
                                     + ": Hamlib is busy with another rig that does not answer");
        if (const auto unknown = unknownModel(rig))
            throw std::runtime_error(*unknown);
        description = describeRig(rig);
    }
    auto worker = std::make_unique<RigWorker>(rig, description);
    std::string failure;
    switch (worker->waitForOpen(deadline, failure)) {
    case OpenState::Open:
        caps = worker->caps();
        // After the rig, so that a rig that cannot open fails as fast as it does.
        if (std::string why; audioAvailable(rig, deadline, why))
            caps.features = KV_FEATURE_DSP;
        else if (!why.empty())
            kvlib::report(kvlib::line(description + " has no DSP: " + why));
        return worker;
    case OpenState::Failed:
        throw std::runtime_error(description + ": " + failure);
    case OpenState::Opening:
        break;
    }
    releaseBy(std::move(worker), {});
    throw std::runtime_error(description + ": no answer within the timeout");
}

void RigWorker::release(std::unique_ptr<RigWorker> worker) noexcept
{
    try {
        releaseBy(std::move(worker), Clock::now() + kvlib::CloseGrace);
    } catch (...) {
        // No thread for the release: the caller waited for the worker instead.
    }
}

namespace {

constexpr KvKindTable Table = kvreceiver::kindTable<RigWorker>("hamlib", Keys);

} // namespace
} // namespace kvhamlib

extern "C" KV_KIND_EXPORT const KvKindTable *kv_kind_table(void) { return &kvhamlib::Table; }
