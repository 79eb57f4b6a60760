// The table writers and how they replace a user's file: read-only and
// symbolic-link targets, mode and owner, a full disk, CSV quoting and typed
// .xlsx cells read back by python's csv module and xlrd.

#include "csvtablewriter.h"
#include "tablewriter.h"
#include "worksheettestutil.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Fields = std::vector<std::string>;

// Result of one WriteTable call: ok turns false at the first failing step, and error keeps that
// step's text.
struct Written {
    bool ok = false;
    std::string error;
};

// Header and rows of cells through the writer for path.
Written WriteTable(const std::string& path, const Fields& header,
                   const std::vector<std::vector<TableCell>>& rows) {
    Written w;
    // The writer is chosen from the path (.csv, .xls and .xlsx here), and "Sheet1" is the sheet
    // name for the workbook kinds.
    auto writer = ITableWriter::ForPath(path, "Sheet1");
    // Each later step runs only while ok holds, so the first failure stops the rows and Commit,
    // and its error text is not overwritten.
    w.ok = writer->Begin(header, w.error);
    for (size_t i = 0; w.ok && i < rows.size(); ++i)
        w.ok = writer->AddRow(rows[i], w.error);
    // Commit is the step that replaces the target. It is skipped once a step has failed, because
    // && short-circuits.
    w.ok = w.ok && writer->Commit(w.error);
    return w;
}

TableCell Text(std::string_view t) {
    // Fields in order: kind, display text, numeric value, decimal places, and the date-time parts
    // (year, month, day, hour, minute, second), as the Time cell in the xlsx test shows.
    return {TableCell::Text, t, 0, 0, {}};
}
TableCell Number(double v, uint8_t decimals, std::string_view text) {
    // The display text may differ from the value. The CSV test shows the value 23.45 written, not
    // the text " 23.5".
    return {TableCell::Number, text, v, decimals, {}};
}

size_t FilesIn(const std::string& folder) {
    // Counts every entry, directories included, so any scratch or backup file left beside a target
    // raises the count.
    return size_t(std::distance(std::filesystem::directory_iterator(folder),
                                std::filesystem::directory_iterator()));
}

class TableWriterTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(TableWriterTest, ReadOnlyTargetsAreRefusedWithTheReasonAndLeftAlone) {
    for (const char* name : {"ro.xls", "ro.xlsx", "ro.csv"}) {
        const std::string path = dir.File(name);
        WriteFileBytes(path, "old content");
        ::chmod(path.c_str(), 0444);
        // An empty row list still goes through Begin and Commit, so the refusal has to come from
        // opening or replacing the target.
        const Written w = WriteTable(path, {"a"}, {});
        EXPECT_FALSE(w.ok) << name;
        EXPECT_NE(w.error.find("Permission denied"), std::string::npos) << w.error;
        // The refused write must not touch the old bytes.
        EXPECT_EQ(ReadFileBytes(path), "old content");
    }
    // Only the three read-only targets remain in the folder.
    EXPECT_EQ(FilesIn(dir.Path()), 3u); // no temporary file left
}

TEST_F(TableWriterTest, ALinkIsWrittenThroughAndAReplacedFileKeepsModeAndOwner) {
    const std::string real = dir.File("real.csv");
    WriteFileBytes(real, "old\r\n");
    ::chmod(real.c_str(), 0640);
    // The owner check runs only with an effective uid of 0, because chown to another uid fails for
    // other users.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(real.c_str(), 4321, 4322), 0);
    }
    std::filesystem::create_directory(dir.File("links"));
    const std::string link = dir.File("links/link.csv");
    // The link is relative and sits in a subfolder, so "../real.csv" only reaches the target when
    // it is resolved against the link's own folder.
    std::filesystem::create_symlink("../real.csv", link);

    const Written w = WriteTable(link, {"a", "b"}, {{Text("1"), Text("2")}});
    ASSERT_TRUE(w.ok) << w.error;
    // The link itself stays a link. The new content lands in real.csv, and the old content becomes
    // real.csv.bak beside the target.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real), "a,b\r\n1,2\r\n");
    EXPECT_EQ(ReadFileBytes(real + ".bak"), "old\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    // The links folder holds only the link, so nothing was written beside it.
    EXPECT_EQ(FilesIn(dir.File("links")), 1u);
}

