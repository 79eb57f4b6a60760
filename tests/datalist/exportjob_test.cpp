// The Excel export job: spans, steps, titles, caps, refusals and cancel, with
// the workbooks read back by python3-xlrd.

#include "datalisttestutil.h"
#include "exportjob.h"
#include "timearith.h"

#include <atomic>

using namespace dltest;

namespace {

// Builds a request and runs it with a cancel event created for this call alone, so a run through
// this helper is cancelled only if the progress callback sets that event; step defaults to every
// record and the unit to Celsius.
ExportResult Export(const std::string& src, const std::string& dst, SYSTEMTIME from, SYSTEMTIME to,
                    int step = 1, bool fahrenheit = false, IWorksheetProgress* progress = nullptr) {
    ExportRequest q;
    q.sourcePath = src;
    q.targetPath = dst;
    q.start = from;
    q.end = to;
    q.step = step;
    q.fahrenheit = fahrenheit;
    CExportCancelEvent cancel;
    return CExportJob(q, progress, cancel).Run();
}

// Sets the cancel event once the progress reaches a position.
class CancellingProgress : public IWorksheetProgress {
public:
    // Holds a reference to the job's own event, so the caller must keep that event alive for as
    // long as the job runs.
    CancellingProgress(CExportCancelEvent& e, int at) : m_event(e), m_at(at) {}
    void SetRange(int, int) override {}
    // Only SetPos can cancel; range and step calls are ignored. Any position at or past m_at sets
    // the event, so a job that jumps past the exact value still stops.
    void SetPos(int pos) override {
        if (pos >= m_at)
            m_event.Set();
    }
    void SetStep(int) override {}
    void StepIt() override {}

private:
    CExportCancelEvent& m_event;
    int m_at;
};

} // namespace

TEST(ExportJob, StartAndEndAtTheRunStartExportOnlyTheHeader) {
    TempDir dir;
    Recording r;
    WriteRecording(dir.File("a.tda"), r);
    // An empty span (start equal to end) still produces a workbook: the result reports zero rows
    // and the sheet holds only the title row.
    ExportResult res = Export(dir.File("a.tda"), dir.File("out.xls"), r.start, r.start);
    ASSERT_EQ(res.status, ExportStatus::Succeeded) << res.message;
    EXPECT_EQ(res.message, "导出Excel成功！");
    EXPECT_EQ(res.rows, 0);
    Workbook w = ReadWorkbook(dir.File("out.xls"), dir);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.sheetName, "Sheet1");
    ASSERT_EQ(w.rows.size(), 1u);
    // Ten columns are the number, the time and the eight channels of the default recording (two
    // fixed columns plus one per channel, as the width check further down spells out).
    EXPECT_EQ(w.rows[0].size(), 10u);
    EXPECT_EQ(w.rows[0][0], "序号");
    EXPECT_EQ(w.rows[0][1], "时间");
    EXPECT_EQ(w.rows[0][2], "通道1(℃)");
}

TEST(ExportJob, Step10Over100SecondsTakesEveryTenthRecord) {
    TempDir dir;
    Recording r;
    r.rows = 200;
    r.channels = 2;
    WriteRecording(dir.File("a.tda"), r);
    // 100 s at one record per second with step 10 keeps records 0, 10, …, 90. That gives 10 data
    // rows under the title row, which is the 11 checked next.
    ExportResult res =
        Export(dir.File("a.tda"), dir.File("out.xls"), r.start, AddSeconds(r.start, 100), 10);
    ASSERT_EQ(res.status, ExportStatus::Succeeded) << res.message;
    Workbook w = ReadWorkbook(dir.File("out.xls"), dir);
    ASSERT_EQ(w.rows.size(), 11u);
    for (int i = 0; i < 10; ++i) {
        // Index i + 1 skips the title row. The number column counts exported rows from 1, not
        // record indices, so record 30 is shown as 4.
        const auto& row = w.rows[size_t(i) + 1];
        ASSERT_EQ(row.size(), 4u);
        EXPECT_EQ(row[0], std::to_string(i + 1));
        SYSTEMTIME t = AddSeconds(r.start, i * 10);
        char when[64];
        // Times are written without zero padding, for example 8:30:5 rather than 08:30:05, so the
        // expected text is built the same way.
        std::snprintf(when, sizeof when, "%d-%d-%d %d:%d:%d", t.wYear, t.wMonth, t.wDay, t.wHour,
                      t.wMinute, t.wSecond);
        EXPECT_EQ(row[1], when);
        char v[16];
        // Channel 2 of record r holds raw r * 10 + 1, shown in tenths. For i = 3 that is raw 301,
        // printed " 30.1" in a field five wide.
        std::snprintf(v, sizeof v, "%5.1f", (i * 10 * 10 + 1) / 10.0); // record 10i, channel 2
        EXPECT_EQ(row[3], v);
    }
}

