#include "shown_program.h"

#include <X11/Xatom.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A window can be destroyed between its event and our question about it;
// the answer is then "not ours", not the end of the benchmark.
int ignoreXError(Display *, XErrorEvent *) { return 0; }

std::optional<long> windowPid(Display *display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data)
            == Success
        && data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = *reinterpret_cast<const long *>(data); // 32-bit items come as longs
    if (data)
        XFree(data);
    return pid;
}

[[noreturn]] void execProgram(const std::string &display, const std::vector<std::string> &arguments)
{
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

} // namespace

XConnection::XConnection(const std::string &display) : display_(XOpenDisplay(display.c_str())), name_(display)
{
    if (!display_)
        throw std::runtime_error("cannot connect to X display " + display);
    XSetErrorHandler(&ignoreXError);
}

XConnection::~XConnection() { XCloseDisplay(display_); }

std::optional<ShownProgram> startAndWaitUntilShown(const XConnection &connection,
                                                   const std::vector<std::string> &arguments,
                                                   std::chrono::milliseconds timeout)
{
    Display *display = connection.get();
    // Asked for before the program exists, so that no map can slip by.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0)
        execProgram(connection.name(), arguments);

    const Clock::time_point deadline = start + timeout;
    while (Clock::now() < deadline && isRunning(pid)) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && windowPid(display, event.xmap.window) == pid) {
                const Clock::time_point mapped = Clock::now();
                XSelectInput(display, DefaultRootWindow(display), NoEventMask);
                return ShownProgram{pid, event.xmap.window, mapped - start};
            }
        }
        pollfd connectionReadable{ConnectionNumber(display), POLLIN, 0};
        poll(&connectionReadable, 1, 10);
    }
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    endProgram(pid);
    return std::nullopt;
}

std::optional<EndedProgram> endProgram(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return std::nullopt;
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM))
        return std::nullopt;
    const auto milliseconds = [](const timeval &time) {
        return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
    };
    return EndedProgram{usage.ru_maxrss, milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime)};
}

bool isRunning(pid_t pid)
{
    siginfo_t info{};
    // WNOWAIT: only looks, so endProgram can still reap it with its usage.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}
