// A table of stalls: a service the library waits on (the sound server, a
// rigctld) frozen with SIGSTOP at a chosen moment (before an open, while
// streaming, during a close) and continued later, through the real
// KVAPI32.DLL. Each row checks that every entry returns within its bound
// plus 100 ms (the row's own entry timed, and the meters polled beside it
// throughout), that one line on standard error says what happened, that
// every buffer handed over comes back once, whole, that a recording goes on
// at the receiver's own pace without a gap (a rig's, through a long outage
// of the sound server: silence in the outage's time, the audio after it at
// its true time), and that once the service answers again a new open works. The slowest calls are printed for
// bench/README.md's figures.
#include "audio_analysis.h"
#include "captured_stderr.h"
#include "kv_contract.h"
#include "pulse_server.h"
#include "rigctld_server.h"
#include "sim_library.h"
#include "stall_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace stalls;

namespace {

// Devices of the test's receivers.ini.
constexpr std::int32_t Simulated = 0;     // the simulated receiver, its speaker on the private server
constexpr std::int32_t NamedSource = 2;   // hamlib, recording from the null sink's monitor by name
constexpr std::int32_t DefaultSource = 3; // hamlib on the default source: probed at the open
constexpr std::int32_t NoAudio = 4;       // hamlib without audio
constexpr int RigTimeoutMs = 500;

// The bounds: the sound server's fixed one, an open's from timeout_ms,
// a close's whatever timeout_ms says, and the meters and controls at once.
constexpr Ms SoundBound{5000};
constexpr Ms RigOpenBound{RigTimeoutMs + 250};
constexpr Ms CloseBound{1000};
constexpr Ms AtOnce{0};
// A little longer than the bound each row tests.
constexpr Ms SoundFreeze = SoundBound + 700ms;
constexpr Ms RigFreeze{1500};
// Twice the sound server's bound: the capture's own read gives up and tries again.
constexpr Ms LongOutage{10'000};
// A killed server away for a while, started again; then the library's
// next attempt to open the audio (every few seconds) and a few seconds of it.
constexpr Ms ServerAway{3'000};
constexpr Ms AfterRestart{8'000};

constexpr double BlockSeconds = 0.128;

enum class Stall {
    SoundWhileRecording,    // hamlib recording, the server frozen mid-stream, then Stop
    SoundOutageRecorded,    // hamlib recording a tone, the server frozen 10 s and continued, then Stop
    SoundRestartRecorded,   // hamlib recording a tone, the server killed and started again, then Stop
    SoundDuringClose,       // hamlib recording, frozen just before dspClose
    SoundBeforeStreamOpen,  // frozen before dspInOpen
    SoundBeforeDeviceOpen,  // frozen before a device on the default source opens
    SoundUnderSimRecording, // the simulated receiver's speaker frozen while it records
    SoundUnderSimClose,     // the simulated receiver closed while its speaker waits on the frozen server
    RigWhileOpen,           // rigctld frozen while polled, then Close
    RigBeforeOpen,          // frozen before OpenRadioDevice
    RigDuringClose,         // frozen just before CloseRadioDevice
};

// The meters and a control, called ten times a second on a thread of their
// own as the window's timer does, each timed against "at once".
class MeterPoller {
public:
    MeterPoller(SimLibrary &lib, std::int32_t h, Timings &timings)
        : thread_([&lib, h, &timings, this] {
              while (!stop_) {
                  timings.time("GetSignalStrength", AtOnce, [&] { return lib.GetSignalStrength(h); });
                  timings.time("GetRawSignalStrength", AtOnce, [&] { return lib.GetRawSignalStrength(h); });
                  timings.time("SetVolume", AtOnce, [&] { return lib.SetVolume(h, 20); });
                  std::this_thread::sleep_for(100ms);
              }
          })
    {
    }
    ~MeterPoller()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool hasDsp(SimLibrary &lib, std::int32_t h)
{
    RadioInfo info{};
    info.Size = sizeof info;
    return lib.GetRadioDeviceInfo(h, &info) == KV_TRUE && (info.Features & KV_FEATURE_DSP) != 0;
}

// The lines written meanwhile that contain text.
int linesWith(const std::vector<std::string> &lines, const char *text)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string &l) { return l.find(text) != std::string::npos; }));
}

} // namespace