TEST(ExportJob, AStartBetweenRecordsBeginsAtTheTruncatedRecordLabelledWithTheStart) {
    TempDir dir;
    Recording r;
    r.rows = 20;
    r.channels = 1;
    r.interval = 10;
    WriteRecording(dir.File("a.tda"), r);
    // With a 10 s interval, a start 5 s into the run falls inside record 0 (5 / 10 truncates to
    // 0). The export begins at that record but labels it with the requested start, and each later
    // row adds one interval.
    SYSTEMTIME from = AddSeconds(r.start, 5);
    ExportResult res =
        Export(dir.File("a.tda"), dir.File("out.xls"), from, AddSeconds(r.start, 35));
    ASSERT_EQ(res.status, ExportStatus::Succeeded) << res.message;
    Workbook w = ReadWorkbook(dir.File("out.xls"), dir);
    // The span from +5 s to +35 s is 30 s, which at 10 s per record gives 3 data rows plus the
    // title.
    ASSERT_EQ(w.rows.size(), 4u); // 30 s / 10 s
    EXPECT_EQ(w.rows[1][1], "2007-5-10 8:30:20");
    EXPECT_EQ(w.rows[1][2], "  0.0"); // record 0
    EXPECT_EQ(w.rows[2][1], "2007-5-10 8:30:30");
    EXPECT_EQ(w.rows[2][2], "  1.0"); // record 1
}

TEST(ExportJob, ColumnTitlesFollowTheUnitAndTheCustomNames) {
    TempDir dir;
    Recording r;
    r.channels = 3;
    r.customNames = true;
    r.names = {{0, "Oven"}, {1, "\xc2\xaf\xd7\xd3"}}; // GBK bytes of two characters
    // Every cell holds raw 250, which is 25.0 °C. Converted, 25 * 9 / 5 + 32 = 77.0 °F, the value
    // the Fahrenheit export must show.
    r.value = [](int, int) { return int16_t(250); };
    WriteRecording(dir.File("a.tda"), r);
    SYSTEMTIME to = AddSeconds(r.start, 1);
    ASSERT_EQ(Export(dir.File("a.tda"), dir.File("c.xls"), r.start, to).status,
              ExportStatus::Succeeded);
    Workbook c = ReadWorkbook(dir.File("c.xls"), dir);
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_EQ(c.rows[0][2], "Oven(℃)");
    EXPECT_EQ(c.rows[0][3], "炉子(℃)");
    // A channel without an entry in the name table falls back to the numbered default title, even
    // when custom names are on.
    EXPECT_EQ(c.rows[0][4], "通道3(℃)");
    EXPECT_EQ(c.rows[1][2], " 25.0");

    Recording plain = r;
    plain.customNames = false;
    WriteRecording(dir.File("b.tda"), plain);
    // The same values without custom names, exported with fahrenheit set, check that the unit
    // marker in every title switches to F.
    ASSERT_EQ(Export(dir.File("b.tda"), dir.File("f.xls"), r.start, to, 1, true).status,
              ExportStatus::Succeeded);
    Workbook f = ReadWorkbook(dir.File("f.xls"), dir);
    ASSERT_EQ(f.rows.size(), 2u);
    EXPECT_EQ(f.rows[0][2], "通道1(F)");
    EXPECT_EQ(f.rows[0][4], "通道3(F)");
    EXPECT_EQ(f.rows[1][2], " 77.0");
}

