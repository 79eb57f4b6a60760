/*
 * Tests the atomic write and copy helpers against real files, using a fresh temporary folder for
 * each test. Each test sets up the target's previous state and calls WriteFileAtomically or
 * CopyFileAtomically. It then checks the contents, the mode bits and that the folder holds only
 * the expected names, so a leftover temporary file shows up as an extra entry. A write failure is
 * forced through a file size limit in a forked child. The unusual inputs are a FIFO, a folder, a
 * missing path, a symbolic link and names whose bytes are not UTF-8.
 */
#include "atomicfile.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    // Names in the folder other than the ones given: a temporary file left behind.
    int EntriesIn(const fs::path& folder) {
        // Counts every entry, dot files included, because directory_iterator skips only "." and
        // "..". A count of 1 after a write therefore means no temporary sibling was left.
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
            ++n;
        return n;
    }
    testsupport::TempDir m_tmp{"vantrel-atomic"};
    fs::path m_dir = m_tmp.Path();
};

TEST_F(AtomicFileTest, ReplacesTheContentAndKeepsTheMode) {
    const fs::path target = m_dir / "COMPARA.DAT";
    WriteFileBytes(target, std::string(169, 'o'));
    ::chmod(target.c_str(), 0640);
    const std::string fresh(261, 'n');
    ASSERT_TRUE(WriteFileAtomically(target, fresh.data(), fresh.size()));
    EXPECT_EQ(ReadFileBytes(target), fresh);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(EntriesIn(m_dir), 1);
    // A new file is created as well, readable by others as usual.
    ASSERT_TRUE(WriteFileAtomically(m_dir / "new.DAT", "x", 1));
    ASSERT_EQ(::stat((m_dir / "new.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileWhole) {
    // The disk "fills" half-way (a file size limit in a child process): the
    // old recording must survive byte for byte, with no stray file beside it.
    const fs::path target = m_dir / "run.tda";
    const std::string old(12 * 16 + 660, 'A');
    WriteFileBytes(target, old);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error the function can
        // report, instead of the signal killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        // 4096 bytes is far below the 100000-byte payload, so the temporary file fills up partway
        // through the write.
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        const std::string big(100000, 'B');
        // The exit code is inverted: the child exits 0 only when the write reported failure, and
        // the parent checks for 0.
        bool written = WriteFileAtomically(target, big.data(), big.size());
        ::_exit(written ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed";
    EXPECT_EQ(ReadFileBytes(target), old);
    EXPECT_EQ(EntriesIn(m_dir), 1);
}

TEST_F(AtomicFileTest, CopiesAndFollowsALinkedTarget) {
    const fs::path source = m_dir / "TRC1A.tmp";
    const std::string data(5000, 'r');
    WriteFileBytes(source, data);
    fs::create_directory(m_dir / "real");
    const fs::path real = m_dir / "real" / "kept.tda";
    WriteFileBytes(real, "old");
    const fs::path link = m_dir / "link.tda";
    fs::create_symlink(real, link);
    // The target is a symbolic link into another folder, and the copy must write through it.
    ASSERT_TRUE(CopyFileAtomically(source, link));
    // The link itself stays a link, the file it points at gets the new bytes, and the source is
    // read without being changed.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real), data);
    EXPECT_EQ(ReadFileBytes(source), data);
}

TEST_F(AtomicFileTest, RefusesToCopyFromAnythingButARegularFile) {
    const fs::path fifo = m_dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path target = m_dir / "kept.tda";
    WriteFileBytes(target, "old");
    EXPECT_FALSE(CopyFileAtomically(fifo, target)); // returns at once: no writer needed
    // The folder itself and a missing path are rejected just like the FIFO, and none of the three
    // changes the existing target.
    EXPECT_FALSE(CopyFileAtomically(m_dir, target));
    EXPECT_FALSE(CopyFileAtomically(m_dir / "missing", target));
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(OpenRegularFileForReading(fifo), -1);
}

TEST_F(AtomicFileTest, ByteNamesRoundTrip) {
    // GBK bytes, not valid UTF-8: "数据" as folder, "记录.tda" as file.
    const std::string folderBytes = "\xca\xfd\xbe\xdd";
    const std::string fileBytes = "\xbc\xc7\xc2\xbc.tda";
    const fs::path folder = m_dir / folderBytes;
    fs::create_directory(folder);
    const fs::path target = folder / fileBytes;
    ASSERT_TRUE(WriteFileAtomically(target, "gbk", 3));
    ASSERT_TRUE(CopyFileAtomically(target, folder / (fileBytes + ".copy")));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Sorting puts the plain name before the ".copy" name, because one is a prefix of the other.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], fileBytes);
    EXPECT_EQ(names[1], fileBytes + ".copy");
    EXPECT_EQ(ReadFileBytes(folder / (fileBytes + ".copy")), "gbk");
}

} // namespace
