#include "soapy_devices.h"

#include "only_our_soapy_modules.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace soapytest {

SoapyDevices::SoapyDevices()
{
    file_ = std::filesystem::temp_directory_path() / ("kvapi-soapy-" + std::to_string(getpid()) + ".ini");
    std::ofstream out(file_);
    out << "[device 2]\nkind = soapy\nargs = driver=kvband\n\n"
           "[device 3]\nkind = soapy\nargs = driver=kvband,rates=2400000\n\n"
           "[device 4]\nkind = soapy\nargs = driver=kvband,rates=240000\n\n"
           // 1.152 MS/s in wide FM: an overflow every 57600 samples
           "[device 5]\nkind = soapy\nargs = driver=kvband,overflow_every=57600\n\n"
           "[device 6]\nkind = soapy\nargs = driver=kvband,fail_after=864000\n\n"
           "[device 7]\nkind = soapy\nargs = serial=kvband-0\n\n"
           "[device 8]\nkind = soapy\nargs = driver=nosuchsdr\n\n"
           "[device 9]\nkind = soapy\nargs = driver=kvband,serial=kvband-7\n\n"
           "[device 10]\nkind = soapy\nargs = driver=kvband,pace=fast\n\n"
           // Devices that do not do all they are asked (band_settings.h).
           "[device 11]\nkind = soapy\nargs = driver=kvband,keeps_rate=1000000\n\n"
           "[device 12]\nkind = soapy\nargs = driver=kvband,refuses_rates=2400000\n\n"
           "[device 13]\nkind = soapy\nargs = driver=kvband,rate_step=200000\n\n"
           "[device 14]\nkind = soapy\nargs = driver=kvband,freq_step=100000\n\n"
           "[device 15]\nkind = soapy\nargs = driver=kvband,centre=100250000\n\n"
           "[device 16]\nkind = soapy\nargs = driver=kvband,tunes=88000000/99800000\n\n"
           "[device 17]\nkind = soapy\nargs = driver=kvband,tunes=7000000/7055600\n\n"
           "[device 18]\nkind = soapy\nargs = driver=kvband,ppm=50\n\n"
           // 0.5 s into its stream at 256 kS/s it moves 20 kHz up by itself
           "[device 19]\nkind = soapy\nargs = driver=kvband,wander_after=128000,wander_hz=20000\n\n"
           "[device 20]\nkind = soapy\nargs = driver=kvband,centre=100000000\n\n"
           "[device 21]\nkind = soapy\nargs = driver=kvband,centre=7150000\n";
    qputenv("KVAPI_RECEIVERS", file_.c_str());
    searchOnlyOurSoapyModules();
}

SoapyDevices::~SoapyDevices() { std::filesystem::remove(file_); }

} // namespace soapytest
