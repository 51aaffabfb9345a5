// What listening costs and how it sounds, against a private PulseAudio
// server whose null sink's monitor is read back as a user's ear: the time
// from SetFrequency onto the 100 MHz station to its tone on the monitor
// (median of N) beside the server's own latency; a soak of real-time
// listening while every core is busy with another process, counting the
// gaps the speaker let into the steady tone and the drift of that delay
// from start to end; and the CPU per second of audio of listening in each
// mode, and of listening to wide FM beside recording it with the speaker
// off, both at once on two receivers; and, on a 48 kHz stereo sink as a
// desktop has, what the sound server spends on our 8 kHz mono stream beside
// what it spends on a bare client's 48 kHz stereo stream.
#include "audio_analysis.h"
#include "bench_report.h"
#include "ends_with_starter.h"
#include "process_cpu.h"
#include "pulse_server.h"
#include "receiver_speaker.h"
#include "server_cost.h"
#include "sim_library.h"
#include "sound_library.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t StationHz = 100'000'000;
constexpr std::uint32_t BetweenStationsHz = 101'800'000;
constexpr std::size_t EarSamples = 160; // 20 ms a block read from the monitor
constexpr std::int32_t HeaderSize = sizeof(DspBufferHeader);
constexpr std::int32_t BlockBytes = 2048;
constexpr int CostRounds = 3;
constexpr int PairedRounds = 7;
constexpr std::int32_t RecordingDevice = 2; // beside device 0, which listens

struct Options {
    int trials = 20;
    double soakSeconds = 600;
    double cpuSeconds = 5;
    std::string library;
    std::string soundLibrary;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads the monitor on a thread of its own: each 20 ms block's time, its
// level and how much of it is the station's 1000 Hz.
class Ear {
public:
    struct Block {
        Clock::time_point at;
        double dbfs = -200;
        double tone = 0;
    };

    explicit Ear(sound::SoundLibrary &library)
    {
        std::string reason;
        input_ = library.openInput(pulse_test::PulseServer::MonitorName, "ear", 20, reason);
        if (!input_) {
            failure_ = reason;
            return;
        }
        reader_ = std::thread([this] {
            std::vector<std::int16_t> samples(EarSamples);
            std::string why;
            while (listening_ && input_->read(samples, why)) {
                const Block block{Clock::now(), audio::rmsDbfs(samples), audio::toneFraction(samples, 1000)};
                const std::lock_guard lock(mutex_);
                blocks_.push_back(block);
            }
        });
    }
    ~Ear()
    {
        listening_ = false;
        if (reader_.joinable())
            reader_.join();
    }
    const std::string &failure() const { return failure_; }

