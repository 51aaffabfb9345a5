// A private sound server for a test: its own folder, a unix socket only,
// one null sink (the default sink; mono unless asked for stereo, as a
// desktop's) whose monitor is the default source.
// PulseAudio itself, or PipeWire serving the same protocol (pipewire,
// wireplumber and pipewire-pulse on a private session bus; WirePlumber with
// a configuration of the test's own, which needs no logind).
// PULSE_SERVER points this process and its children at it while it lives.
// Each test gets its own, so tests run beside each other and beside a
// user's desktop sound server without touching it.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pulse_test {

inline constexpr std::uint32_t StreamRate = 8000; // what the tests write and capture

enum class Server { PulseAudio, PipeWire };

class PulseServer {
public:
    static constexpr const char *SinkName = "kv_null";
    static constexpr const char *MonitorName = "kv_null.monitor";

    // Starts the server and waits (bounded) until it serves the sink as the
    // default (PipeWire: each process once the one before accepts); the
    // sink runs at sinkRate (8000: no resampling; 48000: as on a desktop)
    // with sinkChannels (1 or 2).
    explicit PulseServer(std::uint32_t sinkRate = StreamRate, Server server = Server::PulseAudio,
                         std::uint32_t sinkChannels = 1);
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;
    ~PulseServer();

    bool running() const;
    // Why it did not start: what did not come up and its log's last words
    // (the folder with the logs is kept then).
    const QString &failure() const { return failure_; }
    QString address() const { return "unix:" + folder_.filePath("native"); }
    QString folder() const { return folder_.path(); }
    // The server's processes, in the order started (PulseAudio: one).
    std::vector<qint64> processIds() const;
    // The sink's latency as the server configured it, from `pactl list sinks`.
    std::optional<double> configuredSinkLatencyMs() const;

    // SIGTERM by process id, SIGKILL if still there after a bound, each
    // process of the server in turn; kill: SIGKILL at once, a server that dies.
    void stop();
    void kill();
    // kill(), then the same server started again in the same folder, on the
    // same socket path: a sound server its session restarts. Its clients
    // (a pacat playing) died with it. False with failure() when it did not come up.
    bool restart();
    // SIGSTOP (frozen) or SIGCONT to each of its processes: a server that
    // hangs without going away.
    void freeze(bool frozen);

private:
    bool startServer();
    bool startPulseAudio(const QStringList &sink);
    bool startPipeWire(const QStringList &sink);
    QProcess &start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    // Polls ready until it holds, bounded; otherwise failure_ names what did
    // not come up (program, or a process of the server that ended meanwhile)
    // with the last lines of its log.
    bool waitUntil(const QString &program, const QString &what, const std::function<bool()> &ready);
    bool answers() const;
    // pactl against this server: true when it succeeded; its output and its
    // error message when asked for.
    bool runPactl(const QStringList &arguments, QByteArray *output = nullptr, QByteArray *error = nullptr) const;

    QTemporaryDir folder_;
    Server server_;
    QStringList sink_;                                 // module-null-sink's arguments
    std::vector<std::unique_ptr<QProcess>> processes_; // in the order started
    QString failure_;
    std::optional<std::string> callersServer_;
};

// The sink's monitor recorded by parec into a file, from construction (once
// the first bytes arrived, so nothing played afterwards is missed) to stop().
class MonitorCapture {
public:
    explicit MonitorCapture(const PulseServer &server);
    MonitorCapture(const MonitorCapture &) = delete;
    MonitorCapture &operator=(const MonitorCapture &) = delete;
    ~MonitorCapture();

    bool running() const { return recorder_.state() == QProcess::Running; }
    const QString &failure() const { return failure_; }
    // Ends the recording (SIGTERM to parec's pid) and returns it.
    std::vector<std::int16_t> stop();

private:
    QString file_;
    QProcess recorder_;
    QString failure_;
};

// Plays samples into the server's default sink with pacat and waits until
// they have been played; false with failure when pacat did not.
bool playWithPacat(const PulseServer &server, std::span<const std::int16_t> samples, QString &failure);

// A sine of hz at amplitude (fraction of full scale), starting at phase
// pi/4 so that its first sample is loud.
std::vector<std::int16_t> tone(double hz, std::size_t count, double amplitude = 0.5);

} // namespace pulse_test
