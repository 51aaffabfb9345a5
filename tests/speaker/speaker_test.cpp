// The receiver's speaker against a private sound server with a null sink,
// through the real KVAPI32.DLL: what its monitor carries is what a user
// hears. The station's tone as tuned, noise off a station, silence at volume
// 0 and when switched off; a played file whole at its own pitch, and the
// receiver again after; a recording of the same chain meanwhile; without a
// server, or when it goes away, the receiver works on silently, saying why
// in one line. KV_SPEAKER_DEVICE=N runs the same against the library's
// device N (an SDR on kvband: the receiver's own clock is not the sound
// card's, and its speaker bridges the two).
#include "audio_analysis.h"
#include "captured_stderr.h"
#include "pulse_server.h"
#include "scoped_environment.h"
#include "sim_library.h"
#include "test_target.h"

#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int32_t HeaderSize = sizeof(DspBufferHeader);
constexpr std::int32_t BlockBytes = 2048;
constexpr std::uint32_t StationHz = 100'000'000; // a steady 1000 Hz tone, wide FM
constexpr std::uint32_t BetweenStationsHz = 101'800'000;
constexpr int WideFm = 3;
constexpr int Loudest = 31;

// What the monitor carried over the next seconds.
std::vector<std::int16_t> listen(const pulse_test::PulseServer &server, double seconds)
{
    pulse_test::MonitorCapture capture(server);
    if (!capture.running())
        return {};
    QTest::qSleep(static_cast<int>(seconds * 1000));
    return capture.stop();
}

// The last part of a capture: past the change that came before it.
std::span<const std::int16_t> settled(const std::vector<std::int16_t> &samples, double seconds)
{
    const auto count = std::min(samples.size(), static_cast<std::size_t>(seconds * audio::Rate));
    return std::span(samples).last(count);
}

// The receiver under test: the simulated receiver unless KV_SPEAKER_DEVICE names another.
std::int32_t deviceUnderTest() { return qEnvironmentVariableIntValue("KV_SPEAKER_DEVICE"); }

class Receiver {
public:
    explicit Receiver(SimLibrary &library) : lib_(library), h_(library.OpenRadioDevice(deviceUnderTest()))
    {
        lib_.SetPower(h_, KV_TRUE);
        lib_.SetMode(h_, WideFm);
        lib_.SetFrequency(h_, StationHz);
        lib_.SetVolume(h_, Loudest);
    }
    ~Receiver() { lib_.CloseRadioDevice(h_); }
    std::int32_t handle() const { return h_; }

private:
    SimLibrary &lib_;
    const std::int32_t h_;
};

} // namespace

class SpeakerTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // KV_SOUND_SERVER=pipewire: the same against PipeWire's pulse server.
        const bool pipeWire = qEnvironmentVariable("KV_SOUND_SERVER") == QLatin1String("pipewire");
        server_ = std::make_unique<pulse_test::PulseServer>(
            pulse_test::StreamRate, pipeWire ? pulse_test::Server::PipeWire : pulse_test::Server::PulseAudio);
        QVERIFY2(server_->running(), qPrintable(server_->failure()));
        library_ = std::make_unique<SimLibrary>();
        QVERIFY2(library_->loaded(), library_->error().c_str());
    }
    void cleanup()
    {
        QVERIFY(library_->unload());
        server_.reset();
    }

    void heardAsTuned()
    {
        const Receiver receiver(lib());
        const std::int32_t h = receiver.handle();
        const std::vector<std::int16_t> station = listen(*server_, 1.5);
        QCOMPARE(audio::dominantFrequency(settled(station, 1), 200, 3500), 1000.0);
        QVERIFY2(audio::toneFraction(settled(station, 1), 1000) > 0.5, "the station's tone");

        lib().SetFrequency(h, BetweenStationsHz);
        const std::vector<std::int16_t> between = listen(*server_, 1.0);
        QVERIFY2(audio::toneFraction(settled(between, 0.5), 1000) < 0.05, "no tone between stations");
        QVERIFY2(!audio::isSilent(settled(between, 0.5)), "noise between stations");

        lib().SetFrequency(h, StationHz);
        lib().SetVolume(h, 0);
        QVERIFY2(audio::isSilent(settled(listen(*server_, 1.0), 0.5)), "volume 0");
        lib().SetVolume(h, Loudest);
        lib().SetMute(h, 1);
        QVERIFY2(audio::isSilent(settled(listen(*server_, 1.0), 0.5)), "muted");
        lib().SetMute(h, 0);
        lib().SetPower(h, KV_FALSE);
        QVERIFY2(audio::isSilent(settled(listen(*server_, 1.0), 0.5)), "switched off");
    }

    // Play sends a file to the speaker: heard whole at its own pitch, paced
    // by the sound output; then the receiver again.
    void playedFileHeardWhole()
    {
        const Receiver receiver(lib());
        const std::int32_t h = receiver.handle();
        const std::vector<std::int16_t> file = pulse_test::tone(440, 12'000); // 1.5 s
        TestTarget target;
        std::vector<DspBufferHeader> headers(4);
        std::vector<std::vector<std::uint8_t>> blocks(headers.size(), std::vector<std::uint8_t>(BlockBytes));
        std::size_t sent = 0; // bytes of the file handed over
        const auto refill = [&](DspBufferHeader &header) {
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(file.data());
            const std::size_t count = std::min<std::size_t>(BlockBytes, file.size() * 2 - sent);
            std::memcpy(header.Data, bytes + sent, count);
            header.BufferLength = static_cast<std::int32_t>(count);
            sent += count;
            return lib().dspOutWrite(h, &header, HeaderSize);
        };
        pulse_test::MonitorCapture capture(*server_);
        QVERIFY2(capture.running(), qPrintable(capture.failure()));
        QTest::qSleep(300);
        lib().SetAudioSource(h, 1);
        const Clock::time_point start = Clock::now();
        QCOMPARE(lib().dspOutOpen(h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
        for (std::size_t i = 0; i < headers.size(); ++i) {
            headers[i].Data = blocks[i].data();
            QCOMPARE(refill(headers[i]), KV_TRUE);
        }
        std::size_t handedOver = headers.size();
        for (std::size_t done = 0; done < handedOver; ++done) {
            const Posted posted = target.at(done);
            QVERIFY(posted.header);
            if (sent < file.size() * 2) {
                QCOMPARE(refill(*posted.header), KV_TRUE);
                ++handedOver;
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        QCOMPARE(lib().dspClose(h), KV_TRUE);
        QTest::qSleep(400); // the last of it through the speaker
        lib().SetAudioSource(h, 0);
        QTest::qSleep(1200);
        const std::vector<std::int16_t> heard = capture.stop();

        // Paced by the sound output, not sent as fast as the buffers came.
        QVERIFY2(seconds > 1.0, qPrintable(QStringLiteral("the file was taken in %1 s").arg(seconds)));
        std::vector<std::int16_t> played;
        for (std::size_t at = 0; at + 400 <= heard.size(); at += 400) {
            const std::span<const std::int16_t> piece(heard.data() + at, 400);
            if (audio::toneFraction(piece, 440) > 0.8)
                played.insert(played.end(), piece.begin(), piece.end());
        }
        const double playedSeconds = static_cast<double>(played.size()) / audio::Rate;
        QVERIFY2(std::abs(playedSeconds - 1.5) < 0.15,
                 qPrintable(QStringLiteral("440 Hz heard for %1 s").arg(playedSeconds)));
        QCOMPARE(audio::dominantFrequency(played, 200, 3500), 440.0);
        QVERIFY2(audio::toneFraction(settled(heard, 0.5), 1000) > 0.5, "the receiver again after the playback");
    }

    // A recording while the speaker plays comes from the same chain at the
    // speaker's pace: the station's tone, in real time.
    void recordingWhileListening()
    {
        const Receiver receiver(lib());
        const std::int32_t h = receiver.handle();
        TestTarget target;
        std::vector<DspBufferHeader> headers(10);
        std::vector<std::vector<std::uint8_t>> blocks(headers.size(), std::vector<std::uint8_t>(BlockBytes));
        const Clock::time_point start = Clock::now();
        QCOMPARE(lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
        for (std::size_t i = 0; i < headers.size(); ++i) {
            headers[i] = DspBufferHeader{blocks[i].data(), BlockBytes, 0, {}};
            QCOMPARE(lib().dspInAddBuffer(h, &headers[i], HeaderSize), KV_TRUE);
        }
        QVERIFY(target.waitFor(headers.size(), std::chrono::seconds(10)));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        QCOMPARE(lib().dspClose(h), KV_TRUE);
        std::vector<std::int16_t> recorded;
        for (std::size_t i = 5; i < headers.size(); ++i) {
            const auto *samples = reinterpret_cast<const std::int16_t *>(blocks[i].data());
            recorded.insert(recorded.end(), samples, samples + BlockBytes / 2);
        }
        QCOMPARE(audio::dominantFrequency(recorded, 200, 3500), 1000.0);
        QVERIFY2(seconds > 1.0 && seconds < 2.5, qPrintable(QStringLiteral("1.28 s recorded in %1 s").arg(seconds)));
    }

    // No server: the receiver works as before, silently, and says once why,
    // however many receivers open meanwhile; a second open of a device that
    // is open fails with a line of its own.
    void withoutAServer()
    {
        server_->stop();
        CapturedStderr captured;
        {
            const Receiver receiver(lib());
            const Receiver again(lib()); // device 0 is open: this one fails, and says so
            TestTarget target;
            std::vector<std::uint8_t> block(BlockBytes);
            DspBufferHeader header{block.data(), BlockBytes, 0, {}};
            QCOMPARE(lib().dspInOpen(receiver.handle(), KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
            QCOMPARE(lib().dspInAddBuffer(receiver.handle(), &header, HeaderSize), KV_TRUE);
            QVERIFY(target.waitFor(1, std::chrono::seconds(5)));
            QVERIFY(lib().GetSignalStrength(receiver.handle()) > 30);
            lib().dspClose(receiver.handle());
            const auto *samples = reinterpret_cast<const std::int16_t *>(block.data());
            QCOMPARE(audio::dominantFrequency(std::span(samples + 512, 512), 200, 3500), 1000.0);
        }
        {
            const Receiver reopened(lib());
            QTest::qSleep(100);
        }
        const std::vector<std::string> lines = captured.lines();
        QCOMPARE(lines.size(), std::size_t{2});
        const auto count = [&](const char *text) {
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string &line) { return line.find(text) != std::string::npos; });
        };
        QCOMPARE(count("no sound"), 1);
        QCOMPARE(count("is open already"), 1);
    }

    // The server goes away while the receiver plays: one line, and the
    // recording goes on at its pace.
    void serverGoesAway()
    {
        CapturedStderr captured;
        const Receiver receiver(lib());
        const std::int32_t h = receiver.handle();
        TestTarget target;
        std::vector<std::uint8_t> block(BlockBytes);
        DspBufferHeader header{block.data(), BlockBytes, 0, {}};
        target.onPost = [&](const Posted &posted) { lib().dspInAddBuffer(h, posted.header, HeaderSize); };
        QCOMPARE(lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
        QCOMPARE(lib().dspInAddBuffer(h, &header, HeaderSize), KV_TRUE);
        QVERIFY(target.waitFor(3, std::chrono::seconds(5)));
        server_->kill();
        const std::size_t before = target.count();
        QVERIFY(target.waitFor(before + 10, std::chrono::seconds(10)));
        QCOMPARE(lib().dspClose(h), KV_TRUE);
        const std::vector<std::string> lines = captured.lines();
        QCOMPARE(lines.size(), std::size_t{1});
        QVERIFY2(QString::fromStdString(lines[0]).contains("sound stopped"), lines[0].c_str());
    }

private:
    SimLibrary &lib() { return *library_; }

    std::unique_ptr<pulse_test::PulseServer> server_;
    std::unique_ptr<SimLibrary> library_;
};

QTEST_APPLESS_MAIN(SpeakerTest)
#include "speaker_test.moc"
