/*
 * Runs a peer program as a child process with its standard output on a pipe. Start forks and
 * execs, and ReadLine and ReadAll split the pipe's bytes into lines, keeping partial text in
 * m_pending across calls. Wait, Stop and the destructor reap the child through Reap, which polls
 * waitpid without blocking. Once the child is reaped m_pid is -1, and once the output is closed
 * m_output is -1, so later calls do nothing or return no line.
 */
#include "peerprocess.h"

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace linktest {

using Clock = std::chrono::steady_clock;

PeerProcess::~PeerProcess() {
    Stop();
}

bool PeerProcess::Start(const std::vector<std::string>& argv) {
    int out[2];
    if (argv.empty() || pipe(out) != 0)
        return false;
    std::vector<char*> args;
    // The pointers refer into argv's strings, which stay alive in the child until execv replaces
    // its image.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        // execv takes argv[0] as a path and does not search PATH.
        execv(args[0], args.data());
        // 127 marks a failed exec. _exit skips the exit handlers and buffered output the child
        // inherited from the parent.
        _exit(127);
    }
    ::close(out[1]);
    // The write end was closed just above, so end of file reaches the parent once the child closes
    // its copies.
    m_output = out[0];
    return m_pid > 0;
}

std::optional<std::string> PeerProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered lines are returned before any waiting, so they come back even when the time is
        // already up.
        const size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd pfd{m_output, POLLIN, 0};
        if (m_output < 0 || left.count() <= 0 ||
            ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char block[512];
        const ssize_t n = ::read(m_output, block, sizeof block);
        if (n <= 0) { // the program closed its output: an unfinished line is the last
            ::close(m_output);
            m_output = -1;
            if (m_pending.empty())
                return std::nullopt;
            // The appended newline turns the leftover text into a line on the next pass. Later
            // calls then find m_output closed and return none.
            m_pending.push_back('\n');
            continue;
        }
        m_pending.append(block, static_cast<size_t>(n));
    }
}

std::vector<std::string> PeerProcess::ReadAll(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<std::string> lines;
    // All reads share one deadline, so the whole call lasts at most the given timeout.
    while (auto line = ReadLine(
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())))
        lines.push_back(*line);
    return lines;
}

bool PeerProcess::Reap(std::chrono::milliseconds timeout, int* status) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const pid_t done = waitpid(m_pid, status, WNOHANG);
        // A negative result, such as having no child to wait for, also counts as reaped so callers
        // stop waiting.
        if (done == m_pid || done < 0) {
            m_pid = -1;
            return true;
        }
        if (Clock::now() >= deadline)
            return false;
        // Checks every 10 ms until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int PeerProcess::Wait(std::chrono::milliseconds timeout) {
    int status = 0;
    if (m_pid <= 0)
        return -1;
    if (!Reap(timeout, &status)) {
        Stop();
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PeerProcess::Signal(int signal) {
    if (m_pid > 0)
        kill(m_pid, signal);
}

bool PeerProcess::Stop() {
    int status = -1;
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        // Allows 10 seconds of grace after SIGTERM, then sends SIGKILL and waits up to 10 more
        // seconds.
        if (!Reap(std::chrono::seconds(10), &status)) {
            kill(m_pid, SIGKILL);
            Reap(std::chrono::seconds(10), &status);
        }
    }
    if (m_output >= 0)
        ::close(m_output);
    m_output = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace linktest
