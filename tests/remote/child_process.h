// A program the test starts and stops by its process id: SIGTERM, then
// SIGKILL when it has not gone within a bound. Its output goes to a log
// file, its environment is the test's with some variables replaced, and it
// dies with the test (PR_SET_PDEATHSIG), so a crashed test leaves nothing
// running. A process may get a /run of its own (a bind mount in a private
// mount namespace) for daemons whose runtime folder is fixed at build time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct Launch {
    std::vector<std::string> arguments{};             // the program's path first
    std::map<std::string, std::string> environment{}; // replaces or adds to the test's own
    std::filesystem::path log{};                      // stdout and stderr
    std::optional<std::filesystem::path> runFolder{}; // mounted over /run for this process alone
};

class ChildProcess {
public:
    explicit ChildProcess(Launch launch);
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess() { stop(); }

    // Starts the program; false with a reason when it could not be.
    bool start(std::string &reason);
    // True while it runs (reaps it when it ended on its own).
    bool running();
    // SIGTERM, then SIGKILL after bound; waits until it is gone.
    void stop(std::chrono::milliseconds bound = std::chrono::seconds(5));
    // SIGKILL now, as a crash or a pulled plug would end it.
    void kill();
    // SIGSTOP (frozen: a server behind a dead link) or SIGCONT.
    void freeze(bool frozen);
    pid_t pid() const { return pid_; }
    // The end of its log, for a failure message.
    std::string logTail(std::size_t bytes = 2000) const;

private:
    bool reap(bool wait);

    Launch launch_;
    pid_t pid_ = -1;
};
