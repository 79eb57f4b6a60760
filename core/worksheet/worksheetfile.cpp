/*
 * Holds one table in memory as a vector of row lines, row 1 being the header, and reads or changes
 * it by row, cell or column before writing it back whole. A path ending in .xls, in any case,
 * selects Excel mode: the table is one named sheet of a workbook, loaded from its cells and
 * written through CXlsTableWriter, and duplicate header names and rows wider than the header are
 * refused. Any other path is a text file whose fields are split on the given separator. Lines
 * built here wrap each field in quotes and join them with the separator, and SplitInto undoes
 * that. Each change writes the file at once unless a batch is open (m_inBatch); failures return
 * false and leave their text for LastError.
 */
#include "worksheetfile.h"

#include "biffworkbook.h"
#include "biffworkbookwriter.h"
#include "replacingfile.h"
#include "xlstablewriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace {

// Fields of a row line in Excel mode are parted by these four characters.
constexpr const char* kExcelSeparator = ",;.?";
// Rows a text table may be padded to; beyond this a row number is a mistake.
constexpr int kMaxTextRows = 1 << 24;

// Only the last four characters are lowercased, so "Book.XLS" selects Excel mode while "book.xlsx"
// does not.
bool EndsWithXls(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".xls";
}

// A missing file and an empty file both count as having no content, and neither is loaded as a
// workbook.
bool FileHasContent(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// A first snprintf call measures the result, and a second formats into a string of that size; the
// +1 covers the terminator std::string keeps past its size. A negative measure gives an empty
// string.
std::string Format(const char* format, const std::string& value) {
    const int n = std::snprintf(nullptr, 0, format, value.c_str());
    std::string out(size_t(std::max(n, 0)), '\0');
    std::snprintf(out.data(), out.size() + 1, format, value.c_str());
    return out;
}

} // namespace

// The second argument is the sheet name for a workbook and the field separator for text. Reload
// runs here, so the table starts as the file is now.
CWorksheetFile::CWorksheetFile(const std::string& path, const std::string& sheetOrSeparator,
                               bool makeBackup)
    : m_makeBackup(makeBackup), m_excelMode(EndsWithXls(path)), m_path(path) {
    if (m_excelMode) {
        m_sheetName = sheetOrSeparator;
        m_separator = kExcelSeparator;
    } else {
        m_separator = sheetOrSeparator;
    }
    // SplitInto uses this to find the boundaries that JoinFields writes, where each separator sits
    // between a closing and an opening quote.
    m_quotedSeparator = "\"" + m_separator + "\"";
    const bool loaded = Reload();
    // A backup is made only for a text file that loaded with at least one column. It is written
    // from the loaded rows, so it has CRLF line ends even where the original did not; if it fails,
    // m_makeBackup is cleared.
    if (!m_excelMode && loaded && m_makeBackup && m_sheetExists) {
        if (!WriteOutText(m_path + ".bak"))
            m_makeBackup = false;
    }
}

CWorksheetFile::~CWorksheetFile() = default;

// Stores the message for LastError and returns false, so callers can end with return Fail(...).
bool CWorksheetFile::Fail(std::string message) {
    m_lastError = std::move(message);
    return false;
}

// Rows are 1-based; a row out of range gives an empty string rather than a failure.
std::string CWorksheetFile::RowLine(int row) const {
    if (row < 1 || row > int(m_rows.size()))
        return {};
    return m_rows[size_t(row - 1)];
}

// Fields are wrapped in quotes with no escaping, so a field holding a quoted separator splits
// apart again on reading. With "," the fields a and b become "a","b".
std::string CWorksheetFile::JoinFields(const std::vector<std::string>& fields,
                                       const std::string& separator) {
    // Reserves each field's text, two quotes and one separator, which is one separator more than
    // the line needs.
    size_t size = 0;
    for (const std::string& f : fields)
        size += f.size() + 2 + separator.size();
    std::string line;
    line.reserve(size);
    for (size_t i = 0; i < fields.size(); ++i) {
        line += '"';
        line += fields[i];
        line += '"';
        if (i + 1 < fields.size())
            line += separator;
    }
    return line;
}

