#include "child_process.h"

#include "ends_with_starter.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

extern char **environ;

namespace {

// What failed in the child before its program ran, sent back through a pipe.
struct ChildFailure {
    int step = 0;
    int error = 0;
};
constexpr const char *Steps[] = {
    "", "open its log", "make a mount namespace", "make / private", "bind-mount its files", "exec"};

[[noreturn]] void fail(int pipe, int step)
{
    const ChildFailure failure{step, errno};
    [[maybe_unused]] const auto written = write(pipe, &failure, sizeof failure);
    _exit(127);
}

std::vector<std::string> environmentOf(const std::map<std::string, std::string> &replaced)
{
    std::vector<std::string> result;
    for (char **entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (!replaced.count(std::string(text.substr(0, text.find('=')))))
            result.emplace_back(text);
    }
    for (const auto &[name, value] : replaced)
        result.push_back(name + "=" + value);
    return result;
}

std::vector<char *> pointersTo(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ChildProcess::ChildProcess(Launch launch) : launch_(std::move(launch)) {}

bool ChildProcess::start(std::string &reason)
{
    // Everything the child needs is made before fork: after it, only system calls.
    std::vector<std::string> arguments = launch_.arguments;
    std::vector<std::string> environment = environmentOf(launch_.environment);
    const std::vector<char *> argv = pointersTo(arguments);
    const std::vector<char *> envp = pointersTo(environment);
    const std::string log = launch_.log.string();
    std::vector<std::pair<std::string, std::string>> mounts;
    for (const BindMount &mount : launch_.mounts)
        mounts.emplace_back(mount.source.string(), mount.target.string());
    const pid_t parent = getpid();

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        reason = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    pid_ = fork();
    if (pid_ < 0) {
        reason = std::string("fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid_ == 0) {
        endWithStarter(parent, SIGKILL);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (out < 0)
            fail(report[1], 1);
        const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(none, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        if (!mounts.empty()) {
            if (unshare(CLONE_NEWNS) != 0)
                fail(report[1], 2);
            if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                fail(report[1], 3);
            for (const auto &[source, target] : mounts)
                if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
                    fail(report[1], 4);
        }
        execve(argv[0], argv.data(), envp.data());
        fail(report[1], 5);
    }
    close(report[1]);
    ChildFailure failure;
    const ssize_t got = read(report[0], &failure, sizeof failure);
    close(report[0]);
    if (got == sizeof failure) {
        reason = launch_.arguments.front() + ": cannot " + Steps[failure.step] + ": " + std::strerror(failure.error);
        reap(true);
        return false;
    }
    return true;
}

bool ChildProcess::reap(bool wait)
{
    if (pid_ <= 0)
        return true;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, wait ? 0 : WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
        pid_ = -1;
        return true;
    }
    return false;
}

bool ChildProcess::running() { return !reap(false); }

void ChildProcess::stop(std::chrono::milliseconds bound)
{
    if (!running())
        return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (reap(false))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill();
}

void ChildProcess::freeze(bool frozen)
{
    if (pid_ > 0)
        ::kill(pid_, frozen ? SIGSTOP : SIGCONT);
}

void ChildProcess::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    reap(true);
}

std::string ChildProcess::logTail(std::size_t bytes) const
{
    std::ifstream in(launch_.log, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}
