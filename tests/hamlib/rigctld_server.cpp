#include "rigctld_server.h"
#include "ends_with_starter.h"
#include "file_descriptor.h"
#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// rigctld starts in well under a second; a loaded machine under ASan gets ten.
constexpr auto StartTimeout = 10s;
// The exit status of a child that could not run rigctld.
constexpr int NotStarted = 127;
// How many ports below the kernel's own range tests take theirs from.
constexpr int ClaimedPorts = 8192;

using kvrigctl::FileDescriptor;

} // namespace

std::optional<std::string> rigctldAnswer(std::uint16_t port, const std::string &command, int timeoutMs)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> answer;
    const auto address = loopback(port);
    const std::string line = command + "\n";
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
        && send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (received.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{fd, POLLIN, 0};
            char buffer[256];
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1)
                break;
            const auto got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        if (const auto end = received.find('\n'); end != std::string::npos)
            answer = received.substr(0, end);
    }
    ::close(fd);
    return answer;
}

std::uint16_t freeLoopbackPort()
{
    // Held until the process ends.
    static std::mutex claimsMutex;
    static std::vector<FileDescriptor> claims;
    const std::lock_guard lock(claimsMutex);
    const int lowestEphemeral = [] {
        std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
        int lowest = 0;
        return range >> lowest && lowest > ClaimedPorts + 1024 ? lowest : 32768;
    }();
    const int first = lowestEphemeral - ClaimedPorts;
    for (int tried = 0; tried < ClaimedPorts; ++tried) {
        const auto port = static_cast<std::uint16_t>(first + (getpid() + tried) % ClaimedPorts);
        FileDescriptor claim(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        const std::string abstractName = "kv-test-port-" + std::to_string(port);
        abstractName.copy(name.sun_path + 1, sizeof name.sun_path - 2);
        const auto nameLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size());
        if (!claim.valid() || bind(claim.get(), reinterpret_cast<const sockaddr *>(&name), nameLength) != 0)
            continue; // another test process has it
        // Unclaimed, but something outside the tests may listen on it.
        FileDescriptor probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const auto address = loopback(port);
        if (!probe.valid() || bind(probe.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            continue;
        claims.push_back(std::move(claim));
        return port;
    }
    return 0;
}

RigctldServer::RigctldServer(Options options) : options_(options), port_(options.port)
{
    if (port_ == 0)
        port_ = freeLoopbackPort();
    start();
}

RigctldServer::~RigctldServer()
{
    resume();
    stop();
}

std::string RigctldServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

bool RigctldServer::start()
{
    error_.clear();
    const std::string port = std::to_string(port_);
    std::vector<std::string> arguments{"rigctld", "-T", "127.0.0.1", "-t", port, "-m"};
    if (!options_.inFrontOf.empty())
        arguments.insert(arguments.end(), {"2", "-r", options_.inFrontOf});
    else if (options_.staticData)
        arguments.insert(arguments.end(), {"1", "-C", "static_data=1"});
    else
        arguments.emplace_back("1");
    std::vector<char *> argv;
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t starter = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        error_ = "cannot start rigctld: no fork";
        return false;
    }
    if (pid_ == 0) {
        // It ends with the test, also when the test is killed or aborts.
        endWithStarter(starter, SIGKILL);
        // Its chatter would bury the test's own output.
        const int none = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(none, STDOUT_FILENO);
        dup2(none, STDERR_FILENO);
        execvp("rigctld", argv.data());
        _exit(NotStarted);
    }
    const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (rigctldAnswer(port_, "f", 1000))
            return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = WIFEXITED(status) && WEXITSTATUS(status) == NotStarted ? "cannot start rigctld (libhamlib-utils)"
                                                                            : "rigctld ended at start on port " + port;
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    error_ = "rigctld does not answer on port " + port;
    return false;
}

bool RigctldServer::restart()
{
    stop();
    return start();
}

void RigctldServer::signalAndReap(int signal)
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

void RigctldServer::stop() { signalAndReap(SIGTERM); }

void RigctldServer::kill() { signalAndReap(SIGKILL); }

void RigctldServer::pause()
{
    if (pid_ > 0)
        ::kill(pid_, SIGSTOP);
}

void RigctldServer::resume()
{
    if (pid_ > 0)
        ::kill(pid_, SIGCONT);
}

std::optional<std::vector<std::string>> rigctl(const std::string &address, const std::vector<std::string> &commands)
{
    QStringList arguments{"-m", "2", "-r", QString::fromStdString(address)};
    for (const auto &command : commands)
        arguments << QString::fromStdString(command);
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start("rigctl", arguments);
    if (!process.waitForFinished(10'000) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (const auto &line : QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        lines.push_back(line.trimmed().toStdString());
    return lines;
}
