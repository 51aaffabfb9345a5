// What the simulated receiver hears, measured on recorded audio and on its
// meters: the test tone at 100 MHz, noise off station, the pitch of a
// mistuned SSB station, power, volume, the meters' agreement with the
// running chain (what the chain and the meters cost is measured in
// bench/simulated_receiver.cpp).
#include "audio_analysis.h"
#include "recorder.h"
#include "sim_library.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

namespace {

constexpr std::int32_t Am = 1, NarrowFm = 2, WideFm = 3, Lsb = 4, Usb = 5, WideFmMono = 6;
constexpr double SkipSeconds = 0.25; // the filters' and the AGC's start

std::span<const std::int16_t> settled(const Recording &recording)
{
    const auto skip = std::min(recording.samples.size(), static_cast<std::size_t>(SkipSeconds * audio::Rate));
    return std::span<const std::int16_t>(recording.samples).subspan(skip);
}

bool silent(const Recording &recording)
{
    return std::all_of(recording.samples.begin(), recording.samples.end(), [](std::int16_t s) { return s == 0; });
}

} // namespace

class ReceptionTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        library_ = std::make_unique<SimLibrary>();
        QVERIFY2(library_->loaded(), library_->error().c_str());
        h_ = lib().OpenRadioDevice(0);
        QVERIFY(h_ > 0);
    }
    void cleanup() { QVERIFY(library_->unload()); }

    void testToneAt100MHz_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("wide FM") << WideFm;
        QTest::newRow("wide FM, mono") << WideFmMono;
    }
    void testToneAt100MHz()
    {
        QFETCH(int, mode);
        tune(lib(), h_, 100'000'000, mode);
        QVERIFY(lib().GetSignalStrength(h_) >= 60);
        const Recording recording = record(lib(), h_, 1.5);
        QVERIFY(recording.complete);
        QCOMPARE(audio::dominantFrequency(settled(recording), 200, 3500), 1000.0);
        QVERIFY(audio::toneFraction(settled(recording), 1000) > 0.9);
        QVERIFY(recording.signalStrength.back() >= 60);
        QVERIFY(recording.rawSignalStrength.back() >= 120);
    }

    void offStationIsNoise()
    {
        tune(lib(), h_, 100'150'000, WideFm);
        const Recording recording = record(lib(), h_, 1.5);
        QVERIFY(recording.complete);
        QVERIFY(audio::toneFraction(settled(recording), 1000) < 0.02);
        QVERIFY(audio::rms(settled(recording)) > 0.005); // hiss, not silence
        QVERIFY(recording.signalStrength.back() <= 25);
        QVERIFY(lib().GetSignalStrength(h_) <= 25);
    }

    // Tuning onto a station, the meter climbs.
    void meterRisesOntoTheStation()
    {
        tune(lib(), h_, 100'300'000, WideFm);
        std::vector<int> readings;
        for (std::uint32_t offset : {300'000u, 150'000u, 110'000u, 90'000u, 60'000u, 30'000u, 0u}) {
            lib().SetFrequency(h_, 100'000'000 + offset);
            readings.push_back(lib().GetSignalStrength(h_));
        }
        QVERIFY2(std::is_sorted(readings.begin(), readings.end()), qPrintable(toText(readings)));
        QVERIFY2(readings.back() - readings.front() >= 40, qPrintable(toText(readings)));
    }

    // An SSB station heard off its frequency: every tone moves by the error.
    void singleSidebandPitch_data()
    {
        QTest::addColumn<uint>("hz");
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<double>("seconds");
        QTest::newRow("USB two-tone, tuned") << 14'285'000u << Usb << 700.0 << 1.5;
        QTest::newRow("USB two-tone, 300 Hz low") << 14'284'700u << Usb << 1000.0 << 1.5;
        QTest::newRow("USB two-tone, 200 Hz high") << 14'285'200u << Usb << 500.0 << 1.5;
        QTest::newRow("LSB tune-up tone, tuned") << 7'150'000u << Lsb << 1000.0 << 1.5;
        QTest::newRow("LSB tune-up tone, 300 Hz high") << 7'150'300u << Lsb << 1300.0 << 1.5;
        QTest::newRow("CW beacon in USB, 700 Hz low") << 14'099'300u << Usb << 700.0 << 12.0;
    }
    void singleSidebandPitch()
    {
        QFETCH(uint, hz);
        QFETCH(int, mode);
        QFETCH(double, pitch);
        QFETCH(double, seconds);
        tune(lib(), h_, hz, mode);
        const Recording recording = record(lib(), h_, seconds);
        QVERIFY(recording.complete);
        const double heard = audio::dominantFrequency(settled(recording), 400, 1500);
        QVERIFY2(std::abs(heard - pitch) <= 2, qPrintable(QStringLiteral("heard %1 Hz").arg(heard)));
    }

    // The wrong mode on a station gives no clean programme.
    void wrongModeIsGarbled()
    {
        tune(lib(), h_, 100'000'000, Am);
        const Recording recording = record(lib(), h_, 1.0);
        QVERIFY(audio::toneFraction(settled(recording), 1000) < 0.5);
    }

    void powerOffIsSilentAndDark()
    {
        lib().SetFrequency(h_, 100'000'000);
        QCOMPARE(lib().GetPower(h_), KV_FALSE);
        QCOMPARE(lib().GetSignalStrength(h_), 0);
        QCOMPARE(lib().GetRawSignalStrength(h_), 0);
        Recording recording = record(lib(), h_, 0.5);
        QVERIFY(recording.complete);
        QVERIFY(silent(recording));
        QCOMPARE(*std::max_element(recording.signalStrength.begin(), recording.signalStrength.end()), 0);
        QCOMPARE(*std::max_element(recording.rawSignalStrength.begin(), recording.rawSignalStrength.end()), 0);

        // Up to four blocks are filled ahead of the one the test has just read.
        recording = record(lib(), h_, 1.5, [&](std::size_t block) {
            if (block == 0)
                lib().SetPower(h_, KV_TRUE);
        });
        QVERIFY(audio::toneFraction(std::span(recording.samples).first(1024), 1000) < 0.01);
        QVERIFY(audio::toneFraction(std::span(recording.samples).last(4096), 1000) > 0.9);
    }

    void volumeAndMute_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<double>("level"); // relative to volume 31
        QTest::newRow("31") << 31 << false << 1.0;
        QTest::newRow("16") << 16 << false << (16.0 / 31) * (16.0 / 31);
        QTest::newRow("4") << 4 << false << (4.0 / 31) * (4.0 / 31);
        QTest::newRow("0") << 0 << false << 0.0;
        QTest::newRow("31, muted") << 31 << true << 0.0;
    }
    void volumeAndMute()
    {
        QFETCH(int, volume);
        QFETCH(bool, muted);
        QFETCH(double, level);
        tune(lib(), h_, 100'000'000, WideFm);
        lib().SetVolume(h_, 31);
        const double full = audio::rms(settled(record(lib(), h_, 0.75)));
        lib().SetVolume(h_, volume);
        lib().SetMute(h_, muted ? 1 : 0);
        const Recording recording = record(lib(), h_, 0.75);
        if (level == 0) {
            QVERIFY(silent(recording));
            return;
        }
        const double ratio = audio::rms(settled(recording)) / full;
        QVERIFY2(std::abs(ratio - level) <= 0.1 * level, qPrintable(QStringLiteral("level %1").arg(ratio)));
    }

    // A change of tuning reaches the stream with the next block filled.
    void retuningWhileRecording()
    {
        tune(lib(), h_, 100'150'000, WideFm);
        const Recording recording = record(lib(), h_, 2.0, [&](std::size_t block) {
            if (block == 2)
                lib().SetFrequency(h_, 100'000'000);
        });
        QVERIFY(audio::toneFraction(std::span(recording.samples).first(2048), 1000) < 0.05);
        QVERIFY(audio::toneFraction(std::span(recording.samples).last(4096), 1000) > 0.9);
    }

    // Without a stream the meters work the channel's power out from the
    // scene; with one they show what the chain measured. The two agree.
    void metersAgreeWithTheChain_data()
    {
        QTest::addColumn<uint>("hz");
        QTest::addColumn<int>("mode");
        QTest::newRow("wide FM station") << 100'000'000u << WideFm;
        QTest::newRow("wide FM, 150 kHz off") << 100'150'000u << WideFm;
        QTest::newRow("wide FM, 80 kHz off") << 100'080'000u << WideFm;
        QTest::newRow("AM station") << 810'000u << Am;
        QTest::newRow("AM between stations") << 1'000'000u << Am;
        QTest::newRow("AM on a wide FM station") << 100'000'000u << Am;
        QTest::newRow("USB two-tone") << 14'285'000u << Usb;
        QTest::newRow("LSB tune-up tone") << 7'150'000u << Lsb;
        QTest::newRow("narrow FM, quiet band") << 145'600'000u << NarrowFm;
    }
    void metersAgreeWithTheChain()
    {
        QFETCH(uint, hz);
        QFETCH(int, mode);
        tune(lib(), h_, hz, mode);
        const int idle = lib().GetSignalStrength(h_);
        const int idleRaw = lib().GetRawSignalStrength(h_);
        const Recording recording = record(lib(), h_, 1.0);
        QVERIFY(recording.complete);
        const int measured = recording.signalStrength.back();
        const int measuredRaw = recording.rawSignalStrength.back();
        QVERIFY2(std::abs(measured - idle) <= 4,
                 qPrintable(QStringLiteral("idle %1, measured %2").arg(idle).arg(measured)));
        QVERIFY2(std::abs(measuredRaw - idleRaw) <= 8,
                 qPrintable(QStringLiteral("raw idle %1, measured %2").arg(idleRaw).arg(measuredRaw)));
        QVERIFY(measured > 0 && measured < 120); // measured, not pinned
    }

    void attenuatorLowersTheSignal()
    {
        tune(lib(), h_, 100'000'000, WideFm);
        const int plain = lib().GetSignalStrength(h_);
        lib().SetAtten(h_, 1);
        const int attenuated = lib().GetSignalStrength(h_);
        QVERIFY2(std::abs(plain - attenuated - 20) <= 2,
                 qPrintable(QStringLiteral("%1 -> %2").arg(plain).arg(attenuated)));
    }

    // The meters follow a station's fading (12 dB over 12 s at 1215 kHz).
    void metersFollowFading()
    {
        tune(lib(), h_, 1'215'000, Am);
        const Recording recording = record(lib(), h_, 12.0);
        QVERIFY(recording.complete);
        const auto [low, high] =
            std::minmax_element(recording.rawSignalStrength.begin(), recording.rawSignalStrength.end());
        QVERIFY2(*high - *low >= 10, qPrintable(QStringLiteral("raw %1 .. %2").arg(*low).arg(*high)));
    }

private:
    SimLibrary &lib() { return *library_; }

    static QString toText(const std::vector<int> &values)
    {
        QStringList parts;
        for (int value : values)
            parts << QString::number(value);
        return parts.join(QStringLiteral(", "));
    }

    std::unique_ptr<SimLibrary> library_;
    std::int32_t h_ = 0;
};

QTEST_APPLESS_MAIN(ReceptionTest)
#include "reception_test.moc"
