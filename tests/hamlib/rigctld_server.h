// rigctld serving Hamlib's dummy rig on loopback (or, in front of another
// rigctl-protocol server, Hamlib's NET rigctl), for tests and benchmarks:
// started on a free port (or a given one, to come back where it was), ready
// once it answers "f", stopped, killed, paused and resumed by its process
// id. rigctl() is the independent oracle of what reached the rig.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RigctldServer {
public:
    struct Options {
        // The dummy's fixed readings (STRENGTH -12) instead of its jiggling ones.
        bool staticData = true;
        std::uint16_t port = 0; // 0: a free one
        std::string inFrontOf;  // "host:port": serves that server through model 2, not the dummy
    };

    explicit RigctldServer(Options options);
    RigctldServer() : RigctldServer(Options{}) {}
    ~RigctldServer();
    RigctldServer(const RigctldServer &) = delete;
    RigctldServer &operator=(const RigctldServer &) = delete;

    // True once it answers; error() says why not.
    bool running() const { return pid_ > 0 && error_.empty(); }
    const std::string &error() const { return error_; }
    std::uint16_t port() const { return port_; }
    std::string address() const; // "127.0.0.1:<port>"

    // Starts it again on the same port after stop() or kill().
    bool restart();
    void stop();   // SIGTERM, then waits for it
    void kill();   // SIGKILL, then waits for it: a rigctld that dies
    void pause();  // SIGSTOP: a rigctld that stops answering
    void resume(); // SIGCONT

private:
    bool start();
    void signalAndReap(int signal);

    Options options_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    std::string error_;
};

// A free TCP port on 127.0.0.1 that stays this process's to use until it
// ends: one below the kernel's range for ports it picks itself (a port found
// by binding port 0 and closing it is the next the kernel gives another
// process's connect or bind), claimed through an abstract unix socket named
// after it so that no other test process picks it meanwhile; 0 if none is.
std::uint16_t freeLoopbackPort();

// Runs `rigctl -m 2 -r <address> <commands...>` and returns its output lines
// (a command may give more than one); nothing when it failed.
std::optional<std::vector<std::string>> rigctl(const std::string &address, const std::vector<std::string> &commands);

// rigctld's one-line answer to a command sent straight to its port, or
// nothing within the timeout: what rigctl cannot show (its get_powerstat
// prints no answer on this Hamlib), or whether the rig answers at all.
std::optional<std::string> rigctldAnswer(std::uint16_t port, const std::string &command, int timeoutMs = 2000);
