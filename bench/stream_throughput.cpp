// Streams through the real window's handlers as fast as the simulated
// receiver delivers (KVAPI_TIME_SCALE=0): a recording, checked against the
// receiver's counter pattern, during which the meter timer's ticks and the
// Stop are timed; then a playback of a file of the same size holding a
// station's audio, checked against the receiver's playback sink.
//
//     kv_bench_stream_throughput --mebibytes N --work-dir DIR
#include "bench_report.h"
#include "kvapi.h"
#include "stream_files.h"
#include "uMain.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double RealTimeBytesPerSecond = 16000;
constexpr double ThroughputTarget = 2000; // multiple of real time
constexpr double TickGapTargetMs = 250;
constexpr double StopTargetMs = 100;
// A stream that has not ended by then has stalled; the figures say so.
constexpr auto StreamDeadline = std::chrono::minutes(5);

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Runs the event loop until done() holds, testing it every millisecond, so
// that the loop serves the window as the program's own loop does. False
// when the deadline passed first.
template <typename Condition> bool runEventLoopUntil(Condition done)
{
    const Clock::time_point deadline = Clock::now() + StreamDeadline;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setInterval(1);
    bool met = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        met = done();
        if (met || Clock::now() > deadline)
            loop.quit();
    });
    check.start();
    loop.exec();
    return met;
}

// The times at which a timer fired, while this exists.
class TickRecorder {
public:
    explicit TickRecorder(QTimer &timer)
        : connection_(QObject::connect(&timer, &QTimer::timeout, [this] { ticks_.push_back(Clock::now()); }))
    {
    }
    ~TickRecorder() { QObject::disconnect(connection_); }
    TickRecorder(const TickRecorder &) = delete;
    TickRecorder &operator=(const TickRecorder &) = delete;

    std::size_t count() const { return ticks_.size(); }

    // The longest wait for a tick between from and to, both ends included:
    // a loop that stalls at the start or the end counts too.
    double largestGapMs(Clock::time_point from, Clock::time_point to) const
    {
        double largest = 0;
        Clock::time_point previous = from;
        for (const Clock::time_point tick : ticks_) {
            if (tick < from || tick > to)
                continue;
            largest = std::max(largest, millisecondsBetween(previous, tick));
            previous = tick;
        }
        return std::max(largest, millisecondsBetween(previous, to));
    }

private:
    std::vector<Clock::time_point> ticks_;
    QMetaObject::Connection connection_;
};

struct Options {
    std::int64_t bytes = 0;
    QString workDir;
};

Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--mebibytes"))
            options.bytes = arguments[i + 1].toLongLong() << 20;
        else if (arguments[i] == QLatin1String("--work-dir"))
            options.workDir = arguments[i + 1];
    }
    return options;
}

std::string throughputText(double bytesPerSecond)
{
    return formatNumber(bytesPerSecond / 1e6, 1) + " MB/s = " + formatNumber(bytesPerSecond / RealTimeBytesPerSecond, 0)
           + " x real time";
}

void reportThroughput(const char *figure, std::int64_t bytes, double seconds)
{
    const double bytesPerSecond = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
    reportFigure(figure, throughputText(bytesPerSecond), ">= " + formatNumber(ThroughputTarget, 0) + " x real time",
                 bytesPerSecond >= ThroughputTarget * RealTimeBytesPerSecond, FigureKind::Target);
}

void reportIntegrity(const char *figure, std::int64_t wrongBytes, std::int64_t total)
{
    const std::string value =
        wrongBytes < 0 ? std::string("file unreadable") : std::to_string(wrongBytes) + " of " + std::to_string(total);
    reportFigure(figure, value, "0", wrongBytes == 0 && total > 0, FigureKind::Integrity);
}

// The stream has ended the way Stop ends it: every buffer back, Stop off.
bool streamEnded(const TMainForm &window)
{
    return window.streamState() == TMainForm::StreamState::Idle && !window.StopButton->isEnabled()
           && window.BuffersQueued == 0;
}

