#include "filelock.h"

#include "lockholder.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(FileLock, AnotherProcessSeesTheLockUntilItDies) {
    testsupport::TempDir tmp{"vantrel-lock"};
    const std::string path = (fs::path(tmp.Path()) / "TRC1.tmp").string();
    testsupport::WriteFileBytes(path, "run");
    EXPECT_FALSE(IsFileLockedElsewhere(path));
    LockHolder other(path);
    ASSERT_TRUE(other.Locked());
    EXPECT_TRUE(IsFileLockedElsewhere(path));
    CFileLock mine;
    EXPECT_FALSE(mine.Acquire(path)) << "two runs must never own one file";
    other.Kill();
    EXPECT_FALSE(IsFileLockedElsewhere(path));
    EXPECT_TRUE(mine.Acquire(path));
}

TEST(FileLock, HeldUntilReleasedAndProbesDoNotDisturbIt) {
    testsupport::TempDir tmp{"vantrel-lock"};
    const std::string path = (fs::path(tmp.Path()) / "TRC2.tmp").string();
    testsupport::WriteFileBytes(path, "run");
    CFileLock lock;
    ASSERT_TRUE(lock.Acquire(path));
    // A probe through another description sees it, and leaves it in place.
    EXPECT_TRUE(IsFileLockedElsewhere(path));
    EXPECT_TRUE(IsFileLockedElsewhere(path));
    EXPECT_TRUE(lock.IsHeld());
    // Deleting a held file (saved or discarded) is fine; the lock goes with it.
    fs::remove(path);
    lock.Release();
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_FALSE(IsFileLockedElsewhere(path));
    // Nothing to lock: a missing file, a folder, a FIFO.
    EXPECT_FALSE(lock.Acquire(path));
    EXPECT_FALSE(lock.Acquire(tmp.Path()));
}

} // namespace