    // The first block after since that carries the tone; nullopt within timeout.
    std::optional<Clock::time_point> toneAfter(Clock::time_point since, std::chrono::milliseconds timeout)
    {
        const Clock::time_point giveUp = Clock::now() + timeout;
        while (Clock::now() < giveUp) {
            {
                const std::lock_guard lock(mutex_);
                for (const Block &block : blocks_)
                    if (block.at > since && block.tone > 0.5)
                        return block.at;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }

    std::vector<Block> blocksSince(Clock::time_point since)
    {
        const std::lock_guard lock(mutex_);
        std::vector<Block> since_;
        std::copy_if(blocks_.begin(), blocks_.end(), std::back_inserter(since_),
                     [&](const Block &b) { return b.at > since; });
        return since_;
    }

private:
    std::optional<sound::SoundInput> input_;
    std::string failure_;
    std::atomic<bool> listening_{true};
    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::thread reader_;
};

// SetFrequency onto the station to the first block of its tone, ms: the
// median and the slowest of trials. The tunes fall at every point of the
// speaker's cycle: after a fixed pause they would keep one phase to its
// wakes, as each trial starts once the last was heard, and the median would
// be that phase's, lucky or not.
struct TuneToTone {
    double medianMs = -1;
    double slowestMs = -1;
};

TuneToTone tuneToTone(SimLibrary &lib, std::int32_t h, Ear &ear, int trials)
{
    // Seeded anew each run: with the same pauses, the tunes' phases would
    // differ only by where the first fell, and the trials would not be
    // independent draws.
    std::minstd_rand spread(std::random_device{}());
    std::uniform_int_distribution<int> pauseMs(500, 900);
    std::vector<double> delays;
    for (int trial = 0; trial < trials; ++trial) {
        lib.SetFrequency(h, BetweenStationsHz);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(spread)));
        const Clock::time_point tuned = Clock::now();
        lib.SetFrequency(h, StationHz);
        if (const auto heard = ear.toneAfter(tuned, std::chrono::seconds(3)))
            delays.push_back(std::chrono::duration<double, std::milli>(*heard - tuned).count());
    }
    if (delays.size() != static_cast<std::size_t>(trials))
        return {};
    return {median(delays), *std::max_element(delays.begin(), delays.end())};
}

// One busy process per core, stopped by its process id.
class BusyMachine {
public:
    BusyMachine()
    {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        const pid_t parent = getpid();
        for (long n = 0; n < cores; ++n) {
            const pid_t child = fork();
            if (child == 0) {
                endWithStarter(parent, SIGKILL); // never spins on after a killed benchmark
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (child > 0)
                children_.push_back(child);
        }
    }
    ~BusyMachine()
    {
        for (const pid_t child : children_)
            kill(child, SIGKILL);
        for (const pid_t child : children_)
            waitpid(child, nullptr, 0);
    }

private:
    std::vector<pid_t> children_;
};

struct Station {
    const char *mode;
    std::int32_t code;
    std::uint32_t hz;
};
constexpr Station Stations[] = {{"AM", 1, 549'000},    {"FMN", 2, 145'500'000}, {"FMW", 3, 100'000'000},
                                {"LSB", 4, 7'150'000}, {"USB", 5, 14'230'000},  {"FMM", 6, 100'000'000}};

// CPU of this process per second of audio while the receiver plays for seconds.
double listeningCpuMs(SimLibrary &lib, const Station &station, double seconds)
{
    const std::int32_t h = lib.OpenRadioDevice(0);
    lib.SetPower(h, KV_TRUE);
    lib.SetMode(h, station.code);
    lib.SetFrequency(h, station.hz);
    lib.SetVolume(h, 31);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double before = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used = cpuSeconds() - before;
    lib.CloseRadioDevice(h);
    return used / seconds * 1000;
}

// A receiver recording a station at real time, its buffers handed straight back.
class Recording {
public:
    Recording(SimLibrary &lib, const Station &station) : lib_(lib), target_{{&Recording::returned}, this}
    {
        handle_ = lib.OpenRadioDevice(RecordingDevice);
        lib.SetPower(handle_, KV_TRUE);
        lib.SetMode(handle_, station.code);
        lib.SetFrequency(handle_, station.hz);
        lib.dspInOpen(handle_, KV_DSP_STREAM_FORMAT, &target_.base);
        for (std::size_t i = 0; i < headers_.size(); ++i) {
            headers_[i] = DspBufferHeader{blocks_[i].data(), BlockBytes, 0, {}};
            lib.dspInAddBuffer(handle_, &headers_[i], HeaderSize);
        }
    }
    ~Recording()
    {
        lib_.dspClose(handle_);
        lib_.CloseRadioDevice(handle_);
    }
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

private:
    struct Target {
        KvNotifyTarget base;
        Recording *owner;
    };
    static void returned(KvNotifyTarget *self, std::uint32_t, intptr_t, intptr_t header)
    {
        Recording *owner = reinterpret_cast<Target *>(self)->owner;
        owner->lib_.dspInAddBuffer(owner->handle_, reinterpret_cast<DspBufferHeader *>(header), HeaderSize);
    }

    SimLibrary &lib_;
    Target target_;
    std::int32_t handle_ = 0;
    std::array<std::array<std::uint8_t, BlockBytes>, 10> blocks_{};
    std::array<DspBufferHeader, 10> headers_{};
};

// The threads that started between two readings of this process's threads.
std::set<pid_t> threadsStarted(const ThreadTimes &before, const ThreadTimes &after)
{
    std::set<pid_t> started;
    for (const auto &[thread, ran] : after.nanoseconds)
        if (!before.nanoseconds.contains(thread))
            started.insert(thread);
    return started;
}

double cpuMsOf(const std::set<pid_t> &threads, const ThreadTimes &earlier, const ThreadTimes &later)
{
    ThreadTimes from, to;
    for (const pid_t thread : threads) {
        if (const auto at = earlier.nanoseconds.find(thread); at != earlier.nanoseconds.end())
            from.nanoseconds.insert(*at);
        if (const auto at = later.nanoseconds.find(thread); at != later.nanoseconds.end())
            to.nanoseconds.insert(*at);
    }
    return cpuMillisecondsBetween(from, to);
}

// Listening to a station and recording it with the speaker off, both at
// once on two receivers, each one's threads counted apart over the same
// seconds: whatever the machine does weighs on both alike. CPU per second
// of audio, listening first.
std::pair<double, double> listeningBesideRecording(SimLibrary &lib, const Station &station, double seconds)
{
    constexpr auto Settle = std::chrono::milliseconds(300);
    const ThreadTimes before = threadTimes(getpid());
    unsetenv("KVAPI_SPEAKER");
    const std::int32_t listening = lib.OpenRadioDevice(0);
    lib.SetPower(listening, KV_TRUE);
    lib.SetMode(listening, station.code);
    lib.SetFrequency(listening, station.hz);
    lib.SetVolume(listening, 31);
    std::this_thread::sleep_for(Settle);
    const ThreadTimes withListening = threadTimes(getpid());
    setenv("KVAPI_SPEAKER", "off", 1);
    std::pair<double, double> perSecond;
    {
        const Recording recording(lib, station);
        std::this_thread::sleep_for(Settle);
        const ThreadTimes start = threadTimes(getpid());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const ThreadTimes end = threadTimes(getpid());
        perSecond = {cpuMsOf(threadsStarted(before, withListening), start, end) / seconds,
                     cpuMsOf(threadsStarted(withListening, start), start, end) / seconds};
    }
    lib.CloseRadioDevice(listening);
    unsetenv("KVAPI_SPEAKER");
    return perSecond;
}

// Our stream against the floor on a private server whose sink is 48 kHz
// stereo, taking turns, medians of CostRounds: the server's CPU, our
// process's and the bare client's, and the sink's latency while each plays.
void reportDesktopSink(SimLibrary &lib, double seconds)
{
    const pulse_test::PulseServer desktop(48'000, pulse_test::Server::PulseAudio, 2);
    reportFigure("listening, 48 kHz stereo sink: private PulseAudio server started", desktop.running() ? "yes" : "no",
                 "yes", desktop.running(), FigureKind::Integrity);
    if (!desktop.running())
        return;
    std::vector<double> oursServer, oursProcess, oursLatency, floorServer, floorClient, floorLatency, ourFormatServer;
    for (int round = 0; round < CostRounds; ++round) {
        const std::int32_t h = lib.OpenRadioDevice(0);
        lib.SetPower(h, KV_TRUE);
        lib.SetMode(h, 3);
        lib.SetFrequency(h, StationHz);
        lib.SetVolume(h, 31);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const StreamCost ours = streamCost(desktop, getpid(), seconds);
        lib.CloseRadioDevice(h);
        oursServer.push_back(ours.serverMs);
        oursProcess.push_back(ours.clientMs);
        oursLatency.push_back(ours.sinkLatencyMs.value_or(-1));
        if (const std::optional<StreamCost> floor = bareStreamCost(desktop, seconds)) {
            floorServer.push_back(floor->serverMs);
            floorClient.push_back(floor->clientMs);
            floorLatency.push_back(floor->sinkLatencyMs.value_or(-1));
        }
        if (const std::optional<StreamCost> ourFormat = bareStreamCost(desktop, seconds, 8'000, 1))
            ourFormatServer.push_back(ourFormat->serverMs);
    }
    const std::string rounds = " (median of " + std::to_string(CostRounds) + ")";
    reportInfo("listening, 48 kHz stereo sink: CPU per second of our process, FMW" + rounds,
               formatNumber(median(oursProcess), 1) + " ms");
    reportInfo("listening, 48 kHz stereo sink: CPU per second of pacat writing 48 kHz stereo (floor)" + rounds,
               formatNumber(median(floorClient), 1) + " ms");
    reportInfo("listening, 48 kHz stereo sink: the sink's latency while we play / while pacat plays",
               formatNumber(median(oursLatency), 1) + " / " + formatNumber(median(floorLatency), 1) + " ms");
    reportInfo("listening, 48 kHz stereo sink: the server's CPU per second for pacat's stream (floor)" + rounds,
               formatNumber(median(floorServer), 2) + " ms");
    reportInfo("listening, 48 kHz stereo sink: the server's CPU per second for pacat writing 8 kHz mono" + rounds,
               formatNumber(median(ourFormatServer), 2) + " ms");
    const double server = median(oursServer), floor = median(floorServer);
    const double ratio = floor > 0 ? server / floor : 0;
    reportFigure("listening, 48 kHz stereo sink: the server's CPU per second for our stream" + rounds,
                 formatNumber(server, 2) + " ms = " + formatNumber(ratio, 2) + " x floor", "<= 1.2 x floor",
                 ratio > 0 && ratio <= 1.2, FigureKind::Target);
}

Options parseOptions(int argc, char *argv[])
{
    Options options;
    for (int n = 1; n + 1 < argc; n += 2) {
        const std::string_view name = argv[n];
        if (name == "--trials")
            options.trials = std::atoi(argv[n + 1]);
        else if (name == "--soak-seconds")
            options.soakSeconds = std::atof(argv[n + 1]);
        else if (name == "--cpu-seconds")
            options.cpuSeconds = std::atof(argv[n + 1]);
        else if (name == "--library")
            options.library = argv[n + 1];
        else if (name == "--sound-library")
            options.soundLibrary = argv[n + 1];
    }
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication application(argc, argv);
    const Options options = parseOptions(argc, argv);
    if (options.library.empty() || options.soundLibrary.empty() || options.trials < 1) {
        std::fprintf(stderr,
                     "usage: %s --library KVAPI32.DLL --sound-library sound.so [--trials N] "
                     "[--soak-seconds S] [--cpu-seconds S]\n",
                     argv[0]);
        return 2;
    }
    // A second simulated receiver, for recording beside the one listening.
    const QTemporaryDir folder;
    const std::string receivers = folder.filePath("receivers.ini").toStdString();
    std::ofstream(receivers) << "[device " << RecordingDevice << "]\nkind = sim\ndsp = yes\n";
    setenv("KVAPI_RECEIVERS", receivers.c_str(), 1);
    setenv("XDG_CONFIG_HOME", "/nonexistent-kvapi-bench", 1);
    unsetenv("KVAPI_SPEAKER");
    const pulse_test::PulseServer server;
    reportFigure("listening: private PulseAudio server started", server.running() ? "yes" : "no", "yes",
                 server.running(), FigureKind::Integrity);
    if (!server.running())
        return 1;
    sound::SoundLibrary sound(options.soundLibrary);
    SimLibrary lib(options.library);
    if (!lib.loaded()) {
        std::fprintf(stderr, "%s\n", lib.error().c_str());
        return 1;
    }

    {
        // The server's own latency, from a stream as the speaker's.
        std::string reason;
        std::optional<sound::SoundOutput> probe =
            sound.openOutput("", "latency probe", kvspeaker::ReceiverSpeaker::LatencyMs, reason);
        std::vector<std::int16_t> silence(4000);
        if (probe && probe->write(silence, reason))
            if (const auto latency = probe->latencyUs(reason))
                reportInfo("listening: the sound server's playback latency",
                           formatNumber(static_cast<double>(*latency) / 1000, 1) + " ms");
    }

    // The ear reads on a thread of this process: it is gone before the CPU is measured.
    auto ear = std::make_unique<Ear>(sound);
    reportFigure("listening: the monitor can be read", ear->failure().empty() ? "yes" : ear->failure(), "yes",
                 ear->failure().empty(), FigureKind::Integrity);
    const std::int32_t h = lib.OpenRadioDevice(0);
    lib.SetPower(h, KV_TRUE);
    lib.SetMode(h, 3);
    lib.SetVolume(h, 31);
    const TuneToTone start = tuneToTone(lib, h, *ear, options.trials);
    const double startMs = start.medianMs;
    reportFigure("listening: SetFrequency onto the station to its tone (median of " + std::to_string(options.trials)
                     + ")",
                 formatNumber(startMs, 0) + " ms", "<= 250 ms", startMs >= 0 && startMs <= 250, FigureKind::Target);
    reportInfo("listening: SetFrequency onto the station to its tone, the slowest of " + std::to_string(options.trials),
               formatNumber(start.slowestMs, 0) + " ms");

    {
        const BusyMachine busy;
        const Clock::time_point soakStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(options.soakSeconds));
        const std::vector<Ear::Block> blocks = ear->blocksSince(soakStart + std::chrono::milliseconds(200));
        const auto gaps = std::count_if(blocks.begin(), blocks.end(), [](const Ear::Block &b) { return b.dbfs < -40; });
        reportFigure("listening: gaps in " + formatNumber(options.soakSeconds, 0) + " s of the tone, every core busy",
                     std::to_string(gaps) + " of " + std::to_string(blocks.size()) + " blocks", "0", gaps == 0,
                     FigureKind::Target);
        // As many trials as at the start: a change waits for the speaker's
        // next wake, up to its cycle, so a median of few spreads.
        const double endMs = tuneToTone(lib, h, *ear, options.trials).medianMs;
        reportFigure("listening: tune-to-tone at the end of the soak, busy", formatNumber(endMs, 0) + " ms",
                     "within 50 ms of the start", endMs >= 0 && std::abs(endMs - startMs) <= 50, FigureKind::Target);
    }
    lib.CloseRadioDevice(h);
    ear.reset();

    for (const Station &station : Stations)
        reportInfo(std::string("listening: CPU per second of audio, ") + station.mode,
                   formatNumber(listeningCpuMs(lib, station, options.cpuSeconds), 1) + " ms");

    // Each round's two figures share its seconds, so their ratio is taken
    // round by round: what the machine did meanwhile weighs on both alike.
    std::vector<double> listening, recording, ratios;
    for (int round = 0; round < PairedRounds; ++round) {
        const auto [listeningMs, recordingMs] = listeningBesideRecording(lib, Stations[2], options.cpuSeconds);
        listening.push_back(listeningMs);
        recording.push_back(recordingMs);
        if (recordingMs > 0)
            ratios.push_back(listeningMs / recordingMs);
    }
    const std::string rounds = " (both at once, median of " + std::to_string(PairedRounds) + ")";
    reportInfo("listening: CPU per second of listening to FMW" + rounds, formatNumber(median(listening), 1) + " ms");
    reportInfo("listening: CPU per second of a recording of FMW, speaker off" + rounds,
               formatNumber(median(recording), 1) + " ms");
    const double ratio = ratios.size() == static_cast<std::size_t>(PairedRounds) ? median(ratios) : 0;
    reportFigure("listening: CPU of listening to FMW against recording it (median of the rounds' ratios)",
                 formatNumber(ratio, 2) + " x", "<= 1.05 x", ratio > 0 && ratio <= 1.05, FigureKind::Target);

    reportDesktopSink(lib, options.cpuSeconds);
    return 0;
}