void benchmarkRecording(TMainForm &window, const QString &path, std::int64_t bytes)
{
    window.FileNameEdit->setText(path);
    const TickRecorder ticks(window.SSTimer);
    const Clock::time_point start = Clock::now();
    window.RecordButtonClick();
    const bool reached = runEventLoopUntil([&] { return window.BytesWritten >= bytes; });
    const Clock::time_point reachedAt = Clock::now();
    const std::int64_t written = window.BytesWritten;
    window.StopButtonClick();
    const Clock::time_point stopped = Clock::now();

    reportThroughput("recording through the window", written, secondsBetween(start, reachedAt));
    reportFigure("recording reached its size", reached ? "yes" : "stalled", "yes", reached, FigureKind::Integrity);
    // What Stop wrote after the figure was taken is in the file too.
    reportIntegrity("recording: bytes lost or out of order", bytesOffCounterPattern(path, window.BytesWritten),
                    window.BytesWritten);
    const double largestGapMs = ticks.largestGapMs(start, reachedAt);
    reportFigure("meter timer: largest gap while recording", formatNumber(largestGapMs, 1) + " ms",
                 "< " + formatNumber(TickGapTargetMs, 0) + " ms", largestGapMs < TickGapTargetMs, FigureKind::Target);
    reportInfo("meter timer: ticks while recording",
               std::to_string(ticks.count()) + " in " + formatNumber(secondsBetween(start, reachedAt), 2) + " s");
    const double stopMs = millisecondsBetween(reachedAt, stopped);
    reportFigure("Stop while recording flat out", formatNumber(stopMs, 2) + " ms",
                 "< " + formatNumber(StopTargetMs, 0) + " ms", stopMs < StopTargetMs && streamEnded(window),
                 FigureKind::Target);
}

void benchmarkPlayback(TMainForm &window, const QString &source, const QString &sink, std::int64_t bytes)
{
    if (!writeToneFile(source, bytes)) {
        reportFigure("playback file written", "no", "yes", false, FigureKind::Integrity);
        return;
    }
    qputenv("KVAPI_PLAYBACK_FILE", QFile::encodeName(sink));
    window.FileNameEdit->setText(source);
    const Clock::time_point start = Clock::now();
    window.PlayButtonClick();
    const bool ended = runEventLoopUntil([&] { return streamEnded(window); });
    const Clock::time_point endedAt = Clock::now();

    reportThroughput("playback through the window", window.BytesRead, secondsBetween(start, endedAt));
    reportFigure("playback ended by itself", ended ? "yes" : "stalled", "yes", ended, FigureKind::Integrity);
    reportIntegrity("playback: bytes lost or out of order", bytesDiffering(source, sink), bytes);
}

} // namespace

int main(int argc, char *argv[])
{
    // Read by the simulated receiver whenever a stream opens.
    qputenv("KVAPI_TIME_SCALE", "0");
    qputenv("KVAPI_TEST_PATTERN", "1");

    QApplication application(argc, argv);
    const Options options = parseOptions(QApplication::arguments());
    if (options.bytes <= 0) {
        std::fprintf(stderr, "usage: %s --mebibytes N [--work-dir DIR]\n", argv[0]);
        return 2;
    }
    QTemporaryDir work(QDir(options.workDir.isEmpty() ? QDir::tempPath() : options.workDir)
                           .filePath(QStringLiteral("kv-bench-stream-XXXXXX")));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder to stream into: %s\n", qPrintable(work.errorString()));
        return 2;
    }

    // As the program starts: library, style, then the window.
    kvapi::LoadRadioLibrary();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    int status = 0;
    {
        TMainForm window;
        window.show();
        window.OpenButtonClick();
        if (window.RadioHandle <= 0 || !(window.RadioInfo.Features & KV_FEATURE_DSP)) {
            std::fprintf(stderr,
                         "the loaded %s opened no receiver with a DSP on device 0: not the simulated receiver?\n",
                         KVAPI_LIBRARY_FILE_NAME);
            status = 2;
        } else {
            benchmarkRecording(window, work.filePath(QStringLiteral("recording.raw")), options.bytes);
            benchmarkPlayback(window, work.filePath(QStringLiteral("played.raw")),
                              work.filePath(QStringLiteral("sink.raw")), options.bytes);
            window.CloseButtonClick();
        }
    }
    kvapi::UnloadRadioLibrary();
    return status;
}
