// A device's rigctl server against Hamlib's own client library, while the
// simulated receiver records its counter pattern in real time and a thread
// calls the meters and the frequency as the window does (every 10 ms):
//
// 1. Round trip of "f" (rig_get_freq, its cache off) beside a raw socket
//    asking our server the same, and a raw socket against a bare TCP echo
//    on loopback: the floor.
// 2. A client's first mode changes (filters designed on first use), its
//    first tunes out of a wide station's reach in each narrow mode (the
//    narrow baseband's filters designed on first use), then 1000 F
//    commands a second (rig_set_freq) for the storm's length: bytes
//    of the recording off the counter pattern, the slowest entry call
//    beside the same calls before the storm, the last frequency asked
//    against the one tuned.
// 3. CloseRadioDevice with four clients connected.
// 4. Idle CPU of two processes side by side, each holding a receiver open:
//    one serving with four Hamlib clients connected and idle, one without a
//    server.
//
//     kv_bench_rigctl KVAPI32.DLL [--trips N] [--storm-seconds N] [--idle-seconds N]
//     kv_bench_rigctl --hold KVAPI32.DLL      (a child of the idle figure)
#include "bench_report.h"
#include "hamlib_client.h"
#include "kv_contract.h"
#include "loopback.h"
#include "process_cpu.h"
#include "sim_library.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::int32_t HeaderSize = sizeof(DspBufferHeader);
constexpr std::int32_t BlockBytes = 2048;
constexpr int Buffers = 10;
constexpr std::int32_t Device = 7;
constexpr auto WindowPeriod = 10ms;
constexpr auto StormPeriod = 1ms; // 1000 commands a second
constexpr int IdleClients = 4;
// Wide FM stations reach 100 kHz into a narrow mode's band: 100.05 MHz lies
// in the reach of the station at 100 MHz, 101 MHz in none.
constexpr double InReachHz = 100'050'000;
constexpr double OutOfReachHz = 101'000'000;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::uint16_t freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback(0);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The library's device 7: the simulated receiver with a DSP, serving on port when one is given.
std::string writeReceivers(const std::string &folder, const std::string &name, std::uint16_t port)
{
    const std::string path = folder + "/" + name;
    std::ofstream file(path);
    file << "[device " << Device << "]\nkind = sim\ndsp = yes\n";
    if (port)
        file << "rigctl = " << port << "\n";
    return path;
}

// Takes every recorded block back, checks it against the counter pattern
// and hands it straight back, for as long as the stream runs.
struct Recorder {
    KvNotifyTarget base;
    SimLibrary *lib = nullptr;
    std::int32_t h = 0;
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> wrongBytes{0};
};

void posted(KvNotifyTarget *target, std::uint32_t, intptr_t, intptr_t lparam)
{
    auto *self = reinterpret_cast<Recorder *>(target);
    auto *header = reinterpret_cast<DspBufferHeader *>(lparam);
    const auto *data = static_cast<const std::uint8_t *>(header->Data);
    std::uint64_t at = self->bytes;
    std::uint64_t wrong = 0;
    for (std::int32_t i = 0; i < header->BytesRecorded; ++i, ++at)
        wrong += data[i] != kv::counterPatternByte(at);
    self->bytes = at;
    self->wrongBytes += wrong;
    self->lib->dspInAddBuffer(self->h, header, HeaderSize);
}

