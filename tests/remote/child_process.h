// A program the test starts and stops by its process id: SIGTERM, then
// SIGKILL when it has not gone within a bound. Its output goes to a log
// file, its environment is the test's with some variables replaced, and it
// dies with the test (PR_SET_PDEATHSIG), so a crashed test leaves nothing
// running. A process may get files and folders of its own over the system's
// (bind mounts in a private mount namespace): a /run for a daemon whose
// runtime folder is fixed at build time, an /etc/passwd naming a system user
// that the daemon looks up and this machine has not made.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct BindMount {
    std::filesystem::path source; // the test's own file or folder
    std::filesystem::path target; // what it stands in for, for this process alone
};

struct Launch {
    std::vector<std::string> arguments{};             // the program's path first
    std::map<std::string, std::string> environment{}; // replaces or adds to the test's own
    std::filesystem::path log{};                      // stdout and stderr
    std::vector<BindMount> mounts{};                  // in a mount namespace of its own, in order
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
