// An X server of the benchmark's own: Xvfb on the first free display, gone
// with this object, so that nothing else on the machine shares it.
#pragma once

#include <sys/types.h>

#include <string>

class XvfbServer {
public:
    // Waits until the server accepts clients; throws std::runtime_error
    // when it cannot be started.
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // ":N", for DISPLAY.
    const std::string &display() const { return display_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};