TEST(ExportJob, ALongSpanStopsAfter65535Rows) {
    TempDir dir;
    Recording r;
    r.rows = 70000;
    r.channels = 1;
    r.withNames = false;
    r.value = [](int row, int) { return int16_t(row % 1000); };
    WriteRecording(dir.File("a.tda"), r);
    TdaHeader h{};
    ASSERT_TRUE(CExportJob::ReadSourceHeader(dir.File("a.tda"), h));
    ExportResult res =
        Export(dir.File("a.tda"), dir.File("out.xls"), r.start, CExportJob::FileEndTime(h));
    ASSERT_EQ(res.status, ExportStatus::Succeeded) << res.message;
    EXPECT_EQ(res.rows, 65535);
    Workbook w = ReadWorkbook(dir.File("out.xls"), dir);
    ASSERT_EQ(w.rows.size(), 65536u);
    EXPECT_EQ(w.rows.back()[0], "65535");
}

TEST(ExportJob, ACancelStopsWithoutWritingAndIsConsumed) {
    TempDir dir;
    Recording r;
    r.rows = 5000;
    WriteRecording(dir.File("a.tda"), r);
    ExportRequest q;
    q.sourcePath = dir.File("a.tda");
    q.targetPath = dir.File("out.xls");
    q.start = r.start;
    q.end = AddSeconds(r.start, 5000);
    CExportCancelEvent cancel;
    // Cancelling at position 1000 of a 5000-record span makes sure the job is stopped partway
    // through, not after it finished.
    CancellingProgress progress(cancel, 1000);
    ExportResult res = CExportJob(q, &progress, cancel).Run();
    EXPECT_EQ(res.status, ExportStatus::Cancelled);
    // A cancel is not an error: it carries no message, and no partial target file is left behind.
    EXPECT_TRUE(res.message.empty());
    EXPECT_FALSE(std::filesystem::exists(q.targetPath));
    EXPECT_FALSE(cancel.IsSet()); // auto-reset: the worker's test consumed it

    // A pending request from before the export still cancels it; the dialog
    // and the cli clear it when they start one.
    cancel.Set();
    EXPECT_EQ(CExportJob(q, nullptr, cancel).Run().status, ExportStatus::Cancelled);
    EXPECT_EQ(CExportJob(q, nullptr, cancel).Run().status, ExportStatus::Succeeded);
}

TEST(ExportJob, RequestsThatCannotBeExportedAreRefusedWithAReason) {
    TempDir dir;
    Recording r;
    WriteRecording(dir.File("a.tda"), r);
    Recording noInterval = r;
    noInterval.interval = 0;
    WriteRecording(dir.File("zero.tda"), noInterval);
    const SYSTEMTIME later = AddSeconds(r.start, 5);
    struct Case {
        std::string src, dst;
        SYSTEMTIME from, to;
        int step;
        ExportStatus status;
        std::string message;
    } cases[] = {
        {dir.File("a.tda"), dir.File("o1.xls"), later, r.start, 1, ExportStatus::Refused,
         "结束时间要大于开始时间！"},
        {dir.File("a.tda"), dir.File("o2.xls"), r.start, later, 0, ExportStatus::Refused,
         "记录间隔"},
        {dir.File("a.tda"), dir.File("o3.xls"), r.start, later, -3, ExportStatus::Refused,
         "记录间隔"},
        {dir.File("zero.tda"), dir.File("o4.xls"), r.start, later, 1, ExportStatus::Refused,
         "采样间隔"},
        {dir.File("missing.tda"), dir.File("o5.xls"), r.start, later, 1,
         ExportStatus::SourceUnreadable, "无法打开数据文件"},
        {dir.File("a.tda"), dir.File("no/such/dir/o6.xls"), r.start, later, 1,
         ExportStatus::WriteFailed, "导出Excel失败"},
    };
    // The recording's bytes are kept so that, after the self-target case, the test can show the
    // source was not modified.
    const std::string recording = ReadFileBytes(dir.File("a.tda"));
    // Each refusal names its cause by a substring. None may report success or create its target,
    // including the write into a directory that does not exist.
    for (const Case& c : cases) {
        ExportResult res = Export(c.src, c.dst, c.from, c.to, c.step);
        EXPECT_EQ(res.status, c.status) << c.dst;
        EXPECT_NE(res.message.find(c.message), std::string::npos) << res.message;
        EXPECT_NE(res.message, "导出Excel成功！");
        EXPECT_FALSE(std::filesystem::exists(c.dst)) << c.dst;
    }
    // The recording itself as the target is refused and stays as it was.
    ExportResult self = Export(dir.File("a.tda"), dir.File("a.tda"), r.start, later);
    EXPECT_EQ(self.status, ExportStatus::Refused);
    EXPECT_NE(self.message.find("数据文件本身"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir.File("a.tda")), recording);
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.tda.bak")));
}

