#include "pulse_server.h"

#include "ends_with_starter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pulse_test {
namespace {

// Each step of a start on its own (a step takes well under 1 s on a loaded
// two-core machine): one that has not come up by then never will.
constexpr int StartBoundMs = 15000;
constexpr int StopBoundMs = 5000;
constexpr int PollMs = 50;

QString lastLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "no log";
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    return QString::fromLocal8Bit(lines.mid(std::max<qsizetype>(0, lines.size() - 5)).join("\n"));
}

// Whether a child still runs. Without an event loop a QProcess learns of its
// child's end only when asked to wait.
bool alive(QProcess &child) { return child.state() == QProcess::Running && !child.waitForFinished(0); }

// Ends a child by its process id: SIGTERM, then SIGKILL after the bound.
void stopChild(QProcess &child)
{
    if (child.state() == QProcess::NotRunning)
        return;
    child.terminate();
    if (!child.waitForFinished(StopBoundMs)) {
        child.kill();
        child.waitForFinished(StopBoundMs);
    }
}

// Whether a server accepts connections on the unix socket at path: what its
// clients need before they start (wireplumber ends at once when pipewire
// does not yet accept, and its default sink is never set).
bool accepts(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const bool connected = ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(socket);
    return connected;
}

QProcessEnvironment clientEnvironment(const PulseServer &server)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", server.address());
    return environment;
}

// norewinds: a sink that rewinds when a stream starts re-renders audio the
// monitor has already passed on, so the monitor would miss the first
// milliseconds of each stream.
QStringList nullSinkArguments(std::uint32_t sinkRate, std::uint32_t channels)
{
    return {"module-null-sink",
            QString("sink_name=") + PulseServer::SinkName,
            QString("rate=%1").arg(sinkRate),
            QString("channels=%1").arg(channels),
            channels == 1 ? "channel_map=mono" : "channel_map=front-left,front-right",
            "format=s16le",
            "norewinds=1"};
}

// WirePlumber's own configuration with main.lua and policy.lua and without
// bluetooth.lua: its bluez monitor starts a logind monitor, and a container
// or a build chroot, where no systemd runs, has no logind (wireplumber ends
// at once: "failed to start systemd logind monitor"). Its main.lua's device
// monitors are switched off (and their plugins not mapped), so that the
// session holds the test's null sink alone, never this machine's sound cards
// or cameras; nor does it ask for realtime priority, as PulseAudio here.
constexpr const char *WirePlumberConfig = R"(context.properties = {
  log.level = 2
  wireplumber.script-engine = lua-scripting
}
context.spa-libs = {
  audio.convert.* = audioconvert/libspa-audioconvert
  support.*       = support/libspa-support
}
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-session-manager }
]
wireplumber.components = [
  { name = libwireplumber-module-lua-scripting, type = module }
  { name = main.lua, type = config/lua }
  { name = policy.lua, type = config/lua }
]
)";
// After main.lua.d's 50-*-config.lua, which enable them, before its 90-enable-all.lua.
constexpr const char *WirePlumberDevicesOff = "alsa_monitor.enabled = false\n"
                                              "v4l2_monitor.enabled = false\n"
                                              "libcamera_monitor.enabled = false\n";

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

PulseServer::PulseServer(std::uint32_t sinkRate, Server server, std::uint32_t sinkChannels)
    : folder_(QDir::tempPath() + "/kv-pulse-XXXXXX"), server_(server), sink_(nullSinkArguments(sinkRate, sinkChannels))
{
    if (const char *old = std::getenv("PULSE_SERVER"))
        callersServer_ = old;
    if (!folder_.isValid()) {
        failure_ = "no temporary folder";
        return;
    }
    if (!startServer()) {
        // The servers' logs, for whoever reads the failure.
        folder_.setAutoRemove(false);
        failure_ += " (logs in " + folder_.path() + ")";
        stop();
        return;
    }
    qputenv("PULSE_SERVER", address().toLocal8Bit().constData());
}

PulseServer::~PulseServer() { stop(); }

bool PulseServer::startServer()
{
    return server_ == Server::PulseAudio ? startPulseAudio(sink_) : startPipeWire(sink_);
}

bool PulseServer::restart()
{
    kill();
    processes_.clear();
    failure_.clear();
    QFile::remove(folder_.filePath("native")); // what a SIGKILL left: a stale socket, or PipeWire's link
    if (startServer())
        return true;
    folder_.setAutoRemove(false);
    failure_ += " (logs in " + folder_.path() + ")";
    return false;
}

bool PulseServer::startPulseAudio(const QStringList &sink)
{
    const QString script = folder_.filePath("server.pa");
    QFile scriptFile(script);
    if (!scriptFile.open(QIODevice::WriteOnly)) {
        failure_ = "cannot write " + script;
        return false;
    }
    scriptFile.write(QString("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                             "load-module %2\n"
                             "set-default-sink %3\n"
                             "set-default-source %4\n")
                         .arg(folder_.filePath("native"), sink.join(' '), SinkName, MonitorName)
                         .toUtf8());
    scriptFile.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_RUNTIME_DIR", "HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
        environment.insert(name, folder_.path());
    // Never on the user's session bus or display.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_.filePath("no-bus"));
    environment.remove("DISPLAY");
    environment.remove("PULSE_SERVER");
    start("pulseaudio",
          {"-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
           "--high-priority=no", "--log-target=stderr"},
          environment);
    // It serves clients only once its script has run: the sink and the defaults are there.
    return waitUntil("pulseaudio", "answered pactl info", [this] { return answers(); });
}

