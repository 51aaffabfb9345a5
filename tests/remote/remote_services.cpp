#include "remote_services.h"

#include "private_network.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

// Generous: a loaded two-core machine under the sanitizers.
constexpr auto ReadyWithin = std::chrono::seconds(20);
constexpr int AvahiServerRunning = 2; // AVAHI_SERVER_RUNNING: its host name is established
// Matched as a substring of the server's log tail, so a server that words this differently is
// never seen as ready and startServer fails after ReadyWithin.
constexpr const char *ServingLine = "Press Ctrl+C to stop the server";

std::filesystem::path makeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kv-remote-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, hence a mutable string. The empty
    // path returned on failure is what start and the destructor test for.
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// The temporary stream is closed at the end of the statement, so the text is flushed before a
// daemon is launched to read it.
void writeFile(const std::filesystem::path &path, const std::string &text) { std::ofstream(path) << text; }

// A copy of the system's account file (/etc/passwd, /etc/group) with the
// given entry of "avahi" in place of any the system has.
void writeAccounts(const std::filesystem::path &system, const std::filesystem::path &copy, const std::string &entry)
{
    std::ifstream in(system);
    std::ofstream out(copy);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("avahi:", 0) != 0)
            out << line << '\n';
    out << entry << '\n';
}

std::string withLog(const std::string &what, const ChildProcess &process)
{
    return what + "; its output:\n" + process.logTail();
}

} // namespace

RemoteServices::RemoteServices(RemotePrograms programs) : programs_(std::move(programs)), folder_(makeFolder()) {}

// Members would be destroyed in this same order anyway, but only after this body, when the folder
// with their socket and logs had already been removed. The explicit resets put the children first.
RemoteServices::~RemoteServices()
{
    server_.reset();
    avahi_.reset();
    bus_.reset();
    if (!folder_.empty()) {
        std::error_code ignored;
        // The error_code overload reports failure without throwing a filesystem error; an
        // exception leaving a destructor would end the test program.
        std::filesystem::remove_all(folder_, ignored);
    }
}

// With the folder /tmp/kv-remote-a1B2c3 this gives unix:path=/tmp/kv-remote-a1B2c3/bus. The
// daemon's listen entry, both children's environment and avahiRunning must all use this one
// address.
std::string RemoteServices::busAddress() const { return "unix:path=" + (folder_ / "bus").string(); }

bool RemoteServices::start(std::string &reason)
{
    if (folder_.empty()) {
        reason = "cannot make a temporary folder";
        return false;
    }
    std::filesystem::create_directory(folder_ / "run");
    std::filesystem::create_directory(emptySoapyRoot());
    return startBus(reason) && startAvahi(reason) && startServer(reason);
}

bool RemoteServices::startBus(std::string &reason)
{
    // Anyone in the namespace may own and call anything: only this test's processes are there.
    writeFile(folder_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <listen>"
                  + busAddress()
                  + "</listen>\n"
                    "  <auth>EXTERNAL</auth>\n"
                    "  <policy context=\"default\">\n"
                    "    <allow user=\"*\"/>\n"
                    "    <allow own=\"*\"/>\n"
                    "    <allow send_destination=\"*\"/>\n"
                    "    <allow receive_sender=\"*\"/>\n"
                    "  </policy>\n"
                    "</busconfig>\n");
    bus_ = std::make_unique<ChildProcess>(Launch{
        .arguments = {programs_.dbusDaemon.string(), "--config-file=" + (folder_ / "bus.conf").string(), "--nofork",
                      "--nopidfile", "--nosyslog"},
        .log = folder_ / "dbus.log",
    });
    if (!bus_->start(reason))
        return false;
    // The wait also ends when the child exits, so a daemon that dies after one second does not
    // cost the full twenty. That is why running is checked again afterwards: a true result alone
    // does not mean the bus answers.
    if (!privatenet::waitUntil([&] { return privatenet::acceptsUnix(folder_ / "bus") || !bus_->running(); },
                               ReadyWithin)
        || !bus_->running()) {
        reason = withLog("dbus-daemon does not answer on " + busAddress(), *bus_);
        return false;
    }
    return true;
}

