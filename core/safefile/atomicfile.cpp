/*
 * Replaces files by writing into a hidden temporary file beside the target and renaming it over
 * the target. WriteFileAtomically and CopyFileAtomically differ only in the callback they hand to
 * ReplaceFile, which fills the temporary descriptor. ReplaceFile resolves a linked target, creates
 * the temporary with mkostemp, copies the target's mode, syncs, closes, renames and syncs the
 * folder. OpenRegularFileForReading is the guarded open used for the copy's source.
 */
#include "atomicfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Loops because write may take fewer bytes than asked; EINTR is retried, and a zero-byte write is
// reported as ENOSPC so the caller still finds a reason in errno.
bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// A symbolic link stays a link: the file it points to gets the new content.
fs::path ResolveTarget(const fs::path& target) {
    struct stat st {};
    // Only a name that is itself a link is resolved, through its whole chain by realpath; when
    // realpath fails the link's own path is returned, and the rename then puts a regular file in
    // place of the link.
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (::realpath(target.c_str(), real))
            return fs::path(real);
    }
    return target;
}

fs::path FolderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Keeps the permissions of the file being replaced; a new file gets the
// usual rw-r--r-- (mkstemp would make it private).
void TakeOverMode(int fd, const fs::path& target) {
    struct stat st {};
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);
}

// The common path of every replacement: fill writes the content into fd.
bool ReplaceFile(const fs::path& requested, const std::function<bool(int)>& fill) {
    const fs::path target = ResolveTarget(requested);
    const fs::path folder = FolderOf(target);
    // The temporary lives in the target's folder so the rename stays within one file system; for
    // data/run.tda the pattern is data/.run.tda.XXXXXX, and mkostemp rewrites the six X in place.
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    TakeOverMode(fd, target);
    // The content is synced before the rename, so the name never points at data not yet on disk;
    // errno is saved because close may overwrite it.
    bool ok = fill(fd) && ::fsync(fd) == 0;
    int saved = errno;
    // A failing close counts as failure too, since it can report a delayed write error.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(pattern.c_str(), target.c_str()) == 0) {
        SyncFolder(folder);
        return true;
    }
    // The errno of a failed close or rename wins when set, else the one left by the fill; it is
    // restored after unlink so the caller sees the real reason.
    saved = errno ? errno : saved;
    ::unlink(pattern.c_str());
    errno = saved;
    return false;
}

} // namespace

bool SyncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

int OpenRegularFileForReading(const fs::path& path, bool noFollow) {
    // O_NONBLOCK: opening a FIFO without a writer would wait for ever.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return -1;
    struct stat st {};
    // fstat on the descriptor checks the file actually opened, not the name a second time.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The descriptor is returned in blocking mode, O_NONBLOCK having been cleared once the file
    // proved regular.
    return fd;
}

bool WriteFileAtomically(const fs::path& target, const void* data, std::size_t size) {
    return ReplaceFile(target, [&](int fd) { return WriteAll(fd, data, size); });
}

bool CopyFileAtomically(const fs::path& source, const fs::path& target) {
    int in = OpenRegularFileForReading(source);
    if (in < 0)
        return false;
    // The source descriptor is captured by value and read to end of file in 64 KiB chunks; a short
    // read just loops.
    bool ok = ReplaceFile(target, [in](int out) {
        char buf[1 << 16];
        for (;;) {
            ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (!WriteAll(out, buf, std::size_t(n)))
                return false;
        }
    });
    // The source is closed only after ReplaceFile has finished, keeping ReplaceFile's errno for
    // the caller.
    int saved = errno;
    ::close(in);
    errno = saved;
    return ok;
}
