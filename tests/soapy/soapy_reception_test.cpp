// SDRs of kind soapy through the real KVAPI32.DLL, on the simulated band
// served by our kvband SoapySDR module: the test tone at 100 MHz in wide FM
// and at 7.150 MHz in LSB (also where the device offers only a rate the
// chain must resample from), noise and a low meter off a station, the SS
// meter beside the simulated receiver's on the same station, clamping to
// the device's range, power; and a table of faults (short reads,
// overflows, a device gone mid-stream, bad args, a driver not installed,
// nothing found), each without a crash and with its reason on stderr.
#include "audio_analysis.h"
#include "captured_stderr.h"
#include "recorder.h"
#include "sim_library.h"
#include "soapy_devices.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

using namespace soapytest;

namespace {

constexpr std::int32_t NarrowFm = 2, WideFm = 3, Lsb = 4, Usb = 5;
constexpr double SkipSeconds = 0.25; // the filters' and the AGC's start

std::span<const std::int16_t> settled(const Recording &recording, double skip = SkipSeconds)
{
    const auto count = std::min(recording.samples.size(), static_cast<std::size_t>(skip * audio::Rate));
    return std::span<const std::int16_t>(recording.samples).subspan(count);
}

bool anyLineHas(const std::vector<std::string> &lines, const char *text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &line) { return line.find(text) != std::string::npos; });
}

QString joined(const std::vector<std::string> &lines)
{
    QStringList list;
    for (const std::string &line : lines)
        list << QString::fromStdString(line);
    return list.join(QLatin1Char('\n'));
}

} // namespace

class SoapyReceptionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { devices_ = std::make_unique<SoapyDevices>(); }
    void cleanupTestCase() { devices_.reset(); }

    void init()
    {
        library_ = std::make_unique<SimLibrary>();
        QVERIFY2(library_->loaded(), library_->error().c_str());
    }
    void cleanup() { QVERIFY(library_->unload()); }

    void toneOnAStation_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<uint>("hz");
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("pitch");
        QTest::newRow("wide FM, 100 MHz") << int{Band} << 100'000'000u << WideFm << 1000.0;
        QTest::newRow("wide FM, 100 MHz, 2.4 MS/s resampled") << int{BandOnly2400k} << 100'000'000u << WideFm << 1000.0;
        QTest::newRow("LSB, 7.150 MHz") << int{Band} << 7'150'000u << Lsb << 1000.0;
        QTest::newRow("LSB, 7.150 MHz, 240 kS/s resampled") << int{BandOnly240k} << 7'150'000u << Lsb << 1000.0;
        QTest::newRow("USB two-tone, 14.285 MHz") << int{Band} << 14'285'000u << Usb << 700.0;
    }
    void toneOnAStation()
    {
        QFETCH(int, device);
        QFETCH(uint, hz);
        QFETCH(int, mode);
        QFETCH(double, pitch);
        const std::int32_t h = lib().OpenRadioDevice(device);
        QVERIFY(h > 0);
        tune(lib(), h, hz, mode);
        const Recording recording = record(lib(), h, 1.5);
        QVERIFY(recording.complete);
        const double heard = audio::dominantFrequency(settled(recording), 400, 1500);
        qInfo("%s: heard %.0f Hz, tone fraction %.3f, meter %d", QTest::currentDataTag(), heard,
              audio::toneFraction(settled(recording), pitch), recording.signalStrength.back());
        QVERIFY2(std::abs(heard - pitch) <= 2, qPrintable(QStringLiteral("heard %1 Hz").arg(heard)));
        QVERIFY(audio::toneFraction(settled(recording), pitch) > (mode == Usb ? 0.3 : 0.8));
    }

    // The same station on the simulated receiver and on kvband through the
    // soapy kind: kvband is calibrated by construction, so the two SS meters
    // agree within a few steps.
    void meterAgreesWithTheSimulatedReceiver_data()
    {
        QTest::addColumn<uint>("hz");
        QTest::addColumn<int>("mode");
        QTest::newRow("wide FM, 100 MHz") << 100'000'000u << WideFm;
        QTest::newRow("LSB, 7.150 MHz") << 7'150'000u << Lsb;
        QTest::newRow("narrow FM, 145.5 MHz") << 145'500'000u << NarrowFm;
    }
    void meterAgreesWithTheSimulatedReceiver()
    {
        QFETCH(uint, hz);
        QFETCH(int, mode);
        const std::int32_t simulated = lib().OpenRadioDevice(Simulated);
        const std::int32_t sdr = lib().OpenRadioDevice(Band);
        QVERIFY(simulated > 0 && sdr > 0);
        tune(lib(), simulated, hz, mode);
        tune(lib(), sdr, hz, mode);
        const Recording simulatedRecording = record(lib(), simulated, 1.0);
        const Recording sdrRecording = record(lib(), sdr, 1.0);
        QVERIFY(simulatedRecording.complete && sdrRecording.complete);
        const int simulatedMeter = simulatedRecording.signalStrength.back();
        const int sdrMeter = sdrRecording.signalStrength.back();
        qInfo("%s: SS meter %d simulated, %d through soapy/kvband", QTest::currentDataTag(), simulatedMeter, sdrMeter);
        QVERIFY(sdrMeter > 0);
        QVERIFY2(std::abs(simulatedMeter - sdrMeter) <= 3,
                 qPrintable(QStringLiteral("%1 against %2").arg(simulatedMeter).arg(sdrMeter)));
    }

    void offAStationIsNoise()
    {
        const std::int32_t h = lib().OpenRadioDevice(Band);
        tune(lib(), h, 100'150'000, WideFm);
        const Recording recording = record(lib(), h, 1.5);
        QVERIFY(recording.complete);
        QVERIFY(audio::toneFraction(settled(recording), 1000) < 0.02);
        QVERIFY(audio::rms(settled(recording)) > 0.005); // hiss, not silence
        qInfo("off station: meter %d", recording.signalStrength.back());
        QVERIFY(recording.signalStrength.back() > 0);
        QVERIFY(recording.signalStrength.back() <= 25);
    }

    // The device's range bounds the tuning, and GetFrequency says where it stopped.
    void tuningIsClampedToTheDevice_data()
    {
        QTest::addColumn<uint>("asked");
        QTest::addColumn<uint>("tuned");
        QTest::newRow("below") << 1'000u << 9'000u;
        QTest::newRow("above") << 2'000'000'000u << 1'800'000'000u;
        QTest::newRow("within") << 433'920'000u << 433'920'000u;
    }
    void tuningIsClampedToTheDevice()
    {
        QFETCH(uint, asked);
        QFETCH(uint, tuned);
        const std::int32_t h = lib().OpenRadioDevice(Band);
        QCOMPARE(lib().SetFrequency(h, asked), KV_TRUE);
        QCOMPARE(lib().GetFrequency(h), tuned);
        // At the top the device tunes below the station; the station is still heard as noise, not silence.
        lib().SetMode(h, NarrowFm);
        lib().SetPower(h, KV_TRUE);
        const Recording recording = record(lib(), h, 0.5);
        QVERIFY(recording.complete);
        QVERIFY(audio::rms(settled(recording)) > 0.001);
    }

    void powerOffIsSilentAndDark()
    {
        const std::int32_t h = lib().OpenRadioDevice(Band);
        lib().SetFrequency(h, 100'000'000);
        lib().SetMode(h, WideFm);
        QCOMPARE(lib().GetSignalStrength(h), 0);
        Recording recording = record(lib(), h, 0.5);
        QVERIFY(recording.complete);
        QVERIFY(std::all_of(recording.samples.begin(), recording.samples.end(), [](std::int16_t s) { return s == 0; }));
        QCOMPARE(*std::max_element(recording.signalStrength.begin(), recording.signalStrength.end()), 0);
        lib().SetPower(h, KV_TRUE);
        recording = record(lib(), h, 1.0);
        QVERIFY(audio::toneFraction(settled(recording), 1000) > 0.8);
        lib().SetPower(h, KV_FALSE);
        QCOMPARE(lib().GetSignalStrength(h), 0);
        QCOMPARE(lib().GetRawSignalStrength(h), 0);
    }

    // Each fault of a device: the library goes on, nothing crashes, the
    // reason is one line on stderr, and the recording's buffers all come back.
    void faults_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("reason");   // on stderr; empty: no line expected
        QTest::addColumn<double>("toneUntil"); // seconds of the recording that carry the tone
        QTest::newRow("short reads") << int{Band} << true << QString() << 2.0;
        QTest::newRow("as fast as read") << int{Fast} << true << QString() << 2.0;
        QTest::newRow("overflows") << int{Overflowing} << true << QStringLiteral("overflowed") << 2.0;
        QTest::newRow("gone mid-stream") << int{FailingMidStream} << true << QStringLiteral("the IQ stream ended")
                                         << 0.5;
        QTest::newRow("bad args") << int{BadArgs} << false << QStringLiteral("args: an item has no key") << 0.0;
        QTest::newRow("driver not installed")
            << int{NotInstalled} << false << QStringLiteral("SOAPY_SDR_PLUGIN_PATH names further folders") << 0.0;
        QTest::newRow("nothing found") << int{NotFound} << false << QStringLiteral("no SoapySDR device matches") << 0.0;
    }
    void faults()
    {
        QFETCH(int, device);
        QFETCH(bool, opens);
        QFETCH(QString, reason);
        QFETCH(double, toneUntil);
        CapturedStderr captured;
        const std::int32_t h = lib().OpenRadioDevice(device);
        QCOMPARE(h > 0, opens);
        if (opens) {
            tune(lib(), h, 100'000'000, WideFm);
            const Recording recording = record(lib(), h, 2.0);
            QVERIFY(recording.complete);
            const auto toneSamples = static_cast<std::size_t>(toneUntil * audio::Rate);
            const auto heard = std::span(recording.samples).first(std::min(toneSamples, recording.samples.size()));
            QVERIFY(audio::toneFraction(heard.subspan(static_cast<std::size_t>(SkipSeconds * audio::Rate)), 1000)
                    > 0.7);
            if (toneUntil < 2.0) {
                // The stream ended: the rest is silence, the meters read 0, and the library goes on.
                const auto after = std::span(recording.samples).last(recording.samples.size() / 3);
                QCOMPARE(audio::rms(after), 0.0);
                QCOMPARE(lib().GetSignalStrength(h), 0);
            }
            QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
        }
        const std::vector<std::string> lines = captured.lines();
        if (reason.isEmpty())
            QVERIFY2(lines.empty(), qPrintable(joined(lines)));
        else
            QVERIFY2(anyLineHas(lines, reason.toUtf8().constData()), qPrintable(joined(lines)));
        // One voice: the kind's reasons are the library's lines (SoapySDR's
        // own log lines aside).
        for (const std::string &line : lines)
            if (!reason.isEmpty() && line.find(reason.toStdString()) != std::string::npos)
                QVERIFY2(line.rfind("kvapi: ", 0) == 0, line.c_str());

        // The plugged-in device opens and plays after any of these.
        const std::int32_t again = lib().OpenRadioDevice(Band);
        QVERIFY(again > 0);
        tune(lib(), again, 100'000'000, WideFm);
        const Recording recording = record(lib(), again, 1.0);
        QVERIFY(audio::toneFraction(settled(recording), 1000) > 0.8);
    }

private:
    SimLibrary &lib() { return *library_; }

    std::unique_ptr<SoapyDevices> devices_;
    std::unique_ptr<SimLibrary> library_;
};

QTEST_APPLESS_MAIN(SoapyReceptionTest)
#include "soapy_reception_test.moc"
