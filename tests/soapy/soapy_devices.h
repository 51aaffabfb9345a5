// The receivers.ini the soapy tests use: SDRs of kind soapy on the kvband
// module of this build (SoapySDR searches its folder alone), with
// the simulated receiver still device 0 beside them for comparison.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace soapytest {

enum Device : std::int32_t {
    Simulated = 0,
    Band = 2,             // kvband as it comes: real time, short reads
    BandOnly2400k = 3,    // offers 2.4 MS/s alone: the front end resamples
    BandOnly240k = 4,     // offers 240 kS/s alone: the narrow chain resamples
    Overflowing = 5,      // reports an overflow every 50 ms of samples
    FailingMidStream = 6, // gone after 0.75 s of samples
    BadArgs = 7,
    NotInstalled = 8,
    NotFound = 9,
    Fast = 10,               // kvband as fast as it is read
    KeepsOneMegasample = 11, // runs at 1 MS/s whatever it is asked
    RefusesRates = 12,       // runs at 2.4 MS/s and refuses every other rate
    RoundsRates = 13,        // rounds rates to 200 kS/s steps
    CentreSteps = 14,        // tunes in 100 kHz steps
    FixedCentre = 15,        // its centre stays at 100.25 MHz
    TunesTo99_8MHz = 16,     // its tuner reaches 88 to 99.8 MHz alone
    TunesTo7_0556MHz = 17,   // its tuner reaches 7 to 7.0556 MHz alone
    Corrected50Ppm = 18,     // listens 50 ppm above its tuner
    Wanders = 19,            // moves 20 kHz by itself after 0.5 s of its stream
    FixedOnStation = 20,     // its centre stays at 100 MHz, on the station
    FixedOn7_15MHz = 21,     // its centre stays at 7.150 MHz, on the LSB station
};

// Writes the file into a folder of its own and points the library and
// SoapySDR at it and at this build's module; removes it when destroyed.
class SoapyDevices {
public:
    SoapyDevices();
    SoapyDevices(const SoapyDevices &) = delete;
    SoapyDevices &operator=(const SoapyDevices &) = delete;
    ~SoapyDevices();

    const std::filesystem::path &file() const { return file_; }

private:
    std::filesystem::path file_;
};

} // namespace soapytest
