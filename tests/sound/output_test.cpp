// The speaker: what is written to sound.so's playback stream is heard
// on the null sink's monitor, at its pitch and level, whole.
#include "audio_analysis.h"
#include "pace.h"
#include "pulse_server.h"
#include "sound_library.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <chrono>

using pulse_test::MonitorCapture;
using pulse_test::PulseServer;
using sound::SoundLibrary;

namespace {

constexpr std::size_t BlockSamples = 400;    // 50 ms, as a worker would write
constexpr std::int16_t LoudThreshold = 8192; // a quarter of full scale; the tones are at half
constexpr long EdgeSamples = 12;
// What the monitor has recorded after a drain returns: parec's 20 ms blocks.
constexpr unsigned long MonitorSettleMs = 300;

bool writeAll(sound::SoundOutput &output, std::span<const std::int16_t> samples, std::string &reason)
{
    for (std::size_t at = 0; at < samples.size(); at += BlockSamples)
        if (!output.write(samples.subspan(at, std::min(BlockSamples, samples.size() - at)), reason))
            return false;
    return true;
}

// As the speaker writes: it wakes once a latency and queues what was played
// since by its clock, which runs at speed (1: the server's pace). held, when
// given, gets the least the server held as it woke and the most just after
// a write, ms.
bool writeByClock(sound::SoundOutput &output, std::span<const std::int16_t> samples, std::uint32_t latencyMs,
                  std::string &reason, double speed = 1, std::pair<double, double> *held = nullptr)
{
    using Clock = kvspeaker::Pace::Clock;
    kvspeaker::Pace pace(pulse_test::StreamRate, latencyMs);
    const Clock::time_point start = Clock::now();
    const auto clockNow = [&] {
        return start + std::chrono::duration_cast<Clock::duration>((Clock::now() - start) * speed);
    };
    const auto heldMs = [&]() -> std::optional<double> {
        const std::optional<std::uint64_t> latency = output.latencyUs(reason);
        return latency ? std::optional(static_cast<double>(*latency) / 1000) : std::nullopt;
    };
    if (held)
        *held = {1e9, 0};
    Clock::time_point wrote = start;
    for (std::size_t at = 0; at < samples.size();) {
        if (at > 0)
            QThread::msleep(latencyMs);
        const std::optional<std::size_t> room = output.writable(1, reason);
        if (!room)
            return false;
        if (held && at > 0) {
            const std::optional<double> before = heldMs();
            if (!before)
                return false;
            // A sleep that a loaded machine let run past the latency played
            // more, which is not the pace's doing: count what it held as if
            // it had woken on time.
            const double overslept =
                std::chrono::duration<double, std::milli>(Clock::now() - wrote).count() - latencyMs;
            held->first = std::min(held->first, *before + std::max(overslept, 0.0));
        }
        const std::size_t now = std::min(pace.take(clockNow(), *room), samples.size() - at);
        if (!output.queue(samples.subspan(at, now), reason))
            return false;
        wrote = Clock::now();
        at += now;
        if (held && at < samples.size()) {
            const std::optional<double> after = heldMs();
            if (!after)
                return false;
            held->second = std::max(held->second, *after);
        }
    }
    return true;
}

enum class Writer { Blocking, ByClock };

// What the monitor carried while samples were played at latencyMs.
std::vector<std::int16_t> heard(const PulseServer &server, std::span<const std::int16_t> samples,
                                std::uint32_t latencyMs, bool flushBeforeDrain = false,
                                Writer writer = Writer::Blocking)
{
    SoundLibrary library(KV_SOUND_LIBRARY_PATH);
    MonitorCapture capture(server);
    if (!capture.running()) {
        qWarning("%s", qPrintable(capture.failure()));
        return {};
    }
    std::string reason;
    std::optional<sound::SoundOutput> output = library.openOutput("", "test tone", latencyMs, reason);
    const auto written = [&] {
        return writer == Writer::Blocking ? writeAll(*output, samples, reason)
                                          : writeByClock(*output, samples, latencyMs, reason);
    };
    if (!output || !written() || (flushBeforeDrain && !output->flush(reason)) || !output->drain(reason)) {
        qWarning("%s", reason.c_str());
        return {};
    }
    QThread::msleep(MonitorSettleMs);
    return capture.stop();
}

} // namespace

