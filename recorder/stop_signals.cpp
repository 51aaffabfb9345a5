/*
 * Reports a stop signal as a byte in a pipe and as a flag; the pipe exists before the handlers
 * that write to it are installed.
 */
#include "stop_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace kvrec {
namespace {

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t stopFlag = 0;

extern "C" void onStopSignal(int)
{
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    stopFlag = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

int stopSignalDescriptor()
{
    if (signalPipe[0] >= 0)
        return signalPipe[0];
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
    return signalPipe[0];
}

bool stopAsked() { return stopFlag != 0; }

} // namespace kvrec