TEST(ExportJob, OtherTargetsBecomeCommaSeparatedTextAndCutShortFilesEndAtTheirLastRow) {
    // RFC 4180 text: plain numbers, fields quoted only when they need it.
    TempDir dir;
    Recording r;
    r.rows = 3;
    r.channels = 2;
    r.withNames = false;
    WriteRecording(dir.File("a.tda"), r);
    // Claim 50 rows: only the 3 present are exported.
    {
        // Opened for both reading and writing, the stream edits the file in place without
        // truncating it. The three real records stay while the header claims fifty.
        std::fstream f(dir.File("a.tda"), std::ios::in | std::ios::out | std::ios::binary);
        int32_t n = 50;
        f.seekp(104);
        f.write(reinterpret_cast<char*>(&n), 4);
    }
    ExportResult res =
        Export(dir.File("a.tda"), dir.File("out.csv"), r.start, AddSeconds(r.start, 50));
    ASSERT_EQ(res.status, ExportStatus::Succeeded) << res.message;
    EXPECT_EQ(res.rows, 3);
    std::string text = ReadFileBytes(dir.File("out.csv"));
    EXPECT_EQ(text.find("Sheet1"), std::string::npos);
    EXPECT_EQ(text.substr(0, text.find('\r')), "序号,时间,通道1(℃),通道2(℃)");
    // Record 2 holds raw 20 and 21 and is 2 s after the start. CSV values are written without the
    // padding used in the workbook cells.
    EXPECT_NE(text.find("\r\n3,2007-5-10 8:30:17,2.0,2.1\r\n"), std::string::npos);
    // Exported again to the same file: one header, the same rows.
    ASSERT_EQ(
        Export(dir.File("a.tda"), dir.File("out.csv"), r.start, AddSeconds(r.start, 50)).status,
        ExportStatus::Succeeded);
    // A second export to the same file replaces it rather than appending, so the bytes match the
    // first export exactly.
    EXPECT_EQ(ReadFileBytes(dir.File("out.csv")), text);
}

TEST(ExportJob, AnExistingSheetGetsExactlyTheExportsHeaderAndRows) {
    TempDir dir;
    const std::string out = dir.File("out.xls");
    Recording wide;
    wide.channels = 80;
    wide.rows = 6;
    WriteRecording(dir.File("wide.tda"), wide);
    Recording named;
    named.rows = 3;
    named.customNames = true;
    named.names = {{0, "Oven"}, {1, "Oven"}}; // two channels, one name
    WriteRecording(dir.File("named.tda"), named);
    struct Step {
        std::string source;
        int rows;
        bool fahrenheit;
        std::vector<std::string> firstTitles;
    } steps[] = {
        {"wide.tda", 6, false, {"序号", "时间", "通道1(℃)"}},
        {"named.tda", 3, true, {"序号", "时间", "Oven(F)", "Oven(F)", "通道3(F)"}},
        {"wide.tda", 2, false, {"序号", "时间", "通道1(℃)"}},
    };
    // All three exports go to the same workbook. Each must leave exactly its own rows and columns:
    // after 80 channels and 6 rows, a narrower sheet and then a shorter one must keep no stale
    // cells.
    for (const Step& s : steps) {
        const Recording& r = s.source == "wide.tda" ? wide : named;
        ExportResult res =
            Export(dir.File(s.source), out, r.start, AddSeconds(r.start, s.rows), 1, s.fahrenheit);
        ASSERT_EQ(res.status, ExportStatus::Succeeded) << res.message;
        Workbook w = ReadWorkbook(out, dir);
        ASSERT_EQ(w.rows.size(), size_t(s.rows + 1)) << s.source;
        const size_t columns = size_t(2 + r.channels);
        for (const auto& row : w.rows)
            EXPECT_EQ(row.size(), columns) << s.source; // nothing left beyond
        for (size_t c = 0; c < s.firstTitles.size(); ++c)
            EXPECT_EQ(w.rows[0][c], s.firstTitles[c]);
        EXPECT_EQ(w.rows.back()[0], std::to_string(s.rows));
    }
}