// PipeWire's session manager needs a session bus: a private one, like the
// rest. pipewire-pulse listens on <runtime>/pulse/native; "native" in the
// folder is a link to it, so that address() is the same for both servers.
bool PulseServer::startPipeWire(const QStringList &sink)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_RUNTIME_DIR", "HOME", "PIPEWIRE_RUNTIME_DIR"})
        environment.insert(name, folder_.path());
    environment.insert("PULSE_RUNTIME_PATH", folder_.filePath("pulse"));
    environment.insert("XDG_CONFIG_HOME", folder_.filePath("config"));
    const QString bus = "unix:path=" + folder_.filePath("bus");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    environment.remove("DISPLAY");
    environment.remove("PULSE_SERVER");
    start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=" + bus}, environment);
    if (!waitUntil("dbus-daemon", "accepted on " + folder_.filePath("bus"),
                   [this] { return accepts(folder_.filePath("bus")); }))
        return false;
    start("pipewire", {}, environment);
    if (!waitUntil("pipewire", "accepted on " + folder_.filePath("pipewire-0"),
                   [this] { return accepts(folder_.filePath("pipewire-0")); }))
        return false;
    const QString config = folder_.filePath("wireplumber.conf");
    const QString devicesOff = folder_.filePath("config/wireplumber/main.lua.d/60-devices-off.lua");
    if (!writeFile(config, WirePlumberConfig) || !writeFile(devicesOff, WirePlumberDevicesOff)) {
        failure_ = "cannot write WirePlumber's configuration in " + folder_.path();
        return false;
    }
    start("wireplumber", {"--config-file=" + config}, environment);
    start("pipewire-pulse", {}, environment);
    if (!QFile::link(folder_.filePath("pulse/native"), folder_.filePath("native"))) {
        failure_ = "cannot link " + folder_.filePath("native");
        return false;
    }
    if (!waitUntil("pipewire-pulse", "answered pactl info", [this] { return answers(); }))
        return false;
    QByteArray refusal;
    if (!runPactl(QStringList{"load-module"} + sink, nullptr, &refusal)) {
        failure_ = "pipewire-pulse did not load the null sink: " + QString::fromLocal8Bit(refusal.trimmed());
        return false;
    }
    // pipewire-pulse keeps the defaults in a metadata object that wireplumber
    // makes once it has started; until then it refuses them ("Not supported").
    const bool defaultsSet = waitUntil("wireplumber", "let the default sink be set", [&] {
        return runPactl({"set-default-sink", SinkName}, nullptr, &refusal)
               && runPactl({"set-default-source", MonitorName}, nullptr, &refusal);
    });
    if (!defaultsSet)
        failure_ += "; pactl: " + QString::fromLocal8Bit(refusal.trimmed());
    return defaultsSet;
}

QProcess &PulseServer::start(const QString &program, const QStringList &arguments,
                             const QProcessEnvironment &environment)
{
    QProcess &process = *processes_.emplace_back(std::make_unique<QProcess>());
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(folder_.filePath(program + ".log"));
    // The server ends with the test even when the test is killed (a CTest
    // timeout) and its destructor never runs.
    const pid_t starter = getpid();
    process.setChildProcessModifier([starter] { endWithStarter(starter, SIGTERM); });
    process.start(program, arguments);
    if (!process.waitForStarted(StartBoundMs))
        failure_ += program + " did not start: " + process.errorString() + "; ";
    return process;
}

bool PulseServer::running() const
{
    return !processes_.empty()
           && std::all_of(processes_.begin(), processes_.end(), [](const auto &process) { return alive(*process); });
}

bool PulseServer::waitUntil(const QString &program, const QString &what, const std::function<bool()> &ready)
{
    const QDeadlineTimer deadline(StartBoundMs);
    while (!ready()) {
        const auto ended =
            std::find_if(processes_.begin(), processes_.end(), [](const auto &process) { return !alive(*process); });
        if (ended != processes_.end()) {
            const QString name = (*ended)->program();
            failure_ += QString("%1 ended before %2 %3: %4")
                            .arg(name, program, what, lastLines(folder_.filePath(name + ".log")));
            return false;
        }
        if (deadline.hasExpired()) {
            failure_ += QString("%1 had not %2 after %3 s: %4")
                            .arg(program, what)
                            .arg(StartBoundMs / 1000)
                            .arg(lastLines(folder_.filePath(program + ".log")));
            return false;
        }
        QThread::msleep(PollMs);
    }
    return true;
}

bool PulseServer::answers() const { return runPactl({"info"}); }

