#include "rig_handle.h"

#include "hamlib_globals.h"

namespace kvhamlib {

namespace {

int setConf(RIG *rig, const char *name, const std::string &value)
{
    const token_t token = rig_token_lookup(rig, name);
    return token == RIG_CONF_END ? -RIG_ENAVAIL : rig_set_conf(rig, token, value.c_str());
}

} // namespace

void RigHandle::Closer::operator()(RIG *rig) const
{
    const HamlibLock globals = hamlibGlobals();
    rig_close(rig);
    rig_cleanup(rig);
}

std::variant<RigHandle, std::string> RigHandle::open(const RigSettings &settings)
{
    RIG *rig = nullptr;
    {
        const HamlibLock globals = hamlibGlobals();
        rig = rig_init(settings.model);
    }
    if (!rig)
        return "Hamlib could not set up model " + std::to_string(settings.model);
    // Owned from here: rig_close on a rig that never opened does nothing.
    // The closer takes the lock itself, so the handle never outlives a lock held here.
    RigHandle handle(rig);
    rig->state.rigport.pathname[settings.port.copy(rig->state.rigport.pathname, HAMLIB_FILPATHLEN - 1)] = '\0';
    if (settings.speed > 0)
        rig->state.rigport.parm.serial.rate = settings.speed;
    const HamlibLock globals = hamlibGlobals();
    // One try, bounded by the timeout: the worker retries on its own terms.
    for (const auto &[name, value] :
         {std::pair{"timeout", std::to_string(settings.timeoutMs)}, std::pair{"retry", std::string("0")}}) {
        if (const int error = setConf(rig, name, value); error != RIG_OK)
            return std::string("Hamlib refused its ") + name + " setting: " + hamlibReason(error);
    }
    if (const int error = rig_open(rig); error != RIG_OK)
        return hamlibReason(error);
    return handle;
}

std::string hamlibReason(int error)
{
    std::string reason = rigerror2(error);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

} // namespace kvhamlib