std::string CWorksheetFile::BuildRowLine(const std::vector<std::string>& fields) const {
    return JoinFields(fields, m_separator);
}

// A row of m_totalColumns padding cells, used to fill the rows skipped when a row is put past the
// end.
std::string CWorksheetFile::PaddingLine() const {
    return JoinFields(std::vector<std::string>(size_t(m_totalColumns), PaddingCell()), m_separator);
}

// Three splits are tried in order: on quoted separators, on the bare separator, or the whole line
// as one field with its outer quotes removed. The views point into line, so line must outlive
// fields.
void CWorksheetFile::SplitInto(std::string_view line, std::vector<std::string_view>& fields) const {
    fields.clear();
    if (!m_separator.empty()) {
        // With separator ",", the line "a","b","c" gives the pieces '"a', 'b' and 'c"', and the
        // outer quotes are then trimmed from the first and last pieces.
        size_t pos = line.find(m_quotedSeparator);
        if (pos != std::string_view::npos) {
            size_t start = 0;
            for (; pos != std::string_view::npos; pos = line.find(m_quotedSeparator, start)) {
                fields.push_back(line.substr(start, pos - start));
                start = pos + m_quotedSeparator.size();
            }
            fields.push_back(line.substr(start));
            if (!fields.front().empty() && fields.front().front() == '"')
                fields.front().remove_prefix(1);
            if (!fields.back().empty() && fields.back().back() == '"')
                fields.back().remove_suffix(1);
            return;
        }
        // A line without quoted separators, such as a plain text line, is split on the bare
        // separator, and any quotes stay in its fields.
        pos = line.find(m_separator);
        if (pos != std::string_view::npos) {
            size_t start = 0;
            for (; pos != std::string_view::npos; pos = line.find(m_separator, start)) {
                fields.push_back(line.substr(start, pos - start));
                start = pos + m_separator.size();
            }
            fields.push_back(line.substr(start));
            return;
        }
    }
    // Also reached when the separator is empty: the whole line becomes one field.
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
        line = line.substr(1, line.size() - 2);
    fields.push_back(line);
}

// Copies the views into owned strings, because they point into line.
std::vector<std::string> CWorksheetFile::SplitRowLine(std::string_view line) const {
    std::vector<std::string_view> views;
    SplitInto(line, views);
    return {views.begin(), views.end()};
}

// Row 0 means the row after the last one read (m_currentRow, starting at 1), so repeated calls
// with 0 walk down the table. m_currentRow also moves when a row is given explicitly.
bool CWorksheetFile::GetRowFields(std::vector<std::string>& fields, int row) {
    if (row == 0)
        row = m_currentRow;
    if (row > m_totalRows || row < 1)
        return Fail("Desired row is greater than total number of rows in spreadsheet\n");
    m_currentRow = row + 1;
    fields = SplitRowLine(m_rows[size_t(row - 1)]);
    return true;
}

// Any failure from GetRowFields is reported with this one message.
bool CWorksheetFile::ReadRow(int row, std::vector<std::string>& fields) {
    if (!GetRowFields(fields, row))
        return Fail("Error reading row\n");
    return true;
}

// Clears memory only; the file changes on the next write. With m_sheetExists false, the next
// SetHeaderRow starts a fresh table.
void CWorksheetFile::EmptyTable() {
    m_rows.clear();
    m_headers.clear();
    m_totalRows = 0;
    m_totalColumns = 0;
    m_currentRow = 1;
    m_sheetExists = false;
}

