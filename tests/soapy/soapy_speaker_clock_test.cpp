// The SDR's speaker when the device's crystal is off (kvband's clock_ppm)
// against a private sound server: for a while the station's tone on the
// monitor has no gap, the time from SetFrequency onto the station to its
// tone is at the end what it was at the start, with hardly a sample
// dropped or a gap filled by the bridge. The kind's table is loaded as the library
// loads it, so that its status line shows the speaker's figures.
#include "audio_analysis.h"
#include "kind_abi.h"
#include "pulse_server.h"
#include "section_settings.h"

#include <QRegularExpression>
#include <QtTest>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t StationHz = 100'000'000; // a steady 1000 Hz tone, wide FM
constexpr std::int64_t BetweenStationsHz = 101'800'000;
constexpr std::int32_t WideFm = 3;
constexpr std::size_t BlockSamples = 160; // 20 ms

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Seconds into the capture of the first block from `from` on that carries the tone.
std::optional<double> toneAt(const std::vector<std::int16_t> &heard, double from)
{
    for (auto at = static_cast<std::size_t>(from * audio::Rate); at + BlockSamples <= heard.size(); at += BlockSamples)
        if (audio::toneFraction(std::span(heard).subspan(at, BlockSamples), 1000) > 0.5)
            return static_cast<double>(at) / audio::Rate;
    return std::nullopt;
}

} // namespace

class SoapySpeakerClockTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("SOAPY_SDR_PLUGIN_PATH", KV_SOAPY_MODULES_DIR);
        qunsetenv("KVAPI_SPEAKER");
        object_ = dlopen(KV_SOAPY_KIND_PATH, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(object_, dlerror());
        const auto entry = reinterpret_cast<KvKindEntry>(dlsym(object_, KV_KIND_ENTRY_NAME));
        QVERIFY(entry);
        table_ = entry();
        QCOMPARE(table_->contractVersion, KV_KIND_CONTRACT_VERSION);
    }
    void cleanupTestCase()
    {
        if (object_)
            dlclose(object_);
    }

    void driftIsCorrected_data()
    {
        QTest::addColumn<double>("ppm");
        QTest::newRow("device 500 ppm fast") << 500.0;
        QTest::newRow("device 500 ppm slow") << -500.0;
    }
    void driftIsCorrected()
    {
        QFETCH(double, ppm);
        const double soakSeconds =
            qEnvironmentVariableIsSet("KV_SOAK_SECONDS") ? qEnvironmentVariable("KV_SOAK_SECONDS").toDouble() : 20.0;
        const pulse_test::PulseServer server;
        QVERIFY2(server.running(), qPrintable(server.failure()));
        const QByteArray args = QStringLiteral("driver=kvband,clock_ppm=%1").arg(ppm).toUtf8();
        const SectionSettings settings(*table_, {{"args", args.toStdString()}});
        KvKindCaps caps{};
        char reason[256] = {};
        KvKindDevice *device = table_->open(settings.data(), settings.size(), &caps, reason, sizeof reason);
        QVERIFY2(device, reason);
        table_->setMode(device, WideFm);
        table_->setVolume(device, caps.maxVolume);
        table_->setFrequency(device, BetweenStationsHz);
        table_->setPower(device, 1);

        pulse_test::MonitorCapture capture(server);
        QVERIFY2(capture.running(), qPrintable(capture.failure()));
        const Clock::time_point start = Clock::now(); // the capture's first sample, within its own latency
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double firstTuned = secondsSince(start);
        table_->setFrequency(device, StationHz);
        std::this_thread::sleep_for(std::chrono::duration<double>(soakSeconds));
        table_->setFrequency(device, BetweenStationsHz);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double lastTuned = secondsSince(start);
        table_->setFrequency(device, StationHz);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        char status[512] = {};
        table_->status(device, status, sizeof status);
        const std::vector<std::int16_t> heard = capture.stop();
        table_->close(device);
        qInfo("%s", status);

        const std::optional<double> first = toneAt(heard, firstTuned), last = toneAt(heard, lastTuned);
        QVERIFY2(first && last, "the station's tone after each tuning");
        const double startMs = (*first - firstTuned) * 1000, endMs = (*last - lastTuned) * 1000;
        qInfo("SetFrequency to tone: %.0f ms at the start, %.0f ms after %.0f s", startMs, endMs, soakSeconds);
        QVERIFY2(std::abs(endMs - startMs) <= 50,
                 qPrintable(QStringLiteral("%1 ms, then %2 ms").arg(startMs).arg(endMs)));

        // The tone without a gap from when it was first heard to the retune.
        std::size_t gaps = 0, blocks = 0;
        for (auto at = static_cast<std::size_t>((*first + 0.1) * audio::Rate);
             at + BlockSamples <= static_cast<std::size_t>((firstTuned + soakSeconds) * audio::Rate);
             at += BlockSamples) {
            ++blocks;
            gaps += audio::isSilent(std::span(heard).subspan(at, BlockSamples)) ? 1 : 0;
        }
        QVERIFY(blocks > 0);
        QVERIFY2(gaps == 0, qPrintable(QStringLiteral("%1 of %2 blocks silent").arg(gaps).arg(blocks)));

        const QRegularExpressionMatch figures =
            QRegularExpression(QStringLiteral("clock correction ([-+]\\d+) ppm.* (\\d+) underruns, (\\d+) dropped"))
                .match(QString::fromUtf8(status));
        QVERIFY2(figures.hasMatch(), status);
        // Its learned correction is shown, not asserted: in 20 s the fill's
        // wavering with the server's rhythm outweighs 500 ppm of drift (10 ms).
        qInfo("learned clock correction %s ppm", qPrintable(figures.captured(1)));
        // The last resorts: a worker late past the queue's depth on a loaded
        // machine may cost one; a bridge that does not follow the clocks costs many.
        QVERIFY2(figures.captured(2).toInt() <= 1 && figures.captured(3).toInt() <= 1, status);
    }

private:
    void *object_ = nullptr;
    const KvKindTable *table_ = nullptr;
};

QTEST_APPLESS_MAIN(SoapySpeakerClockTest)
#include "soapy_speaker_clock_test.moc"
