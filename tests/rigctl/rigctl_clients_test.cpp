// A device's rigctl server through the real KVAPI32.DLL, against clients
// nobody here wrote: Hamlib's rigctl (model 2), a rigctld of Hamlib in front
// of ours, and Hamlib's Python binding; and against bad and hostile clients,
// with the window's entry calls timed meanwhile. Every device of every kind
// serves while it is open: the simulated receiver, an SDR on kvband, and
// Hamlib's dummy rig behind its own rigctld, which is the oracle of what
// reached that rig. All traffic on loopback.
#include "audio_analysis.h"
#include "loopback.h"
#include "only_our_soapy_modules.h"
#include "recorder.h"
#include "rigctl_server.h"
#include "rigctld_server.h"
#include "sim_library.h"
#include "stderr_capture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

#ifdef KV_SANITIZE_VPTR
constexpr bool UnderSanitizerVptrCheck = true;
#else
constexpr bool UnderSanitizerVptrCheck = false;
#endif

// Devices of the test's receivers.ini.
constexpr std::int32_t Sim = 0;      // the simulated receiver with a DSP
constexpr std::int32_t Sdr = 2;      // kind soapy on kvband
constexpr std::int32_t Rig = 3;      // kind hamlib on the dummy behind rigctld
constexpr std::int32_t Taken = 4;    // its port is taken by the test
constexpr std::int32_t BadValue = 5; // "rigctl = " names no port

constexpr std::int32_t Usb = 5, Lsb = 4, WideFm = 3;
constexpr auto SettleTimeout = 10s;
// Far above a mutex and an atomic on a loaded machine under the
// sanitizers, far below a client's 10 s timeout: no call waits for a client.
constexpr auto CallBound = 50ms;
// How long a server may take to let its clients go; the benchmark measures it.
constexpr auto CloseBound = 1s;

bool eventually(const std::function<bool()> &condition)
{
    const auto deadline = Clock::now() + SettleTimeout;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QTest::qWait(20);
    }
    return true;
}

std::vector<std::string> words(const std::string &commands)
{
    std::vector<std::string> out;
    for (const auto &word : QString::fromStdString(commands).split(' ', Qt::SkipEmptyParts))
        out.push_back(word.toStdString());
    return out;
}

std::string joined(const std::optional<std::vector<std::string>> &lines)
{
    if (!lines)
        return "rigctl failed";
    std::string text;
    for (const auto &line : *lines)
        text += (text.empty() ? "" : "|") + line;
    return text;
}

// A raw client of our own for what no Hamlib program does.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const auto address = loopback(port);
        connected_ = connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;
    ~RawClient() { ::close(fd_); }

    bool connected() const { return connected_; }
    std::uint16_t localPort() const
    {
        sockaddr_in own{};
        socklen_t length = sizeof own;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&own), &length);
        return ntohs(own.sin_port);
    }
    bool send(const std::string &bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0; }
    // Sends without waiting; false once the server has stopped taking bytes.
    bool sendSome(const std::string &bytes)
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
    }
    // What arrives within the timeout, until the server closes or that much came.
    std::string receive(std::chrono::milliseconds timeout, std::size_t enough = SIZE_MAX)
    {
        std::string got;
        const auto deadline = Clock::now() + timeout;
        while (got.size() < enough) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1)
                break;
            char buffer[4096];
            const auto n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closedByServer_ = true;
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Whether the server closes it within the timeout (answers before that are skipped).
    bool closedWithin(std::chrono::milliseconds timeout)
    {
        receive(timeout);
        return closedByServer_;
    }

private:
    int fd_;
    bool connected_ = false;
    bool closedByServer_ = false;
};

// The slowest of the window's entry calls while it runs: what the meters'
// timer and the frequency box call.
class EntryTimer {
public:
    EntryTimer(SimLibrary &library, std::int32_t h)
        : thread_([this, &library, h] {
              while (!stop_) {
                  const auto start = Clock::now();
                  library.GetSignalStrength(h);
                  library.GetRawSignalStrength(h);
                  library.GetFrequency(h);
                  library.GetMode(h);
                  const auto took = Clock::now() - start;
                  slowest_ = std::max(slowest_.load(), took);
                  ++calls_;
                  std::this_thread::sleep_for(1ms);
              }
          })
    {
    }
    ~EntryTimer() { stopped(); }
    Clock::duration stopped()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return slowest_;
    }
    int calls() const { return calls_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<Clock::duration> slowest_{Clock::duration::zero()};
    std::atomic<int> calls_{0};
    std::thread thread_;
};

