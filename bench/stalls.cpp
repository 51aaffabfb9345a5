// The window's calls while a service the library waits on is frozen
// (SIGSTOP): the real KVAPI32.DLL, rigctld's dummy rig and a private
// PulseAudio server, every entry called on this one thread as the window
// calls it (the meters ten times a second, then Stop or Close). Figures: for
// each frozen service the slowest entry call on this thread, beside its
// bound (plus 100 ms of slack on a loaded machine). --short leaves out the
// waits that take the sound server's whole bound of 5 s.
//
//     kv_bench_stalls [--short]
#include "bench_report.h"
#include "kv_contract.h"
#include "pulse_server.h"
#include "rigctld_server.h"
#include "sim_library.h"
#include "stall_fixture.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace stalls;

constexpr std::int32_t Simulated = 0, Rig = 2, RigWithAudio = 3;
constexpr int RigTimeoutMs = 500;
constexpr Ms SoundBound{5000};
constexpr Ms RigOpenBound{RigTimeoutMs + 250};
constexpr Ms CloseBound{1000};
constexpr Ms AtOnce{0};

// The window's meter timer for a while, on this thread.
void meters(SimLibrary &lib, std::int32_t h, Timings &timings, Ms during)
{
    for (const auto end = Clock::now() + during; Clock::now() < end;) {
        timings.time("GetSignalStrength", AtOnce, [&] { return lib.GetSignalStrength(h); });
        timings.time("GetRawSignalStrength", AtOnce, [&] { return lib.GetRawSignalStrength(h); });
        std::this_thread::sleep_for(100ms);
    }
}

// Opens the device, records, freezes the server, a second of meters, then
// Stop as the window's: the handle, still open.
std::int32_t recordThenFreeze(SimLibrary &lib, std::int32_t device, pulse_test::PulseServer &pulse, Timings &timings)
{
    const std::int32_t h = lib.OpenRadioDevice(device);
    lib.SetPower(h, KV_TRUE);
    Feeder feeder(lib, h);
    lib.dspInOpen(h, KV_DSP_STREAM_FORMAT, feeder.target());
    feeder.start();
    feeder.waitFor(3, 5s);
    pulse.freeze(true);
    meters(lib, h, timings, 1000ms);
    feeder.stopFeeding();
    timings.time("dspClose", SoundBound, [&] { return lib.dspClose(h); });
    return h;
}

bool until(const std::function<bool()> &condition)
{
    for (const auto end = Clock::now() + 10s; !condition();)
        if (Clock::now() > end)
            return false;
        else
            std::this_thread::sleep_for(20ms);
    return true;
}

// One figure: the slowest call, named, beside its bound; met when every call kept its own.
void report(const char *service, const Timings &timings)
{
    std::string slowestName;
    Timings::Slowest slowest{};
    bool kept = true;
    for (const auto &[name, call] : timings.calls()) {
        kept = kept && call.took <= call.bound + Slack;
        if (call.took >= slowest.took) {
            slowestName = name;
            slowest = call;
        }
        reportInfo(std::string(service) + " frozen: " + name,
                   formatNumber(std::chrono::duration<double, std::milli>(call.took).count(), 1) + " ms of "
                       + std::to_string(call.bound.count()) + " ms");
    }
    reportFigure(std::string("slowest entry call on the window's thread, ") + service + " frozen",
                 slowestName + " " + formatNumber(std::chrono::duration<double, std::milli>(slowest.took).count(), 1)
                     + " ms",
                 "its bound " + std::to_string(slowest.bound.count()) + " ms + 100 ms, every call its own", kept,
                 FigureKind::Target);
}

} // namespace

int main(int argc, char **argv)
{
    const bool shortRun = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    pulse_test::PulseServer pulse;
    RigctldServer rigctld;
    if (!pulse.running() || !rigctld.running()) {
        std::fprintf(stderr, "kv_bench_stalls: %s%s\n", qPrintable(pulse.failure()), rigctld.error().c_str());
        reportFigure("stall benchmark's services", "did not start", "started", false, FigureKind::Integrity);
        return 1;
    }
    QTemporaryDir folder;
    const std::string path = folder.filePath("receivers.ini").toStdString();
    const std::string rig =
        "kind = hamlib\ntimeout_ms = " + std::to_string(RigTimeoutMs) + "\nport = " + rigctld.address() + "\n";
    std::ofstream(path) << "[device 2]\n"
                        << rig << "audio_in = none\n\n[device 3]\n"
                        << rig << "audio_in = " << pulse_test::PulseServer::MonitorName << "\n";
    setenv("KVAPI_RECEIVERS", path.c_str(), 1);
    unsetenv("KVAPI_SPEAKER"); // the simulated receiver's speaker plays on the private server
    SimLibrary lib;
    if (!lib.loaded()) {
        reportFigure("the library loads", lib.error(), "loaded", false, FigureKind::Integrity);
        return 1;
    }

    {
        // rigctld stops answering while the rig is polled; Close; an open while it stays frozen.
        Timings timings;
        const std::int32_t h = lib.OpenRadioDevice(Rig);
        lib.SetPower(h, KV_TRUE);
        until([&] { return lib.GetSignalStrength(h) > 0; });
        rigctld.pause();
        meters(lib, h, timings, 1500ms);
        timings.time("CloseRadioDevice", CloseBound, [&] { return lib.CloseRadioDevice(h); });
        timings.time("OpenRadioDevice", RigOpenBound, [&] { return lib.OpenRadioDevice(Rig); });
        rigctld.resume();
        report("rigctld", timings);
    }
    {
        // The simulated receiver records while its speaker waits on the frozen server; Stop; Close.
        Timings timings;
        const std::int32_t h = recordThenFreeze(lib, Simulated, pulse, timings);
        timings.time("CloseRadioDevice", CloseBound, [&] { return lib.CloseRadioDevice(h); });
        pulse.freeze(false);
        report("the sound server, under the simulated receiver,", timings);
    }
    if (!shortRun) {
        // A rig records from the server's source when it freezes; Stop; a new recording while it stays frozen.
        Timings timings;
        const std::int32_t h = recordThenFreeze(lib, RigWithAudio, pulse, timings);
        Feeder again(lib, h);
        timings.time("dspInOpen", SoundBound, [&] { return lib.dspInOpen(h, KV_DSP_STREAM_FORMAT, again.target()); });
        timings.time("CloseRadioDevice", CloseBound, [&] { return lib.CloseRadioDevice(h); });
        pulse.freeze(false);
        report("the sound server, under a rig's recording,", timings);
    }
    return 0;
}
