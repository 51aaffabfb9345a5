// Start-up time (exec to the window mapped on the X server) and peak
// resident memory of the program against the floor, the bare window holding
// one label (kv_bare_window --text), on an X server of our own, run after
// run in turn so that a noisy machine weighs on all alike; each figure is
// the median of the runs. The bare window without text is measured too, for
// the record. With --peer instead of --floor, the program is set against
// another build of itself (the installed tree against the build tree's),
// which does the same work and so may take no longer.
//
//     kv_bench_startup --runs N --program PATH (--floor PATH | --peer PATH)
#include "bench_report.h"
#include "shown_program.h"
#include "xvfb_server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double RatioTarget = 1.2;
constexpr double PeerRatioTarget = 1.1;
constexpr auto ShowTimeout = std::chrono::seconds(30);
// Left running this long once shown, so that its first paint and whatever
// it does right after start-up count toward its peak memory.
constexpr auto SettleTime = std::chrono::milliseconds(500);

struct Options {
    int runs = 0;
    std::string program;
    std::string floor;
    std::string peer;
};

Options parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            options.runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--program") == 0)
            options.program = argv[i + 1];
        else if (std::strcmp(argv[i], "--floor") == 0)
            options.floor = argv[i + 1];
        else if (std::strcmp(argv[i], "--peer") == 0)
            options.peer = argv[i + 1];
    }
    return options;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Samples {
    std::vector<double> startupMs;
    std::vector<double> peakMiB;
};

// One start, shown, settled and ended; false when it failed to show or died.
bool measureOnce(const XConnection &connection, const std::vector<std::string> &command, Samples &samples)
{
    const std::optional<ShownProgram> shown = startAndWaitUntilShown(connection, command, ShowTimeout);
    const std::string &path = command.front();
    if (!shown) {
        std::fprintf(stderr, "%s showed no window\n", path.c_str());
        return false;
    }
    std::this_thread::sleep_for(SettleTime);
    const std::optional<EndedProgram> ended = endProgram(shown->pid);
    if (!ended) {
        std::fprintf(stderr, "%s died before it was ended\n", path.c_str());
        return false;
    }
    samples.startupMs.push_back(shown->timeToMapped.count());
    samples.peakMiB.push_back(static_cast<double>(ended->peakResidentKiB) / 1024.0);
    return true;
}

// The floor is the bare window with one label: the program shows text, and
// any window that does loads the font database before it is shown.
void reportAgainstFloor(const std::string &figure, const std::vector<double> &program,
                        const std::vector<double> &bareFloor, const std::vector<double> &labelFloor, const char *unit,
                        int decimals)
{
    const double programMedian = median(program);
    const double bareMedian = median(bareFloor);
    const double floorMedian = median(labelFloor);
    const double limit = floorMedian * RatioTarget;
    reportFigure(figure,
                 formatNumber(programMedian, decimals) + " " + unit + " = "
                     + formatNumber(programMedian / floorMedian, 2) + " x floor",
                 "<= " + formatNumber(RatioTarget, 1) + " x floor = " + formatNumber(limit, decimals) + " " + unit,
                 programMedian <= limit, FigureKind::Target);
    reportInfo(figure + ", bare window with one label (floor)", formatNumber(floorMedian, decimals) + " " + unit);
    reportInfo(figure + ", bare window without text", formatNumber(bareMedian, decimals) + " " + unit);
}

// The program against its peer, started in turn, each once first uncounted.
int againstPeer(const XConnection &connection, const Options &options)
{
    const std::vector<std::string> programCommand{options.program};
    const std::vector<std::string> peerCommand{options.peer};
    Samples program;
    Samples peer;
    Samples warmUp;
    for (const auto *command : {&programCommand, &peerCommand})
        if (!measureOnce(connection, *command, warmUp))
            return 1;
    for (int run = 0; run < options.runs; ++run)
        if (!measureOnce(connection, programCommand, program) || !measureOnce(connection, peerCommand, peer))
            return 1;
    const double programMs = median(program.startupMs);
    const double peerMs = median(peer.startupMs);
    reportFigure("start-up to mapped window, installed tree",
                 formatNumber(programMs, 1) + " ms = " + formatNumber(programMs / peerMs, 2) + " x build tree",
                 "<= " + formatNumber(PeerRatioTarget, 1) + " x build tree", programMs <= peerMs * PeerRatioTarget,
                 FigureKind::Target);
    reportInfo("start-up to mapped window, build tree", formatNumber(peerMs, 1) + " ms");
    reportInfo("start-up runs, installed and build tree", std::to_string(options.runs) + " of each, median");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const Options options = parseOptions(argc, argv);
    if (options.runs < 1 || options.program.empty() || options.floor.empty() == options.peer.empty()) {
        std::fprintf(stderr, "usage: %s --runs N --program PATH (--floor PATH | --peer PATH)\n", argv[0]);
        return 2;
    }
    try {
        const XvfbServer server;
        const XConnection connection(server.display());
        if (!options.peer.empty())
            return againstPeer(connection, options);
        const std::vector<std::string> programCommand{options.program};
        const std::vector<std::string> floorCommand{options.floor};
        const std::vector<std::string> textFloorCommand{options.floor, "--text"};
        Samples program;
        Samples floor;
        Samples textFloor;
        // One start of each first, uncounted: it fills the file cache and
        // the font cache as any earlier start on a user's machine has.
        Samples warmUp;
        for (const auto *command : {&programCommand, &floorCommand, &textFloorCommand})
            if (!measureOnce(connection, *command, warmUp))
                return 1;
        for (int run = 0; run < options.runs; ++run)
            if (!measureOnce(connection, programCommand, program) || !measureOnce(connection, floorCommand, floor)
                || !measureOnce(connection, textFloorCommand, textFloor))
                return 1;
        reportAgainstFloor("start-up to mapped window", program.startupMs, floor.startupMs, textFloor.startupMs, "ms",
                           1);
        reportAgainstFloor("peak resident memory", program.peakMiB, floor.peakMiB, textFloor.peakMiB, "MiB", 1);
        reportInfo("start-up runs", std::to_string(options.runs) + " of each, median");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    return 0;
}
