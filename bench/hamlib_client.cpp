#include "hamlib_client.h"

#include <dlfcn.h>

struct HamlibClient::Calls {
    decltype(&rig_init) init = nullptr;
    decltype(&rig_set_conf) setConf = nullptr;
    decltype(&rig_token_lookup) tokenLookup = nullptr;
    decltype(&rig_open) openRig = nullptr;
    decltype(&rig_set_cache_timeout_ms) setCacheTimeout = nullptr;
    decltype(&rig_get_freq) getFreq = nullptr;
    decltype(&rig_set_freq) setFreq = nullptr;
    decltype(&rig_set_mode) setMode = nullptr;
    decltype(&rig_close) close = nullptr;
    decltype(&rig_cleanup) cleanup = nullptr;
    decltype(&rig_set_debug) setDebug = nullptr;
    bool found = false;
};

namespace {

template <class Function> bool bind(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Looked up once; libhamlib stays loaded for the process.
const HamlibClient::Calls *hamlibCalls()
{
    static const HamlibClient::Calls calls = [] {
        HamlibClient::Calls found;
        void *library = dlopen("libhamlib.so.4", RTLD_NOW | RTLD_LOCAL);
        found.found = library && bind(library, "rig_init", found.init) && bind(library, "rig_set_conf", found.setConf)
                      && bind(library, "rig_token_lookup", found.tokenLookup)
                      && bind(library, "rig_open", found.openRig)
                      && bind(library, "rig_set_cache_timeout_ms", found.setCacheTimeout)
                      && bind(library, "rig_get_freq", found.getFreq) && bind(library, "rig_set_freq", found.setFreq)
                      && bind(library, "rig_set_mode", found.setMode) && bind(library, "rig_close", found.close)
                      && bind(library, "rig_cleanup", found.cleanup) && bind(library, "rig_set_debug", found.setDebug);
        if (found.found)
            found.setDebug(RIG_DEBUG_NONE);
        return found;
    }();
    return calls.found ? &calls : nullptr;
}

} // namespace

HamlibClient::HamlibClient(const std::string &address) : calls_(hamlibCalls())
{
    if (!calls_) {
        error_ = "libhamlib.so.4 cannot load";
        return;
    }
    RIG *rig = calls_->init(RIG_MODEL_NETRIGCTL);
    if (!rig) {
        error_ = "rig_init(2) failed";
        return;
    }
    calls_->setConf(rig, calls_->tokenLookup(rig, "rig_pathname"), address.c_str());
    if (const int opened = calls_->openRig(rig); opened != RIG_OK) {
        error_ = "rig_open failed: " + std::to_string(opened);
        calls_->cleanup(rig);
        return;
    }
    calls_->setCacheTimeout(rig, HAMLIB_CACHE_ALL, 0);
    rig_ = rig;
}

HamlibClient::~HamlibClient()
{
    if (!rig_)
        return;
    calls_->close(rig_);
    calls_->cleanup(rig_);
}

int HamlibClient::frequency(double &hz)
{
    freq_t read = 0;
    const int result = calls_->getFreq(rig_, RIG_VFO_CURR, &read);
    hz = read;
    return result;
}

int HamlibClient::setFrequency(double hz) { return calls_->setFreq(rig_, RIG_VFO_CURR, hz); }

int HamlibClient::setMode(rmode_t mode) { return calls_->setMode(rig_, RIG_VFO_CURR, mode, RIG_PASSBAND_NOCHANGE); }
