// The speaker's own delay, against a private PulseAudio server: what the
// server says it holds (pa_stream_get_latency) at the buffer sizes chosen,
// and the time from handing a tone's first sample to the playback stream to
// its arrival on the null sink's monitor, read back through a capture stream,
// median of N tones. And how long opening takes when no server runs.
// A null sink passes audio to its monitor when it takes it from the stream,
// which is the sink's own latency earlier than a sound card would play it:
// the monitor figure is the stream's buffer alone, the server's figure the
// whole way to the speaker.
#include "bench_report.h"
#include "pulse_server.h"
#include "sound_library.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t BlockSamples = 40; // 5 ms, so a block's own length blurs little
constexpr std::int16_t LoudThreshold = 8192;
constexpr int ToneBlocks = 20;    // 100 ms of tone
constexpr int SilenceBlocks = 50; // 250 ms of silence before each

struct Options {
    int trials = 20;
    std::vector<std::uint32_t> latenciesMs{20, sound::DefaultLatencyMs, 100};
    std::string soundLibrary;
};

Options parseOptions(int argc, char *argv[])
{
    Options options;
    for (int n = 1; n + 1 < argc; n += 2) {
        if (std::strcmp(argv[n], "--trials") == 0)
            options.trials = std::atoi(argv[n + 1]);
        else if (std::strcmp(argv[n], "--latency-ms") == 0)
            options.latenciesMs = {static_cast<std::uint32_t>(std::atoi(argv[n + 1]))};
        else if (std::strcmp(argv[n], "--sound-library") == 0)
            options.soundLibrary = argv[n + 1];
    }
    return options;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double msSince(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Measured {
    std::vector<double> arrivalMs;
    std::vector<double> playbackLatencyMs;
    std::vector<double> captureLatencyMs;
    std::string failure;
};

// One stream written to without a pause, as the speaker is, with a tone
// every SilenceBlocks; the monitor read back on this thread.
Measured measure(sound::SoundLibrary &library, std::uint32_t latencyMs, int trials)
{
    Measured measured;
    std::string reason;
    std::optional<sound::SoundInput> input =
        library.openInput(pulse_test::PulseServer::MonitorName, "latency probe", 20, reason);
    std::optional<sound::SoundOutput> output = library.openOutput("", "latency tone", latencyMs, reason);
    if (!input || !output) {
        measured.failure = reason;
        return measured;
    }
    std::vector<Clock::time_point> written(static_cast<std::size_t>(trials));
    std::atomic<bool> writing{true};
    std::string writeFailure;
    std::thread writer([&] {
        const std::vector<std::int16_t> silence(BlockSamples);
        const std::vector<std::int16_t> tone = pulse_test::tone(1000, BlockSamples * ToneBlocks);
        for (int trial = 0; writing && trial < trials; ++trial) {
            for (int n = 0; writing && n < SilenceBlocks; ++n)
                writing = output->write(silence, writeFailure);
            for (int n = 0; writing && n < ToneBlocks; ++n) {
                writing = output->write(std::span(tone).subspan(n * BlockSamples, BlockSamples), writeFailure);
                if (n == 0)
                    written[static_cast<std::size_t>(trial)] = Clock::now();
            }
            if (const std::optional<std::uint64_t> latency = output->latencyUs(writeFailure))
                measured.playbackLatencyMs.push_back(static_cast<double>(*latency) / 1000);
        }
        for (int n = 0; writing && n < SilenceBlocks; ++n)
            writing = output->write(silence, writeFailure);
        writing = false;
    });

    std::vector<std::int16_t> block(BlockSamples);
    bool inTone = false;
    std::size_t heard = 0;
    const Clock::time_point giveUp =
        Clock::now() + std::chrono::milliseconds((trials + 4) * (SilenceBlocks + ToneBlocks) * 5 + 5000);
    while (heard < written.size() && Clock::now() < giveUp && input->read(block, reason)) {
        const Clock::time_point arrived = Clock::now();
        const auto loud =
            std::find_if(block.begin(), block.end(), [](std::int16_t s) { return std::abs(s) >= LoudThreshold; });
        if (loud == block.end()) {
            inTone = false;
            continue;
        }
        if (inTone)
            continue;
        inTone = true;
        // The sample was on the monitor as many samples before the block was complete as follow it.
        const auto after = static_cast<double>(block.end() - loud - 1);
        measured.arrivalMs.push_back(msSince(written[heard], arrived) - after * 1000 / pulse_test::StreamRate);
        if (const std::optional<std::uint64_t> latency = input->latencyUs(reason))
            measured.captureLatencyMs.push_back(static_cast<double>(*latency) / 1000);
        ++heard;
    }
    writing = false;
    writer.join();
    if (heard < written.size())
        measured.failure = "heard " + std::to_string(heard) + " of " + std::to_string(trials) + " tones"
                           + (writeFailure.empty() ? "" : ": " + writeFailure);
    return measured;
}

// Opening with no server: how long the caller waits to learn there is no sound.
double openWithoutServerMs(sound::SoundLibrary &library, std::string &reason)
{
    QTemporaryDir folder;
    const QByteArray old = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", ("unix:" + folder.filePath("nothing")).toLocal8Bit());
    const Clock::time_point start = Clock::now();
    const bool opened = library.openOutput("", "latency tone", sound::DefaultLatencyMs, reason).has_value();
    const double elapsed = msSince(start, Clock::now());
    qputenv("PULSE_SERVER", old);
    return opened ? -1 : elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication application(argc, argv);
    const Options options = parseOptions(argc, argv);
    if (options.trials < 1 || options.soundLibrary.empty()) {
        std::fprintf(stderr, "usage: %s --sound-library PATH [--trials N] [--latency-ms MS]\n", argv[0]);
        return 2;
    }
    sound::SoundLibrary library(options.soundLibrary);
    const pulse_test::PulseServer server;
    reportFigure("sound: private PulseAudio server started", server.running() ? "yes" : "no", "yes", server.running(),
                 FigureKind::Integrity);
    if (!server.running()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.failure()));
        return 1;
    }
    bool allHeard = true;
    for (const std::uint32_t latencyMs : options.latenciesMs) {
        const Measured measured = measure(library, latencyMs, options.trials);
        const std::string at = " at " + std::to_string(latencyMs) + " ms asked";
        if (!measured.failure.empty()) {
            std::fprintf(stderr, "%s: %s\n", at.c_str(), measured.failure.c_str());
            allHeard = false;
        }
        reportInfo("sound: server's playback latency" + at,
                   formatNumber(median(measured.playbackLatencyMs), 1) + " ms");
        reportInfo("sound: tone written to heard on the monitor" + at + ", median of " + std::to_string(options.trials),
                   formatNumber(median(measured.arrivalMs), 1) + " ms");
        reportInfo("sound: server's capture latency of the monitor probe" + at,
                   formatNumber(median(measured.captureLatencyMs), 1) + " ms");
    }
    reportFigure("sound: every tone written was heard", allHeard ? "yes" : "no", "yes", allHeard,
                 FigureKind::Integrity);
    std::string reason;
    const double failedOpenMs = openWithoutServerMs(library, reason);
    reportInfo("sound: open with no server running fails after",
               formatNumber(failedOpenMs, 2) + " ms (" + reason + ")");
    return allHeard ? 0 : 1;
}
