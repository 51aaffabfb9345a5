#include "open_device.h"

#include "object_folder.h"

#include <SoapySDR/Modules.hpp>
#include <SoapySDR/Registry.hpp>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace kvsoapy {
namespace {

std::string modulePaths()
{
    std::string paths;
    for (const std::string &path : SoapySDR::listSearchPaths())
        paths += (paths.empty() ? "" : ", ") + path;
    return paths;
}

// A build tree keeps our kvband module in soapy-modules/ beside the library
// (this kind being kinds/soapy.so there): loaded here, driver=kvband opens
// with no SOAPY_SDR_PLUGIN_PATH. An installed library has no such folder;
// its kvband lives in SoapySDR's own module folder. SoapySDR loads no module
// by itself once one was loaded by hand, so its own are loaded first; a
// module registering a driver again replaces it, so the build tree's kvband
// is the one used even where kvband is installed too.
void loadModuleBesideLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // This object is kinds/soapy.so in the library's folder.
        const std::filesystem::path module =
            kvlib::thisObjectFolder().parent_path() / "soapy-modules" / "libkvbandSupport.so";
        std::error_code missing;
        if (!std::filesystem::exists(module, missing))
            return;
        SoapySDR::loadModules();
        SoapySDR::loadModule(module.string());
    });
}

} // namespace

std::variant<FoundDevice, std::string> openDevice(const SoapySDR::Kwargs &args)
{
    loadModuleBesideLibrary();
    const std::string wanted = SoapySDR::KwargsToString(args);
    const std::string &driver = args.at("driver");
    SoapySDR::KwargsList found;
    try {
        found = SoapySDR::Device::enumerate(args);
    } catch (const std::exception &error) {
        return "enumerating " + wanted + " failed: " + error.what();
    }
    if (found.empty()) {
        if (!SoapySDR::Registry::listFindFunctions().count(driver))
            return "SoapySDR has no driver \"" + driver + "\": its module is not installed (searched " + modulePaths()
                   + "; SOAPY_SDR_PLUGIN_PATH names further folders)";
        return "no SoapySDR device matches " + wanted + " (is it plugged in, or taken by another program?)";
    }
    // The first that matches, as a user who named it precisely enough expects.
    FoundDevice result;
    result.found = found.front();
    try {
        result.device.reset(SoapySDR::Device::make(result.found));
    } catch (const std::exception &error) {
        return "SoapySDR cannot open " + SoapySDR::KwargsToString(result.found) + ": " + error.what();
    }
    if (!result.device)
        return "SoapySDR cannot open " + SoapySDR::KwargsToString(result.found);
    return result;
}

} // namespace kvsoapy