TEST_F(TableWriterTest, AFullDiskKeepsTheOldFileAndNamesTheCause) {
    // The file size limit stands in for a full disk, in a child process.
    for (const char* name : {"full.csv", "full.xls", "full.xlsx"}) {
        const std::string path = dir.File(name);
        ASSERT_TRUE(WriteTable(path, {"old"}, {{Text("kept")}}).ok);
        const std::string old = ReadFileBytes(path);
        const std::string reason = dir.File("reason.txt");
        // Forking keeps the file-size limit and the ignored signal out of the test process.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large")
            // instead of killing the child.
            std::signal(SIGXFSZ, SIG_IGN);
            // A soft and hard limit of 100000 bytes, far below what 60000 rows need.
            const rlimit limit{100000, 100000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // Texts that differ, so that even compressed they pass the limit.
            std::vector<std::string> texts(60000);
            std::vector<std::vector<TableCell>> rows;
            for (size_t i = 0; i < texts.size(); ++i) {
                // For example, i = 1 gives "7919", and i = 200 gives 1583800 - 1000003 = 583797.
                texts[i] = std::to_string(i * 7919 % 1000003);
                rows.push_back({Text("some text"), Text(texts[i])});
            }
            const Written w = WriteTable(path, {"a", "b"}, rows);
            // The child's error text goes to a file, because its EXPECT results would not reach
            // the parent.
            std::ofstream(reason) << w.error;
            ::_exit(w.ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Exit status 1 means WriteTable reported failure. Status 0 would mean the whole table
        // fitted under the limit.
        EXPECT_EQ(WEXITSTATUS(status), 1) << name;
        // xls cells fill the scratch file first: either write names the cause.
        EXPECT_NE(ReadFileBytes(reason).find("File too large"), std::string::npos)
            << ReadFileBytes(reason);
        // The earlier small table must still be there byte for byte.
        EXPECT_EQ(ReadFileBytes(path), old);
        std::filesystem::remove(reason);
    }
    // Only the three targets remain: reason.txt was removed each round, and no scratch or backup
    // file is left.
    EXPECT_EQ(FilesIn(dir.Path()), 3u);
}

TEST_F(TableWriterTest, CsvQuotesLikeRfc4180AndWritesPlainNumbers) {
    const std::string path = dir.File("q.csv");
    const Written w =
        WriteTable(path, {"序号", "Oven \"A\"(℃)", "a,b(℃)"},
                   {{Number(1, 0, "1"), Number(23.45, 2, " 23.5"), Number(-1.5, 1, " -1.5")},
                    {Text("line\nbreak"), TableCell{}, Text("x")}});
    ASSERT_TRUE(w.ok) << w.error;
    // Quoted fields are the header with quotes (its quotes doubled), the one with a comma, and the
    // one with a line feed. Numbers come from the value with its decimals, so " 23.5" becomes
    // 23.45. An empty TableCell gives an empty field, and every line ends in CRLF.
    EXPECT_EQ(ReadFileBytes(path), "序号,\"Oven \"\"A\"\"(℃)\",\"a,b(℃)\"\r\n"
                                   "1,23.45,-1.5\r\n"
                                   "\"line\nbreak\",,x\r\n");
    bool ok = false;
    // Python's csv module reads the file back. newline='' lets it see the line feed inside the
    // quoted field.
    const std::string read = RunPython("import csv, sys\n"
                                       "rows = list(csv.reader(open(sys.argv[1], newline='', "
                                       "encoding='utf-8')))\n"
                                       "print(rows)\n",
                                       path, dir, ok);
    EXPECT_TRUE(ok) << read;
    // The printed list as python's repr, so the embedded line feed appears as \n.
    EXPECT_EQ(read, "[['序号', 'Oven \"A\"(℃)', 'a,b(℃)'], ['1', '23.45', '-1.5'], "
                    "['line\\nbreak', '', 'x']]\n");
}

TEST_F(TableWriterTest, XlsxCellsAreNumbersAndDateTimesAndAnOldFileIsReplacedWhole) {
    const std::string path = dir.File("t.xlsx");
    // The target holds non-workbook bytes, so the writer has to replace the whole file rather than
    // update it.
    WriteFileBytes(path, "an older file in its place");
    TableCell time{TableCell::Time, "2024-3-5 10:0:7", 0, 0, {2024, 3, 5, 10, 0, 7}};
    const Written w =
        WriteTable(path, {"序号", "时间", "炉温(℃)", "b"},
                   {{Number(1, 0, "1"), time, Number(23.45, 2, " 23.5"), TableCell{}}});
    ASSERT_TRUE(w.ok) << w.error;
    bool ok = false;
    // Prints the sheet name and size, three header cells, row 1's cell types (xlrd gives 2 for a
    // number and 3 for a date), the date decoded with the book's datemode, and whether styles.xml
    // has the date format and a two-decimal format.
    const std::string read = RunPython(
        "import sys, xlrd, zipfile\n"
        "b = xlrd.open_workbook(sys.argv[1])\n"
        "s = b.sheet_by_index(0)\n"
        "print(s.name, s.nrows, s.ncols)\n"
        "print([s.cell_value(0, c) for c in range(3)])\n"
        "print([s.cell_type(1, c) for c in range(3)], s.cell_value(1, 0), s.cell_value(1, 2))\n"
        "print(xlrd.xldate_as_tuple(s.cell_value(1, 1), b.datemode))\n"
        "styles = zipfile.ZipFile(sys.argv[1]).read('xl/styles.xml').decode()\n"
        "print('yyyy-mm-dd hh:mm:ss' in styles, '\"0.00\"' in styles)\n",
        path, dir, ok);
    EXPECT_TRUE(ok) << read;
    // ncols is 4 although row 1's last cell is empty, because the header "b" fills that column.
    EXPECT_EQ(read, "Sheet1 2 4\n"
                    "['序号', '时间', '炉温(℃)']\n"
                    "[2, 3, 2] 1.0 23.45\n"
                    "(2024, 3, 5, 10, 0, 7)\n"
                    "True True\n");
}

} // namespace