Q_DECLARE_METATYPE(Stall)

class StallTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<pulse_test::PulseServer> pulse_;
    std::unique_ptr<RigctldServer> rigctld_;
    QTemporaryDir folder_;
    std::unique_ptr<SimLibrary> library_;
    SimLibrary &lib() { return *library_; }
    CapturedStderr *errors_ = nullptr;
    std::optional<std::vector<std::string>> saidWhileFrozen_;

    // The rig's meters come live once the worker polled it.
    bool metersLive(std::int32_t h)
    {
        const auto deadline = Clock::now() + 10s;
        while (lib().GetSignalStrength(h) == 0)
            if (Clock::now() > deadline)
                return false;
            else
                QTest::qWait(20);
        return true;
    }

    // A recording opens, buffers come back whole, and it closes.
    bool recordsAgain(std::int32_t h)
    {
        Feeder again(lib(), h);
        if (lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, again.target()) != BlockBytes)
            return false;
        again.start();
        const bool came = again.waitFor(2, 5s);
        again.stopFeeding();
        QString why;
        return lib().dspClose(h) == KV_TRUE && came && again.allBack(why);
    }

    // rigctld stays frozen a little longer, continues, and the rig opens and
    // answers: at once, or (a loaded machine, rigctld catching up with what
    // it was sent meanwhile) when Open is clicked again a moment later.
    bool opensAfterAFreeze()
    {
        QTest::qSleep(static_cast<int>(RigFreeze.count()));
        saidWhileFrozen_ = errors_->lines(); // not what the opens after say
        rigctld_->resume();
        std::int32_t again = 0;
        for (int attempt = 0; attempt < 3 && again <= 0; ++attempt)
            if ((again = openOn(NoAudio)) <= 0)
                QTest::qWait(500);
        return again > 0 && metersLive(again) && lib().CloseRadioDevice(again) == KV_TRUE;
    }

    // pacat playing a steady tone, for longer than any row, on the sink whose monitor the rig records.
    bool playTone(QProcess &player)
    {
        const QString path = folder_.filePath("tone.raw");
        if (!QFile::exists(path)) {
            const std::vector<std::int16_t> tone = pulse_test::tone(1000, 60 * pulse_test::StreamRate);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(reinterpret_cast<const char *>(tone.data()), static_cast<qint64>(tone.size() * 2));
        }
        player.start("pacat", {"--format=s16le", QString("--rate=%1").arg(pulse_test::StreamRate), "--channels=1",
                               "--raw", "--latency-msec=50", path});
        return player.waitForStarted();
    }

    // The tone playing, and rig h recording it for 2 s into feeder: when the recording began.
    std::optional<Clock::time_point> recordingATone(std::int32_t h, QProcess &player, Feeder &feeder)
    {
        if (!playTone(player))
            return std::nullopt;
        QTest::qSleep(500);
        const auto openedAt = Clock::now();
        if (lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, feeder.target()) != BlockBytes)
            return std::nullopt;
        feeder.start();
        QTest::qSleep(2000);
        return openedAt;
    }

    std::int32_t openOn(std::int32_t device)
    {
        const std::int32_t h = lib().OpenRadioDevice(device);
        lib().SetPower(h, KV_TRUE);
        return h;
    }