// Three cases: with no table yet, the fields become the header and set the column count; with
// replace, row 1 is overwritten; otherwise the fields are appended after the existing header
// names.
bool CWorksheetFile::SetHeaderRow(const std::vector<std::string>& fields, bool replace) {
    if (!m_sheetExists) {
        m_totalColumns = int(fields.size());
        if (!PutRow(fields, 1, true))
            return false;
        m_totalRows = std::max(m_totalRows, 1);
        return true;
    }
    if (replace)
        return PutRow(fields, 1, true);
    // Reads the current header into m_fields, which also moves m_currentRow to 2.
    if (!GetRowFields(m_fields, 1))
        return false;
    // Only Excel mode refuses a new name already in the header; text headers may repeat names.
    if (m_excelMode) {
        for (const std::string& f : fields)
            if (std::find(m_fields.begin(), m_fields.end(), f) != m_fields.end())
                return Fail(Format("Duplicate header row field:%s\n", f));
    }
    m_fields.insert(m_fields.end(), fields.begin(), fields.end());
    if (!PutRow(m_fields, 1, true))
        return Fail("Problems with adding headers\n");
    // In Excel mode PutRow has already set the count. For text, max keeps a count set by a wider
    // data row.
    m_totalColumns = std::max(m_totalColumns, int(m_fields.size()));
    return true;
}

// Row 0 appends after the last row, and a row past the end pads the gap. Otherwise replace
// overwrites the row, while no replace inserts before it and shifts later rows down. Outside a
// batch, the whole table is written after every call.
bool CWorksheetFile::PutRow(const std::vector<std::string>& fields, int row, bool replace) {
    const int count = int(fields.size());
    if (row < 0)
        return Fail("Desired row is greater than total number of rows in spreadsheet\n");
    // The workbook limit comes from the Excel writer and the text limit from kMaxTextRows, so
    // padding can never grow the table past them.
    if (row > (m_excelMode ? CBiffWorkbookWriter::kMaxRows : kMaxTextRows))
        return Fail(m_excelMode ? "An Excel worksheet holds at most 65536 rows\n"
                                : "Row number too large\n");
    if (row == 1) {
        if (m_excelMode) {
            // Each field is compared with the fields before it, so the first repeat is named:
            // {"Id","Name","Id"} fails naming Id.
            for (size_t i = 1; i < fields.size(); ++i)
                if (std::find(fields.begin(), fields.begin() + long(i), fields[i]) !=
                    fields.begin() + long(i))
                    return Fail(Format("Duplicate header row field:%s\n", fields[i]));
            // In Excel mode a header may widen but never narrow below m_totalColumns, and the new
            // width becomes the column count.
            if (count < m_totalColumns)
                return Fail("Number of columns in new header row cannot be less than the number "
                            "of columns in previous header row");
            m_totalColumns = count;
        }
        m_headers = fields;
    } else if (m_excelMode) {
        if (m_totalColumns == 0)
            return Fail("No header row. Add header row first\n");
        // A data row may be shorter than the header but not longer.
        if (count > int(m_headers.size()))
            return Fail(
                "Number of columns to be added cannot be greater than the number of fields\n");
    }
    // A text table's column count is the widest row seen.
    if (!m_excelMode)
        m_totalColumns = std::max(m_totalColumns, count);

    // Built in the member buffer so the replace branch can swap it in; the clear below then drops
    // the old line.
    m_rowText = BuildRowLine(fields);
    // With 3 rows: row 2 with replace overwrites it; row 2 without replace inserts, giving 4 rows;
    // row 6 pads rows 4 and 5 and appends; row 0 appends as row 4.
    if (row != 0 && row <= m_totalRows) {
        if (replace) {
            m_rows[size_t(row - 1)].swap(m_rowText);
        } else {
            m_rows.insert(m_rows.begin() + (row - 1), std::move(m_rowText));
            ++m_totalRows;
        }
    } else if (row > m_totalRows) {
        // Padding only fills a gap; a row equal to m_totalRows + 1 is appended directly.
        if (int(m_rows.size()) < row - 1) {
            const std::string padding = PaddingLine();
            m_rows.resize(size_t(row - 1), padding);
        }
        m_rows.push_back(std::move(m_rowText));
        m_totalRows = row;
    } else {
        m_rows.push_back(std::move(m_rowText));
        ++m_totalRows;
    }
    m_rowText.clear();
    // Inside a batch the change stays in memory until WriteOut, which also ends the batch.
    if (!m_inBatch)
        return WriteOut();
    return true;
}

