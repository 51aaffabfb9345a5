#include "process_cpu.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

double processCpuMilliseconds(pid_t pid)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    std::filesystem::directory_iterator task(tasks, error);
    if (error)
        return -1;
    long double nanoseconds = 0;
    for (; task != std::filesystem::directory_iterator(); task.increment(error)) {
        std::ifstream schedstat(task->path() / "schedstat");
        unsigned long long onProcessor = 0;
        if (schedstat >> onProcessor)
            nanoseconds += onProcessor;
    }
    if (error)
        return -1;
    return static_cast<double>(nanoseconds / 1e6L);
}