std::vector<qint64> PulseServer::processIds() const
{
    std::vector<qint64> ids;
    for (const auto &process : processes_)
        ids.push_back(process->processId());
    return ids;
}

std::optional<double> PulseServer::configuredSinkLatencyMs() const
{
    QByteArray listing;
    if (!runPactl({"list", "sinks"}, &listing))
        return std::nullopt;
    // "Latency: 46552 usec, configured 50000 usec"
    const qsizetype at = listing.indexOf("configured ");
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const double usec = listing.mid(at + 11).split(' ').value(0).toDouble(&ok);
    return ok ? std::optional(usec / 1000) : std::nullopt;
}

bool PulseServer::runPactl(const QStringList &arguments, QByteArray *output, QByteArray *error) const
{
    QProcess pactl;
    pactl.setProcessEnvironment(clientEnvironment(*this));
    if (!output)
        pactl.setStandardOutputFile(QProcess::nullDevice());
    if (!error)
        pactl.setStandardErrorFile(QProcess::nullDevice());
    pactl.start("pactl", arguments);
    if (!pactl.waitForFinished(StopBoundMs)) {
        stopChild(pactl);
        return false;
    }
    if (output)
        *output = pactl.readAllStandardOutput();
    if (error)
        *error = pactl.readAllStandardError();
    return pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

void PulseServer::stop()
{
    for (auto process = processes_.rbegin(); process != processes_.rend(); ++process)
        stopChild(**process);
    if (callersServer_)
        qputenv("PULSE_SERVER", callersServer_->c_str());
    else
        qunsetenv("PULSE_SERVER");
}

void PulseServer::kill()
{
    for (auto process = processes_.rbegin(); process != processes_.rend(); ++process) {
        (*process)->kill();
        (*process)->waitForFinished(StopBoundMs);
    }
}

void PulseServer::freeze(bool frozen)
{
    for (const auto &process : processes_)
        if (process->state() == QProcess::Running)
            ::kill(static_cast<pid_t>(process->processId()), frozen ? SIGSTOP : SIGCONT);
}

MonitorCapture::MonitorCapture(const PulseServer &server) : file_(server.folder() + "/monitor.raw")
{
    QFile::remove(file_);
    recorder_.setProcessEnvironment(clientEnvironment(server));
    recorder_.setStandardOutputFile(file_);
    recorder_.setStandardErrorFile(server.folder() + "/parec.log");
    recorder_.start("parec", {QString("--device=") + PulseServer::MonitorName, "--format=s16le",
                              QString("--rate=%1").arg(StreamRate), "--channels=1", "--raw", "--latency-msec=20"});
    if (!recorder_.waitForStarted(StartBoundMs)) {
        failure_ = "parec did not start: " + recorder_.errorString();
        return;
    }
    // The null sink renders silence continuously, so bytes arrive as soon as parec records.
    const QDeadlineTimer deadline(StartBoundMs);
    while (QFileInfo(file_).size() == 0) {
        if (!running() || deadline.hasExpired()) {
            failure_ = "parec recorded nothing: " + lastLines(server.folder() + "/parec.log");
            stopChild(recorder_);
            return;
        }
        QThread::msleep(PollMs / 5);
    }
}

MonitorCapture::~MonitorCapture() { stopChild(recorder_); }

std::vector<std::int16_t> MonitorCapture::stop()
{
    stopChild(recorder_);
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<std::int16_t> samples(static_cast<std::size_t>(bytes.size()) / sizeof(std::int16_t));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(std::int16_t));
    return samples;
}

bool playWithPacat(const PulseServer &server, std::span<const std::int16_t> samples, QString &failure)
{
    const QString path = server.folder() + "/played.raw";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char *>(samples.data()), static_cast<qint64>(samples.size_bytes()))
               != static_cast<qint64>(samples.size_bytes())) {
        failure = "cannot write " + path;
        return false;
    }
    file.close();
    QProcess player;
    player.setProcessEnvironment(clientEnvironment(server));
    player.setStandardErrorFile(server.folder() + "/pacat.log");
    player.start("pacat", {"--format=s16le", QString("--rate=%1").arg(StreamRate), "--channels=1", "--raw",
                           "--latency-msec=50", path});
    const int playingMs = static_cast<int>(samples.size() * 1000 / StreamRate);
    if (!player.waitForFinished(playingMs + StartBoundMs)) {
        stopChild(player);
        failure = "pacat did not finish";
        return false;
    }
    if (player.exitStatus() != QProcess::NormalExit || player.exitCode() != 0) {
        failure = "pacat failed: " + lastLines(server.folder() + "/pacat.log");
        return false;
    }
    return true;
}

std::vector<std::int16_t> tone(double hz, std::size_t count, double amplitude)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double phase = std::numbers::pi / 4 + 2 * std::numbers::pi * hz * static_cast<double>(n) / StreamRate;
        samples[n] = static_cast<std::int16_t>(std::lround(amplitude * 32767 * std::sin(phase)));
    }
    return samples;
}

} // namespace pulse_test
