/*
 * Tests how leftover run files are recognised: the name pattern, the per-file check against a data
 * folder, the search for orphans and the length limit of the stored path. Run writes a .tda
 * recording the way an interrupted run leaves it. LockHolder stands in for a second program that
 * still holds a run file locked. Each case's expected result fixes which files recovery may treat
 * as its own.
 */
#include "runrecovery.h"

#include "lockholder.h"
#include "tdafile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::WriteFileBytes;

namespace {

class RunRecoveryTest : public ::testing::Test {
protected:
    // A run file as a killed run leaves it: header, parameters, some rows.
    std::string Run(const fs::path& folder, const char* name, int rows = 5) {
        const std::string path = (folder / name).string();
        // Uses interval 1 and 4 channels. Each AccountForSample call counts one row in the header
        // at the run's start time, so the header agrees with the rows written below.
        TdaHeader h = BeginTdaHeader(1, 4, testsupport::Time(2026, 12, 12, 9, 0, 0));
        for (int i = 0; i < rows; ++i)
            AccountForSample(h, h.runStartTime);
        std::vector<int16_t> values(size_t(rows) * 4, 215);
        CurveParameters p = MakeFreshCurveParameters();
        p.hasChannelNames = 1;
        // No name table is passed even though hasChannelNames is set, which matches a run killed
        // before the table was written.
        EXPECT_TRUE(WriteTdaFile(path, h, p, values, nullptr));
        return path;
    }
    std::string Folder() const { return m_dir.string(); }

    testsupport::TempDir m_tmp{"vantrel-recovery"};
    fs::path m_dir = m_tmp.Path();
};

TEST(RunFileName, OnlyTheProgramsOwnNames) {
    // By these cases, a name is accepted when it has the uppercase prefix TRC, one to four
    // hexadecimal digits in either case, and exactly ".tmp". Five digits, no digits, non-hex
    // letters, a lowercase prefix, an extra suffix, a leading dot or an underscore are all
    // rejected.
    for (const char* good : {"TRC1.tmp", "TRCFFFF.tmp", "TRC0a9.tmp"})
        EXPECT_TRUE(IsRunFileName(good)) << good;
    for (const char* bad : {"notes.txt", "TRC.tmp", "TRC12345.tmp", "TRCXYZ.tmp", "trc1.tmp",
                            "TRC1.tmp.bak", "TRC1.tda", ".TRC1.tmp", "TRC_1.tmp", ""})
        EXPECT_FALSE(IsRunFileName(bad)) << bad;
}

TEST_F(RunRecoveryTest, OnlyOwnRunFilesPassTheCheck) {
    const std::string own = Run(m_dir, "TRC1A.tmp");
    EXPECT_EQ(CheckRunFile(own, Folder()), RunFileCheck::Own);

    WriteFileBytes((m_dir / "notes.txt").string(), "do not delete");
    EXPECT_EQ(CheckRunFile((m_dir / "notes.txt").string(), Folder()), RunFileCheck::BadName);

    fs::create_directory(m_dir / "elsewhere");
    const std::string outside = Run(m_dir / "elsewhere", "TRC2.tmp");
    EXPECT_EQ(CheckRunFile(outside, Folder()), RunFileCheck::OutsideFolder);
    // The same file reached through "elsewhere/.." is in the folder.
    EXPECT_EQ(CheckRunFile((m_dir / "elsewhere" / ".." / "TRC1A.tmp").string(), Folder()),
              RunFileCheck::Own);

    // A link with a valid run name that points at a regular file still gives NotRegular, so the
    // check looks at the link itself. A FIFO and a missing file give the same result.
    fs::create_symlink(m_dir / "notes.txt", m_dir / "TRC3.tmp");
    EXPECT_EQ(CheckRunFile((m_dir / "TRC3.tmp").string(), Folder()), RunFileCheck::NotRegular);
    ASSERT_EQ(::mkfifo((m_dir / "TRC4.tmp").c_str(), 0600), 0);
    EXPECT_EQ(CheckRunFile((m_dir / "TRC4.tmp").string(), Folder()), RunFileCheck::NotRegular);
    EXPECT_EQ(CheckRunFile((m_dir / "TRC5.tmp").string(), Folder()), RunFileCheck::NotRegular);

    // These files have the right name and are regular but hold no recording; 2000 arbitrary bytes
    // and an empty file both give NotRecording.
    WriteFileBytes((m_dir / "TRC6.tmp").string(), std::string(2000, 'x'));
    EXPECT_EQ(CheckRunFile((m_dir / "TRC6.tmp").string(), Folder()), RunFileCheck::NotRecording);
    WriteFileBytes((m_dir / "TRC7.tmp").string(), "");
    EXPECT_EQ(CheckRunFile((m_dir / "TRC7.tmp").string(), Folder()), RunFileCheck::NotRecording);
}

TEST_F(RunRecoveryTest, OrphansAreFreeOwnFilesNoRecordNames) {
    const std::string orphanOld = Run(m_dir, "TRCB.tmp");
    // This file is aged two hours so it is older than TRCA. The expected list puts it first, so
    // orphans come out oldest first, not in name order.
    fs::last_write_time(orphanOld, fs::file_time_type::clock::now() - std::chrono::hours(2));
    const std::string orphanNew = Run(m_dir, "TRCA.tmp");
    const std::string named = Run(m_dir, "TRC1.tmp");
    const std::string live = Run(m_dir, "TRC2.tmp");
    WriteFileBytes((m_dir / "TRC3.tmp").string(), "garbage");
    WriteFileBytes((m_dir / "notes.txt").string(), "notes");
    LockHolder otherProgram(live);
    ASSERT_TRUE(otherProgram.Locked());

    // TRC1 is excluded as the file the record names, TRC2 because another process holds its lock,
    // TRC3 because it is not a recording, and notes.txt by its name.
    EXPECT_EQ(FindOrphanRunFiles(Folder(), named),
              (std::vector<std::string>{orphanOld, orphanNew}));
    // Without a record, its file is an orphan too; once the other program
    // dies, its file is one as well.
    otherProgram.Kill();
    // With no record name and the lock gone, TRCB, TRCA, TRC1 and TRC2 are all orphans, which
    // makes 4.
    EXPECT_EQ(FindOrphanRunFiles(Folder(), "").size(), 4u);
    EXPECT_TRUE(FindOrphanRunFiles((m_dir / "missing").string(), "").empty());
}

TEST(RunFilePaths, MustFitTheRecordField) {
    // "/TRCFFFF.tmp" is 12 bytes: a folder of 248 bytes still fits in 260.
    EXPECT_TRUE(RunFilePathsFit(std::string(248, 'd')));
    // 249 + 12 = 261 bytes, one byte over the limit.
    EXPECT_FALSE(RunFilePathsFit(std::string(249, 'd')));
    EXPECT_TRUE(RunFilePathsFit("/home/user/.local/state/vantrel"));
}

} // namespace
