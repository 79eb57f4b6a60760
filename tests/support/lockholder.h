#pragma once
// Another process that holds the lock on a run file until it is killed: the
// second program on the same data folder.

#include "filelock.h"

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class LockHolder {
public:
    // Forks a child that takes the lock, says so, and sleeps.
    explicit LockHolder(const std::string& path) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            CFileLock lock;
            char ok = lock.Acquire(path) ? 'y' : 'n';
            (void)!::write(fds[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        char ok = 'n';
        m_locked = m_pid > 0 && ::read(fds[0], &ok, 1) == 1 && ok == 'y';
        ::close(fds[0]);
    }
    ~LockHolder() { Kill(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Locked() const { return m_locked; }
    // SIGKILL, as a crash: the kernel drops the lock.
    void Kill() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};
