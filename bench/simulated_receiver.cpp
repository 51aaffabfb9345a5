// What the simulated receiver costs, through the real KVAPI32.DLL loaded by
// path: a meter reading on the caller's thread (the window polls both meters
// ten times a second), and the CPU of the whole process per second of audio
// a recording takes in each mode at the fastest time scale, which must keep
// up with real time by a wide margin.
#include "bench_report.h"
#include "library_by_path.h"
#include "recorder.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr std::int32_t Am = 1, NarrowFm = 2, WideFm = 3, Lsb = 4, Usb = 5, WideFmMono = 6;

struct Tuned {
    const char *name;
    std::uint32_t hz;
    std::int32_t mode;
};

double processCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void meterReadings(SimLibrary &lib, std::int32_t h, int calls)
{
    constexpr Tuned tunings[] = {
        {"wide FM", 100'000'000, WideFm}, {"AM, medium wave", 657'000, Am}, {"USB, speech", 14'230'000, Usb}};
    for (const Tuned &tuned : tunings) {
        tune(lib, h, tuned.hz, tuned.mode);
        const auto start = std::chrono::steady_clock::now();
        long long sum = 0;
        for (int i = 0; i < calls; ++i)
            sum += lib.GetSignalStrength(h) + lib.GetRawSignalStrength(h);
        const double microseconds =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / (2 * calls);
        std::fprintf(stderr, "%s: %.2f us a meter reading (sum %lld)\n", tuned.name, microseconds, sum);
        reportFigure(std::string("simulated receiver: a meter reading, ") + tuned.name,
                     formatNumber(microseconds, 2) + " us", "< 20 us", microseconds < 20, FigureKind::Target);
    }
}

bool chainCosts(SimLibrary &lib, std::int32_t h, double seconds)
{
    constexpr Tuned tunings[] = {{"AM", 810'000, Am},
                                 {"narrow FM", 145'500'000, NarrowFm},
                                 {"wide FM", 100'000'000, WideFm},
                                 {"LSB", 7'090'000, Lsb},
                                 {"USB", 14'230'000, Usb},
                                 {"wide FM, mono", 100'000'000, WideFmMono},
                                 {"AM in the FM band (wide baseband)", 100'000'000, Am}};
    bool complete = true;
    for (const Tuned &tuned : tunings) {
        tune(lib, h, tuned.hz, tuned.mode);
        const double before = processCpuSeconds();
        const Recording recording = record(lib, h, seconds);
        const double cost = (processCpuSeconds() - before) / seconds * 1000;
        complete = complete && recording.complete;
        reportFigure(std::string("simulated receiver: CPU per second of audio, ") + tuned.name,
                     formatNumber(cost, 1) + " ms", "< 500 ms", cost < 500, FigureKind::Target);
    }
    return complete;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s KVAPI32.DLL [--short]\n", argv[0]);
        return 2;
    }
    const bool brief = argc > 2 && std::string(argv[2]) == "--short";
    const std::unique_ptr<SimLibrary> library = loadLibraryAlone(argv[1]);
    if (!library)
        return 1;
    SimLibrary &lib = *library;
    const std::int32_t h = lib.OpenRadioDevice(0);
    meterReadings(lib, h, brief ? 2'000 : 20'000);
    const bool complete = chainCosts(lib, h, brief ? 1 : 4);
    reportFigure("simulated receiver: every recorded block came back", complete ? "yes" : "no", "yes", complete,
                 FigureKind::Integrity);
    lib.CloseRadioDevice(h);
    return 0;
}
