// A remote receiver: the kind soapy through the real KVAPI32.DLL opens
// driver=remote, and SoapyRemote's module reaches SoapySDRServer serving our
// kvband. Everything runs inside a network namespace of the test's own (its
// main() enters one before anything else) with a private dbus-daemon and
// avahi-daemon, since the server and Avahi announce themselves on every
// interface. The client's SoapySDR sees the remote module alone, the
// server's kvband alone, so the device is reached only through the server.
// Covers: the open (and its time), the tone and the meter at 100 MHz wide
// FM, kvband's quirks (a rate kept or refused, a fixed centre, a station
// out of reach) through the server, the short reads the remote stream
// returns (measured directly) and their accumulation, and the server
// killed mid-stream or frozen (before an open, while it streams, while the
// receiver tunes, before a close).
#include "audio_analysis.h"
#include "captured_stderr.h"
#include "private_network.h"
#include "recorder.h"
#include "remote_services.h"
#include "sim_library.h"

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Modules.hpp>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <span>

namespace {

constexpr int SkipExitCode = 77; // CTest's SKIP_RETURN_CODE for this test
constexpr std::int32_t Simulated = 0, Remote = 2, WideFm = 3, Lsb = 4, Usb = 5;

// The main rows of tests/soapy's table on kvband's quirks, through the server.
struct QuirkyRow {
    std::int32_t device;
    const char *quirk; // kvband's argument
    std::int32_t mode;
    std::uint32_t askedHz;
    std::uint32_t heardHz;
    double pitch;
};
constexpr QuirkyRow Quirky[] = {
    {3, "keeps_rate=1000000", Usb, 14'285'000, 14'285'000, 700},
    {4, "refuses_rates=2400000", Lsb, 7'150'000, 7'150'000, 1000},
    {5, "centre=100250000", WideFm, 100'000'000, 100'000'000, 1000},
    // 7.0556 MHz + 0.4 x 256 kHz - 8 kHz: the farthest it hears is the station.
    {6, "tunes=7000000/7055600", Lsb, 7'300'000, 7'150'000, 1000},
};
constexpr double SkipSeconds = 0.25; // the filters' and the AGC's start
// The kind's bound on a call into its device, as docs/threads-and-bounds.md
// states it.
constexpr double DeviceBoundMs = 5000;

std::span<const std::int16_t> between(const Recording &recording, double from, double to)
{
    const auto first = std::min(recording.samples.size(), static_cast<std::size_t>(from * audio::Rate));
    const auto last = std::min(recording.samples.size(), static_cast<std::size_t>(to * audio::Rate));
    return std::span<const std::int16_t>(recording.samples).subspan(first, last - first);
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

QString joined(const std::vector<std::string> &lines)
{
    QStringList list;
    for (const std::string &line : lines)
        list << QString::fromStdString(line);
    return list.join(QLatin1Char('\n'));
}

// The programs this test needs; the first one missing, if any.
std::optional<std::string> missingProgram()
{
    const std::pair<const char *, const char *> needed[] = {
        {KV_DBUS_DAEMON, "dbus-daemon (package dbus-daemon)"},
        {KV_AVAHI_DAEMON, "avahi-daemon (unpacked into the build by scripts/install-deps --test)"},
        {KV_SOAPY_SERVER, "SoapySDRServer (unpacked into the build by scripts/install-deps --test)"},
        {KV_SOAPY_REMOTE_MODULE_DIR, "SoapyRemote's module (package soapysdr-module-remote)"},
    };
    for (const auto &[path, what] : needed)
        if (std::string_view(path).empty() || !std::filesystem::exists(path))
            return std::string(what);
    return std::nullopt;
}

} // namespace

class RemoteReceptionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        services_ = std::make_unique<RemoteServices>(RemotePrograms{
            .dbusDaemon = KV_DBUS_DAEMON,
            .avahiDaemon = KV_AVAHI_DAEMON,
            .soapyServer = KV_SOAPY_SERVER,
            .kvbandModules = KV_SOAPY_MODULES_DIR,
        });
        std::string reason;
        QVERIFY2(services_->start(reason), reason.c_str());

