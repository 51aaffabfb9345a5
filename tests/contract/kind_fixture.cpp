#include "kind_fixture.h"

#include "only_our_soapy_modules.h"

#ifdef KV_CONTRACT_HAMLIB
#include "pulse_server.h"
#include "rigctld_server.h"

#include <dlfcn.h>
#endif

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

bool writeReceivers(const std::filesystem::path &path, const std::string &text, std::string &failure)
{
    std::ofstream file(path);
    file << text;
    if (!file) {
        failure = "cannot write " + path.string();
        return false;
    }
    qputenv("KVAPI_RECEIVERS", path.c_str());
    return true;
}

std::filesystem::path privateReceivers()
{
    return std::filesystem::temp_directory_path() / ("kvapi-contract-" + std::to_string(getpid()) + ".ini");
}

class BuiltInSimulated final : public KindFixture {
public:
    std::string name() const override { return "simulated receiver, built-in devices 0 and 1"; }
    bool start() override
    {
        // No configuration file can interfere: the one named here does not exist.
        qputenv("KVAPI_RECEIVERS", "");
        qputenv("XDG_CONFIG_HOME", "/nonexistent-kvapi-contract");
        return true;
    }
};

class ConfiguredSimulated final : public KindFixture {
public:
    ConfiguredSimulated()
    {
        dspDevice = 3;
        otherDevice = 7;
    }
    ~ConfiguredSimulated() override { std::filesystem::remove(path_); }

    std::string name() const override { return "simulated receiver as devices 3 and 7 of " + path_.string(); }
    bool start() override
    {
        path_ = privateReceivers();
        return writeReceivers(path_, "[device 3]\nkind = sim\n\n[device 7]\nkind = sim\ndsp = no\n", failure_);
    }

private:
    std::filesystem::path path_;
};

#ifdef KV_CONTRACT_HAMLIB
// Hamlib's dummy rig behind a rigctld on loopback, its audio from the
// default source of a private sound server: the null sink's monitor.
class HamlibReceivers final : public KindFixture {
public:
    HamlibReceivers()
    {
        dspDevice = 3;
        otherDevice = 7;
        simulatedAudio = false;
    }
    ~HamlibReceivers() override { std::filesystem::remove(path_); }

    std::string name() const override
    {
        return "hamlib: the dummy rig at " + rigctld_->address() + " as devices 3 and 7 of " + path_.string();
    }
    bool start() override
    {
        // Keeps libhamlib mapped after each unload of the kind, so that the
        // leak checker can still name it (tests/hamlib/lsan.supp).
        if (!dlopen("libhamlib.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
            failure_ = dlerror();
            return false;
        }
        pulse_ = std::make_unique<pulse_test::PulseServer>();
        if (!pulse_->running()) {
            failure_ = "no private sound server: " + pulse_->failure().toStdString();
            return false;
        }
        rigctld_ = std::make_unique<RigctldServer>();
        if (!rigctld_->running()) {
            failure_ = rigctld_->error();
            return false;
        }
        const std::string port = "port = " + rigctld_->address() + "\n";
        path_ = privateReceivers();
        return writeReceivers(
            path_, "[device 3]\nkind = hamlib\n" + port + "\n[device 7]\nkind = hamlib\n" + port + "audio_in = none\n",
            failure_);
    }

private:
    std::unique_ptr<pulse_test::PulseServer> pulse_;
    std::unique_ptr<RigctldServer> rigctld_;
    std::filesystem::path path_;
};
#endif

// An SDR of kind soapy on our kvband module, which alone is on SoapySDR's
// plugin path, with the args KV_CONTRACT_SOAPY_ARGS names (kvband's quirks)
// or driver=kvband; a soapy device always has a DSP, so the device without
// one is a simulated receiver in the same file.
class SoapyOnBand final : public KindFixture {
public:
    SoapyOnBand()
    {
        dspDevice = 4;
        otherDevice = 5;
    }
    ~SoapyOnBand() override { std::filesystem::remove(path_); }

    std::string name() const override { return "soapy, " + args_ + ", as device 4 of " + path_.string(); }
    bool start() override
    {
        const char *args = std::getenv("KV_CONTRACT_SOAPY_ARGS");
        args_ = args && *args ? args : "driver=kvband";
        path_ = std::filesystem::temp_directory_path() / ("kvapi-contract-soapy-" + std::to_string(getpid()) + ".ini");
        std::ofstream file(path_);
        file << "[device 4]\nkind = soapy\nargs = " << args_ << "\n\n[device 5]\nkind = sim\ndsp = no\n";
        if (!file) {
            failure_ = "cannot write " + path_.string();
            return false;
        }
        qputenv("KVAPI_RECEIVERS", path_.c_str());
        searchOnlyOurSoapyModules();
        return true;
    }

private:
    std::string args_;
    std::filesystem::path path_;
};

} // namespace

std::unique_ptr<KindFixture> makeKindFixture(const std::string &name)
{
    if (name == "sim")
        return std::make_unique<BuiltInSimulated>();
    if (name == "sim-configured")
        return std::make_unique<ConfiguredSimulated>();
#ifdef KV_CONTRACT_HAMLIB
    if (name == "hamlib")
        return std::make_unique<HamlibReceivers>();
#endif
    if (name == "soapy")
        return std::make_unique<SoapyOnBand>();
    return nullptr;
}