TEST(ExportJob, ACancelWhileWritingLeavesTheOldWorkbookUntouched) {
    TempDir dir;
    Recording r;
    r.rows = 5000;
    WriteRecording(dir.File("a.tda"), r);
    // Each target format first gets a finished 10 s export, then a longer export that is cancelled
    // at position 2000. The cancelled export must leave the earlier bytes as they were.
    for (const char* name : {"out.xls", "out.xlsx", "out.csv"}) {
        const std::string out = dir.File(name);
        ASSERT_EQ(Export(dir.File("a.tda"), out, r.start, AddSeconds(r.start, 10)).status,
                  ExportStatus::Succeeded);
        const std::string before = ReadFileBytes(out);
        ExportRequest q;
        q.sourcePath = dir.File("a.tda");
        q.targetPath = out;
        q.start = r.start;
        q.end = AddSeconds(r.start, 5000);
        CExportCancelEvent cancel;
        CancellingProgress progress(cancel, 2000);
        EXPECT_EQ(CExportJob(q, &progress, cancel).Run().status, ExportStatus::Cancelled);
        EXPECT_EQ(ReadFileBytes(out), before) << name;
    }
    // Nothing but the recording, the three targets and the CSV's backup.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              4);
}

TEST(ExportJob, XlsxTargetsHoldMoreThan65535RowsOfTypedCells) {
    TempDir dir;
    Recording r;
    r.rows = 70000;
    r.channels = 2;
    r.valueScale = 2;
    r.withNames = false;
    WriteRecording(dir.File("a.tda"), r);
    const std::string out = dir.File("long.xlsx");
    // A .xlsx target is not held to the 65535-row limit of .xls, so all 70000 records are
    // exported.
    ExportResult res = Export(dir.File("a.tda"), out, r.start, AddSeconds(r.start, 70000));
    ASSERT_EQ(res.status, ExportStatus::Succeeded) << res.message;
    EXPECT_EQ(res.rows, 70000);
    bool ok = false;
    const std::string script = dir.File("x.py");
    // The script prints the row count and first titles, then the type and value of the last number
    // cell, the last time cell converted back to a date, and one value cell. In xlrd, cell type 2
    // means a number, so these cells are typed rather than text.
    std::ofstream(script) << "import sys, xlrd\n"
                             "b = xlrd.open_workbook(sys.argv[1])\n"
                             "s = b.sheet_by_index(0)\n"
                             "print(s.nrows, s.row_values(0)[:3])\n"
                             "print(s.cell_type(70000, 0), s.cell_value(70000, 0))\n"
                             "print(xlrd.xldate_as_tuple(s.cell_value(70000, 1), b.datemode))\n"
                             "print(s.cell_type(2, 2), s.cell_value(2, 2))\n";
    const testsupport::CommandRun run =
        testsupport::RunCommand("/usr/bin/python3 '" + script + "' '" + out + "' 2>&1");
    ok = run.status == 0;
    EXPECT_TRUE(ok) << run.output;
    // The last record, index 69999 at one record per second, is 69999 s after the start. xlrd
    // prints that date as a tuple, so the expected tuple is built from it.
    const SYSTEMTIME last = AddSeconds(r.start, 69999);
    char when[64];
    std::snprintf(when, sizeof when, "(%d, %d, %d, %d, %d, %d)", last.wYear, last.wMonth, last.wDay,
                  last.wHour, last.wMinute, last.wSecond);
    EXPECT_EQ(run.output, "70001 ['序号', '时间', '通道1(℃)']\n"
                          "2 70000.0\n" +
                              std::string(when) +
                              "\n"
                              "2 0.1\n");
}