        // The client: the private bus, and SoapyRemote's module as its only one.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", services_->busAddress().c_str(), 1);
        setenv("SOAPY_SDR_ROOT", services_->emptySoapyRoot().c_str(), 1);
        setenv("SOAPY_SDR_PLUGIN_PATH", KV_SOAPY_REMOTE_MODULE_DIR, 1);
        const std::vector<std::string> modules = SoapySDR::listModules();
        QCOMPARE(modules.size(), std::size_t{1});
        QCOMPARE(std::filesystem::path(modules.front()).filename().string(), std::string("libremoteSupport.so"));

        remoteArgs_ =
            "driver=remote,remote=tcp://127.0.0.1:" + std::to_string(services_->port()) + ",remote:driver=kvband";
        const std::filesystem::path receivers = services_->folder() / "receivers.ini";
        std::ofstream file(receivers);
        file << "[device 2]\nkind = soapy\nargs = " << remoteArgs_ << "\n";
        // kvband behind the server as real devices are: its remote: keys reach the server's device.
        for (std::size_t i = 0; i < std::size(Quirky); ++i)
            file << "\n[device " << Quirky[i].device << "]\nkind = soapy\nargs = " << remoteArgs_
                 << ",remote:" << Quirky[i].quirk << "\n";
        setenv("KVAPI_RECEIVERS", receivers.c_str(), 1);
    }
    void cleanupTestCase() { services_.reset(); }

    void init()
    {
        library_ = std::make_unique<SimLibrary>();
        QVERIFY2(library_->loaded(), library_->error().c_str());
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qInfo("SoapySDRServer's output ends:\n%s", services_->serverLog().c_str());
        QVERIFY(library_->unload());
    }

    // The open reaches kvband behind the server: its frequency range and
    // stream (up to 0.4 x 1.152 MHz - 100 kHz from its centre in wide FM)
    // bound the tuning. Timed: the first open also loads the kind and SoapySDR's modules.
    void opensThroughTheServer()
    {
        QString times;
        for (int open = 0; open < 3; ++open) {
            const auto start = std::chrono::steady_clock::now();
            const std::int32_t h = lib().OpenRadioDevice(Remote);
            times += QStringLiteral(" %1").arg(millisecondsSince(start), 0, 'f', 0);
            QVERIFY(h > 0);
            QCOMPARE(lib().SetFrequency(h, 2'000'000'000u), KV_TRUE);
            QCOMPARE(lib().GetFrequency(h), 1'800'360'800u);
            QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
        }
        qInfo("OpenRadioDevice through the remote module, ms:%s", qPrintable(times));
    }

    // The test tone at 100 MHz, wide FM, through reads of a datagram each,
    // and the SS meter beside the simulated receiver's on the same station.
    void wideFmToneAndMeter()
    {
        const std::int32_t simulated = lib().OpenRadioDevice(Simulated);
        const std::int32_t remote = lib().OpenRadioDevice(Remote);
        QVERIFY(simulated > 0 && remote > 0);
        tune(lib(), simulated, 100'000'000, WideFm);
        tune(lib(), remote, 100'000'000, WideFm);
        const Recording local = record(lib(), simulated, 1.0);
        const Recording recording = record(lib(), remote, 1.5);
        QVERIFY(local.complete && recording.complete);
        const auto settled = between(recording, SkipSeconds, 1.5);
        const double heard = audio::dominantFrequency(settled, 400, 1500);
        const int meter = recording.signalStrength.back();
        qInfo("remote: heard %.0f Hz, tone fraction %.3f, SS meter %d (simulated receiver %d)", heard,
              audio::toneFraction(settled, 1000), meter, local.signalStrength.back());
        QVERIFY2(std::abs(heard - 1000) <= 2, qPrintable(QStringLiteral("heard %1 Hz").arg(heard)));
        QVERIFY(audio::toneFraction(settled, 1000) > 0.8);
        QVERIFY(meter > 0);
        QVERIFY2(std::abs(meter - local.signalStrength.back()) <= 3,
                 qPrintable(QStringLiteral("%1 against %2").arg(meter).arg(local.signalStrength.back())));
    }

    // kvband's quirks through a driver nobody here wrote: the rate and
    // centre the kind reads back come through SoapyRemote, as does a
    // refusal. The tone at the station asked, GetFrequency as heard, every buffer back.
    void quirkyDevicesThroughTheServer_data()
    {
        QTest::addColumn<int>("row");
        for (std::size_t i = 0; i < std::size(Quirky); ++i)
            QTest::newRow(Quirky[i].quirk) << static_cast<int>(i);
    }
    void quirkyDevicesThroughTheServer()
    {
        QFETCH(int, row);
        const QuirkyRow &quirky = Quirky[row];
        const std::int32_t h = lib().OpenRadioDevice(quirky.device);
        QVERIFY(h > 0);
        tune(lib(), h, quirky.askedHz, quirky.mode);
        const Recording recording = record(lib(), h, 1.5);
        QVERIFY(recording.complete);
        const auto settled = between(recording, SkipSeconds, 1.5);
        const double heard = audio::dominantFrequency(settled, 400, 1500);
        const double share = audio::toneFraction(settled, quirky.pitch);
        qInfo("%s: heard %.0f Hz, tone fraction %.3f, GetFrequency %u", quirky.quirk, heard, share,
              lib().GetFrequency(h));
        QCOMPARE(lib().GetFrequency(h), quirky.heardHz);
        QVERIFY2(std::abs(heard - quirky.pitch) <= 2, qPrintable(QStringLiteral("heard %1 Hz").arg(heard)));
        QVERIFY(share > (quirky.mode == Usb ? 0.3 : 0.8));
    }

    // What one readStream returns through SoapyRemote, read directly: far
    // fewer elements than asked, which the kind must accumulate.
    void readsAreShort()
    {
        const SoapySDR::KwargsList found = SoapySDR::Device::enumerate(remoteArgs_);
        QVERIFY(!found.empty());
        SoapySDR::Device *device = SoapySDR::Device::make(found.front());
        QVERIFY(device);
        device->setSampleRate(SOAPY_SDR_RX, 0, 1'152'000);
        device->setFrequency(SOAPY_SDR_RX, 0, 100'000'000);
        SoapySDR::Stream *stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32);
        QVERIFY(stream);
        device->activateStream(stream);

        constexpr std::size_t Asked = 8192;
        std::vector<std::complex<float>> buffer(Asked);
        std::vector<int> reads;
        int timeouts = 0;
        const auto start = std::chrono::steady_clock::now();
        while (millisecondsSince(start) < 1500) {
            void *buffers[] = {buffer.data()};
            int flags = 0;
            long long timeNs = 0;
            const int got = device->readStream(stream, buffers, Asked, flags, timeNs, 100'000);
            if (got > 0)
                reads.push_back(got);
            else
                ++timeouts;
        }
        device->deactivateStream(stream);
        device->closeStream(stream);
        SoapySDR::Device::unmake(device);

        QVERIFY(!reads.empty());
        const auto [fewest, most] = std::minmax_element(reads.begin(), reads.end());
        const double mean = std::accumulate(reads.begin(), reads.end(), 0.0) / static_cast<double>(reads.size());
        qInfo("remote readStream of %zu asked: %zu reads of %d..%d elements (mean %.0f), %d timeouts or errors", Asked,
              reads.size(), *fewest, *most, mean, timeouts);
        QVERIFY(static_cast<std::size_t>(*most) < Asked);
    }

    // The server dies mid-stream: the IQ stream ends (one line on stderr),
    // the meters read 0, the recording's buffers still all come back,
    // silent, and nothing crashes; once the server is back, a new open plays.
    void serverKilledMidStream()
    {
        // Killed after 1.5 s of the recording's time (the audio lags a little
        // behind it); the stream ends after 2 s without samples; the last
        // 1.5 s are well after that.
        constexpr double ToneUntil = 1.0, Seconds = 6.0;
        constexpr auto KillAfter = std::chrono::milliseconds(1500);
        const std::int32_t h = lib().OpenRadioDevice(Remote);
        QVERIFY(h > 0);
        tune(lib(), h, 100'000'000, WideFm);
        std::vector<std::string> lines;
        Recording recording;
        {
            CapturedStderr captured;
            const auto start = std::chrono::steady_clock::now();
            recording = record(lib(), h, Seconds, [&](std::size_t) {
                if (std::chrono::steady_clock::now() - start >= KillAfter)
                    services_->killServer();
            });
            QCOMPARE(lib().GetSignalStrength(h), 0);
            QCOMPARE(lib().GetRawSignalStrength(h), 0);
            QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
            lines = captured.lines();
        }
        qInfo("on stderr:\n%s", qPrintable(joined(lines)));
        QVERIFY(recording.complete);
        QVERIFY(audio::toneFraction(between(recording, SkipSeconds, ToneUntil), 1000) > 0.8);
        QCOMPARE(audio::rms(between(recording, Seconds - 1.5, Seconds)), 0.0);
        const auto ended = std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.find("the IQ stream ended") != std::string::npos;
        });
        QVERIFY2(ended == 1, qPrintable(joined(lines)));

        std::string reason;
        QVERIFY2(services_->startServer(reason), reason.c_str());
        const std::int32_t again = lib().OpenRadioDevice(Remote);
        QVERIFY(again > 0);
        tune(lib(), again, 100'000'000, WideFm);
        const Recording after = record(lib(), again, 1.0);
        QVERIFY(audio::toneFraction(between(after, SkipSeconds, 1.0), 1000) > 0.8);
    }

    // The server stops answering (SIGSTOP, a server behind a dead link)
    // before an open, while the receiver streams, while it tunes, or just
    // before its close: the open gives up at its bound of 5 s, the close,
    // the meters and the tuning never wait on the server, one line of ours
    // says what happened, and once the server answers again a new open
    // works. Streaming, the stream ends after 2 s without samples, or, when
    // the freeze caught the worker inside one of SoapyRemote's calls (it
    // asks the rate and centre after every 32 ms of audio), that call is
    // said past the kind's bound. Tuned while frozen, the worker stays inside
    // SoapyRemote's call: said once past the bound, and once the server
    // answers the receiver is heard at the station tuned last, its meters back.
    void serverFrozen_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("line"); // what the one line of ours matches
        QTest::newRow("before the open") << "open"
                                         << "does not open";
        QTest::newRow("while streaming") << "streaming"
                                         << "the IQ stream ended|stopped answering \\(";
        QTest::newRow("while tuning") << "tuning"
                                      << "stopped answering \\(";
        QTest::newRow("just before the close") << "close"
                                               << "";
    }
    void serverFrozen()
    {
        QFETCH(QString, when);
        QFETCH(QString, line);
        constexpr double OpenBoundMs = 5000, CloseBoundMs = 1000, SlackMs = 100;
        CapturedStderr captured;
        double slowestMeterMs = 0;
        if (when == "open") {
            services_->freezeServer(true);
            const auto start = std::chrono::steady_clock::now();
            QCOMPARE(lib().OpenRadioDevice(Remote), 0);
            const double openMs = millisecondsSince(start);
            qInfo("OpenRadioDevice with the server frozen: %.1f ms of %.0f ms", openMs, OpenBoundMs);
            QVERIFY2(openMs <= OpenBoundMs + SlackMs, qPrintable(QString::number(openMs)));
        } else if (when == "tuning") {
            frozenWhileTuning(captured);
            if (QTest::currentTestFailed())
                return;
        } else {
            const std::int32_t h = lib().OpenRadioDevice(Remote);
            QVERIFY(h > 0);
            tune(lib(), h, 100'000'000, WideFm);
            QTest::qWait(500);
            services_->freezeServer(true);
            // Ten times a second as the window's meters, until a line says
            // what happened (at most a little past the kind's bound).
            const double frozenForMs = when == "streaming" ? DeviceBoundMs + 700 : 0;
            for (const auto start = std::chrono::steady_clock::now();
                 millisecondsSince(start) < frozenForMs && !saidMatching(captured, line);) {
                const auto call = std::chrono::steady_clock::now();
                lib().GetSignalStrength(h);
                lib().SetVolume(h, 20);
                slowestMeterMs = std::max(slowestMeterMs, millisecondsSince(call));
                QTest::qWait(100);
            }
            const auto start = std::chrono::steady_clock::now();
            QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
            const double closeMs = millisecondsSince(start);
            qInfo("with the server frozen: CloseRadioDevice %.1f ms of %.0f ms, meters and volume at most %.1f ms",
                  closeMs, CloseBoundMs, slowestMeterMs);
            QVERIFY2(closeMs <= CloseBoundMs + SlackMs, qPrintable(QString::number(closeMs)));
            QVERIFY2(slowestMeterMs <= SlackMs, qPrintable(QString::number(slowestMeterMs)));
        }
        QTest::qWait(500);
        services_->freezeServer(false);
        std::vector<std::string> ours = ourLines(captured);
        qInfo("our lines:\n%s", qPrintable(joined(ours)));
        // Continued, the server's stream loses what it could not send: said too, once in the receiver's life.
        if (when == "tuning")
            std::erase_if(ours, [](const std::string &text) { return text.find("overflowed") != std::string::npos; });
        if (line.isEmpty())
            QVERIFY2(ours.size() <= 1, qPrintable(joined(ours)));
        else
            QVERIFY2(ours.size() == 1 && QRegularExpression(line).match(QString::fromStdString(ours[0])).hasMatch(),
                     qPrintable(joined(ours)));
        if (when == "tuning")
            return; // the same receiver came back, heard
        const std::int32_t again = lib().OpenRadioDevice(Remote);
        QVERIFY2(again > 0, "the remote receiver does not open once its server answers again");
        tune(lib(), again, 100'000'000, WideFm);
        const Recording after = record(lib(), again, 1.0);
        QVERIFY(audio::toneFraction(between(after, SkipSeconds, 1.0), 1000) > 0.8);
        QCOMPARE(lib().CloseRadioDevice(again), KV_TRUE);
    }