// What the kernel holds unsent on the loopback connection from port `from`
// to port `to` (tx_queue of /proc/net/tcp); none when there is no such one.
std::optional<std::size_t> queuedToSend(std::uint16_t from, std::uint16_t to)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        unsigned local = 0, remote = 0, state = 0;
        unsigned long txQueue = 0, rxQueue = 0;
        if (std::sscanf(line.c_str(), " %*u: %*x:%x %*x:%x %x %lx:%lx", &local, &remote, &state, &txQueue, &rxQueue)
                == 5
            && local == from && remote == to)
            return txQueue;
    }
    return std::nullopt;
}

// Starts a Python child that prints "ready" and runs body once sent SIGUSR1:
// its descriptors are its own, so it connects while this process has few.
void startOnSignal(QProcess &child, const QString &body)
{
    child.start("/usr/bin/python3", {"-c", "import select, signal, socket, sys, time\n"
                                           "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})\n"
                                           "print('ready', flush=True)\n"
                                           "signal.sigwait({signal.SIGUSR1})\n"
                                               + body});
}

std::string milliseconds(Clock::duration d)
{
    return std::to_string(std::chrono::duration<double, std::milli>(d).count()) + " ms";
}

} // namespace

class RigctlClientsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RigctldServer> dummy_;
    QTemporaryDir folder_;
    std::unique_ptr<SimLibrary> library_;
    std::map<std::int32_t, std::uint16_t> ports_;
    int takenFd_ = -1;

    SimLibrary &lib() { return *library_; }
    std::string address(std::int32_t device) const { return "127.0.0.1:" + std::to_string(ports_.at(device)); }

    std::string ask(std::int32_t device, const std::string &commands)
    {
        return joined(rigctl(address(device), words(commands)));
    }

    std::int32_t openOn(std::int32_t device)
    {
        const std::int32_t h = lib().OpenRadioDevice(device);
        lib().SetPower(h, -1);
        return h;
    }

