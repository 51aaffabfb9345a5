// The band's intermittent stations through the real KVAPI32.DLL: the 2 m
// repeater and the air-band channel key on and off as their schedules say
// (band/intermittent.h). The SS meter is up through each over and back at
// the noise in each gap, without a stream (worked out from the scene) and
// with one running (measured by the chain); a recording holds each over's
// own tone, beginning where the schedule says, and only noise between.
#include "audio_analysis.h"
#include "intermittent.h"
#include "recorder.h"
#include "scoped_environment.h"
#include "sim_library.h"
#include "test_target.h"

#include <QtTest>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <thread>

using kvband::Over;
using kvband::OverSchedule;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int32_t Am = 1, NarrowFm = 2;
constexpr double MeterLag = 0.1;       // the meter follows the key within this much
constexpr double ChainBlock = 0.128;   // while a stream runs, the meter is the chain's last block
constexpr double AudioSettling = 0.15; // the channel filter's and the AGC's start within an over

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const OverSchedule &scheduleOf(std::uint32_t hz)
{
    return hz == kvband::RepeaterHz ? kvband::RepeaterOvers : kvband::AirBandOvers;
}

// Scene time is reckoned from the receiver's open: an instant of the test's
// clock lies in a span of it as wide as the open took.
struct SceneClock {
    Clock::time_point openBegun;
    Clock::time_point openDone;
    double earliest(Clock::time_point at) const { return seconds(at - openDone); }
    double latest(Clock::time_point at) const { return seconds(at - openBegun); }
};

// Where a span [from, to] of scene time lies: keyed up throughout (clear
// of the key's edges), keyed off throughout, or across an edge.
enum class Keyed { On, Off, Edge };

Keyed keyedThroughout(const OverSchedule &schedule, double from, double to)
{
    const Over over = schedule.overAtOrAfter(from);
    if (from >= over.start + OverSchedule::KeyEdgeSeconds && to < over.end - OverSchedule::KeyEdgeSeconds)
        return Keyed::On;
    if (from < over.start && to < over.start)
        return Keyed::Off;
    return Keyed::Edge;
}

// Runs a recording at the stream's real pace until stopped, every buffer
// handed back at once from within the library's post.
class RealTimeRecording {
public:
    RealTimeRecording(SimLibrary &library, std::int32_t h) : library_(library), h_(h)
    {
        const ScopedEnvironment realTime{{"KVAPI_TIME_SCALE", "1"}, {"KVAPI_TEST_PATTERN", nullptr}};
        target_.onPost = [this](const Posted &posted) {
            library_.dspInAddBuffer(h_, posted.header, sizeof *posted.header);
        };
        const std::int32_t bytes = library_.dspInOpen(h_, KV_DSP_STREAM_FORMAT, target_.target());
        open_ = bytes > 0;
        for (std::size_t i = 0; open_ && i < headers_.size(); ++i) {
            blocks_[i].resize(static_cast<std::size_t>(bytes));
            headers_[i].Data = blocks_[i].data();
            headers_[i].BufferLength = bytes;
            library_.dspInAddBuffer(h_, &headers_[i], sizeof headers_[i]);
        }
    }
    RealTimeRecording(const RealTimeRecording &) = delete;
    RealTimeRecording &operator=(const RealTimeRecording &) = delete;
    ~RealTimeRecording()
    {
        if (open_)
            library_.dspClose(h_);
    }
    bool open() const { return open_; }

private:
    SimLibrary &library_;
    std::int32_t h_;
    TestTarget target_;
    std::array<DspBufferHeader, 4> headers_{};
    std::array<std::vector<std::byte>, 4> blocks_;
    bool open_ = false;
};

} // namespace

class IntermittentTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        library_ = std::make_unique<SimLibrary>();
        QVERIFY2(library_->loaded(), library_->error().c_str());
    }
    void cleanup() { QVERIFY(library_->unload()); }

    // What tests and a recorder rely on: overs in order, of the lengths and
    // gaps documented, each with a tone unlike its neighbours', keyed up
    // exactly from its start to its end.
    void scheduleKeepsItsShape_data()
    {
        QTest::addColumn<uint>("hz");
        QTest::addColumn<double>("shortest");
        QTest::addColumn<double>("longest");
        QTest::addColumn<double>("shortestGap");
        QTest::addColumn<double>("longestGap");
        QTest::newRow("repeater") << uint(kvband::RepeaterHz) << 2.0 << 5.5 << 3.0 << 9.5;
        QTest::newRow("air band") << uint(kvband::AirBandHz) << 1.5 << 3.5 << 3.0 << 8.0;
    }
    void scheduleKeepsItsShape()
    {
        QFETCH(uint, hz);
        QFETCH(double, shortest);
        QFETCH(double, longest);
        QFETCH(double, shortestGap);
        QFETCH(double, longestGap);
        const OverSchedule &schedule = scheduleOf(hz);
        for (std::int64_t n = 0; n < 2000; ++n) {
            const Over over = schedule.over(n);
            const Over next = schedule.over(n + 1);
            QCOMPARE(over.number, n);
            QVERIFY(over.end - over.start >= shortest && over.end - over.start <= longest);
            QVERIFY(next.start - over.end >= shortestGap && next.start - over.end <= longestGap);
            QVERIFY(next.toneHz != over.toneHz);
            QCOMPARE(schedule.overAtOrAfter(over.start).number, n);
            QCOMPARE(schedule.overAtOrAfter(over.end).number, n + 1);
            QCOMPARE(schedule.keyAt(over.start), 0.0);
            QCOMPARE(schedule.keyAt(over.start + OverSchedule::KeyEdgeSeconds), 1.0);
            QCOMPARE(schedule.keyAt((over.start + over.end) / 2), 1.0);
            QCOMPARE(schedule.keyAt(over.end), 0.0);
            QCOMPARE(schedule.keyAt((over.end + next.start) / 2), 0.0);
        }
    }

    // Read ten times a second and more, the meter is well above the noise
    // through each over and at the noise through each gap; with a stream
    // running it shows the chain's last block, a block later.
    void meterFollowsTheKey_data()
    {
        QTest::addColumn<uint>("hz");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("overs");
        QTest::addColumn<bool>("streaming");
        QTest::newRow("repeater, no stream") << uint(kvband::RepeaterHz) << NarrowFm << 3 << false;
        QTest::newRow("air band, no stream") << uint(kvband::AirBandHz) << Am << 3 << false;
        QTest::newRow("repeater, recording") << uint(kvband::RepeaterHz) << NarrowFm << 2 << true;
    }
    void meterFollowsTheKey()
    {
        QFETCH(uint, hz);
        QFETCH(int, mode);
        QFETCH(int, overs);
        QFETCH(bool, streaming);
        const OverSchedule &schedule = scheduleOf(hz);
        SceneClock scene;
        const std::int32_t h = openTuned(scene, hz, mode);
        QVERIFY(h > 0);
        std::optional<RealTimeRecording> recording;
        if (streaming) {
            recording.emplace(lib(), h);
            QVERIFY(recording->open());
        }
        // A reading stands for the scene from up to its lag before it until the reading.
        const double lag = MeterLag + (streaming ? 2 * ChainBlock : 0);
        const double until = schedule.over(overs - 1).end + 1.0;
        std::vector<int> on, off;
        std::vector<std::int64_t> oversSeen;
        while (true) {
            const Clock::time_point before = Clock::now();
            const int reading = lib().GetSignalStrength(h);
            const Clock::time_point after = Clock::now();
            const double from = scene.earliest(before) - lag;
            const double to = scene.latest(after);
            if (from > until)
                break;
            switch (keyedThroughout(schedule, from, to)) {
            case Keyed::On:
                on.push_back(reading);
                if (oversSeen.empty() || oversSeen.back() != schedule.overAtOrAfter(from).number)
                    oversSeen.push_back(schedule.overAtOrAfter(from).number);
                break;
            case Keyed::Off:
                off.push_back(reading);
                break;
            case Keyed::Edge:
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        QVERIFY(!on.empty() && !off.empty());
        const auto [quietest, loudestOff] = std::minmax_element(off.begin(), off.end());
        const auto [weakestOn, strongest] = std::minmax_element(on.begin(), on.end());
        qInfo("%s: gaps read %d..%d, overs %d..%d over %zu overs", QTest::currentDataTag(), *quietest, *loudestOff,
              *weakestOn, *strongest, oversSeen.size());
        QCOMPARE(oversSeen.size(), std::size_t(overs));
        QVERIFY2(*loudestOff <= 10, "between overs the meter reads the band's noise");
        QVERIFY2(*weakestOn >= *loudestOff + 35, "through an over it reads the station well above the noise");
    }

    // A recording of several overs and gaps: each over carries its tone from
    // its start (to a few ms) to its end, each gap only noise.
    void recordingHoldsEachOversTone_data()
    {
        QTest::addColumn<uint>("hz");
        QTest::addColumn<int>("mode");
        QTest::newRow("repeater, narrow FM") << uint(kvband::RepeaterHz) << NarrowFm;
        QTest::newRow("air band, AM") << uint(kvband::AirBandHz) << Am;
    }
    void recordingHoldsEachOversTone()
    {
        QFETCH(uint, hz);
        QFETCH(int, mode);
        const OverSchedule &schedule = scheduleOf(hz);
        SceneClock scene;
        const std::int32_t h = openTuned(scene, hz, mode);
        QVERIFY(h > 0);
        lib().SetVolume(h, 31);
        // The stream starts at the scene time of its open, between the
        // record's call and its first block's return.
        const Clock::time_point called = Clock::now();
        Clock::time_point firstBlock;
        const Recording recording =
            record(lib(), h, 26.0, [&](std::size_t block) { firstBlock = block == 0 ? Clock::now() : firstBlock; });
        QVERIFY(recording.complete);
        const double startEarliest = scene.earliest(called);
        const double startLatest = scene.latest(firstBlock);
        const double uncertainty = startLatest - startEarliest;
        qInfo("the recording starts at scene time %.3f..%.3f s", startEarliest, startLatest);
        QVERIFY(uncertainty < 0.1);
        const std::span<const std::int16_t> heard(recording.samples);
        const double recorded = static_cast<double>(heard.size()) / audio::Rate;
        const auto stretch = [&](double from, double to) {
            const auto first = static_cast<std::size_t>(std::max(0.0, (from - startEarliest) * audio::Rate));
            const auto last = static_cast<std::size_t>(std::max(0.0, (to - startLatest) * audio::Rate));
            return heard.subspan(first, last > first ? last - first : 0);
        };

        // Each over that begins and ends, with a second of its gap, within the recording.
        Over first = schedule.overAtOrAfter(startLatest + 0.1);
        if (first.start < startLatest + 0.1)
            first = schedule.over(first.number + 1);
        int oversHeard = 0;
        for (Over over = first; over.end + 1 < startEarliest + recorded; over = schedule.over(over.number + 1)) {
            const Over next = schedule.over(over.number + 1);
            const auto during = stretch(over.start + AudioSettling, over.end);
            const double pitch = audio::dominantFrequency(during, 300, 2500);
            const double share = audio::toneFraction(during, over.toneHz);
            const auto gap = stretch(over.end + AudioSettling, std::min(next.start, startEarliest + recorded));
            const double inGap = std::max(audio::toneFraction(gap, over.toneHz), audio::toneFraction(gap, next.toneHz));
            qInfo("over %lld at %.3f..%.3f s: heard %.0f Hz (tone %.0f Hz, share %.2f), the gap after it %.3f",
                  static_cast<long long>(over.number), over.start, over.end, pitch, over.toneHz, share, inGap);
            QVERIFY2(std::abs(pitch - over.toneHz) <= 2, "each over carries its own tone");
            QVERIFY(share > 0.8);
            QVERIFY2(!gap.empty() && inGap < 0.02, "between overs there is only noise");
            QVERIFY2(audio::rms(gap) > 0.005, "hiss, not silence");

            // The tone's onset: the first 10 ms whose share of the tone
            // passes half, searched from 100 ms before the schedule's start.
            constexpr std::size_t Window = 80;
            const auto around = stretch(over.start - 0.1, over.start + 0.1);
            std::optional<double> onset;
            for (std::size_t at = 0; !onset && at + Window <= around.size(); at += Window / 4)
                if (audio::toneFraction(around.subspan(at, Window), over.toneHz) > 0.5)
                    onset = over.start - 0.1 + static_cast<double>(at + Window) / audio::Rate;
            QVERIFY(onset);
            qInfo("  its tone found by %.3f s", *onset);
            QVERIFY2(*onset >= over.start - uncertainty && *onset <= over.start + uncertainty + 0.03,
                     "the tone begins when the schedule keys the carrier up");
            ++oversHeard;
        }
        QVERIFY(oversHeard >= 2);
    }

private:
    SimLibrary &lib() { return *library_; }

    // Device 0 opened, its scene clock noted, tuned and on.
    std::int32_t openTuned(SceneClock &scene, std::uint32_t hz, std::int32_t mode)
    {
        scene.openBegun = Clock::now();
        const std::int32_t h = lib().OpenRadioDevice(0);
        scene.openDone = Clock::now();
        if (h > 0)
            tune(lib(), h, hz, mode);
        return h;
    }

    std::unique_ptr<SimLibrary> library_;
};

QTEST_APPLESS_MAIN(IntermittentTest)
#include "intermittent_test.moc"
