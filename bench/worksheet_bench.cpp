// Writing an export-sized sheet: 65,536 rows of 82 text cells (a number, a
// time text and 80 values like " 23.5"): with the export's .xls writer
// (CXlsTableWriter, rows streamed), with CWorksheetFile (the whole table in
// memory first), and as an .xlsx with the export's writer (CXlsxTableWriter)
// and with libxlsxwriter in its constant-memory mode. Each writer runs in a child process of its
// own, so that its wall time and peak memory (maximum resident set) are measured alone.
//
//   worksheet_bench [rows] [folder]

#include "childmeasure.h"
#include "worksheetfile.h"
#include "xlstablewriter.h"
#include "xlsxtablewriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>

namespace {

constexpr int kChannels = 80;

// Cell texts of one row; the value texts come from a pool, as a recording's
// temperatures repeat.
class RowSource {
public:
    // Builds 1000 value texts, v / 10 - 20 for v from 0 to 999, so -20.0 to 79.9; "%5.1f" pads to
    // five characters, so v = 435 gives " 23.5".
    RowSource() {
        for (int v = 0; v < 1000; ++v) {
            char b[16];
            std::snprintf(b, sizeof b, "%5.1f", v / 10.0 - 20.0);
            m_values.emplace_back(b);
        }
    }
    // Two leading column titles, then one title per channel numbered from 1, matching the 82 cells
    // of each row.
    std::vector<std::string> Header() const {
        std::vector<std::string> h{"序号", "时间"};
        for (int c = 1; c <= kChannels; ++c)
            h.push_back("通道" + std::to_string(c) + "(℃)");
        return h;
    }
    // Refills `fields` in place so one vector serves every row; cell 0 is the 1-based row number,
    // cell 1 a time text with no zero padding where i counts seconds.
    void Row(int i, std::vector<std::string>& fields) const {
        fields.resize(kChannels + 2);
        fields[0] = std::to_string(i + 1);
        char t[48];
        // i = 3725 gives hour 3725 / 3600 % 24 = 1, minute 62 % 60 = 2, second 5, and the day
        // field is unchanged because i / 86400 is 0.
        std::snprintf(t, sizeof t, "%d-%d-%d %d:%d:%d", 2024, 3, 5 + i / 86400, i / 3600 % 24,
                      i / 60 % 60, i % 60);
        fields[1] = t;
        // Index (i*7 + c*13) % 1000 spreads the pool over rows and columns; for i = 1, c = 2 it is
        // 33, the text "-16.7".
        for (int c = 0; c < kChannels; ++c)
            fields[size_t(c + 2)] = m_values[size_t((i * 7 + c * 13) % 1000)];
    }

private:
    std::vector<std::string> m_values;
};

// Returns the child's exit status: 0 on success, 1 when a row is refused or writing out fails, and
// only the latter prints an error.
int WriteWithWorksheetFile(const std::string& path, int rows) {
    RowSource source;
    CWorksheetFile sheet(path, "Sheet1", true);
    sheet.StartBatch();
    sheet.SetHeaderRow(source.Header(), false);
    std::vector<std::string> fields;
    // Writes rows - 1 data rows, as every writer here does, so with the header the sheet holds
    // `rows` rows; the default 65536 gives 65535 data rows.
    for (int i = 0; i + 1 < rows; ++i) {
        source.Row(i, fields);
        if (!sheet.PutRow(fields, i + 2, true))
            return 1;
    }
    if (!sheet.WriteOut()) {
        std::fprintf(stderr, "%s", sheet.LastError().c_str());
        return 1;
    }
    return 0;
}

int WriteWithXlsTableWriter(const std::string& path, int rows) {
    RowSource source;
    CXlsTableWriter writer(path, "Sheet1");
    std::string error;
    if (!writer.Begin(source.Header(), error))
        return 1;
    std::vector<std::string> fields;
    std::vector<std::string_view> texts;
    for (int i = 0; i + 1 < rows; ++i) {
        source.Row(i, fields);
        // The views point into `fields`, so they stay valid only until the next Row call
        // overwrites those strings.
        texts.assign(fields.begin(), fields.end());
        if (!writer.AddTextRow(texts, error))
            return 1;
    }
    if (!writer.Commit(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

int WriteWithXlsxTableWriter(const std::string& path, int rows) {
    RowSource source;
    CXlsxTableWriter writer(path, "Sheet1");
    std::string error;
    if (!writer.Begin(source.Header(), error))
        return 1;
    std::vector<std::string> fields;
    std::vector<TableCell> cells;
    for (int i = 0; i + 1 < rows; ++i) {
        source.Row(i, fields);
        cells.clear();
        for (const std::string& f : fields)
            cells.push_back({TableCell::Text, f, 0, 0, {}});
        if (!writer.AddRow(cells, error))
            return 1;
    }
    if (!writer.Commit(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

// In constant_memory mode libxlsxwriter writes rows out one by one through temporary files in
// tmpdir, so rows must come in ascending order, as this loop gives them.
int WriteWithXlsxWriter(const std::string& path, const std::string& folder, int rows) {
    RowSource source;
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(folder.c_str());
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    if (!book)
        return 1;
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Sheet1");
    const std::vector<std::string> header = source.Header();
    // The header goes to row 0 and data row i to row i + 1, libxlsxwriter rows being zero-based.
    for (size_t c = 0; c < header.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), header[c].c_str(), nullptr);
    std::vector<std::string> fields;
    for (int i = 0; i + 1 < rows; ++i) {
        source.Row(i, fields);
        for (size_t c = 0; c < fields.size(); ++c)
            worksheet_write_string(sheet, lxw_row_t(i + 1), lxw_col_t(c), fields[c].c_str(),
                                   nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // A non-numeric rows argument makes atoi return 0, and then every writer writes only the
    // header.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 65536;
    std::string folder = argc > 2 ? argv[2] : "";
    char tmpl[] = "/tmp/worksheet-bench-XXXXXX";
    if (folder.empty()) {
        if (!mkdtemp(tmpl))
            return 1;
        folder = tmpl;
    }
    const std::string xls = folder + "/bench.xls", xlsx = folder + "/bench.xlsx";
    std::printf("%d rows x %d text cells\n", rows, kChannels + 2);
    // The children run one after another, so the two .xls writers and the two .xlsx writers can
    // share a path.
    const ChildMeasure ours =
        MeasureInChild([&] { return WriteWithXlsTableWriter(xls, rows); }, xls);
    std::remove(xls.c_str());
    const ChildMeasure table =
        MeasureInChild([&] { return WriteWithWorksheetFile(xls, rows); }, xls);
    const ChildMeasure oursXlsx =
        MeasureInChild([&] { return WriteWithXlsxTableWriter(xlsx, rows); }, xlsx);
    std::remove(xlsx.c_str());
    const ChildMeasure theirs =
        MeasureInChild([&] { return WriteWithXlsxWriter(xlsx, folder, rows); }, xlsx);
    std::printf("%-34s %9s %12s %12s\n", "writer", "seconds", "peak MiB", "file MiB");
    auto line = [](const char* name, const ChildMeasure& m) {
        std::printf("%-34s %9.3f %12.1f %12.1f%s\n", name, m.seconds, m.peakKiB / 1024.0,
                    double(m.bytes) / (1 << 20), m.ok ? "" : "  FAILED");
    };
    line("CXlsTableWriter (.xls, export)", ours);
    line("CWorksheetFile (.xls, in memory)", table);
    line("CXlsxTableWriter (.xlsx, export)", oursXlsx);
    line("libxlsxwriter constant_memory (.xlsx)", theirs);
    const double ratio = theirs.seconds > 0 ? ours.seconds / theirs.seconds : 0;
    std::printf("time ratio ours/libxlsxwriter: %.3f (target <= 0.25): %s\n", ratio,
                ours.ok && theirs.ok && ratio <= 0.25 ? "met" : "NOT met");
    // peakKiB * 1024 turns the peak into bytes to compare with the file size; a 12 MiB peak
    // against a 40 MiB file is met.
    const bool small = ours.peakKiB * 1024LL < ours.bytes;
    std::printf("export writer peak %.1f MiB, file %.1f MiB (target: peak under the file): %s\n",
                ours.peakKiB / 1024.0, double(ours.bytes) / (1 << 20), small ? "met" : "NOT met");
    std::remove(xls.c_str());
    std::remove(xlsx.c_str());
    // The template keeps its XXXXXX when a folder is given, so only a folder this program created
    // is removed.
    if (folder == tmpl)
        rmdir(tmpl);
    // The exit status covers only the .xls export writer and libxlsxwriter; the other two show a
    // failure only as FAILED in their lines.
    return ours.ok && theirs.ok ? 0 : 1;
}