// The window's calls, every 10 ms on a thread of their own: the slowest of
// each phase.
class WindowCalls {
public:
    WindowCalls(SimLibrary &lib, std::int32_t h)
        : thread_([this, &lib, h] {
              auto next = Clock::now();
              while (!stop_) {
                  const auto start = Clock::now();
                  lib.GetSignalStrength(h);
                  lib.GetRawSignalStrength(h);
                  lib.GetFrequency(h);
                  const auto took = Clock::now() - start;
                  {
                      const std::lock_guard lock(mutex_);
                      slowest_ = std::max(slowest_, took);
                      ++calls_;
                  }
                  next += WindowPeriod;
                  std::this_thread::sleep_until(next);
              }
          })
    {
    }
    ~WindowCalls()
    {
        stop_ = true;
        thread_.join();
    }
    // The slowest call since the last phase began, and how many calls; a new phase begins.
    std::pair<Clock::duration, std::uint64_t> phase()
    {
        const std::lock_guard lock(mutex_);
        const auto result = std::make_pair(slowest_, calls_);
        slowest_ = {};
        calls_ = 0;
        return result;
    }

private:
    std::mutex mutex_;
    Clock::duration slowest_{};
    std::uint64_t calls_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A bare TCP echo on loopback, line by line: the floor of any round trip.
class EchoServer {
public:
    EchoServer() : listening_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const auto address = loopback(0);
        bind(listening_, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        listen(listening_, 1);
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        getsockname(listening_, reinterpret_cast<sockaddr *>(&bound), &length);
        port_ = ntohs(bound.sin_port);
        thread_ = std::thread([this] {
            const int client = accept(listening_, nullptr, nullptr);
            char buffer[4096];
            for (;;) {
                const auto got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0 || send(client, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got)
                    break;
            }
            ::close(client);
        });
    }
    ~EchoServer()
    {
        thread_.join();
        ::close(listening_);
    }
    std::uint16_t port() const { return port_; }

private:
    int listening_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Round trips of one line over a raw socket: "f\n" and its answer line.
std::vector<double> rawTrips(std::uint16_t port, int trips)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = loopback(port);
    std::vector<double> times;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return times;
    }
    for (int i = 0; i < trips; ++i) {
        const auto start = Clock::now();
        if (send(fd, "f\n", 2, MSG_NOSIGNAL) != 2)
            break;
        char buffer[256];
        std::size_t got = 0;
        while (got == 0 || buffer[got - 1] != '\n') {
            const auto n = recv(fd, buffer + got, sizeof buffer - got, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        times.push_back(milliseconds(Clock::now() - start));
    }
    ::close(fd);
    return times;
}

std::vector<double> hamlibTrips(HamlibClient &client, int trips)
{
    std::vector<double> times;
    for (int i = 0; i < trips; ++i) {
        double hz = 0;
        const auto start = Clock::now();
        if (client.frequency(hz) != RIG_OK)
            break;
        times.push_back(milliseconds(Clock::now() - start));
    }
    return times;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

std::string tripFigures(const std::vector<double> &times)
{
    return "median " + formatNumber(percentile(times, 0.5), 3) + " ms, p99 " + formatNumber(percentile(times, 0.99), 3)
           + " ms of " + std::to_string(times.size());
}

void roundTrips(std::uint16_t port, int trips)
{
    HamlibClient client("127.0.0.1:" + std::to_string(port));
    if (!client.open()) {
        reportFigure("rigctl: Hamlib's client opens", client.error(), "open", false, FigureKind::Integrity);
        return;
    }
    const std::vector<double> hamlib = hamlibTrips(client, trips);
    const std::vector<double> raw = rawTrips(port, trips);
    std::vector<double> echo;
    {
        EchoServer server;
        echo = rawTrips(server.port(), trips);
    }
    const double median = percentile(hamlib, 0.5), p99 = percentile(hamlib, 0.99);
    reportFigure("rigctl: f round trip, Hamlib's client library, stream running", tripFigures(hamlib),
                 "median <= 0.5 ms, p99 <= 2 ms", static_cast<int>(hamlib.size()) == trips && median <= 0.5 && p99 <= 2,
                 FigureKind::Target);
    reportInfo("rigctl: f round trip, a raw socket", tripFigures(raw));
    reportInfo("rigctl: round trip of a bare TCP echo (floor)", tripFigures(echo));
}

void storm(SimLibrary &lib, std::int32_t h, std::uint16_t port, double seconds, WindowCalls &window, Recorder &recorder)
{
    HamlibClient client("127.0.0.1:" + std::to_string(port));
    if (!client.open()) {
        reportFigure("rigctl: Hamlib's client opens", client.error(), "open", false, FigureKind::Integrity);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 5.0)));
    const auto [before, beforeCalls] = window.phase();
    // Each mode's first use designs its filters; then the storm.
    for (const rmode_t mode : {RIG_MODE_AM, RIG_MODE_FM, RIG_MODE_LSB, RIG_MODE_USB, RIG_MODE_WFM})
        client.setMode(mode);
    const auto [designing, designingCalls] = window.phase();
    // Each narrow mode's first tune out of the reach of the wide station at
    // 100 MHz designs the filters of its narrow baseband.
    for (const rmode_t mode : {RIG_MODE_AM, RIG_MODE_FM, RIG_MODE_LSB, RIG_MODE_USB}) {
        client.setMode(mode);
        client.setFrequency(OutOfReachHz);
        client.setFrequency(InReachHz);
    }
    client.setMode(RIG_MODE_WFM);
    const auto [tuning, tuningCalls] = window.phase();
    const std::uint64_t wrongBefore = recorder.wrongBytes;
    const auto start = Clock::now();
    auto next = start;
    double asked = 0;
    int commands = 0, failures = 0;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        asked = 88'000'000.0 + (commands % 20'000) * 1'000.0;
        failures += client.setFrequency(asked) != RIG_OK;
        ++commands;
        next += StormPeriod;
        std::this_thread::sleep_until(next);
    }
    const double rate = commands / std::chrono::duration<double>(Clock::now() - start).count();
    const auto [during, duringCalls] = window.phase();
    const auto tuned = static_cast<double>(kv::decodeFrequencyWord(lib.GetFrequency(h)));
    reportFigure("rigctl: F commands a second, Hamlib's client",
                 formatNumber(rate, 0) + " for " + formatNumber(seconds, 0) + " s, " + std::to_string(failures)
                     + " failed",
                 ">= 990, 0 failed", rate >= 990 && failures == 0, FigureKind::Target);
    reportFigure("rigctl: the last frequency asked is tuned",
                 formatNumber(tuned, 0) + " Hz for " + formatNumber(asked, 0) + " Hz", "equal", tuned == asked,
                 FigureKind::Integrity);
    reportFigure("rigctl: slowest window entry call during the storm",
                 formatNumber(milliseconds(during), 3) + " ms of " + std::to_string(duringCalls) + " (before: "
                     + formatNumber(milliseconds(before), 3) + " ms of " + std::to_string(beforeCalls) + ")",
                 "<= 1 ms", milliseconds(during) <= 1, FigureKind::Target);
    reportFigure("rigctl: slowest window entry call while a client's M designs first-used modes",
                 formatNumber(milliseconds(designing), 3) + " ms of " + std::to_string(designingCalls), "<= 1 ms",
                 milliseconds(designing) <= 1, FigureKind::Target);
    reportFigure("rigctl: slowest window entry call while a client's F tunes across a station's reach",
                 formatNumber(milliseconds(tuning), 3) + " ms of " + std::to_string(tuningCalls), "<= 1 ms",
                 milliseconds(tuning) <= 1, FigureKind::Target);
    reportFigure("rigctl: recording during the storm, bytes off the counter pattern",
                 std::to_string(recorder.wrongBytes - wrongBefore) + " of " + std::to_string(recorder.bytes), "0",
                 recorder.wrongBytes == 0 && recorder.bytes > 0, FigureKind::Integrity);
}

// CloseRadioDevice while four clients are connected: it lets them all go at once.
void closeWithClients(SimLibrary &lib, std::int32_t h, std::uint16_t port)
{
    std::vector<std::unique_ptr<HamlibClient>> clients;
    for (int i = 0; i < IdleClients; ++i)
        clients.push_back(std::make_unique<HamlibClient>("127.0.0.1:" + std::to_string(port)));
    const auto start = Clock::now();
    const bool closed = lib.CloseRadioDevice(h) == KV_TRUE;
    const double took = milliseconds(Clock::now() - start);
    reportFigure("rigctl: CloseRadioDevice with four clients connected", formatNumber(took, 2) + " ms", "<= 100 ms",
                 closed && took <= 100, FigureKind::Target);
}

// A child that holds device 7 open (as KVAPI_RECEIVERS describes it) until its stdin closes.
int hold(const char *library)
{
    SimLibrary lib(library);
    const std::int32_t h = lib.loaded() ? lib.OpenRadioDevice(Device) : 0;
    std::printf("%s\n", h > 0 ? "open" : "failed");
    std::fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return h > 0 && lib.CloseRadioDevice(h) == KV_TRUE ? 0 : 1;
}

struct Holder {
    pid_t pid = -1;
    int input = -1; // its stdin: closing it ends it
    bool open = false;
};

Holder startHolder(const char *self, const char *library, const std::string &receivers)
{
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    setenv("KVAPI_RECEIVERS", receivers.c_str(), 1);
    std::vector<char *> argv{const_cast<char *>(self), const_cast<char *>("--hold"), const_cast<char *>(library),
                             nullptr};
    Holder holder;
    const int spawned = posix_spawn(&holder.pid, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    holder.input = toChild[1];
    char answer[16] = {};
    if (spawned == 0)
        holder.open = read(fromChild[0], answer, sizeof answer - 1) > 0 && std::strncmp(answer, "open", 4) == 0;
    else
        holder.pid = -1;
    ::close(fromChild[0]);
    return holder;
}

void endHolder(Holder &holder)
{
    ::close(holder.input);
    int status = 0;
    if (holder.pid > 0)
        waitpid(holder.pid, &status, 0);
}

void idleCpu(const char *self, const char *library, const std::string &folder, double seconds)
{
    const std::uint16_t port = freePort();
    Holder serving = startHolder(self, library, writeReceivers(folder, "serving.ini", port));
    Holder plain = startHolder(self, library, writeReceivers(folder, "plain.ini", 0));
    std::vector<std::unique_ptr<HamlibClient>> clients;
    for (int i = 0; i < IdleClients && serving.open; ++i)
        clients.push_back(std::make_unique<HamlibClient>("127.0.0.1:" + std::to_string(port)));
    const bool ready = serving.open && plain.open
                       && std::all_of(clients.begin(), clients.end(), [](const auto &c) { return c->open(); });
    if (!ready) {
        reportFigure("rigctl: idle processes and clients start", "no", "yes", false, FigureKind::Integrity);
    } else {
        const ThreadTimes servingStart = threadTimes(serving.pid), plainStart = threadTimes(plain.pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double perMinute = 60 / seconds;
        const double servingCpu = cpuMillisecondsBetween(servingStart, threadTimes(serving.pid)) * perMinute;
        const double plainCpu = cpuMillisecondsBetween(plainStart, threadTimes(plain.pid)) * perMinute;
        reportFigure("rigctl: idle CPU, server on, four idle Hamlib clients",
                     formatNumber(servingCpu, 2) + " ms per minute (server off: " + formatNumber(plainCpu, 2) + ")",
                     "<= server off + 1 ms", servingCpu <= plainCpu + 1, FigureKind::Target);
    }
    clients.clear();
    endHolder(serving);
    endHolder(plain);
}

double option(int argc, char *argv[], const char *name, double fallback)
{
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atof(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], "--hold") == 0)
        return hold(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s KVAPI32.DLL [--trips N] [--storm-seconds N] [--idle-seconds N]\n", argv[0]);
        return 2;
    }
    const char *library = argv[1];
    const int trips = static_cast<int>(option(argc, argv, "--trips", 5000));
    const double stormSeconds = option(argc, argv, "--storm-seconds", 60);
    const double idleSeconds = option(argc, argv, "--idle-seconds", 60);
    signal(SIGPIPE, SIG_IGN);
    setenv("KVAPI_TEST_PATTERN", "1", 1);
    setenv("KVAPI_SPEAKER", "off", 1);
    char folder[] = "/tmp/kv-bench-rigctl.XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::uint16_t port = freePort();
    setenv("KVAPI_RECEIVERS", writeReceivers(folder, "receivers.ini", port).c_str(), 1);
    int status = 0;
    {
        SimLibrary lib(library);
        const std::int32_t h = lib.loaded() ? lib.OpenRadioDevice(Device) : 0;
        if (h <= 0) {
            std::fprintf(stderr, "device %d does not open: %s\n", Device, lib.error().c_str());
            status = 1;
        } else {
            lib.SetPower(h, -1);
            Recorder recorder;
            recorder.base.post = posted;
            recorder.lib = &lib;
            recorder.h = h;
            std::vector<std::vector<std::uint8_t>> memory(Buffers, std::vector<std::uint8_t>(BlockBytes));
            std::vector<DspBufferHeader> headers(Buffers);
            lib.dspInOpen(h, KV_DSP_STREAM_FORMAT, &recorder.base);
            for (int i = 0; i < Buffers; ++i) {
                headers[i] = DspBufferHeader{memory[i].data(), BlockBytes, 0, {}};
                lib.dspInAddBuffer(h, &headers[i], HeaderSize);
            }
            {
                WindowCalls window(lib, h);
                roundTrips(port, trips);
                storm(lib, h, port, stormSeconds, window, recorder);
            }
            lib.dspClose(h);
            closeWithClients(lib, h, port);
        }
    }
    idleCpu(argv[0], library, folder, idleSeconds);
    for (const char *name : {"receivers.ini", "serving.ini", "plain.ini"})
        std::remove((std::string(folder) + "/" + name).c_str());
    rmdir(folder);
    return status;
}