private slots:
    void initTestCase()
    {
        // Keeps libhamlib mapped after the kind unloads, so that the leak
        // checker can still name it (see tests/hamlib/lsan.supp).
        QVERIFY(dlopen("libhamlib.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
        qRegisterMetaType<Stall>();
    }

    void init()
    {
        pulse_ = std::make_unique<pulse_test::PulseServer>();
        QVERIFY2(pulse_->running(), qPrintable(pulse_->failure()));
        rigctld_ = std::make_unique<RigctldServer>();
        QVERIFY2(rigctld_->running(), rigctld_->error().c_str());
        const std::string rig =
            "kind = hamlib\ntimeout_ms = " + std::to_string(RigTimeoutMs) + "\nport = " + rigctld_->address() + "\n";
        const std::string path = folder_.filePath("receivers.ini").toStdString();
        std::ofstream(path) << "[device 2]\n"
                            << rig << "audio_in = " << pulse_test::PulseServer::MonitorName << "\n\n[device 3]\n"
                            << rig << "\n[device 4]\n"
                            << rig << "audio_in = none\n";
        qputenv("KVAPI_RECEIVERS", QByteArray::fromStdString(path));
        library_ = std::make_unique<SimLibrary>();
        QVERIFY2(library_->loaded(), library_->error().c_str());
    }
    void cleanup()
    {
        pulse_->freeze(false);
        rigctld_->resume();
        library_.reset();
        rigctld_.reset();
        pulse_.reset();
    }

    void stallAndContinue_data()
    {
        QTest::addColumn<Stall>("stall");
        // What each line says, one line each (none: at most one line).
        QTest::addColumn<QStringList>("said");
        QTest::newRow("sound server frozen while a rig records")
            << Stall::SoundWhileRecording
            << QStringList{"the sound server gives nothing; it goes on with silence in its time"};
        QTest::newRow("sound server frozen 10 s while a rig records a tone, then continued")
            << Stall::SoundOutageRecorded
            << QStringList{"the sound server gives nothing; it goes on with silence in its time"};
        QTest::newRow("sound server killed while a rig records a tone, then started again")
            << Stall::SoundRestartRecorded << QStringList{"the audio stopped (", "the audio opened again"};
        QTest::newRow("sound server frozen during a recording's close") << Stall::SoundDuringClose << QStringList{};
        QTest::newRow("sound server frozen before a rig's stream opens")
            << Stall::SoundBeforeStreamOpen << QStringList{"the DSP stream cannot open"};
        QTest::newRow("sound server frozen before a rig on the default source opens")
            << Stall::SoundBeforeDeviceOpen << QStringList{"has no DSP: the default source did not answer"};
        QTest::newRow("sound server frozen under the simulated receiver's recording")
            << Stall::SoundUnderSimRecording << QStringList{"did not answer within 5 s); it plays silently"};
        QTest::newRow("sound server frozen under the simulated receiver's close")
            << Stall::SoundUnderSimClose << QStringList{};
        QTest::newRow("rigctld frozen while the rig is polled")
            << Stall::RigWhileOpen << QStringList{"stopped answering"};
        QTest::newRow("rigctld frozen before the rig opens") << Stall::RigBeforeOpen << QStringList{"does not open"};
        QTest::newRow("rigctld frozen just before the rig closes") << Stall::RigDuringClose << QStringList{};
    }

    void stallAndContinue()
    {
        QFETCH(Stall, stall);
        QFETCH(QStringList, said);
        Timings timings;
        QString why;
        CapturedStderr errors;
        errors_ = &errors;
        saidWhileFrozen_.reset();
        switch (stall) {
        case Stall::SoundWhileRecording:
        case Stall::SoundDuringClose: {
            const std::int32_t h = openOn(NamedSource);
            QVERIFY(h > 0 && hasDsp(lib(), h));
            Feeder feeder(lib(), h);
            QCOMPARE(lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, feeder.target()), BlockBytes);
            feeder.start();
            QVERIFY(feeder.waitFor(3, 5s));
            {
                MeterPoller meters(lib(), h, timings);
                pulse_->freeze(true);
                if (stall == Stall::SoundWhileRecording) {
                    // The recording goes on, silent, at the wall clock's pace.
                    const std::size_t before = feeder.posts();
                    QTest::qSleep(static_cast<int>(SoundFreeze.count()));
                    QVERIFY2(feeder.posts() > before, "the recording stopped while the server was frozen");
                }
                feeder.stopFeeding();
                QCOMPARE(timings.time("dspClose", SoundBound, [&] { return lib().dspClose(h); }), KV_TRUE);
            }
            QVERIFY2(feeder.allBack(why), qPrintable(why));
            pulse_->freeze(false);
            QVERIFY2(recordsAgain(h), "a new recording does not work once the server answers again");
            QCOMPARE(timings.time("CloseRadioDevice", CloseBound, [&] { return lib().CloseRadioDevice(h); }), KV_TRUE);
            break;
        }
        case Stall::SoundOutageRecorded: {
            const std::int32_t h = openOn(NamedSource);
            QVERIFY(h > 0 && hasDsp(lib(), h));
            QProcess player;
            Feeder feeder(lib(), h);
            const std::optional<Clock::time_point> openedAt = recordingATone(h, player, feeder);
            QVERIFY(openedAt);
            Clock::time_point frozenAt, resumedAt, closedAt;
            {
                MeterPoller meters(lib(), h, timings);
                frozenAt = Clock::now();
                pulse_->freeze(true);
                // Before the server's own bound has passed, the blocks go on at the wall clock's pace.
                QTest::qSleep(static_cast<int>(LongOutage.count()) / 2 - 1000);
                const double dueByNow = std::chrono::duration<double>(Clock::now() - *openedAt).count() / BlockSeconds;
                const auto postedByNow = static_cast<double>(feeder.posts());
                qInfo("%.0f blocks recorded %.1f s into the outage, %.1f due", postedByNow,
                      std::chrono::duration<double>(Clock::now() - frozenAt).count(), dueByNow);
                QVERIFY2(postedByNow >= dueByNow - 3, "the recording waits for the frozen server");
                QTest::qSleep(static_cast<int>(LongOutage.count()) / 2 + 1000);
                pulse_->freeze(false);
                resumedAt = Clock::now();
                QTest::qSleep(3000);
                feeder.stopFeeding();
                QCOMPARE(timings.time("dspClose", SoundBound, [&] { return lib().dspClose(h); }), KV_TRUE);
                closedAt = Clock::now();
            }
            player.kill();
            player.waitForFinished();
            QVERIFY2(feeder.allBack(why), qPrintable(why));
            // Every block due by the wall clock, within two; the outage
            // silent, from when the server froze to when it answered again
            // (within two blocks each); the tone after it.
            const std::vector<std::int16_t> recorded = feeder.recorded();
            const auto sampleAt = [&](Clock::time_point t) {
                return std::chrono::duration<double>(t - *openedAt).count() * audio::Rate;
            };
            const double blocks = static_cast<double>(recorded.size()) / (BlockBytes / 2);
            const double due = std::chrono::duration<double>(closedAt - *openedAt).count() / BlockSeconds;
            std::size_t silentFrom = 0, silentLength = 0;
            for (std::size_t at = 0, run = 0; at < recorded.size(); ++at) {
                run = recorded[at] == 0 ? run + 1 : 0;
                if (run > silentLength) {
                    silentLength = run;
                    silentFrom = at + 1 - run;
                }
            }
            constexpr double Leeway = 2 * BlockBytes / 2; // two blocks of samples
            const double silentTo = static_cast<double>(silentFrom + silentLength);
            qInfo("%.1f blocks in %.2f s where %.1f are due; silent from %.2f s to %.2f s, frozen from %.2f s to "
                  "%.2f s",
                  blocks, due * BlockSeconds, due, static_cast<double>(silentFrom) / audio::Rate,
                  silentTo / audio::Rate, sampleAt(frozenAt) / audio::Rate, sampleAt(resumedAt) / audio::Rate);
            QVERIFY2(std::abs(blocks - due) <= 2, "the recording's length is not the time it ran");
            QVERIFY2(std::abs(static_cast<double>(silentFrom) - sampleAt(frozenAt)) <= Leeway,
                     "the silence does not begin when the server froze");
            QVERIFY2(std::abs(silentTo - sampleAt(resumedAt)) <= Leeway,
                     "the audio after the outage is not at its true time");
            const auto after = std::span(recorded).subspan(static_cast<std::size_t>(silentTo));
            // Its first second may jump where late audio was dropped; the last is the tone alone.
            QVERIFY2(after.size() > 16'000 && audio::toneFraction(after.last(8'000), 1000) > 0.9,
                     "the tone is not heard after the outage");
            QVERIFY2(recordsAgain(h), "a new recording does not work once the server answers again");
            QCOMPARE(timings.time("CloseRadioDevice", CloseBound, [&] { return lib().CloseRadioDevice(h); }), KV_TRUE);
            break;
        }
        case Stall::SoundRestartRecorded: {
            const std::int32_t h = openOn(NamedSource);
            QVERIFY(h > 0 && hasDsp(lib(), h));
            QProcess player;
            Feeder feeder(lib(), h);
            const std::optional<Clock::time_point> openedAt = recordingATone(h, player, feeder);
            QVERIFY(openedAt);
            QProcess playerAgain;
            Clock::time_point restartedAt, closedAt;
            {
                MeterPoller meters(lib(), h, timings);
                pulse_->kill(); // pacat goes with it
                QTest::qSleep(static_cast<int>(ServerAway.count()));
                const std::size_t whileAway = feeder.posts();
                QVERIFY2(pulse_->restart(), qPrintable(pulse_->failure()));
                QVERIFY(playTone(playerAgain));
                restartedAt = Clock::now();
                QTest::qSleep(static_cast<int>(AfterRestart.count()));
                QVERIFY2(feeder.posts() > whileAway, "the recording stopped once the server was killed");
                feeder.stopFeeding();
                QCOMPARE(timings.time("dspClose", SoundBound, [&] { return lib().dspClose(h); }), KV_TRUE);
                closedAt = Clock::now();
            }
            for (QProcess *pacat : {&player, &playerAgain}) {
                pacat->kill();
                pacat->waitForFinished();
            }
            QVERIFY2(feeder.allBack(why), qPrintable(why));
            // Every block due by the wall clock, within two, and the tone in
            // the last 2 s, from the server started again.
            const std::vector<std::int16_t> recorded = feeder.recorded();
            const double blocks = static_cast<double>(recorded.size()) / (BlockBytes / 2);
            const double due = std::chrono::duration<double>(closedAt - *openedAt).count() / BlockSeconds;
            qInfo("%.1f blocks in %.2f s where %.1f are due; the server started again %.2f s in", blocks,
                  due * BlockSeconds, due, std::chrono::duration<double>(restartedAt - *openedAt).count());
            QVERIFY2(std::abs(blocks - due) <= 2, "the recording's length is not the time it ran");
            QVERIFY2(recorded.size() > 16'000 && audio::toneFraction(std::span(recorded).last(16'000), 1000) > 0.9,
                     "the tone is not heard after the server was started again");
            QVERIFY2(recordsAgain(h), "a new recording does not work once the server answers again");
            QCOMPARE(timings.time("CloseRadioDevice", CloseBound, [&] { return lib().CloseRadioDevice(h); }), KV_TRUE);
            break;
        }
        case Stall::SoundBeforeStreamOpen: {
            const std::int32_t h = openOn(NamedSource);
            QVERIFY(h > 0);
            Feeder feeder(lib(), h);
            {
                MeterPoller meters(lib(), h, timings);
                pulse_->freeze(true);
                QCOMPARE(timings.time("dspInOpen", SoundBound,
                                      [&] { return lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, feeder.target()); }),
                         0);
            }
            pulse_->freeze(false);
            QVERIFY2(recordsAgain(h), "a new recording does not work once the server answers again");
            QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
            break;
        }
        case Stall::SoundBeforeDeviceOpen: {
            pulse_->freeze(true);
            const std::int32_t h = timings.time("OpenRadioDevice", RigOpenBound, [&] { return openOn(DefaultSource); });
            QVERIFY(h > 0);
            QVERIFY2(!hasDsp(lib(), h), "a source that did not answer counted as there");
            QCOMPARE(timings.time("CloseRadioDevice", CloseBound, [&] { return lib().CloseRadioDevice(h); }), KV_TRUE);
            pulse_->freeze(false);
            const std::int32_t again = openOn(DefaultSource);
            QVERIFY(again > 0 && hasDsp(lib(), again));
            QCOMPARE(lib().CloseRadioDevice(again), KV_TRUE);
            // Unloading never waits for a probe that may still be left behind.
            timings.time("unloading the library", CloseBound, [&] { return library_->unload(); });
            break;
        }
        case Stall::SoundUnderSimRecording: {
            const std::int32_t h = openOn(Simulated);
            QVERIFY(h > 0);
            lib().SetMode(h, 3);
            lib().SetFrequency(h, 100'000'000); // a steady tone
            Feeder feeder(lib(), h);
            const auto openedAt = Clock::now();
            QCOMPARE(lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, feeder.target()), BlockBytes);
            feeder.start();
            QVERIFY(feeder.waitFor(3, 5s));
            {
                MeterPoller meters(lib(), h, timings);
                pulse_->freeze(true);
                QTest::qSleep(static_cast<int>(SoundFreeze.count()));
                const double seconds = std::chrono::duration<double>(Clock::now() - openedAt).count();
                const auto recorded = static_cast<double>(feeder.posts());
                // The receiver's own pace: a block every 128 ms since the
                // open, however long the speaker waits; two blocks are the
                // recording's wait for the speaker before it goes on alone.
                const double expected = seconds / BlockSeconds;
                qInfo("%.0f blocks recorded in %.2f s, the last %.1f s with the server frozen; %.1f due", recorded,
                      seconds, std::chrono::duration<double>(SoundFreeze).count(), expected);
                QVERIFY2(
                    recorded >= expected - 3,
                    qPrintable(
                        QString("%1 blocks in %2 s: the recording waited for the speaker").arg(recorded).arg(seconds)));
                pulse_->freeze(false);
                feeder.stopFeeding();
                QCOMPARE(timings.time("dspClose", SoundBound, [&] { return lib().dspClose(h); }), KV_TRUE);
            }
            QVERIFY2(feeder.allBack(why), qPrintable(why));
            QVERIFY2(recordsAgain(h), "a new recording does not work once the server answers again");
            QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
            break;
        }
        case Stall::SoundUnderSimClose: {
            const std::int32_t h = openOn(Simulated);
            QVERIFY(h > 0);
            QTest::qWait(500); // the speaker plays
            {
                MeterPoller meters(lib(), h, timings);
                pulse_->freeze(true);
                QTest::qWait(500); // its write now waits on the server
                QCOMPARE(timings.time("CloseRadioDevice", CloseBound, [&] { return lib().CloseRadioDevice(h); }),
                         KV_TRUE);
            }
            pulse_->freeze(false);
            const std::int32_t again = openOn(Simulated);
            QVERIFY(again > 0);
            QVERIFY2(recordsAgain(again), "a new recording does not work once the server answers again");
            QCOMPARE(lib().CloseRadioDevice(again), KV_TRUE);
            break;
        }
        case Stall::RigWhileOpen:
        case Stall::RigDuringClose: {
            const std::int32_t h = openOn(NoAudio);
            QVERIFY(h > 0 && metersLive(h));
            {
                MeterPoller meters(lib(), h, timings);
                rigctld_->pause();
                if (stall == Stall::RigWhileOpen) {
                    QTest::qSleep(static_cast<int>(RigFreeze.count()));
                    QCOMPARE(lib().GetSignalStrength(h), 0);
                }
                QCOMPARE(timings.time("CloseRadioDevice", CloseBound, [&] { return lib().CloseRadioDevice(h); }),
                         KV_TRUE);
            }
            QVERIFY2(opensAfterAFreeze(), "the rig does not open again once rigctld answers again");
            break;
        }
        case Stall::RigBeforeOpen: {
            rigctld_->pause();
            QCOMPARE(timings.time("OpenRadioDevice", RigOpenBound, [&] { return lib().OpenRadioDevice(NoAudio); }), 0);
            QVERIFY2(opensAfterAFreeze(), "the rig does not open again once rigctld answers again");
            break;
        }
        }
        QString report;
        const bool kept = timings.kept(report);
        qInfo("%s", qPrintable(report));
        QVERIFY2(kept, qPrintable(report));
        const std::vector<std::string> lines = saidWhileFrozen_ ? *saidWhileFrozen_ : errors.lines();
        QString all;
        for (const std::string &text : lines)
            all += QString::fromStdString(text) + " | ";
        bool eachOnce = said.isEmpty() ? lines.size() <= 1 : lines.size() == static_cast<std::size_t>(said.size());
        for (const QString &text : said)
            eachOnce = eachOnce && linesWith(lines, text.toUtf8().constData()) == 1;
        QVERIFY2(eachOnce, qPrintable(all));
    }
};

QTEST_GUILESS_MAIN(StallTest)
#include "stall_test.moc"