class SoundOutputTest : public QObject {
    Q_OBJECT

private slots:
    void toneIsHeardWhole_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<std::uint32_t>("sinkRate");
        QTest::addColumn<std::uint32_t>("latencyMs");
        QTest::addColumn<bool>("pipeWire");
        QTest::addColumn<std::uint32_t>("sinkChannels");
        QTest::addColumn<bool>("byClock");
        QTest::newRow("1000 Hz") << 1000.0 << 8000u << sound::DefaultLatencyMs << false << 1u << false;
        QTest::newRow("440 Hz") << 440.0 << 8000u << sound::DefaultLatencyMs << false << 1u << false;
        QTest::newRow("1000 Hz, 48 kHz sink") << 1000.0 << 48000u << sound::DefaultLatencyMs << false << 1u << false;
        QTest::newRow("440 Hz, 48 kHz sink") << 440.0 << 48000u << sound::DefaultLatencyMs << false << 1u << false;
        QTest::newRow("1000 Hz, 48 kHz stereo sink")
            << 1000.0 << 48000u << sound::DefaultLatencyMs << false << 2u << false;
        QTest::newRow("1000 Hz, shortest latency") << 1000.0 << 8000u << 1u << false << 1u << false;
        // PipeWire mixes at its own rate and level: the pitch is what it must keep.
        QTest::newRow("1000 Hz, PipeWire") << 1000.0 << 8000u << sound::DefaultLatencyMs << true << 1u << false;
        QTest::newRow("440 Hz, PipeWire") << 440.0 << 8000u << sound::DefaultLatencyMs << true << 1u << false;
        // Written as the speaker writes: by its clock, past the server's requests.
        QTest::newRow("1000 Hz, by the clock") << 1000.0 << 8000u << 200u << false << 1u << true;
        QTest::newRow("1000 Hz, 48 kHz stereo sink, by the clock") << 1000.0 << 48000u << 200u << false << 2u << true;
        QTest::newRow("1000 Hz, PipeWire, by the clock") << 1000.0 << 8000u << 200u << true << 1u << true;
    }
    void toneIsHeardWhole()
    {
        QFETCH(double, hz);
        QFETCH(std::uint32_t, sinkRate);
        QFETCH(std::uint32_t, latencyMs);
        QFETCH(bool, pipeWire);
        QFETCH(std::uint32_t, sinkChannels);
        QFETCH(bool, byClock);
        PulseServer server(sinkRate, pipeWire ? pulse_test::Server::PipeWire : pulse_test::Server::PulseAudio,
                           sinkChannels);
        QVERIFY2(server.running(), qPrintable(server.failure()));

        const std::vector<std::int16_t> written = pulse_test::tone(hz, pulse_test::StreamRate);
        const std::vector<std::int16_t> recorded =
            heard(server, written, latencyMs, false, byClock ? Writer::ByClock : Writer::Blocking);
        const std::optional<audio::Extent> extent = audio::loudExtent(recorded, LoudThreshold);
        QVERIFY2(extent, "the monitor carried no tone");
        const std::span<const std::int16_t> toneHeard = std::span(recorded).subspan(extent->first, extent->length());

        QVERIFY2(std::abs(audio::dominantFrequency(toneHeard, 100, 3900) - hz) <= 2,
                 qPrintable(QString("heard %1 Hz").arg(audio::dominantFrequency(toneHeard, 100, 3900))));
        if (pipeWire)
            return;
        QVERIFY2(std::abs(audio::rmsDbfs(toneHeard) - audio::rmsDbfs(written)) < 1,
                 qPrintable(QString("heard at %1 dBFS").arg(audio::rmsDbfs(toneHeard))));
        // Whole and without gaps: as long as written, to within the few
        // samples at its ends that the resampler of a 48 kHz sink smears below
        // the threshold.
        const auto missing = static_cast<long>(written.size()) - static_cast<long>(extent->length());
        QVERIFY2(std::abs(missing) <= EdgeSamples, qPrintable(QString("%1 samples missing").arg(missing)));
        QVERIFY2(extent->first > static_cast<std::size_t>(EdgeSamples), "the tone began with the recording");
        QVERIFY2(audio::isSilent(std::span(recorded).first(extent->first - EdgeSamples)),
                 "the monitor was not silent before it");
    }

    // A playback stream plays at its sink's own rate and channels where it is
    // a whole multiple of 8 kHz, mono or stereo, so that the server only
    // mixes it; any other sink converts our 8 kHz mono itself.
    void streamTakesTheSinksFormat_data()
    {
        QTest::addColumn<std::uint32_t>("sinkRate");
        QTest::addColumn<std::uint32_t>("sinkChannels");
        QTest::addColumn<QString>("played");
        QTest::newRow("8 kHz mono") << 8000u << 1u << "s16le 1ch 8000Hz";
        QTest::newRow("48 kHz stereo") << 48000u << 2u << "s16le 2ch 48000Hz";
        QTest::newRow("16 kHz mono") << 16000u << 1u << "s16le 1ch 16000Hz";
        QTest::newRow("44.1 kHz stereo") << 44100u << 2u << "s16le 1ch 8000Hz";
    }
    void streamTakesTheSinksFormat()
    {
        QFETCH(std::uint32_t, sinkRate);
        QFETCH(std::uint32_t, sinkChannels);
        QFETCH(QString, played);
        PulseServer server(sinkRate, pulse_test::Server::PulseAudio, sinkChannels);
        QVERIFY2(server.running(), qPrintable(server.failure()));
        SoundLibrary library(KV_SOUND_LIBRARY_PATH);
        std::string reason;
        std::optional<sound::SoundOutput> output = library.openOutput("", "test format", 100, reason);
        QVERIFY2(output, reason.c_str());
        QVERIFY2(writeAll(*output, pulse_test::tone(1000, pulse_test::StreamRate / 10), reason), reason.c_str());
        QProcess pactl; // the fixture's server is this process's PULSE_SERVER
        pactl.start("pactl", {"list", "sink-inputs"});
        QVERIFY(pactl.waitForFinished(5000));
        const QString inputs = QString::fromLocal8Bit(pactl.readAllStandardOutput());
        // pactl's line for the stream's format ends "<format> <channels>ch <rate>Hz".
        QVERIFY2(inputs.contains(": " + played + "\n"), qPrintable(inputs));
    }

    // The server holds about what was asked, not its default of seconds.
    void latencyIsWhatWasAsked_data()
    {
        QTest::addColumn<std::uint32_t>("latencyMs");
        QTest::newRow("20 ms") << 20u;
        QTest::newRow("default") << sound::DefaultLatencyMs;
        QTest::newRow("200 ms") << 200u;
    }
    void latencyIsWhatWasAsked()
    {
        QFETCH(std::uint32_t, latencyMs);
        PulseServer server;
        QVERIFY2(server.running(), qPrintable(server.failure()));
        SoundLibrary library(KV_SOUND_LIBRARY_PATH);
        std::string reason;
        std::optional<sound::SoundOutput> output = library.openOutput("", "test latency", latencyMs, reason);
        QVERIFY2(output, reason.c_str());
        // Past the start, the buffer is full: latency is what it holds.
        QVERIFY2(writeAll(*output, pulse_test::tone(1000, pulse_test::StreamRate / 2), reason), reason.c_str());
        const std::optional<std::uint64_t> latency = output->latencyUs(reason);
        QVERIFY2(latency, reason.c_str());
        const double heldMs = static_cast<double>(*latency) / 1000;
        QVERIFY2(heldMs > latencyMs / 2.0 && heldMs < 2.0 * latencyMs + 30,
                 qPrintable(QString("holds %1 ms").arg(heldMs)));
    }

    // A writer by the clock whose clock is not the server's (a sound card's
    // runs a little fast or slow): the server's requests keep what it holds
    // between a latency's worth less than full and a step more, so that
    // it neither runs dry nor lets the latency grow. 10 % off, so that four
    // seconds would move it by 400 ms.
    void writerByClockStaysBounded_data()
    {
        QTest::addColumn<double>("speed");
        QTest::newRow("the server's pace") << 1.0;
        QTest::newRow("10 % fast") << 1.1;
        QTest::newRow("10 % slow") << 0.9;
    }
    void writerByClockStaysBounded()
    {
        QFETCH(double, speed);
        constexpr std::uint32_t LatencyMs = 200;
        PulseServer server;
        QVERIFY2(server.running(), qPrintable(server.failure()));
        SoundLibrary library(KV_SOUND_LIBRARY_PATH);
        std::string reason;
        std::optional<sound::SoundOutput> output = library.openOutput("", "test pace", LatencyMs, reason);
        QVERIFY2(output, reason.c_str());
        std::pair<double, double> held;
        const std::vector<std::int16_t> samples = pulse_test::tone(1000, 4 * pulse_test::StreamRate);
        QVERIFY2(writeByClock(*output, samples, LatencyMs, reason, speed, &held), reason.c_str());
        // Full, the buffer holds a step and two refills (293 ms at 200), the
        // sink's share included.
        const auto ms = [](std::uint64_t us) { return static_cast<double>(us) / 1000; };
        const double stepMs = ms(kv_sound_step_us(LatencyMs));
        const double fullMs = stepMs + 2 * ms(kv_sound_refill_us(LatencyMs));
        // As it wakes, what played in a latency's sleep is gone; a write by
        // the clock makes it good, whatever the requests caught up with.
        QVERIFY2(held.first > fullMs - LatencyMs - 50, qPrintable(QString("held as little as %1 ms").arg(held.first)));
        QVERIFY2(held.second < fullMs + stepMs + 30, qPrintable(QString("held as much as %1 ms").arg(held.second)));
    }

    // The sink plays a third of the latency at a time: refills that left it
    // nothing ran it at its half-millisecond minimum, which woke the server
    // thousands of times a second for every other program too.
    void sinkHasAThirdOfTheLatency_data()
    {
        QTest::addColumn<std::uint32_t>("latencyMs");
        QTest::addColumn<double>("sinkMs");
        QTest::newRow("60 ms") << 60u << 20.0;
        QTest::newRow("90 ms") << 90u << 30.0;
        QTest::newRow("150 ms") << 150u << 50.0;
    }
    void sinkHasAThirdOfTheLatency()
    {
        QFETCH(std::uint32_t, latencyMs);
        QFETCH(double, sinkMs);
        PulseServer server(48'000, pulse_test::Server::PulseAudio, 2);
        QVERIFY2(server.running(), qPrintable(server.failure()));
        SoundLibrary library(KV_SOUND_LIBRARY_PATH);
        std::string reason;
        std::optional<sound::SoundOutput> output = library.openOutput("", "test sink latency", latencyMs, reason);
        QVERIFY2(output, reason.c_str());
        QVERIFY2(writeAll(*output, pulse_test::tone(1000, pulse_test::StreamRate / 2), reason), reason.c_str());
        const std::optional<double> configured = server.configuredSinkLatencyMs();
        QVERIFY(configured);
        QVERIFY2(std::abs(*configured - sinkMs) <= 1, qPrintable(QString("the sink at %1 ms").arg(*configured)));
    }

    // A flush drops what was queued: a second of tone queued at a latency of
    // a second is not heard.
    void flushDropsWhatIsQueued()
    {
        PulseServer server;
        QVERIFY2(server.running(), qPrintable(server.failure()));
        const std::vector<std::int16_t> written = pulse_test::tone(1000, 2 * pulse_test::StreamRate);
        const std::vector<std::int16_t> recorded = heard(server, written, 1000, true);
        const std::optional<audio::Extent> extent = audio::loudExtent(recorded, LoudThreshold);
        QVERIFY2(extent, "the monitor carried no tone");
        const double heardSeconds = static_cast<double>(extent->length()) / pulse_test::StreamRate;
        QVERIFY2(heardSeconds > 0.5 && heardSeconds < 1.5, qPrintable(QString("heard %1 s").arg(heardSeconds)));
    }
};

QTEST_GUILESS_MAIN(SoundOutputTest)
#include "output_test.moc"
