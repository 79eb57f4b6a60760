// A peer program on the line (another Modbus implementation, a script) run as
// a child process: its standard output is read line by line with a time
// limit, and it is stopped and reaped when the object goes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace linktest {

class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts argv[0] with the other items as arguments; standard error is
    // left to the test's own.
    bool Start(const std::vector<std::string>& argv);
    // The next line of output without its newline; none at the end of the
    // output or when `timeout` passes first.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // The remaining lines, until the program closes its output or `timeout` passes.
    std::vector<std::string> ReadAll(std::chrono::milliseconds timeout);
    // Waits for the program to end by itself; its exit status, or -1 when it
    // was killed by a signal or is still running after `timeout` (it is then killed).
    int Wait(std::chrono::milliseconds timeout);
    void Signal(int signal);
    pid_t Pid() const { return m_pid; }
    // SIGTERM, then SIGKILL after a grace period; reaps the child. True when
    // the program ended normally (status 0). Idempotent.
    bool Stop();

private:
    bool Reap(std::chrono::milliseconds timeout, int* status);

    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_pending; // read but not yet returned
};

} // namespace linktest
