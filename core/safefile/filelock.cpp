#include "filelock.h"

#include "atomicfile.h"

#include <cerrno>
#include <chrono>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

bool CFileLock::Acquire(const std::string& path) {
    Release();
    int fd = OpenRegularFileForReading(path, true);
    if (fd < 0)
        return false;
    // A probe of another program holds a shared lock for an instant: wait it out.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            m_path = path;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
    return false;
}

void CFileLock::Release() {
    if (m_fd >= 0)
        ::close(m_fd); // closing the description drops its lock
    m_fd = -1;
    m_path.clear();
}

bool IsFileLockedElsewhere(const std::string& path) {
    int fd = OpenRegularFileForReading(path, true);
    if (fd < 0)
        return false;
    // Shared: two programs probing at once do not see each other.
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}
