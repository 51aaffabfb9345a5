// The stream file: the box for a file that cannot be opened, and reads and
// writes that the system serves piece by piece (a pipe that trickles, a write
// cut short by a signal).
#include "stream_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QStringList streamControls(const TMainForm &window)
{
    return windowState(window)
           + QStringList{
               "RecordButton enabled " + QString::number(window.RecordButton->isEnabled()),
               "PlayButton enabled " + QString::number(window.PlayButton->isEnabled()),
               "BytesWrittenLabel " + window.BytesWrittenLabel->text(),
               "BytesReadLabel " + window.BytesReadLabel->text(),
           };
}

void ignoreSignal(int) {}

// Sends SIGUSR1 to one thread, again and again, while it exists; the signal
// is caught without SA_RESTART, so a blocked write returns what it has done.
class SignalStorm {
public:
    explicit SignalStorm(pthread_t target) : target_(target)
    {
        struct sigaction action = {};
        action.sa_handler = ignoreSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous_);
        sender_ = std::thread([this] {
            while (!stop_) {
                pthread_kill(target_, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    ~SignalStorm()
    {
        stop_ = true;
        sender_.join();
        sigaction(SIGUSR1, &previous_, nullptr);
    }
    SignalStorm(const SignalStorm &) = delete;
    SignalStorm &operator=(const SignalStorm &) = delete;

private:
    pthread_t target_;
    struct sigaction previous_ = {};
    std::atomic<bool> stop_ = false;
    std::thread sender_;
};

// A named pipe in a folder of its own, with a thread at the end the window
// does not use. Made before the window, so it outlives the window's use of
// the pipe; on the way out it unblocks its thread should the window never
// have opened the pipe, or have failed half-way.
class PipeEnd {
public:
    enum Role { Reads, Writes };

    PipeEnd(Role role, std::function<void(int descriptor)> work) : role_(role)
    {
        if (mkfifo(QFile::encodeName(path()).constData(), 0600) != 0)
            qFatal("cannot make the pipe %s", qPrintable(path()));
        thread_ = std::thread([this, work = std::move(work)] {
            // A write to a pipe nobody reads any more fails instead of killing the test.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int descriptor =
                ::open(QFile::encodeName(path()).constData(), (role_ == Reads ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (descriptor >= 0) {
                work(descriptor);
                ::close(descriptor);
            }
        });
    }
    ~PipeEnd()
    {
        const int other = ::open(QFile::encodeName(path()).constData(),
                                 (role_ == Reads ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
        if (other >= 0)
            ::close(other);
        finish();
    }
    PipeEnd(const PipeEnd &) = delete;
    PipeEnd &operator=(const PipeEnd &) = delete;

    QString path() const { return folder_.filePath(QStringLiteral("pipe")); }
    void finish()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    Role role_;
    QTemporaryDir folder_;
    std::thread thread_;
};

} // namespace

class TestStreamFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { streamDouble(); }
    void fileThatCannotBeOpenedIsReported_data();
    void fileThatCannotBeOpenedIsReported();
    void readsFillEachBlockFromAPipeThatTrickles();
    void writesCutShortAreContinued();
};

void TestStreamFiles::fileThatCannotBeOpenedIsReported_data()
{
    addDirectionColumn();
    QTest::addColumn<QString>("name"); // inside the test's folder; empty: no name at all
    QTest::addColumn<uint>("errorCode");
    directionRow(kv::StreamDirection::Record, " into a missing folder") << "missing/take.raw" << 2u;
    directionRow(kv::StreamDirection::Record, " onto a folder") << "folder" << 21u;
    directionRow(kv::StreamDirection::Record, " without a name") << QString() << 2u;
    directionRow(kv::StreamDirection::Play, " a missing file") << "absent.raw" << 2u;
    directionRow(kv::StreamDirection::Play, " from a missing folder") << "missing/take.raw" << 2u;
    // A folder opens for reading, but it has no bytes to play.
    directionRow(kv::StreamDirection::Play, " a folder") << "folder" << 21u;
}

void TestStreamFiles::fileThatCannotBeOpenedIsReported()
{
    QFETCH(kv::StreamDirection, direction);
    const bool playing = direction == kv::StreamDirection::Play;
    QFETCH(QString, name);
    QFETCH(uint, errorCode);
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    QVERIFY(QDir(fixture.folder.path()).mkdir("folder"));
    const QString path = name.isEmpty() ? QString() : fixture.path(name);
    window.FileNameEdit->setText(path);
    const QStringList before = streamControls(window);

    if (playing)
        window.PlayButtonClick();
    else
        window.RecordButtonClick();

    QCOMPARE(fixture.boxes.boxes().size(), 1u);
    const ModalBoxCatcher::Box &box = fixture.boxes.boxes().front();
    QCOMPARE(box.title, QStringLiteral("ERROR"));
    QCOMPARE(box.text, "Error opening file: " + path + "\n\rError code: " + QString::number(errorCode));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(fixture.radio.callText(), QStringList());
    QCOMPARE(streamControls(window), before);
    QVERIFY(!window.FileHandle.isOpen());

    // Nothing is left half-started: a file that can be opened streams.
    fixture.startRecording(256);
    QCOMPARE(fixture.radio.heldCount(), 10);
    fixture.stopReturningAll();
    QCOMPARE(fixture.boxes.boxes().size(), 1u);
}

void TestStreamFiles::readsFillEachBlockFromAPipeThatTrickles()
{
    const QByteArray content = randomBytes(3500, 7);
    PipeEnd writer(PipeEnd::Writes, [&content](int descriptor) {
        for (qsizetype offset = 0; offset < content.size(); offset += 100) {
            if (::write(descriptor, content.constData() + offset, 100) != 100)
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    window.FileNameEdit->setText(writer.path());
    fixture.radio.setResult("dspOutOpen", 1000);
    fixture.radio.clearCalls();
    window.PlayButtonClick();
    writer.finish();

    QCOMPARE(fixture.lengthsHandedOverToPlay(), QList<int>({1000, 1000, 1000, 500}));
    QVERIFY(fixture.playToTheEnd());
    QCOMPARE(fixture.radio.played(), content);
}

void TestStreamFiles::writesCutShortAreContinued()
{
    constexpr int blockSize = 256 * 1024; // four times what a pipe holds
    constexpr int blocks = 4;
    QByteArray received;
    PipeEnd reader(PipeEnd::Reads, [&received](int descriptor) {
        char piece[4096];
        for (ssize_t count = 0; (count = ::read(descriptor, piece, sizeof piece)) != 0;) {
            if (count < 0 && errno != EINTR)
                return;
            if (count > 0)
                received.append(piece, count);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    window.FileNameEdit->setText(reader.path());
    fixture.radio.setResult("dspInOpen", blockSize);
    window.RecordButtonClick();
    {
        const SignalStorm interruptions(pthread_self());
        fixture.radio.returnBuffers(blocks, blockSize);
        QTRY_COMPARE(window.BytesWritten, qint64{blocks} * blockSize);
    }
    fixture.stopReturningAll();
    reader.finish();
    QCOMPARE(received.size(), qsizetype{blocks} * blockSize);
    QVERIFY(received == counterBytes(0, qint64{blocks} * blockSize));
    QCOMPARE(window.BytesWrittenLabel->text(), QString::number(blocks * blockSize));
}

QTEST_MAIN(TestStreamFiles)
#include "tst_stream_files.moc"
