// CPU time of a running process, from /proc.
#pragma once

#include <sys/types.h>

// User plus system time of every thread of pid so far, in milliseconds;
// negative when the process is gone. Its resolution is the clock tick
// (10 ms), so measure over seconds, not milliseconds.
double processCpuMilliseconds(pid_t pid);
