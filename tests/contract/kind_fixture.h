// What the contract suite needs of a kind of receiver: a device of it with a
// DSP and one without, and whatever must run for them to open (a private
// configuration file, a service), set up before the first test and taken
// down after the last.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class KindFixture {
public:
    virtual ~KindFixture() = default;

    virtual std::string name() const = 0;
    // Makes the devices openable; false with startFailure() saying why.
    virtual bool start() = 0;
    const std::string &startFailure() const { return failure_; }

    std::int32_t dspDevice = 0;   // streams audio
    std::int32_t otherDevice = 1; // has no DSP
    // Its streams go at the pace the library's KVAPI_TIME_SCALE chooses (as
    // fast as asked). Otherwise a device paces them at 8 kHz, and takes a
    // buffer as soon as it is queued. Either records the counter pattern
    // when asked.
    bool simulatedAudio = true;

protected:
    std::string failure_;
};

// "sim": the built-in devices 0 and 1; "sim-configured": simulated devices 3
// and 7 from a receivers.ini of the fixture's own; "hamlib" (where Hamlib is
// built): devices 3 and 7 of kind hamlib on a rigctld of the fixture's own,
// 3 recording from a private sound server; "soapy": an SDR of kind soapy on
// the kvband SoapySDR module (with the args KV_CONTRACT_SOAPY_ARGS names). Null for any other name.
std::unique_ptr<KindFixture> makeKindFixture(const std::string &name);
