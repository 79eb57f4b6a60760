/*
 * Writes a file under a temporary name in its target's folder and renames it over the target only
 * in Commit, so the target is either the old file or the complete new one. Create follows symbolic
 * links to the final file, checks that it may be replaced, remembers its mode, owner and group,
 * and creates the temporary file exclusively. Write and CopyFrom append to it; Commit restores
 * mode and ownership, syncs, optionally keeps the old file as "<path>.bak", renames and syncs the
 * folder. A destructor before Commit deletes the temporary file.
 */
#include "replacingfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// "/d/book.xls" gives "/d", "/x" gives "/", and a bare "x" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path finally names: symbolic links followed, relative link
// texts taken from the link's own folder. A dangling link names the file
// it would create.
bool ResolveLinks(const std::string& path, std::string& target, int& errnum) {
    target = path;
    // After 40 links the chain is taken as a loop and fails with ELOOP.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        // When lstat reports no size, a buffer of PATH_MAX is used.
        std::vector<char> text(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(target.c_str(), text.data(), text.size() - 1);
        if (n < 0) {
            errnum = errno;
            return false;
        }
        const std::string link(text.data(), size_t(n));
        // A relative link text is taken from the link's folder: "/d/l" pointing to "x" gives
        // "/d/x".
        target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
    }
    errnum = ELOOP;
    return false;
}

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // EINVAL counts as success, since it means the folder cannot be synced there.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

} // namespace

std::string SystemErrorText(const std::string& what, const std::string& path, int errnum) {
    return what + " " + path + ": " + std::strerror(errnum);
}

CReplacingFile::~CReplacingFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
}

std::string CReplacingFile::Folder() const {
    return FolderOf(m_target);
}

bool CReplacingFile::Fail(const std::string& what, int savedErrno, std::string& error) const {
    error = SystemErrorText(what, m_target, savedErrno);
    return false;
}

bool CReplacingFile::Create(const std::string& path, std::string& error) {
    int errnum = 0;
    if (!ResolveLinks(path, m_target, errnum))
        return Fail("cannot follow the link", errnum, error);
    struct stat st {};
    if (::stat(m_target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return Fail("cannot replace", S_ISDIR(st.st_mode) ? EISDIR : EINVAL, error);
        // Replacing by rename would succeed on a read-only file in a
        // writable folder; the file's own protection decides, even for the
        // superuser, whom access() lets write anything.
        if (::access(m_target.c_str(), W_OK) != 0)
            return Fail("cannot write", errno, error);
        if ((st.st_mode & 0222) == 0)
            return Fail("cannot write the read-only file", EACCES, error);
        // A different owner is refused unless running as root, because Commit gives the new file
        // the old owner with fchown.
        if (st.st_uid != ::geteuid() && ::geteuid() != 0)
            return Fail("cannot replace another user's file", EPERM, error);
        m_existed = true;
        m_mode = st.st_mode & 07777;
        m_owner = st.st_uid;
        m_group = st.st_gid;
    } else if (errno != ENOENT) {
        return Fail("cannot open", errno, error);
    }
    static std::atomic<unsigned> serial{0};
    // The temporary name is hidden beside the target, so the rename stays within one folder:
    // "/d/book.xls" becomes "/d/.book.xls.tmp<pid>-<n>".
    const std::string base = FolderOf(m_target) + "/." + m_target.substr(m_target.rfind('/') + 1);
    // Only a name that already exists leads to another try, up to 100.
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_tempPath = base + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        // Created like any new file (the umask applies) unless it replaces one.
        m_fd = ::open(m_tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0 || errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        const int saved = errno;
        m_tempPath.clear();
        return Fail("cannot create a file beside", saved, error);
    }
    return true;
}

bool CReplacingFile::Write(const void* data, size_t size, std::string& error) {
    const auto* p = static_cast<const uint8_t*>(data);
    // write may write only part, so the loop goes on until all is written, and retries after
    // EINTR.
    while (size > 0) {
        const ssize_t w = ::write(m_fd, p, size);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return Fail("cannot write", errno, error);
        }
        p += w;
        size -= size_t(w);
    }
    return true;
}

// pread copies 1 MiB at a time without moving fd's own offset; a read of 0 bytes means the range
// runs past the file's end.
bool CReplacingFile::CopyFrom(int fd, uint64_t offset, uint64_t length, std::string& error) {
    std::vector<uint8_t> buffer(size_t(1) << 20);
    while (length > 0) {
        const size_t want = size_t(std::min<uint64_t>(length, buffer.size()));
        const ssize_t n = ::pread(fd, buffer.data(), want, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? SystemErrorText("cannot read a scratch file for", m_target, errno)
                          : "a scratch file for " + m_target + " ended early";
            return false;
        }
        if (!Write(buffer.data(), size_t(n), error))
            return false;
        offset += uint64_t(n);
        length -= uint64_t(n);
    }
    return true;
}

// The temporary path stays, so Commit can reopen the file by name after another writer has used
// it.
void CReplacingFile::CloseForOtherWriter() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool CReplacingFile::Commit(std::string& error, bool keepBackup) {
    if (m_tempPath.empty()) {
        error = "nothing to write to " + m_target;
        return false;
    }
    if (m_fd < 0) {
        m_fd = ::open(m_tempPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0)
            return Fail("cannot reopen the new", errno, error);
    }
    // The new file was made with the umask and this process's owner; the old file's mode and
    // ownership are put on it before it takes the name, and fchown runs only when they differ.
    if (m_existed) {
        if (::fchmod(m_fd, m_mode) != 0)
            return Fail("cannot keep the mode of", errno, error);
        struct stat st {};
        if (::fstat(m_fd, &st) == 0 && (st.st_uid != m_owner || st.st_gid != m_group) &&
            ::fchown(m_fd, m_owner, m_group) != 0)
            return Fail("cannot keep the owner and group of", errno, error);
    }
    // The data reaches the disk before the rename makes it visible.
    if (::fsync(m_fd) != 0)
        return Fail("cannot write", errno, error);
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        return Fail("cannot write", errno, error);
    if (keepBackup && m_existed) {
        // The old file itself becomes the backup: a second name for it now,
        // which stays when the new file takes the first name.
        const std::string bak = m_target + ".bak";
        const std::string bakTemp = m_tempPath + ".bak";
        // The link takes a temporary name and is then renamed over any old .bak in one step; a
        // backup that fails does not stop the commit.
        if (::link(m_target.c_str(), bakTemp.c_str()) == 0 &&
            std::rename(bakTemp.c_str(), bak.c_str()) != 0)
            ::unlink(bakTemp.c_str());
    }
    if (std::rename(m_tempPath.c_str(), m_target.c_str()) != 0)
        return Fail("cannot replace", errno, error);
    // Cleared so the destructor does not delete the file now under the target's name.
    m_tempPath.clear();
    // The folder sync makes the rename lasting; its result is ignored.
    SyncFolder(Folder());
    return true;
}
