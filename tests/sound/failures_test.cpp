// Without sound: no server, a server that goes away mid-stream, a sink that
// does not exist, a sound.so of another contract. Each fails at once, or
// within a bound, with one line saying why; none hangs.
#include "pulse_server.h"
#include "sound_library.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

using pulse_test::PulseServer;
using sound::SoundLibrary;

namespace {

constexpr qint64 FailsAtOnceMs = 1000;
constexpr qint64 NoticesGoneServerMs = 5000;
constexpr qint64 FrozenServerBoundMs = 15000; // gives up on a call that ignores its bound
constexpr qint64 ServerBoundMs = 5000;        // the bound of every wait on the server
constexpr qint64 BoundSlackMs = 100;
constexpr std::size_t BlockSamples = 400;

// A unix socket bound and never listened on: connecting to it is refused.
class DeafSocket {
public:
    explicit DeafSocket(const QString &path) : socket_(socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(),
                    std::min<std::size_t>(static_cast<std::size_t>(name.size()), sizeof address.sun_path - 1));
        bound_ = socket_ >= 0 && bind(socket_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    DeafSocket(const DeafSocket &) = delete;
    DeafSocket &operator=(const DeafSocket &) = delete;
    ~DeafSocket()
    {
        if (socket_ >= 0)
            close(socket_);
    }
    bool bound() const { return bound_; }

private:
    int socket_ = -1;
    bool bound_ = false;
};

class ServerAddress {
public:
    explicit ServerAddress(const QString &address) : old_(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", address.toLocal8Bit());
    }
    ~ServerAddress() { old_.isNull() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", old_); }

private:
    const QByteArray old_;
};

} // namespace

class SoundFailuresTest : public QObject {
    Q_OBJECT

private slots:
    void noServer_data()
    {
        QTest::addColumn<bool>("deafSocket");
        QTest::newRow("no socket") << false;
        QTest::newRow("nothing listening") << true;
    }
    void noServer()
    {
        QFETCH(bool, deafSocket);
        QTemporaryDir folder;
        const QString socketPath = folder.filePath("native");
        std::optional<DeafSocket> deaf;
        if (deafSocket) {
            deaf.emplace(socketPath);
            QVERIFY(deaf->bound());
        }
        const ServerAddress address("unix:" + socketPath);
        SoundLibrary library(KV_SOUND_LIBRARY_PATH);
        for (const bool playback : {true, false}) {
            std::string reason;
            QElapsedTimer timer;
            timer.start();
            const bool opened = playback ? library.openOutput("", "test", 50, reason).has_value()
                                         : library.openInput("", "test", 50, reason).has_value();
            const qint64 elapsedMs = timer.elapsed();
            QVERIFY(!opened);
            QCOMPARE(QString::fromStdString(reason), QString("no sound: PulseAudio: Connection refused"));
            QVERIFY2(elapsedMs < FailsAtOnceMs, qPrintable(QString("took %1 ms").arg(elapsedMs)));
        }
    }

    void noSuchDevice_data()
    {
        QTest::addColumn<bool>("playback");
        QTest::newRow("sink") << true;
        QTest::newRow("source") << false;
    }
    void noSuchDevice()
    {
        QFETCH(bool, playback);
        PulseServer server;
        QVERIFY2(server.running(), qPrintable(server.failure()));
        SoundLibrary library(KV_SOUND_LIBRARY_PATH);
        std::string reason;
        const bool opened = playback ? library.openOutput("no_such_sink", "test", 50, reason).has_value()
                                     : library.openInput("no_such_source", "test", 50, reason).has_value();
        QVERIFY(!opened);
        QCOMPARE(QString::fromStdString(reason), QString("no sound: PulseAudio: No such entity"));
    }

    // Writes or reads go on until the server is killed, then fail within a
    // bound, and so does everything else the stream is asked.
    void serverGoneMidStream_data()
    {
        QTest::addColumn<bool>("playback");
        QTest::addColumn<bool>("killed");
        QTest::newRow("playback, server killed") << true << true;
        QTest::newRow("playback, server stopped") << true << false;
        QTest::newRow("capture, server killed") << false << true;
        QTest::newRow("capture, server stopped") << false << false;
    }
    void serverGoneMidStream()
    {
        QFETCH(bool, playback);
        QFETCH(bool, killed);
        PulseServer server;
        QVERIFY2(server.running(), qPrintable(server.failure()));
        SoundLibrary library(KV_SOUND_LIBRARY_PATH);
        std::string reason;
        std::optional<sound::SoundOutput> output;
        std::optional<sound::SoundInput> input;
        if (playback)
            output = library.openOutput("", "test", 50, reason);
        else
            input = library.openInput("", "test", 50, reason);
        QVERIFY2(output || input, reason.c_str());
        std::vector<std::int16_t> block = pulse_test::tone(1000, BlockSamples);
        const auto transfer = [&] { return output ? output->write(block, reason) : input->read(block, reason); };

        constexpr int BlocksBeforeGone = 10; // half a second of audio
        for (int n = 0; n < BlocksBeforeGone; ++n)
            QVERIFY2(transfer(), reason.c_str());
        killed ? server.kill() : server.stop();
        QElapsedTimer timer;
        timer.start();
        bool failed = false;
        while (!failed && timer.elapsed() < NoticesGoneServerMs)
            failed = !transfer();
        QVERIFY2(failed, "the stream went on without its server");
        QCOMPARE(QString::fromStdString(reason), QString("PulseAudio: Connection terminated"));
        reason.clear();
        QVERIFY(!output || !output->drain(reason));
        QVERIFY(!(output ? output->latencyUs(reason) : input->latencyUs(reason)));
        QVERIFY(!reason.empty());
    }

