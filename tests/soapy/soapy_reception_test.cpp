// SDRs of kind soapy through the real KVAPI32.DLL, on the simulated band
// served by our kvband SoapySDR module: one table of stations' tones at
// 100 MHz in wide FM, 7.150 MHz in LSB and 14.285 MHz in USB, also where
// the device offers only a rate the chain must resample from and on devices
// that do not do what they are asked (rates kept, refused or rounded,
// coarse steps, a fixed centre, a narrow tuner, a correction, a centre that
// moves by itself); noise and a low meter off a station, the SS meter
// beside the simulated receiver's on the same station, clamping to what the
// device's range and stream reach, power, the meters kept when nothing
// about the channel changed; and a table of faults (short
// reads, overflows, a device gone mid-stream, args without a driver, a
// driver not installed, nothing found), each without a crash and with its
// reason on stderr.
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
enum Asked { SameFrequency, SameMode, AttenuatorOnAgain };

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

    // What the device's range and stream reach bounds the tuning, and
    // GetFrequency says where it stopped, foretold at once and the same once
    // the device is streaming: kvband's centre goes from 9 kHz to 1.8 GHz,
    // and in wide FM at 1.152 MS/s a station is heard from 100 kHz to
    // 0.4 x 1.152 MHz - 100 kHz away from the centre.
    void tuningIsClampedToTheDevice_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<uint>("asked");
        QTest::addColumn<uint>("tuned");
        QTest::newRow("below the lowest centre, in its stream") << int{Band} << 1'000u << 1'000u;
        QTest::newRow("above") << int{Band} << 2'000'000'000u << 1'800'360'800u;
        QTest::newRow("within") << int{Band} << 433'920'000u << 433'920'000u;
        QTest::newRow("on a fixed centre's DC spike, heard there") << int{FixedCentre} << 100'250'000u << 100'250'000u;
        QTest::newRow("beyond a fixed centre's stream") << int{FixedCentre} << 90'000'000u << 99'889'200u;
    }
    void tuningIsClampedToTheDevice()
    {
        QFETCH(int, device);
        QFETCH(uint, asked);
        QFETCH(uint, tuned);
        const std::int32_t h = lib().OpenRadioDevice(device);
        QCOMPARE(lib().SetFrequency(h, asked), KV_TRUE);
        QCOMPARE(lib().GetFrequency(h), tuned);
        // Heard there: noise, not silence.
        lib().SetPower(h, KV_TRUE);
        const Recording recording = record(lib(), h, 0.5);
        QVERIFY(recording.complete);
        QVERIFY(audio::rms(settled(recording)) > 0.001);
        QCOMPARE(lib().GetFrequency(h), tuned);
    }

    // The station's tone at its pitch, GetFrequency where it is heard, and
    // every buffer back: on kvband as it comes, where it offers one rate the
    // chain must resample from, and on devices that do not do what they are
    // asked, as real ones: the station is heard where it was asked wherever
    // the device's real stream holds it. The usable band at a real rate R:
    // the channel's clean band (8 kHz narrow, 100 kHz wide FM) within 0.4 R
    // of the centre and clear of DC.
    void toneOnAStation_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("asked");
        QTest::addColumn<uint>("heardAt");
        QTest::addColumn<double>("pitch");
        QTest::newRow("wide FM, 100 MHz") << int{Band} << WideFm << 100'000'000u << 100'000'000u << 1000.0;
        QTest::newRow("wide FM, 100 MHz, 2.4 MS/s resampled")
            << int{BandOnly2400k} << WideFm << 100'000'000u << 100'000'000u << 1000.0;
        QTest::newRow("LSB, 7.150 MHz") << int{Band} << Lsb << 7'150'000u << 7'150'000u << 1000.0;
        QTest::newRow("LSB, 7.150 MHz, 240 kS/s resampled")
            << int{BandOnly240k} << Lsb << 7'150'000u << 7'150'000u << 1000.0;
        QTest::newRow("USB two-tone, 14.285 MHz") << int{Band} << Usb << 14'285'000u << 14'285'000u << 700.0;
        QTest::newRow("keeps 1 MS/s, asked for a narrow rate")
            << int{KeepsOneMegasample} << Usb << 14'285'000u << 14'285'000u << 700.0;
        QTest::newRow("refuses every rate but 2.4 MS/s")
            << int{RefusesRates} << Lsb << 7'150'000u << 7'150'000u << 1000.0;
        QTest::newRow("rounds 1.152 MS/s to 1.2 MS/s")
            << int{RoundsRates} << WideFm << 100'000'000u << 100'000'000u << 1000.0;
        QTest::newRow("tunes in 100 kHz steps") << int{CentreSteps} << Lsb << 7'150'000u << 7'150'000u << 1000.0;
        QTest::newRow("fixed centre, station 250 kHz below it")
            << int{FixedCentre} << WideFm << 100'000'000u << 100'000'000u << 1000.0;
        // No centre takes the station off the device's DC: heard there, the spike removed.
        QTest::newRow("fixed centre on the station")
            << int{FixedOnStation} << WideFm << 100'000'000u << 100'000'000u << 1000.0;
        QTest::newRow("fixed centre on the station, LSB")
            << int{FixedOn7_15MHz} << Lsb << 7'150'000u << 7'150'000u << 1000.0;
        QTest::newRow("tuner stops 200 kHz below the station")
            << int{TunesTo99_8MHz} << WideFm << 100'000'000u << 100'000'000u << 1000.0;
        // 7.0556 MHz + 0.4 x 256 kHz - 8 kHz: the farthest it hears is the station.
        QTest::newRow("out of reach, clamped onto 7.150 MHz")
            << int{TunesTo7_0556MHz} << Lsb << 7'300'000u << 7'150'000u << 1000.0;
        QTest::newRow("corrected by 50 ppm") << int{Corrected50Ppm} << Lsb << 7'150'000u << 7'150'000u << 1000.0;
        QTest::newRow("moves 20 kHz by itself") << int{Wanders} << Lsb << 7'150'000u << 7'150'000u << 1000.0;
    }
    void toneOnAStation()
    {
        QFETCH(int, device);
        QFETCH(int, mode);
        QFETCH(uint, asked);
        QFETCH(uint, heardAt);
        QFETCH(double, pitch);
        const std::int32_t h = lib().OpenRadioDevice(device);
        QVERIFY(h > 0);
        tune(lib(), h, asked, mode);
        const Recording recording = record(lib(), h, 1.5);
        QVERIFY(recording.complete);
        const auto heard = settled(recording);
        const double dominant = audio::dominantFrequency(heard, 400, 1500);
        // Quarter seconds apart: a move of the device's centre restarts the tone's phase.
        const double least = mode == Usb ? 0.3 : 0.8;
        int quiet = 0;
        QStringList shares;
        const auto quarter = static_cast<std::size_t>(audio::Rate / 4);
        for (std::size_t at = 0; at + quarter <= heard.size(); at += quarter) {
            const double share = audio::toneFraction(heard.subspan(at, quarter), pitch);
            shares << QString::number(share, 'f', 2);
            quiet += share > least ? 0 : 1;
        }
        qInfo("%s: heard %.0f Hz, tone fraction by quarter second %s, GetFrequency %u", QTest::currentDataTag(),
              dominant, qPrintable(shares.join(QLatin1Char(' '))), lib().GetFrequency(h));
        QCOMPARE(lib().GetFrequency(h), heardAt);
        QVERIFY2(std::abs(dominant - pitch) <= 2, qPrintable(QStringLiteral("heard %1 Hz").arg(dominant)));
        // The quarter when the device moved by itself may miss the tone for a moment, no other.
        QVERIFY2(quiet <= (device == Wanders ? 1 : 0), qPrintable(shares.join(QLatin1Char(' '))));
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

    // Asked again for what it is set to (the same station, the same mode,
    // the attenuator on at another value), a receiver keeps its stream and
    // its measurement: nothing about the channel changed, so the meters go
    // on reading at once, on the SDR as on the simulated receiver.
    void askedAgainKeepsTheMeters_data()
    {
        QTest::addColumn<int>("asked");
        QTest::newRow("the same frequency") << int{SameFrequency};
        QTest::newRow("the same mode") << int{SameMode};
        QTest::newRow("the attenuator on again, at another value") << int{AttenuatorOnAgain};
    }
    void askedAgainKeepsTheMeters()
    {
        QFETCH(int, asked);
        for (const std::int32_t device : {Simulated, Band}) {
            const std::int32_t h = lib().OpenRadioDevice(device);
            QVERIFY(h > 0);
            tune(lib(), h, 100'000'000, WideFm);
            lib().SetAtten(h, 1);
            QVERIFY(record(lib(), h, 0.5).complete);
            QVERIFY(lib().GetSignalStrength(h) > 0);
            if (asked == SameFrequency)
                lib().SetFrequency(h, 100'000'000);
            else if (asked == SameMode)
                lib().SetMode(h, WideFm);
            else
                lib().SetAtten(h, 2);
            QVERIFY2(lib().GetSignalStrength(h) > 0, device == Band ? "the SDR" : "the simulated receiver");
            QVERIFY(lib().GetRawSignalStrength(h) > 0);
            lib().CloseRadioDevice(h);
        }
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
        QTest::newRow("no driver in args") << int{BadArgs} << false << QStringLiteral("args must name a driver") << 0.0;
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