private slots:
    void initTestCase()
    {
        searchOnlyOurSoapyModules();
        // Keeps libhamlib mapped after the kind unloads, so that the leak
        // checker can still name it (see tests/hamlib/lsan.supp).
        QVERIFY(dlopen("libhamlib.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
        dummy_ = std::make_unique<RigctldServer>();
        QVERIFY2(dummy_->running(), dummy_->error().c_str());
        for (const std::int32_t device : {Sim, Sdr, Rig, Taken})
            ports_[device] = freeLoopbackPort();
        const std::string path = folder_.filePath("receivers.ini").toStdString();
        std::ofstream(path) << "[device 0]\nkind = sim\ndsp = yes\nrigctl = " << ports_[Sim]
                            << "\n\n[device 2]\nkind = soapy\nargs = driver=kvband\naudio_out = none\nrigctl = "
                            << address(Sdr) << "\n\n[device 3]\nkind = hamlib\nport = " << dummy_->address()
                            << "\naudio_in = none\nrigctl = " << ports_[Rig]
                            << "\n\n[device 4]\nkind = sim\ndsp = no\nrigctl = " << ports_[Taken]
                            << "\n\n[device 5]\nkind = sim\ndsp = no\nrigctl = 127.0.0.1:port\n";
        qputenv("KVAPI_RECEIVERS", QByteArray::fromStdString(path));
    }
    void cleanupTestCase() { dummy_.reset(); }

    void init()
    {
        library_ = std::make_unique<SimLibrary>();
        QVERIFY2(library_->loaded(), library_->error().c_str());
    }
    void cleanup() { QVERIFY(library_->unload()); }

    // rigctl -m 2 against each kind: the receiver the entries hold moves, and
    // the answers are the receiver's.
    void rigctlTunesEveryKind_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("strongest"); // l STRENGTH on the 100 MHz station at least ...
        QTest::addColumn<int>("weakest");   // ... and off it at most (dB over S9)
        QTest::newRow("sim") << Sim << 10 << -30;
        QTest::newRow("soapy on kvband") << Sdr << 10 << -30;
        QTest::newRow("hamlib, the dummy's fixed reading") << Rig << -12 << -12;
    }
    void rigctlTunesEveryKind()
    {
        QFETCH(int, device);
        QFETCH(int, strongest);
        QFETCH(int, weakest);
        const std::int32_t h = openOn(device);
        QVERIFY(h > 0);

        QCOMPARE(ask(device, "F 14074000 f"), std::string("14074000"));
        QCOMPARE(lib().GetFrequency(h), 14'074'000u);
        QCOMPARE(ask(device, "M USB 2400 m"), std::string("USB|2400"));
        QCOMPARE(lib().GetMode(h), Usb);
        if (device == Rig) {
            // What reached the dummy, through its own rigctld.
            // (Its passband is the dummy's own business.)
            QVERIFY2(eventually([&] {
                         return joined(rigctl(dummy_->address(), {"f", "m"})).rfind("14074000|USB|", 0) == 0;
                     }),
                     joined(rigctl(dummy_->address(), {"f", "m"})).c_str());
        }

        QCOMPARE(ask(device, "F 100000000 M WFM 0"), std::string());
        QCOMPARE(lib().GetMode(h), WideFm);
        const auto strength = [&] { return std::stoi(ask(device, "l STRENGTH")); };
        QVERIFY(eventually([&] { return strength() >= strongest; }));
        QCOMPARE(lib().GetSignalStrength(h) - 54, strength());
        QCOMPARE(ask(device, "F 101800000"), std::string());
        QVERIFY(eventually([&] { return strength() <= weakest; }));

        // What the client made of dump_state at open.
        const std::string caps = ask(device, "1");
        QVERIFY2(caps.find("Get level: AF(0..0/0) RAWSTR(0..0/0) STRENGTH(0..0/0)|") != std::string::npos,
                 caps.c_str());
        QVERIFY2(caps.find("Mode list: AM USB LSB FM WFM|") != std::string::npos, caps.c_str());
    }

    // The simulated receiver tuned by a client is heard there: the 1000 Hz
    // tune-up tone of the 7.15 MHz LSB station.
    void aRemoteTuneIsHeard()
    {
        const std::int32_t h = openOn(Sim);
        QCOMPARE(ask(Sim, "F 7150000 M LSB 2400"), std::string());
        const Recording recording = record(lib(), h, 1.0);
        QVERIFY(recording.complete);
        const auto settled = std::span<const std::int16_t>(recording.samples).subspan(2000);
        QCOMPARE(audio::dominantFrequency(settled, 200, 3500), 1000.0);
        QCOMPARE(lib().GetMode(h), Lsb);
    }

    // The way most programs share a rig: a rigctld of Hamlib in front of ours.
    void throughRigctldInFront()
    {
        const std::int32_t h = openOn(Sim);
        RigctldServer front(RigctldServer::Options{.staticData = false, .port = 0, .inFrontOf = address(Sim)});
        QVERIFY2(front.running(), front.error().c_str());
        const auto through = [&](const std::string &commands) {
            return joined(rigctl(front.address(), words(commands)));
        };
        QCOMPARE(through("F 14074000 f"), std::string("14074000"));
        QCOMPARE(lib().GetFrequency(h), 14'074'000u);
        QCOMPARE(through("M USB 2400 m"), std::string("USB|2400"));
        QCOMPARE(lib().GetMode(h), Usb);
        QVERIFY(std::stoi(through("F 100000000 M WFM 0 l STRENGTH")) >= 10); // the strong station's
        QVERIFY(lib().GetSignalStrength(h) - 54 >= 10);
    }

    // What a program built on Hamlib's library sees, through its Python binding.
    void pythonBinding()
    {
        const std::int32_t h = openOn(Sim);
        QProcess client;
        client.start("/usr/bin/python3",
                     {KV_BINDING_CLIENT, QString::fromStdString(address(Sim)), "7150000", "LSB", "2400"});
        QVERIFY(client.waitForFinished(30'000));
        const QString output = QString::fromUtf8(client.readAllStandardOutput());
        QVERIFY2(client.exitCode() == 0, qPrintable(output + client.readAllStandardError()));
        const QStringList lines = output.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QString("frequency 7150000"));
        QCOMPARE(lines.value(1), QString("mode LSB 2400"));
        QCOMPARE(lines.value(2), QString("strength %1").arg(lib().GetSignalStrength(h) - 54));
        QCOMPARE(lines.value(3), QString("lowest 9000"));
        QCOMPARE(lines.value(4), QString("highest 1800000000"));
        QCOMPARE(lib().GetFrequency(h), 7'150'000u);
        QCOMPARE(lib().GetMode(h), Lsb);
    }

    // A frequency the receiver cannot tune: Hamlib's clients are told
    // "invalid parameter" and the receiver stays where it was (it would
    // clamp, and the client take the clamped tune for the one it asked).
    void aFrequencyOutsideTheSpan_data()
    {
        QTest::addColumn<QString>("hz");
        QTest::newRow("0 Hz") << "0";
        QTest::newRow("the largest frequency word") << "21474836479";
    }
    void aFrequencyOutsideTheSpan()
    {
        QFETCH(QString, hz);
        const std::int32_t h = openOn(Sim);
        QCOMPARE(ask(Sim, "F 100000000"), std::string());
        const auto lines = rigctl(address(Sim), {"F", hz.toStdString(), "f"});
        QVERIFY(lines && !lines->empty());
        QCOMPARE(lines->back(), std::string("100000000"));
        QVERIFY2(std::find(lines->begin(), lines->end(), "Invalid parameter") != lines->end(), joined(lines).c_str());

        QProcess client;
        client.start("/usr/bin/python3", {"-c",
                                          "import sys, Hamlib\n"
                                          "Hamlib.rig_set_debug(Hamlib.RIG_DEBUG_NONE)\n"
                                          "rig = Hamlib.Rig(Hamlib.RIG_MODEL_NETRIGCTL)\n"
                                          "rig.set_conf('rig_pathname', sys.argv[1])\n"
                                          "rig.open()\n"
                                          "rig.set_freq(Hamlib.RIG_VFO_CURR, float(sys.argv[2]))\n"
                                          "print(rig.error_status == -Hamlib.RIG_EINVAL, int(rig.get_freq()))\n",
                                          QString::fromStdString(address(Sim)), hz});
        QVERIFY(client.waitForFinished(30'000));
        QCOMPARE(client.readAllStandardOutput().trimmed(), QByteArray("True 100000000"));
        QCOMPARE(lib().GetFrequency(h), 100'000'000u);
        QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
    }

    // Bad and hostile clients: the server holds, a good client is still
    // answered, and no entry call waits for any of them.
    void hostileClients_data()
    {
        QTest::addColumn<QString>("what");
        for (const char *row : {"line longer than 4 KiB", "binary junk", "never reads its answers", "says nothing",
                                "gone mid-command", "64 idle clients"})
            QTest::newRow(row) << QString(row);
    }
    void hostileClients()
    {
        QFETCH(QString, what);
        const std::int32_t h = openOn(Sim);
        const std::uint16_t port = ports_.at(Sim);
        QCOMPARE(ask(Sim, "F 100000000"), std::string());
        StderrCapture stderrLines;
        EntryTimer timer(lib(), h);
        std::vector<std::unique_ptr<RawClient>> clients;
        const auto client = [&] { return clients.emplace_back(std::make_unique<RawClient>(port)).get(); };

        if (what == "line longer than 4 KiB") {
            RawClient *c = client();
            QVERIFY(c->send(std::string(5000, 'F')));
            QVERIFY(c->closedWithin(5s));
        } else if (what == "binary junk") {
            RawClient *c = client();
            std::string junk;
            for (int i = 0; i < 256; ++i)
                junk += static_cast<char>(i);
            QVERIFY(c->send(junk + "\n" + junk + "\n"));
            const std::string answer = c->receive(5s, 8);
            QVERIFY2(answer.rfind("RPRT -", 0) == 0, answer.c_str());
            QVERIFY(c->send("f\n"));
            QVERIFY(c->receive(5s).find("100000000\n") != std::string::npos);
        } else if (what == "never reads its answers") {
            RawClient *c = client();
            std::string lines;
            for (int i = 0; i < 1000; ++i)
                lines += "\\dump_state\n";
            // The server stops taking its commands once its answers pile up:
            // both sockets' buffers fill and the sender is held, not the server.
            std::size_t sent = 0;
            const auto deadline = Clock::now() + SettleTimeout;
            while (c->sendSome(lines) && Clock::now() < deadline)
                sent += lines.size();
            QVERIFY2(Clock::now() < deadline, std::to_string(sent).c_str());
        } else if (what == "says nothing") {
            for (int i = 0; i < 8; ++i)
                QVERIFY(client()->connected());
        } else if (what == "gone mid-command") {
            RawClient *c = client();
            QVERIFY(c->send("F 1407"));
            clients.clear();
            QCOMPARE(ask(Sim, "f"), std::string("100000000"));
        } else if (what == "64 idle clients") {
            for (int i = 0; i < 64; ++i)
                QVERIFY(client()->connected());
            // Each with its place before Hamlib's client comes.
            QVERIFY(clients.back()->send("f\n"));
            QCOMPARE(clients.back()->receive(5s, 10), std::string("100000000\n"));
            // It gets in, in the place of the one idle longest.
            QCOMPARE(ask(Sim, "f"), std::string("100000000"));
            QVERIFY(clients[0]->closedWithin(2s));
            QVERIFY(!clients[1]->closedWithin(100ms));
            const auto lines = stderrLines.lines();
            const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
                return line.find("rigctl server at 127.0.0.1:") != std::string::npos
                       && line.find("64 clients at once") != std::string::npos;
            });
            QCOMPARE(said, 1);
        }
        // A well-behaved client is served.
        QVERIFY(eventually([&] { return ask(Sim, "F 14074000 f") == "14074000"; }));
        const auto slowest = timer.stopped();
        QVERIFY(timer.calls() > 0);
        QVERIFY2(slowest < CallBound, milliseconds(slowest).c_str());

        // Closing lets every client go at once.
        const auto start = Clock::now();
        QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
        const auto closing = Clock::now() - start;
        QVERIFY2(closing < CloseBound, milliseconds(closing).c_str());
        for (const auto &c : clients)
            QVERIFY(c->closedWithin(2s));
        QVERIFY(!RawClient(port).connected());
    }

    // A line begun and not finished for 5 s closes its client, however its
    // bytes trickle in; a client that says nothing keeps its place meanwhile,
    // and one that finishes its line soon is answered.
    void aLineHeldUnfinished()
    {
        const std::int32_t h = openOn(Sim);
        QCOMPARE(ask(Sim, "F 100000000"), std::string());
        const std::uint16_t port = ports_.at(Sim);
        RawClient silent(port), partial(port), trickle(port), finishing(port);
        QVERIFY(partial.send("F 1407"));
        QVERIFY(finishing.send("f"));
        const std::string command = "\\dump_state"; // never finished
        const auto start = Clock::now();
        bool trickleClosed = false;
        for (std::size_t i = 0; !trickleClosed && Clock::now() - start < 20s; ++i) {
            trickle.sendSome(std::string(1, command[i % command.size()]));
            trickleClosed = trickle.closedWithin(250ms);
            if (i == 2) {
                QVERIFY(finishing.send("\n"));
                QCOMPARE(finishing.receive(5s, 10), std::string("100000000\n"));
            }
        }
        QVERIFY(trickleClosed);
        QVERIFY(partial.closedWithin(5s));
        QVERIFY(silent.send("f\n"));
        QCOMPARE(silent.receive(5s, 10), std::string("100000000\n"));
        QCOMPARE(lib().GetFrequency(h), 100'000'000u);
        QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
    }

    // A line of 4 KiB is answered, a longer one closes its client unanswered,
    // whether it arrives in one read or in several.
    void theLineBound_data()
    {
        QTest::addColumn<int>("length"); // of the line, its newline aside
        QTest::addColumn<bool>("answered");
        QTest::newRow("4096 bytes") << 4096 << true;
        QTest::newRow("4097 bytes") << 4097 << false;
        QTest::newRow("8191 bytes, two reads") << 8191 << false;
        QTest::newRow("10000 bytes") << 10000 << false;
    }
    void theLineBound()
    {
        QFETCH(int, length);
        QFETCH(bool, answered);
        const std::int32_t h = openOn(Sim);
        QCOMPARE(ask(Sim, "F 100000000"), std::string());
        RawClient client(ports_.at(Sim));
        QVERIFY(client.connected());
        // "f" and blanks: a get_freq that takes no arguments.
        QVERIFY(client.send("f" + std::string(static_cast<std::size_t>(length) - 1, ' ') + "\n"));
        QCOMPARE(client.receive(5s, 10), std::string(answered ? "100000000\n" : ""));
        QCOMPARE(client.closedWithin(answered ? 200ms : 5s), !answered);
        QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
    }

    // A client that never reads its answers: what waits for it in the
    // kernel is bounded as the server's own is, not grown to megabytes.
    void aClientThatNeverReadsHoldsLittleInTheKernel()
    {
        const std::int32_t h = openOn(Sim);
        const std::uint16_t port = ports_.at(Sim);
        RawClient client(port);
        QVERIFY(client.connected());
        std::string lines;
        for (int i = 0; i < 1000; ++i)
            lines += "\\dump_state\n";
        const auto deadline = Clock::now() + SettleTimeout;
        while (client.sendSome(lines) && Clock::now() < deadline)
            QTest::qWait(1);
        QVERIFY(Clock::now() < deadline);
        // The server has filled what it may once the queue stops growing.
        std::size_t queued = 0;
        QVERIFY(eventually([&] {
            const std::size_t before = queued;
            QTest::qWait(200);
            queued = queuedToSend(port, client.localPort()).value_or(0);
            return queued > 0 && queued == before;
        }));
        // The kernel grants twice the send buffer asked, and may take one
        // segment beyond it.
        const std::size_t bound = 2 * kvrigctl::RigctlServer::MaxPendingBytes + 64 * 1024;
        QVERIFY2(queued <= bound, std::to_string(queued).c_str());
        QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
    }

    // Clients waiting while the process is out of descriptors: the server
    // does not spin on them, and serves them once descriptors are back.
    void outOfDescriptors()
    {
        const std::int32_t h = openOn(Sim);
        QCOMPARE(ask(Sim, "F 100000000"), std::string());
        // The waiting clients live in a child, whose descriptors are its own;
        // they connect once this process has none left.
        QProcess waiting;
        startOnSignal(waiting, QString("s = [socket.create_connection(('127.0.0.1', %1)) for _ in range(4)]\n"
                                       "print('connected', flush=True)\n"
                                       "[c.sendall(b'f\\n') for c in s]\n"
                                       "print(all(c.recv(64) == b'100000000\\n' for c in s), flush=True)\n"
                                       "sys.stdin.readline()\n")
                                   .arg(ports_.at(Sim)));
        // A wait for output may end on part of a line.
        const auto line = [&] {
            const auto deadline = Clock::now() + SettleTimeout;
            while (!waiting.canReadLine() && Clock::now() < deadline)
                waiting.waitForReadyRead(100);
            return waiting.readLine().trimmed();
        };
        QCOMPARE(line(), QByteArray("ready"));
        const auto child = static_cast<pid_t>(waiting.processId());
        // While descriptors are out, only system calls: a sanitizer's own
        // checks of a call on an object need one.
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
        const rlimit restore = limit;
        const int lowestFree = dup(STDIN_FILENO);
        ::close(lowestFree);
        limit.rlim_cur = static_cast<rlim_t>(lowestFree); // no new descriptor from here on
        const bool limited = setrlimit(RLIMIT_NOFILE, &limit) == 0;
        ::kill(child, SIGUSR1);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        std::this_thread::sleep_for(1s);
        getrusage(RUSAGE_SELF, &after);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &restore), 0);
        QVERIFY(limited);
        QCOMPARE(line(), QByteArray("connected"));
        const auto cpuMs = [](const rusage &u) {
            return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000
                   + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
        };
        // A server spinning on them takes a whole core; one that waits, next to nothing.
        const double spent = cpuMs(after) - cpuMs(before);
        QVERIFY2(spent < 300, (std::to_string(spent) + " ms").c_str());
        QCOMPARE(line(), QByteArray("True"));
        waiting.write("done\n");
        QVERIFY(waiting.waitForFinished(10'000));
        QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
    }

    // Clients that would take the process's last descriptors are closed: the
    // program keeps room to open its files (a recording) with 60 clients
    // connected under a limit of 48 more descriptors.
    void descriptorsKeptForTheProgram()
    {
        if (UnderSanitizerVptrCheck)
            QSKIP("UBSan's vptr check needs a descriptor to report, and out of them reports falsely");
        const std::int32_t h = openOn(Sim);
        QCOMPARE(ask(Sim, "F 100000000"), std::string());
        QProcess clients;
        startOnSignal(clients, QString("s = [socket.create_connection(('127.0.0.1', %1)) for _ in range(60)]\n"
                                       "for c in s:\n"
                                       "    try: c.sendall(b'f\\n')\n"
                                       "    except OSError: pass\n"
                                       "answered, left, deadline = 0, set(s), time.monotonic() + 10\n"
                                       "while left and time.monotonic() < deadline:\n"
                                       "    for c in select.select(list(left), [], [], 0.5)[0]:\n"
                                       "        left.discard(c)\n"
                                       "        try: answered += c.recv(64) == b'100000000\\n'\n"
                                       "        except OSError: pass\n"
                                       "print(answered, len(left), flush=True)\n"
                                       "sys.stdin.readline()\n")
                                   .arg(ports_.at(Sim)));
        QVERIFY(clients.waitForReadyRead(10'000));
        QCOMPARE(clients.readLine().trimmed(), QByteArray("ready"));
        StderrCapture stderrLines;
        std::size_t open = 0;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            static_cast<void>(entry);
            ++open;
        }
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
        const rlimit restore = limit;
        constexpr std::size_t Room = 48;
        limit.rlim_cur = static_cast<rlim_t>(open - 1 + Room); // the listing's own has closed
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
        // Only system calls while descriptors are few: the reading of the
        // child's output waits on its pipe, open already.
        ::kill(static_cast<pid_t>(clients.processId()), SIGUSR1);
        const bool reported = clients.waitForReadyRead(30'000);
        std::vector<int> files;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            files.push_back(fd);
        for (const int fd : files)
            ::close(fd);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &restore), 0);
        QVERIFY(reported);
        // The line may come in more than one read on a loaded machine.
        while (!clients.canReadLine() && clients.waitForReadyRead(10'000)) {
        }
        const QList<QByteArray> counts = clients.readLine().trimmed().split(' ');
        QCOMPARE(counts.size(), 2);
        const int answered = counts[0].toInt();
        QVERIFY2(files.size() >= kvrigctl::RigctlServer::DescriptorReserve, std::to_string(files.size()).c_str());
        QCOMPARE(counts[1], QByteArray("0")); // each was answered or closed, none left waiting
        QVERIFY2(answered > 0 && answered < 60, std::to_string(answered).c_str()); // some served, some closed
        const auto lines = stderrLines.lines();
        QCOMPARE(std::count_if(lines.begin(), lines.end(),
                               [](const std::string &line) {
                                   return line.find("fewer than 16 descriptors free") != std::string::npos;
                               }),
                 1);
        clients.write("done\n");
        QVERIFY(clients.waitForFinished(10'000));
        QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
    }

    // The server is there from OpenRadioDevice to CloseRadioDevice only.
    void servesWhileOpen()
    {
        QVERIFY(!RawClient(ports_.at(Sim)).connected());
        const std::int32_t h = openOn(Sim);
        QVERIFY(RawClient(ports_.at(Sim)).connected());
        QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
        QVERIFY(!RawClient(ports_.at(Sim)).connected());
        // Open again at once: the port is free for it.
        const std::int32_t again = openOn(Sim);
        QCOMPARE(ask(Sim, "f"), std::to_string(lib().GetFrequency(again)));
    }

    // A port that is taken fails nothing: one line, and the device opens without its server.
    void aTakenPort()
    {
        takenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto taken = loopback(ports_.at(Taken));
        QCOMPARE(bind(takenFd_, reinterpret_cast<const sockaddr *>(&taken), sizeof taken), 0);
        QCOMPARE(listen(takenFd_, 1), 0);
        StderrCapture stderrLines;
        const std::int32_t h = lib().OpenRadioDevice(Taken);
        ::close(takenFd_);
        QVERIFY(h > 0);
        const auto lines = stderrLines.lines();
        QCOMPARE(lines.size(), std::size_t{1});
        QVERIFY2(lines[0].find("device 4") != std::string::npos
                     && lines[0].find("no rigctl server: cannot listen on " + address(Taken)) != std::string::npos,
                 lines[0].c_str());
        QCOMPARE(lib().SetFrequency(h, 7'000'000), KV_TRUE);
    }

    // A value that names no port is a fault of the section: the device does not open.
    void aBadValue()
    {
        StderrCapture stderrLines;
        QCOMPARE(lib().OpenRadioDevice(BadValue), 0);
        const auto lines = stderrLines.lines();
        QCOMPARE(lines.size(), std::size_t{1});
        QVERIFY2(lines[0].find("receivers.ini:") != std::string::npos
                     && lines[0].find("device 5: rigctl = [address:]port: 'port' is no port") != std::string::npos,
                 lines[0].c_str());
    }
};

QTEST_GUILESS_MAIN(RigctlClientsTest)
#include "rigctl_clients_test.moc"
