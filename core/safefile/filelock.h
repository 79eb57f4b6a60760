#pragma once
// Advisory locks on the program's run files. A run holds an exclusive lock
// (flock, tied to its own open file description) on its temporary file for
// as long as the file is its own; another program on the same data folder
// sees the lock and leaves the file alone. The kernel drops the lock when
// the holder dies, however it dies, so a file left by a crash is free.

#include <string>

class CFileLock {
public:
    CFileLock() = default;
    ~CFileLock() { Release(); }
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    // Takes the exclusive lock on the regular file path (releasing any lock
    // held before). False when the file cannot be opened or someone else
    // holds a lock on it.
    bool Acquire(const std::string& path);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

// True when a lock on path is held through another open file description:
// a live run of another program (or of another object in this one). False
// for a free file and for a file that cannot be opened.
bool IsFileLockedElsewhere(const std::string& path);