private:
    SimLibrary &lib() { return *library_; }

    static std::vector<std::string> ourLines(CapturedStderr &captured)
    {
        std::vector<std::string> ours;
        for (const std::string &text : captured.lines())
            if (text.rfind("kvapi: ", 0) == 0)
                ours.push_back(text);
        return ours;
    }

    static bool saidMatching(CapturedStderr &captured, const QString &pattern)
    {
        const std::vector<std::string> ours = ourLines(captured);
        const QRegularExpression expression(pattern);
        return std::any_of(ours.begin(), ours.end(), [&](const std::string &text) {
            return expression.match(QString::fromStdString(text)).hasMatch();
        });
    }

    // Streaming at 91.3 MHz, frozen, tuned to 97.7 MHz and then to the
    // test tone's 100 MHz, the entries timed ten times a second past the
    // bound, then continued: the tone heard, the meter back.
    void frozenWhileTuning(CapturedStderr &captured)
    {
        constexpr double SlackMs = 100;
        constexpr std::uint32_t First = 91'300'000, Between = 97'700'000, Last = 100'000'000;
        const std::int32_t h = lib().OpenRadioDevice(Remote);
        QVERIFY(h > 0);
        tune(lib(), h, First, WideFm);
        QVERIFY(privatenet::waitUntil([&] { return lib().GetSignalStrength(h) > 0; }, std::chrono::seconds(2)));
        services_->freezeServer(true);
        const auto frozen = std::chrono::steady_clock::now();
        double slowestMs = 0;
        const auto timed = [&](auto call) {
            const auto start = std::chrono::steady_clock::now();
            const auto result = call();
            slowestMs = std::max(slowestMs, millisecondsSince(start));
            return result;
        };
        QCOMPARE(timed([&] { return lib().SetFrequency(h, Between); }), KV_TRUE);
        std::optional<double> saidAfterMs;
        for (double sinceMs = 0; sinceMs < DeviceBoundMs + 700; sinceMs = millisecondsSince(frozen)) {
            // From a second on, the last station, again and again as a user turning the dial.
            const std::uint32_t asked = sinceMs > 1000 ? Last : Between;
            if (asked == Last)
                QCOMPARE(timed([&] { return lib().SetFrequency(h, Last); }), KV_TRUE);
            QCOMPARE(timed([&] { return lib().GetFrequency(h); }), asked);
            timed([&] { return lib().GetSignalStrength(h); });
            timed([&] { return lib().GetRawSignalStrength(h); });
            if (!saidAfterMs && saidMatching(captured, QStringLiteral("stopped answering \\(")))
                saidAfterMs = millisecondsSince(frozen);
            QTest::qWait(100);
        }
        services_->freezeServer(false);
        qInfo("tuned with the server frozen: our line %.0f ms after the freeze (bound %.0f ms), entries at most %.1f "
              "ms",
              saidAfterMs.value_or(-1), DeviceBoundMs, slowestMs);
        QVERIFY2(saidAfterMs, "nothing said while the worker waited on the frozen server");
        QVERIFY2(*saidAfterMs >= DeviceBoundMs && *saidAfterMs <= DeviceBoundMs + 500,
                 qPrintable(QString::number(*saidAfterMs)));
        QVERIFY2(slowestMs <= SlackMs, qPrintable(QString::number(slowestMs)));

        const auto continued = std::chrono::steady_clock::now();
        QVERIFY2(privatenet::waitUntil([&] { return lib().GetSignalStrength(h) > 0; }, std::chrono::seconds(3)),
                 "the meters do not come back once the server answers again");
        qInfo("the meters back %.0f ms after the server continued", millisecondsSince(continued));
        const Recording after = record(lib(), h, 1.0);
        QVERIFY(after.complete);
        const auto settled = between(after, SkipSeconds, 1.0);
        qInfo("continued: heard %.0f Hz, tone fraction %.3f, SS meter %d, GetFrequency %u",
              audio::dominantFrequency(settled, 400, 1500), audio::toneFraction(settled, 1000),
              after.signalStrength.back(), lib().GetFrequency(h));
        QVERIFY(audio::toneFraction(settled, 1000) > 0.8);
        QVERIFY(after.signalStrength.back() > 0);
        QCOMPARE(lib().GetFrequency(h), Last);
        QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
    }

    std::unique_ptr<RemoteServices> services_;
    std::unique_ptr<SimLibrary> library_;
    std::string remoteArgs_;
};

int main(int argc, char **argv)
{
    // First of all, while this is the only thread: all later ones share the namespace.
    if (const std::optional<std::string> refused = privatenet::enter()) {
        std::printf("SKIP: the remote receiver test runs SoapySDRServer and Avahi, which announce themselves on "
                    "every interface, only inside a network namespace of its own, and this system does not allow "
                    "one here (%s); it needs root or CAP_SYS_ADMIN\n",
                    refused->c_str());
        return SkipExitCode;
    }
    if (const std::optional<std::string> missing = missingProgram()) {
        std::printf("SKIP: the remote receiver test needs %s (scripts/install-deps installs it)\n", missing->c_str());
        return SkipExitCode;
    }
    QCoreApplication application(argc, argv);
    RemoteReceptionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "remote_reception_test.moc"
