// SoapySDR searches SOAPY_SDR_PLUGIN_PATH besides, not instead of, the
// module folder under its root (SOAPY_SDR_ROOT, by default /usr), where
// Debian installs its modules. The tests of kvband move the root to a folder
// without modules, so that this build's kvband is all SoapySDR loads: an
// installed remote module would otherwise join in and start network discovery.
#pragma once

#include <QByteArray>

#include <cstdlib>
#include <string>

inline void searchOnlyOurSoapyModules()
{
    static const std::string root = std::string(KV_SOAPY_MODULES_DIR) + "/no-system-modules";
    qputenv("SOAPY_SDR_ROOT", root.c_str());
    qputenv("SOAPY_SDR_PLUGIN_PATH", KV_SOAPY_MODULES_DIR);
}
