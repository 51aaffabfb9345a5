// CPU time of a running process, from /proc.
#pragma once

#include <sys/types.h>

// Time that every live thread of pid has run on a processor so far (user
// and system alike), in milliseconds, from the scheduler's own nanosecond
// count (/proc/PID/task/TID/schedstat); negative when the process is gone.
// A thread that ends takes its time with it, so take differences only over
// stretches in which no thread ends, such as an idle window's.
double processCpuMilliseconds(pid_t pid);
