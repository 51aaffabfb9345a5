// Several hamlib receivers at once through the real KVAPI32.DLL: two polled
// on threads of their own while a third is opened and closed over and over,
// one open is abandoned on a frozen rigctld and the first polled rig's
// rigctld is killed and started again (a reconnect's open against the other
// rigs' polls). Every
// receiver's meters must stay live throughout, and under ThreadSanitizer
// (the stage of .ci/run that builds this test alone) no report may come:
// Hamlib's process-wide state is touched one call at a time.
// Plain C++ without QtTest, so that no uninstrumented Qt runs beside it.
#include "kv_contract.h"
#include "rigctld_server.h"
#include "sim_library.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int32_t Polled[] = {2, 3}; // each on a rigctld of its own
constexpr std::int32_t Reopened = 4;      // on a third, opened and closed over and over
constexpr std::int32_t Frozen = 5;        // on a rigctld that stops answering
constexpr auto PollFor = 3s;
constexpr auto SettleTimeout = 10s;

int failures = 0;

void check(bool condition, const std::string &what)
{
    if (condition)
        return;
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
}

bool eventually(const std::function<bool()> &condition)
{
    const auto deadline = Clock::now() + SettleTimeout;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string section(std::int32_t device, const RigctldServer &server, const char *more = "")
{
    return "[device " + std::to_string(device)
           + "]\nkind = hamlib\naudio_in = none\ntimeout_ms = 300\nport = " + server.address() + "\n" + more + "\n";
}

} // namespace

int main()
{
    RigctldServer first, second, third, frozen;
    for (const RigctldServer *server : {&first, &second, &third, &frozen})
        if (!server->running()) {
            std::fprintf(stderr, "FAIL: %s\n", server->error().c_str());
            return 1;
        }
    char folder[] = "/tmp/kv-hamlib-threads.XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string path = std::string(folder) + "/receivers.ini";
    std::ofstream(path) << section(Polled[0], first) << section(Polled[1], second) << section(Reopened, third)
                        << section(Frozen, frozen);
    setenv("KVAPI_RECEIVERS", path.c_str(), 1);
    {
        SimLibrary lib;
        check(lib.loaded(), lib.error());
        if (!lib.loaded())
            return 1;
        std::vector<std::int32_t> handles;
        for (const std::int32_t device : Polled) {
            const std::int32_t h = lib.OpenRadioDevice(device);
            check(h > 0, "device " + std::to_string(device) + " opens");
            lib.SetPower(h, -1);
            handles.push_back(h);
        }
        for (const std::int32_t h : handles)
            check(eventually([&] { return lib.GetSignalStrength(h) == kv::SignalStrengthS9 - 12; }),
                  "the meters of handle " + std::to_string(h) + " come live");

        std::atomic<bool> stop{false};
        std::vector<std::thread> pollers;
        std::atomic<int> silentReadings{0}; // of the rig that stays up throughout
        for (const std::int32_t h : handles)
            pollers.emplace_back([&, h] {
                for (std::uint32_t hz = 7'000'000; !stop; hz += 100) {
                    if (lib.GetSignalStrength(h) == 0 && h == handles[1])
                        ++silentReadings;
                    lib.GetRawSignalStrength(h);
                    lib.SetFrequency(h, hz);
                    lib.GetFrequency(h);
                    std::this_thread::sleep_for(5ms);
                }
            });

        // Opens against the polls: again and again on a live rigctld, once
        // abandoned on a frozen one, and a reconnect after a kill.
        frozen.pause();
        check(lib.OpenRadioDevice(Frozen) == 0, "a frozen rigctld does not open");
        const auto end = Clock::now() + PollFor;
        int opens = 0;
        while (Clock::now() < end) {
            const std::int32_t h = lib.OpenRadioDevice(Reopened);
            check(h > 0, "the third rig opens again");
            lib.SetPower(h, -1);
            lib.GetSignalStrength(h);
            check(lib.CloseRadioDevice(h) == KV_TRUE, "the third rig closes");
            if (++opens == 5) {
                first.kill();
                first.restart();
            }
        }
        frozen.resume();
        stop = true;
        for (std::thread &poller : pollers)
            poller.join();
        check(opens >= 5, "the third rig opened " + std::to_string(opens) + " times");
        check(silentReadings == 0, std::to_string(silentReadings) + " readings of the rig that stayed up were 0");
        check(eventually([&] { return lib.GetSignalStrength(handles[0]) == kv::SignalStrengthS9 - 12; }),
              "the killed rig's meters come back once it is started again");
        for (const std::int32_t h : handles)
            check(lib.CloseRadioDevice(h) == KV_TRUE, "a polled rig closes");
    }
    std::remove(path.c_str());
    rmdir(folder);
    std::fprintf(stderr, failures == 0 ? "PASS\n" : "%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