// One or two letters name a column the spreadsheet way (A=1, Z=26, AA=27). Any other text, or any
// text when isLetters is false, is looked up among the header names. Returns 0, with LastError
// set, when neither matches.
int CWorksheetFile::ResolveColumn(const std::string& text, bool isLetters) {
    if (isLetters && (text.size() == 1 || text.size() == 2)) {
        std::string up = text;
        for (char& c : up)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        const bool letters =
            std::all_of(up.begin(), up.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        // For two letters, 1728 is 26*64 + 64 and removes each letter's character offset: IV gives
        // 26*73 + 86 - 1728 = 256.
        if (letters)
            return up.size() == 1 ? up[0] - 'A' + 1 : 26 * up[0] + up[1] - 1728;
    }
    for (size_t i = 0; i < m_headers.size(); ++i)
        if (m_headers[i] == text)
            return int(i + 1);
    Fail("Invalid field name or column alphabet\n");
    return 0;
}

// An existing row is read, widened if needed, changed and written back. Any other row, including
// 0, becomes a new row of padding cells holding the value. Excel mode allows one column past the
// header, which PutRow accepts only in row 1, where it adds a header name.
bool CWorksheetFile::PutCell(const std::string& value, int column, int row) {
    if (column <= 0)
        return Fail("Column cannot be zero\n");
    if (m_excelMode && column > int(m_headers.size()) + 1)
        return Fail("Cell column to be added cannot be greater than the number of fields\n");
    // ReadRow also moves m_currentRow past this row.
    if (row >= 1 && row <= m_totalRows) {
        if (!ReadRow(row, m_fields))
            return false;
        if (int(m_fields.size()) < column)
            m_fields.resize(size_t(column));
        m_fields[size_t(column - 1)] = value;
        return PutRow(m_fields, row, true);
    }
    // A new row: padding cells around the value.
    m_fields.assign(size_t(std::max(m_totalColumns, column)), PaddingCell());
    m_fields[size_t(column - 1)] = value;
    return PutRow(m_fields, row, true);
}

bool CWorksheetFile::PutCell(const std::string& value, const std::string& column, bool isLetters,
                             int row) {
    const int c = ResolveColumn(column, isLetters);
    return c != 0 && PutCell(value, c, row);
}

// Reads every row including the header, so values[0] is the header name. A row shorter than column
// gives an empty string, and m_currentRow ends at m_totalRows + 1.
bool CWorksheetFile::GetColumnValues(int column, std::vector<std::string>& values) {
    if (column <= 0)
        return Fail("Column cannot be zero\n");
    values.clear();
    for (int row = 1; row <= m_totalRows; ++row) {
        if (!ReadRow(row, m_fields))
            return false;
        values.push_back(int(m_fields.size()) >= column ? m_fields[size_t(column - 1)] : "");
    }
    return true;
}

bool CWorksheetFile::GetColumnValues(const std::string& column, bool isLetters,
                                     std::vector<std::string>& values) {
    const int c = ResolveColumn(column, isLetters);
    return c != 0 && GetColumnValues(c, values);
}

// A row of 0 reads the row after the last one read, through GetRowFields.
bool CWorksheetFile::GetCellValue(int column, int row, std::string& value) {
    if (column <= 0)
        return Fail("Column cannot be zero\n");
    if (!ReadRow(row, m_fields))
        return false;
    value = int(m_fields.size()) >= column ? m_fields[size_t(column - 1)] : "";
    return true;
}

bool CWorksheetFile::GetCellValue(const std::string& column, bool isLetters, int row,
                                  std::string& value) {
    const int c = ResolveColumn(column, isLetters);
    return c != 0 && GetCellValue(c, row, value);
}

// Excel mode only. Each data row (the header is skipped) whose first fields equal oldValues gets
// its first fields from newValues, and both lists are cut to the header's width. The file is then
// written and reloaded, so m_rows is rebuilt from the workbook.
bool CWorksheetFile::UpdateMatchingRows(const std::vector<std::string>& newValues,
                                        const std::vector<std::string>& oldValues) {
    if (!m_excelMode)
        return Fail("Function not available for text delimited file\n");
    const size_t setCount = std::min(m_headers.size(), newValues.size());
    const size_t matchCount = std::min(m_headers.size(), oldValues.size());
    std::vector<std::string_view> views;
    for (size_t r = 1; r < m_rows.size(); ++r) {
        SplitInto(m_rows[r], views);
        bool match = true;
        // A field missing from a short row compares as empty, and an empty oldValues matches every
        // row.
        for (size_t j = 0; j < matchCount && match; ++j)
            match = (j < views.size() ? views[j] : std::string_view()) == oldValues[j];
        if (!match)
            continue;
        std::vector<std::string> fields(views.begin(), views.end());
        // Widened so the copy has room; fields past setCount keep their values.
        if (fields.size() < setCount)
            fields.resize(setCount);
        std::copy(newValues.begin(), newValues.begin() + long(setCount), fields.begin());
        m_rows[r] = BuildRowLine(fields);
    }
    if (!WriteOut())
        return false;
    return Reload();
}

// Writes the sheet back with no header or rows. It fails if the file is missing or empty, or if
// the sheet was not in the workbook; out is then destroyed without Commit.
bool CWorksheetFile::ClearSheetInWorkbook() {
    // The sheet stays, empty; the rest of the workbook as it was.
    CXlsTableWriter out(m_path, m_sheetName);
    std::string error;
    return FileHasContent(m_path) && out.Begin({}, error) && out.SheetExisted() &&
           out.Commit(error);
}

// Excel mode changes the workbook at once, even inside a batch. Text mode clears the table and,
// outside a batch, writes an empty file.
bool CWorksheetFile::DropSheet() {
    if (m_excelMode) {
        if (!ClearSheetInWorkbook())
            return Fail("Error deleting sheet\n");
        EmptyTable();
        return true;
    }
    EmptyTable();
    if (!m_inBatch)
        return WriteOut();
    return true;
}

// Discards in-memory changes by reading the file again, and the batch ends either way. A workbook
// not yet on disk, or without the sheet, makes Reload return false, so that case is reported here
// as an error.
bool CWorksheetFile::AbandonBatch() {
    const bool ok = Reload();
    m_inBatch = false;
    if (!ok)
        return Fail("Error in returning to previous state\n");
    return true;
}

// Writes the table in the other format beside the file. A workbook becomes base.csv, with arg as
// the separator; a text file becomes base.xls, with arg as the sheet name. A dot inside a folder
// name, as in v1.2/data, is not taken as an extension.
bool CWorksheetFile::SaveInOtherFormat(const std::string& arg) {
    std::string base = m_path;
    if (m_excelMode) {
        // Excel mode means the path ends in .xls, so cutting four characters leaves the base.
        base.resize(base.size() - 4);
    } else {
        const size_t dot = base.rfind('.');
        const size_t slash = base.rfind('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            base.resize(dot);
    }
    std::vector<std::string> fields;
    if (m_excelMode) {
        CReplacingFile out;
        std::string error;
        bool ok = out.Create(base + ".csv", error);
        for (size_t i = 0; ok && i < m_rows.size(); ++i) {
            // Each row is re-split and joined with the new separator, fields quoted and lines
            // ending in CRLF.
            const std::string line = JoinFields(SplitRowLine(m_rows[i]), arg) + "\r\n";
            ok = out.Write(line.data(), line.size(), error);
        }
        if (!ok || !out.Commit(error))
            return Fail("Error writing file\n");
        return true;
    }
    // The constructor loads any existing sheet of base.xls, and EmptyTable discards it so the
    // copied rows replace it. The batch keeps PutRow from writing the workbook once per row.
    CWorksheetFile copy(base + ".xls", arg, false);
    copy.EmptyTable();
    copy.StartBatch();
    for (int row = 1; row <= m_totalRows; ++row) {
        fields = SplitRowLine(m_rows[size_t(row - 1)]);
        if (!copy.PutRow(fields, row, true))
            return Fail(copy.LastError());
    }
    if (!copy.WriteOut())
        return Fail(copy.LastError());
    return true;
}

bool CWorksheetFile::WriteOut() {
    if (m_excelMode)
        return WriteOutExcel(nullptr, nullptr, nullptr);
    m_inBatch = false;
    return WriteOutText(m_path);
}

// success is only ever set to false, on cancel in Excel mode, so otherwise it keeps the caller's
// value.
bool CWorksheetFile::WriteOutWithProgress(IWorksheetProgress* progress, bool& success,
                                          IWorksheetCancel* cancel) {
    if (m_excelMode)
        return WriteOutExcel(progress, &success, cancel);
    m_inBatch = false;
    return WriteOutText(m_path);
}

// Rows are gathered into chunks of about 1 MiB before each Write, and the last row flushes the
// rest. An empty table gives an empty file.
bool CWorksheetFile::WriteOutText(const std::string& path) {
    // Through a temporary file: a full disk leaves the old file whole.
    CReplacingFile out;
    std::string error, chunk;
    bool ok = out.Create(path, error);
    for (size_t i = 0; ok && i < m_rows.size(); ++i) {
        chunk += m_rows[i];
        chunk += "\r\n";
        if (chunk.size() >= (size_t(1) << 20) || i + 1 == m_rows.size()) {
            ok = out.Write(chunk.data(), chunk.size(), error);
            chunk.clear();
        }
    }
    if (!ok || !out.Commit(error))
        return Fail("Error writing file\n");
    return true;
}

// Limits are checked before a temporary file is started. The writer gets m_headers as the header,
// then each data row from m_rows[1] on; m_rows[0] is not split again.
bool CWorksheetFile::WriteOutExcel(IWorksheetProgress* progress, bool* success,
                                   IWorksheetCancel* cancel) {
    m_inBatch = false;
    if (m_headers.empty())
        return Fail("No header row. Add header row first\n");
    if (!CBiffWorkbookWriter::IsValidSheetName(m_sheetName))
        return Fail("Invalid sheet name\n");
    if (m_headers.size() > size_t(CBiffWorkbookWriter::kMaxColumns) ||
        m_totalColumns > CBiffWorkbookWriter::kMaxColumns)
        return Fail("An Excel worksheet holds at most 256 columns\n");
    if (m_totalRows > CBiffWorkbookWriter::kMaxRows)
        return Fail("An Excel worksheet holds at most 65536 rows\n");

    CXlsTableWriter out(m_path, m_sheetName);
    std::string error;
    if (!out.Begin(m_headers, error))
        return Fail("Error writing workbook: " + error + "\n");
    if (progress) {
        // Progress counts half-rows: the range is m_totalRows / 2, and the position is k / 2 after
        // each row, so 1000 rows run up to 499.
        progress->SetRange(0, m_totalRows / 2);
        progress->SetPos(0);
        progress->SetStep(2);
        progress->StepIt();
    }
    std::vector<std::string_view> fields;
    for (int k = 1; k < m_totalRows; ++k) {
        SplitInto(m_rows[size_t(k)], fields);
        // Every cell goes out as text, because the rows hold only strings.
        if (!out.AddTextRow(fields, error))
            return Fail("Error writing workbook: " + error + "\n");
        // Cancel is not an error: it returns true, with success set false when given.
        if (cancel && cancel->IsCancelRequested()) {
            // The workbook stays as it was.
            if (progress)
                progress->SetPos(0);
            if (success)
                *success = false;
            return true;
        }
        if (progress) {
            progress->StepIt();
            progress->SetPos(k / 2);
        }
    }
    if (!out.Commit(error))
        return Fail("Error writing workbook: " + error + "\n");
    // The first successful write of a new sheet sets the column count to the header width.
    if (!m_sheetExists) {
        m_totalColumns = int(m_headers.size());
        m_sheetExists = true;
    }
    return true;
}

bool CWorksheetFile::Reload() {
    return m_excelMode ? ReloadExcel() : ReloadText();
}

// Returns false with no message for a missing or empty file or a missing sheet, leaving an empty
// table. Only a workbook that fails to load sets LastError.
bool CWorksheetFile::ReloadExcel() {
    EmptyTable();
    if (!FileHasContent(m_path))
        return false; // a new workbook: the sheet is created on writing out
    CBiffWorkbook book;
    std::string error;
    if (!book.Load(m_path, error))
        return Fail("Error opening workbook: " + error + "\n");
    const int index = book.FindSheet(m_sheetName);
    if (index < 0)
        return false; // no such sheet yet
    const CBiffSheet& sheet = book.sheets[size_t(index)];
    // For a sheet of only blank cells, columns stays 0, so the table stays empty and the call
    // still returns true.
    int columns = 0, lastRow = -1;
    // Cells with a format and no value do not make the table larger.
    for (const CBiffCell& c : sheet.cells) {
        if (c.kind == CBiffCell::Blank)
            continue;
        columns = std::max(columns, c.column + 1);
        lastRow = std::max(lastRow, int(c.row));
    }
    if (columns == 0)
        return true;
    m_sheetExists = true;
    std::vector<std::string> fields;
    auto cell = sheet.cells.begin();
    // Walks the cells once, taking each row's cells while cell->row equals the row, so sheet.cells
    // must be in row order. A row with no cells becomes a row of empty fields.
    for (int row = 0; row <= lastRow; ++row) {
        fields.assign(size_t(columns), std::string());
        for (; cell != sheet.cells.end() && cell->row == row; ++cell)
            if (cell->kind != CBiffCell::Blank)
                fields[cell->column] = book.CellText(*cell);
        // A header of Id, empty, Total becomes Id, F2, Total.
        if (row == 0) {
            // Columns without a name get F1, F2, ... as their name.
            for (int c = 0; c < columns; ++c)
                if (fields[size_t(c)].empty())
                    fields[size_t(c)] = "F" + std::to_string(c + 1);
            m_headers = fields;
        }
        m_rows.push_back(BuildRowLine(fields));
    }
    m_totalRows = int(m_rows.size());
    m_totalColumns = columns;
    m_currentRow = 1;
    return true;
}

// Reads the whole file, then keeps each line, without its LF or CRLF end, as a row line exactly as
// stored. Lines are split only to find the widest row. A missing file fails; an empty file gives
// an empty table with m_sheetExists false.
bool CWorksheetFile::ReloadText() {
    std::FILE* f = std::fopen(m_path.c_str(), "rb");
    if (!f)
        return Fail("Error in opening file\n");
    std::string content;
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        content.append(buffer, n);
    const bool readError = std::ferror(f);
    std::fclose(f);
    if (readError)
        return Fail("Error in opening file\n");
    // Emptied only after a full read, so a failed read keeps the current table.
    EmptyTable();
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        // A last line without a line end is kept, and a final line end adds no empty row.
        if (end == std::string::npos)
            end = content.size();
        std::string_view line(content.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The row gets its own copy, because line points into content.
        m_rows.emplace_back(line);
        SplitInto(line, fields);
        m_totalColumns = std::max(m_totalColumns, int(fields.size()));
        start = end + 1;
    }
    m_totalRows = int(m_rows.size());
    if (!m_rows.empty())
        m_headers = SplitRowLine(m_rows[0]);
    m_sheetExists = m_totalColumns != 0;
    return true;
}