bool RemoteServices::startAvahi(std::string &reason)
{
    // Only lo, a host name of the test's own and no address records, so
    // that nothing of this machine is published even inside the namespace.
    writeFile(folder_ / "avahi-daemon.conf", "[server]\n"
                                             "host-name=kv-remote-test\n"
                                             "use-ipv4=yes\n"
                                             "use-ipv6=no\n"
                                             "allow-interfaces=lo\n"
                                             "enable-dbus=yes\n"
                                             "[wide-area]\n"
                                             "enable-wide-area=no\n"
                                             "[publish]\n"
                                             "publish-addresses=no\n"
                                             "publish-hinfo=no\n"
                                             "publish-workstation=no\n"
                                             "publish-domain=no\n"
                                             "[reflector]\n"
                                             "enable-reflector=no\n");
    // Its pid file and socket live in /run/avahi-daemon, fixed at build
    // time: it gets the test's folder as its /run. It gives that folder to
    // its user "avahi" even when it keeps root, and ends when there is none:
    // only the package's install script makes that user, and the package is
    // unpacked, not installed. So it sees account files of the test's own,
    // where "avahi" is the test's own user and group.
    const std::string uid = std::to_string(getuid());
    const std::string gid = std::to_string(getgid());
    writeAccounts("/etc/passwd", folder_ / "passwd", "avahi:x:" + uid + ":" + gid + "::/nonexistent:/usr/sbin/nologin");
    writeAccounts("/etc/group", folder_ / "group", "avahi:x:" + gid + ":");
    avahi_ = std::make_unique<ChildProcess>(Launch{
        .arguments = {programs_.avahiDaemon.string(), "--file=" + (folder_ / "avahi-daemon.conf").string(),
                      "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title"},
        .environment = {{"DBUS_SYSTEM_BUS_ADDRESS", busAddress()}},
        .log = folder_ / "avahi.log",
        .mounts = {{folder_ / "run", "/run"}, {folder_ / "passwd", "/etc/passwd"}, {folder_ / "group", "/etc/group"}},
    });
    if (!avahi_->start(reason))
        return false;
    if (!privatenet::waitUntil([&] { return avahiRunning() || !avahi_->running(); }, ReadyWithin)
        || !avahi_->running()) {
        reason = withLog("avahi-daemon does not answer on the private bus", *avahi_);
        return false;
    }
    return true;
}

// One probe per poll, over a fresh connection. An error reply, as when Avahi has not yet claimed
// its name, counts as not running, and so does any state other than AvahiServerRunning.
bool RemoteServices::avahiRunning() const
{
    const QString name = QStringLiteral("kv-remote-test-bus");
    bool running = false;
    {
        // The inner scope drops this handle before disconnectFromBus. Without that disconnect, Qt
        // would hand the next poll the existing connection of the same name instead of making a
        // new one.
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(busAddress()), name);
        if (bus.isConnected()) {
            const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.Avahi"), QStringLiteral("/"),
                QStringLiteral("org.freedesktop.Avahi.Server"), QStringLiteral("GetState")));
            running = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                      && reply.arguments().front().toInt() == AvahiServerRunning;
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return running;
}

bool RemoteServices::startServer(std::string &reason)
{
    // Chosen once and then kept, so calling startServer again after killServer brings the server
    // back on the port its clients already know.
    if (port_ == 0)
        port_ = privatenet::freeLoopbackPort();
    server_ = std::make_unique<ChildProcess>(Launch{
        .arguments = {programs_.soapyServer.string(), "--bind=127.0.0.1:" + std::to_string(port_)},
        .environment = {{"DBUS_SYSTEM_BUS_ADDRESS", busAddress()},
                        {"SOAPY_SDR_ROOT", emptySoapyRoot().string()},
                        {"SOAPY_SDR_PLUGIN_PATH", programs_.kvbandModules.string()}},
        .log = folder_ / "server.log",
    });
    if (!server_->start(reason))
        return false;
    // It binds first and serves only once Avahi took its service, then says
    // so: a connection alone is accepted early and then left waiting.
    const auto serving = [&] {
        return server_->logTail().find(ServingLine) != std::string::npos && privatenet::acceptsTcp(port_);
    };
    if (!privatenet::waitUntil([&] { return serving() || !server_->running(); }, ReadyWithin) || !server_->running()) {
        reason = withLog("SoapySDRServer does not answer on 127.0.0.1:" + std::to_string(port_), *server_);
        return false;
    }
    return true;
}

// The object stays after the kill, so serverLog can still read its output; the next startServer
// replaces it.
void RemoteServices::killServer()
{
    if (server_)
        server_->kill();
}

void RemoteServices::freezeServer(bool frozen)
{
    if (server_)
        server_->freeze(frozen);
}
