// The kind hamlib's table called the way the window calls it: meters read
// ten times a second and storms of frequency changes, on this thread, while
// the dummy rig behind rigctld is slowed (a proxy of ours holds each set
// command 20 ms) and then switched off. Figures: the slowest call on this
// thread, and the meter age (how long ago the value shown was read from
// the rig) while the rig answers.
//
//     kv_bench_hamlib_entries --seconds N
#include "bench_report.h"
#include "kind_abi.h"
#include "rigctld_server.h"
#include "section_settings.h"
#include "set_delay_proxy.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double SlowestCallTargetMs = 1;
constexpr double MeterAgeTargetMs = 250;
constexpr auto MeterPeriod = 100ms;
constexpr int StormSize = 50; // frequency changes per meter period

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

struct Phase {
    Clock::duration slowestCall{};
    double largestMeterAgeMs = 0;
    std::uint64_t calls = 0;
    int nonZeroMeters = 0;
};

// "meters read 40 ms ago" from the status line; -1 when it has none.
double meterAge(const KvKindTable *table, KvKindDevice *device)
{
    char text[512] = {};
    table->status(device, text, sizeof text);
    const char *found = std::strstr(text, "meters read ");
    return found ? std::atof(found + std::strlen("meters read ")) : -1;
}

Phase drive(const KvKindTable *table, KvKindDevice *device, Clock::duration during)
{
    Phase phase;
    const auto timed = [&](auto call) {
        const auto start = Clock::now();
        const auto result = call();
        phase.slowestCall = std::max(phase.slowestCall, Clock::now() - start);
        ++phase.calls;
        return result;
    };
    std::int64_t hz = 7'000'000;
    const auto end = Clock::now() + during;
    for (auto tick = Clock::now(); tick < end; tick += MeterPeriod) {
        std::this_thread::sleep_until(tick);
        if (timed([&] { return table->signalStrength(device); }) > 0)
            ++phase.nonZeroMeters;
        timed([&] { return table->rawSignalStrength(device); });
        timed([&] { return table->frequency(device); });
        timed([&] { return table->mode(device); });
        for (int i = 0; i < StormSize; ++i, hz += 10)
            timed([&] { return table->setFrequency(device, hz); });
        phase.largestMeterAgeMs = std::max(phase.largestMeterAgeMs, meterAge(table, device));
    }
    return phase;
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--seconds")
            seconds = std::atof(argv[i + 1]);
    const auto half = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds / 2));

    RigctldServer rigctld;
    if (!rigctld.running()) {
        reportFigure("hamlib: rigctld", rigctld.error(), "running", false, FigureKind::Integrity);
        return 0;
    }
    SetDelayProxy proxy(rigctld.port(), 20ms);
    void *kind = dlopen(KV_HAMLIB_KIND_PATH, RTLD_NOW | RTLD_LOCAL);
    const auto entry = kind ? reinterpret_cast<KvKindEntry>(dlsym(kind, KV_KIND_ENTRY_NAME)) : nullptr;
    if (!entry || proxy.port() == 0) {
        reportFigure("hamlib: kind and proxy", kind ? "no proxy" : dlerror(), "loaded", false, FigureKind::Integrity);
        return 0;
    }
    const KvKindTable *table = entry();
    const std::string port = "127.0.0.1:" + std::to_string(proxy.port());
    const SectionSettings settings(*table, {{"port", port}, {"power", "rig"}});
    KvKindCaps caps{};
    char reason[512] = {};
    const auto openStart = Clock::now();
    KvKindDevice *device = table->open(settings.data(), settings.size(), &caps, reason, sizeof reason);
    const auto openTook = Clock::now() - openStart;
    if (!device) {
        reportFigure("hamlib: open", reason, "opens", false, FigureKind::Integrity);
        return 0;
    }
    table->setPower(device, 1);
    std::this_thread::sleep_for(300ms);

    const Phase answering = drive(table, device, half);
    table->setPower(device, 0);
    const Phase off = drive(table, device, half);
    char status[512] = {};
    table->status(device, status, sizeof status);
    const auto closeStart = Clock::now();
    table->close(device);
    const auto closeTook = Clock::now() - closeStart;
    dlclose(kind);

    std::fprintf(stderr, "hamlib: %s; %llu set commands held by the proxy\n", status,
                 static_cast<unsigned long long>(proxy.setsDelayed()));
    const auto slowest = std::max(answering.slowestCall, off.slowestCall);
    reportFigure("hamlib: slowest table call, slowed rig and switched off (ms)", formatNumber(milliseconds(slowest), 3),
                 "<= " + formatNumber(SlowestCallTargetMs, 0), milliseconds(slowest) <= SlowestCallTargetMs,
                 FigureKind::Target);
    reportFigure("hamlib: largest meter age while the rig answers (ms)", formatNumber(answering.largestMeterAgeMs, 0),
                 "<= " + formatNumber(MeterAgeTargetMs, 0),
                 answering.largestMeterAgeMs >= 0 && answering.largestMeterAgeMs <= MeterAgeTargetMs,
                 FigureKind::Target);
    // The harness measured nothing if the meters never moved or the proxy
    // never slowed a set.
    reportFigure("hamlib: meter readings while the rig answers", std::to_string(answering.nonZeroMeters), "> 0",
                 answering.nonZeroMeters > 0 && proxy.setsDelayed() > 0, FigureKind::Integrity);
    reportFigure("hamlib: meter readings while switched off", std::to_string(off.nonZeroMeters), "0",
                 off.nonZeroMeters == 0, FigureKind::Integrity);
    reportInfo("hamlib: table calls timed", std::to_string(answering.calls + off.calls));
    reportInfo("hamlib: open through the proxy (ms)", formatNumber(milliseconds(openTook), 1));
    reportInfo("hamlib: close (ms)", formatNumber(milliseconds(closeTook), 1));
    return 0;
}
