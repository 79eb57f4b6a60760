#pragma once
// CReplacingFile: a user's file written whole through a temporary file in its
// folder, synced and renamed over it, so the old file stays as it was until
// the new one is complete. A target that is a symbolic link is written
// through to the file it names, in that file's folder; a replaced file keeps
// its mode, owner and group. A file we may not write (read-only, another
// user's) is refused, never replaced. Without Commit nothing changes: the
// destructor removes the temporary file.

#include <cstdint>
#include <string>

class CReplacingFile {
public:
    CReplacingFile() = default;
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Checks the target and creates the temporary file. False and a reason
    // (with the system's own words for the cause) when it cannot be done.
    bool Create(const std::string& path, std::string& error);

    // Where the new content goes until Commit (open for reading too, for a
    // writer that moves what it wrote).
    int Fd() const { return m_fd; }
    const std::string& TempPath() const { return m_tempPath; }
    // The file finally replaced (the link's target for a symbolic link).
    const std::string& TargetPath() const { return m_target; }
    // The folder of the target, for scratch files that must not fill a
    // different file system.
    std::string Folder() const;
    bool TargetExisted() const { return m_existed; }

    bool Write(const void* data, size_t size, std::string& error);
    // Appends length bytes of another open file from offset.
    bool CopyFrom(int fd, uint64_t offset, uint64_t length, std::string& error);
    // Closes the descriptor, for a library that writes TempPath itself.
    void CloseForOtherWriter();

    // With keepBackup, the replaced file stays as "<target>.bak".
    bool Commit(std::string& error, bool keepBackup = false);

private:
    bool Fail(const std::string& what, int savedErrno, std::string& error) const;

    std::string m_target;
    std::string m_tempPath;
    int m_fd = -1;
    bool m_existed = false;
    unsigned m_mode = 0;
    unsigned m_owner = 0;
    unsigned m_group = 0;
};

// "<what> <path>: <the system's text for errnum>".
std::string SystemErrorText(const std::string& what, const std::string& path, int errnum);
