#pragma once
// One piece of work run in a child process of its own, so that its wall
// time, CPU time and peak memory (maximum resident set) are its alone, with
// the size of the file it wrote.

#include <chrono>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

struct ChildMeasure {
    bool ok = false; // the work returned 0
    double seconds = 0;
    double cpuSeconds = 0; // user and system: what the work costs on an idle machine
    long peakKiB = 0;
    long long bytes = 0; // of output, when it exists
};

// work() runs in the child and returns its exit status.
template <typename Work> ChildMeasure MeasureInChild(Work work, const std::string& output) {
    ChildMeasure m;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work());
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.peakKiB = usage.ru_maxrss;
    m.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    struct stat st {};
    if (::stat(output.c_str(), &st) == 0)
        m.bytes = st.st_size;
    return m;
}