    // A server that hangs (stopped, not gone) holds no call longer than
    // the bound of each wait, whether it froze before the open or in the
    // middle of the stream: the call then fails as for a server that went
    // away, and the speaker goes silent or the recording goes on silent
    // instead of holding its receiver's close.
    void frozenServerFailsWithinItsBound_data()
    {
        QTest::addColumn<bool>("playback");
        QTest::addColumn<bool>("frozenBeforeTheOpen");
        QTest::newRow("playback, frozen while writing") << true << false;
        QTest::newRow("capture, frozen while reading") << false << false;
        QTest::newRow("playback, frozen before the open") << true << true;
        QTest::newRow("capture, frozen before the open") << false << true;
    }
    void frozenServerFailsWithinItsBound()
    {
        QFETCH(bool, playback);
        QFETCH(bool, frozenBeforeTheOpen);
        PulseServer server;
        QVERIFY2(server.running(), qPrintable(server.failure()));
        SoundLibrary library(KV_SOUND_LIBRARY_PATH);
        std::string reason;
        std::optional<sound::SoundOutput> output;
        std::optional<sound::SoundInput> input;
        const auto open = [&] {
            if (playback)
                output = library.openOutput("", "test", 50, reason);
            else
                input = library.openInput("", "test", 50, reason);
            return output || input;
        };
        std::vector<std::int16_t> block = pulse_test::tone(1000, BlockSamples);
        const auto transfer = [&] { return output ? output->write(block, reason) : input->read(block, reason); };
        QElapsedTimer timer;
        qint64 slowest = 0;
        bool failed = false;
        if (frozenBeforeTheOpen) {
            server.freeze(true);
            timer.start();
            failed = !open();
            slowest = timer.elapsed();
        } else {
            QVERIFY2(open(), reason.c_str());
            for (int n = 0; n < 10; ++n)
                QVERIFY2(transfer(), reason.c_str());
            server.freeze(true);
            // What the server had buffered may still pass; the first call
            // that must wait on it fails.
            const QDeadlineTimer giveUp(FrozenServerBoundMs);
            while (!failed && !giveUp.hasExpired()) {
                timer.start();
                failed = !transfer();
                slowest = std::max(slowest, timer.elapsed());
            }
        }
        server.freeze(false);
        QVERIFY2(failed, "a call waited on a frozen server beyond its bound");
        QVERIFY2(slowest >= ServerBoundMs - 100,
                 qPrintable(QString("gave up after %1 ms, before its bound").arg(slowest)));
        QVERIFY2(slowest <= ServerBoundMs + BoundSlackMs, qPrintable(QString("a call waited %1 ms").arg(slowest)));
        QCOMPARE(QString::fromStdString(reason), QString(frozenBeforeTheOpen ? "no sound: " : "")
                                                     + "PulseAudio: the sound server did not answer within 5 s");
        // Once the server answers again, a new stream works.
        output.reset();
        input.reset();
        QVERIFY2(open(), reason.c_str());
        QVERIFY2(transfer(), reason.c_str());
    }

    void otherContractIsRefused()
    {
        SoundLibrary library(KV_SOUND_WRONG_CONTRACT_PATH);
        const QString refusal = QString("%1 was built for sound contract %2, this library speaks %3; no sound")
                                    .arg(KV_SOUND_WRONG_CONTRACT_PATH)
                                    .arg(KV_SOUND_CONTRACT_VERSION + 1)
                                    .arg(KV_SOUND_CONTRACT_VERSION);
        // Refused before any slot is called (it has none), and every time.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string reason;
            QVERIFY(!library.openOutput("", "test", 50, reason));
            QCOMPARE(QString::fromStdString(reason), refusal);
            QVERIFY(!library.openInput("", "test", 50, reason));
            QCOMPARE(QString::fromStdString(reason), refusal);
        }
    }

    void missingLibraryIsNamed()
    {
        QTemporaryDir folder;
        const std::string path = folder.filePath("sound.so").toStdString();
        SoundLibrary library(path);
        std::string reason;
        QVERIFY(!library.openOutput("", "test", 50, reason));
        QVERIFY2(reason.starts_with("no sound: " + path + ": "), reason.c_str());
    }

    // Beside the object the loader is linked into (here the test program), or
    // for a kind, one folder up: beside the library whose kinds/ it is in.
    void libraryIsLookedForBesideItsUser()
    {
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
        QCOMPARE(QString::fromStdString(SoundLibrary::besideThisLibrary()),
                 QString::fromStdString((program.parent_path() / "sound.so").string()));
        QCOMPARE(QString::fromStdString(SoundLibrary::besideThisKind()),
                 QString::fromStdString((program.parent_path().parent_path() / "sound.so").string()));
    }
};

QTEST_GUILESS_MAIN(SoundFailuresTest)
#include "failures_test.moc"
