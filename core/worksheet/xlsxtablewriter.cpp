/*
 * Streams a table into a new .xlsx package through CZipWriter. Begin writes the fixed package
 * parts as whole entries, then opens the worksheet as the one streamed entry and adds the header
 * as its first row. Each AddRow appends the row's XML to m_sheet, one cell element per non-empty,
 * valid cell. Once m_sheet reaches kPieceSize it goes to the zip writer's compressing thread,
 * which hands back an emptied buffer. Commit closes the XML, sends the rest, ends the stream,
 * writes the central directory and only then commits the replacing file, so the calls must come as
 * Begin, AddRow, Commit.
 */
#include "xlsxtablewriter.h"

#include "biffworkbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Sheet text is handed to the compressing thread in pieces of this size.
constexpr size_t kPieceSize = size_t(1) << 20;

constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kSheetPath = "xl/worksheets/sheet1.xml";

constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";

constexpr std::string_view kPackageRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
    "</Relationships>";

constexpr std::string_view kWorkbookRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/styles\" Target=\"styles.xml\"/>"
    "</Relationships>";

// Cell formats, by index: general, then numbers with 0, 1 and 2 decimals,
// then the date-time.
constexpr std::string_view kStyles =
    "<numFmts count=\"3\">"
    "<numFmt numFmtId=\"164\" formatCode=\"0.0\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"0.00\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/>"
    "</numFmts>"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
    "</font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "</cellStyleXfs>"
    "<cellXfs count=\"5\">"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"1\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"166\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "</cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";

// The cell attributes that follow the reference, by format.
constexpr std::string_view kNumberStyles[] = {"\" s=\"1\"><v>", "\" s=\"2\"><v>", "\" s=\"3\"><v>"};
constexpr std::string_view kTimeStyle = "\" s=\"4\"><v>";
constexpr std::string_view kTextStyle = "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";

// Bijective base-26 letters from a 0-based index: n is kept 1-based so no letter stands for zero.
// Column 0 gives n = 1, "A"; column 26 gives n = 27, so 'A', then n = 1, 'A', making "AA"; column
// 701 gives "ZZ".
std::string ColumnName(size_t column) {
    std::string name;
    for (size_t n = column + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

// Text as XML character data: markup characters escaped, control characters
// XML cannot carry dropped, bytes that are not UTF-8 shown as U+FFFD (the
// round trip through UTF-16 replaces them, as for a workbook's strings).
void AppendXmlText(std::string& out, std::string_view text) {
    std::u16string wide;
    Utf8ToUtf16(text, wide);
    std::string valid;
    AppendUtf16AsUtf8(valid, wide.data(), wide.size());
    // The loop works on the re-encoded bytes; every byte of a multi-byte sequence is 0x80 or above
    // and passes through the default branch unchanged.
    for (const char c : valid) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // The cast is needed because char may be signed, which would make UTF-8 bytes
            // negative; bytes below 0x20 other than tab, newline and carriage return are skipped.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                out += c;
        }
    }
}

// Every part starts with the XML declaration; Begin calls this with an empty body to open the
// sheet text.
std::string XmlPart(std::string_view body) {
    std::string part(kXmlDeclaration);
    part += body;
    return part;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Counting from March puts the leap day at the year's end, so January and February belong to
    // the year before. Tracing 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080,
    // and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Floor division for negative years, so each 400-year era starts on a multiple of 400.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

// The spreadsheet's serial date-time: days since 1899-12-30 (1900 system).
double SerialDateTime(const CellTime& t) {
    // With 1970-01-01 at day 0 the serial is 25569; noon that day adds 43200 / 86400 = 0.5.
    constexpr long long kEpochOffset = 25569; // 1970-01-01 as a serial day
    const long long days = DaysFromCivil(t.year, t.month, t.day) + kEpochOffset;
    return double(days) + double(t.hour * 3600 + t.minute * 60 + t.second) / 86400.0;
}

bool IsValidTime(const CellTime& t) {
    // A time failing any of these range checks is left out of the sheet by AppendTimeCell.
    return t.year >= 1900 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
           t.hour < 24 && t.minute < 60 && t.second < 60;
}

void AppendDouble(std::string& out, double v) {
    char digits[32];
    // to_chars without a format gives the shortest text that reads back as the same double.
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, size_t(end - digits));
}

} // namespace

// The shortest text that reads back as the same double, remembered: a
// recording holds few distinct values, and printing them is most of the
// time spent on a row.
class CXlsxTableWriter::NumberTexts {
public:
    // The slot comes from multiplying the value's bits by a fixed 64-bit constant and keeping the
    // top kSlotBits bits, 4096 slots in all. A slot that holds other bits is overwritten, so a
    // miss costs one to_chars call; length 0 marks a slot not yet filled.
    void Append(std::string& out, double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        Slot& slot = m_slots[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)];
        if (slot.length == 0 || slot.bits != bits) {
            const auto end = std::to_chars(slot.text, slot.text + sizeof slot.text, v).ptr;
            slot.length = uint8_t(end - slot.text);
            slot.bits = bits;
        }
        out.append(slot.text, slot.length);
    }

private:
    static constexpr int kSlotBits = 12;
    struct Slot {
        uint64_t bits = 0;
        uint8_t length = 0;
        char text[24] = {};
    };
    std::vector<Slot> m_slots = std::vector<Slot>(size_t(1) << kSlotBits);
};

CXlsxTableWriter::CXlsxTableWriter(std::string path, std::string sheetName)
    : m_path(std::move(path)), m_sheetName(std::move(sheetName)),
      m_numberTexts(std::make_unique<NumberTexts>()) {}

// Without Commit the archive is left incomplete and the temporary file goes
// with m_out.
CXlsxTableWriter::~CXlsxTableWriter() = default;

// These parts go in as whole entries compressed on this thread, and must come before BeginStream,
// since CZipWriter refuses AddEntry while a stream is open. The sheet name is escaped because it
// lands in an attribute value.
bool CXlsxTableWriter::AddPackageParts(std::string& error) {
    std::string workbook = "<workbook xmlns=\"";
    workbook += kMainNamespace;
    workbook += "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships\"><sheets><sheet name=\"";
    AppendXmlText(workbook, m_sheetName);
    workbook += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    std::string styles = "<styleSheet xmlns=\"";
    styles += kMainNamespace;
    styles += "\">";
    styles += kStyles;
    styles += "</styleSheet>";
    return m_zip->AddEntry("[Content_Types].xml", XmlPart(kContentTypes), error) &&
           m_zip->AddEntry("_rels/.rels", XmlPart(kPackageRelationships), error) &&
           m_zip->AddEntry("xl/workbook.xml", XmlPart(workbook), error) &&
           m_zip->AddEntry("xl/_rels/workbook.xml.rels", XmlPart(kWorkbookRelationships), error) &&
           m_zip->AddEntry("xl/styles.xml", XmlPart(styles), error);
}

bool CXlsxTableWriter::Begin(const std::vector<std::string>& header, std::string& error) {
    // Checked before the output is created, so a too-wide header creates nothing.
    if (header.size() > size_t(kMaxColumns)) {
        error = "an .xlsx worksheet holds at most 16384 columns";
        return false;
    }
    if (!m_out.Create(m_path, error))
        return false;
    m_zip = std::make_unique<CZipWriter>(m_out);
    if (!AddPackageParts(error) || !m_zip->BeginStream(kSheetPath, error))
        return false;
    for (size_t c = 0; c < header.size(); ++c)
        m_columnNames.push_back(ColumnName(c));
    m_sheet.reserve(kPieceSize + 64 * 1024);
    m_sheet = XmlPart("");
    m_sheet += "<worksheet xmlns=\"";
    m_sheet += kMainNamespace;
    // Wide enough for a date-time also where the default font is replaced by
    // a wider one (19 shows "#####" in Gnumeric with DejaVu Sans).
    m_sheet += "\"><cols><col min=\"2\" max=\"2\" width=\"25\" customWidth=\"1\"/></cols>"
               "<sheetData>";
    // The header goes through AddRow as text cells, so it becomes sheet row 1, counts in m_row,
    // and an empty title makes no cell.
    std::vector<TableCell> titles(header.size());
    for (size_t c = 0; c < header.size(); ++c)
        titles[c] = {TableCell::Text, header[c], 0, 0, {}};
    return AddRow(titles, error);
}

// Writes the opening of a cell element up to its value: the reference is the column letters
// followed by the current row number, and style begins with the quote that closes the reference.
// Column 1 with row text "1" and the first number style gives <c r="B1" s="1"><v>.
void CXlsxTableWriter::AppendCellStart(size_t column, std::string_view style) {
    m_sheet += "<c r=\"";
    m_sheet += m_columnNames[column];
    m_sheet.append(m_rowText.data(), m_rowTextSize);
    m_sheet += style;
}

void CXlsxTableWriter::AppendNumberCell(size_t column, const TableCell& cell) {
    // NaN and infinities have no value the sheet XML can hold, so such a cell is left out.
    if (!std::isfinite(cell.number))
        return;
    // More than two decimals use the two-decimal format; entries 0 to 2 select cell formats 1 to 3
    // of kStyles.
    AppendCellStart(column, kNumberStyles[std::min<int>(cell.decimals, 2)]);
    m_numberTexts->Append(m_sheet, cell.number);
    m_sheet += "</v></c>";
}

void CXlsxTableWriter::AppendTimeCell(size_t column, const CellTime& time) {
    if (!IsValidTime(time))
        return;
    AppendCellStart(column, kTimeStyle);
    AppendDouble(m_sheet, SerialDateTime(time));
    m_sheet += "</v></c>";
}

void CXlsxTableWriter::AppendTextCell(size_t column, std::string_view text) {
    // An empty text is left out like an empty cell instead of making an empty inline string.
    if (text.empty())
        return;
    AppendCellStart(column, kTextStyle);
    AppendXmlText(m_sheet, text);
    m_sheet += "</t></is></c>";
}

bool CXlsxTableWriter::FlushIfFull(std::string& error) {
    // Below kPieceSize the text keeps growing; at or above it StreamWrite moves it into the queue,
    // possibly waiting for room, and leaves m_sheet empty.
    return m_sheet.size() < kPieceSize || m_zip->StreamWrite(m_sheet, error);
}

bool CXlsxTableWriter::AddRow(std::span<const TableCell> cells, std::string& error) {
    // m_row counts the header row, so at most kMaxRows - 1 data rows follow it.
    if (m_row >= kMaxRows) {
        error = "an .xlsx worksheet holds at most 1048576 rows";
        return false;
    }
    if (cells.size() > size_t(kMaxColumns)) {
        error = "an .xlsx worksheet holds at most 16384 columns";
        return false;
    }
    // Rows wider than the header add column names; each name is built once and reused for every
    // later row.
    while (m_columnNames.size() < cells.size())
        m_columnNames.push_back(ColumnName(m_columnNames.size()));
    // The 1-based sheet row number, m_row + 1, printed once per row into m_rowText and reused in
    // every cell reference; 1048576 needs seven of its eight characters.
    m_rowTextSize =
        size_t(std::to_chars(m_rowText.data(), m_rowText.data() + m_rowText.size(), m_row + 1).ptr -
               m_rowText.data());
    m_sheet += "<row r=\"";
    m_sheet.append(m_rowText.data(), m_rowTextSize);
    m_sheet += "\">";
    for (size_t c = 0; c < cells.size(); ++c) {
        const TableCell& cell = cells[c];
        switch (cell.kind) {
        case TableCell::Empty:
            break;
        case TableCell::Number:
            AppendNumberCell(c, cell);
            break;
        case TableCell::Time:
            AppendTimeCell(c, cell.time);
            break;
        case TableCell::Text:
            AppendTextCell(c, cell.text);
            break;
        }
    }
    m_sheet += "</row>";
    ++m_row;
    return FlushIfFull(error);
}

bool CXlsxTableWriter::Commit(std::string& error) {
    // m_zip is set only after Begin created the output, so without it there is nothing to finish.
    if (!m_zip) {
        error = "nothing to write to " + m_path;
        return false;
    }
    m_sheet += "</sheetData></worksheet>";
    // The order matters: the tail must be queued before EndStream waits for the thread and
    // completes the sheet's local header, Finish needs the stream closed, and the replacing file
    // is committed only once the archive is whole.
    return m_zip->StreamWrite(m_sheet, error) && m_zip->EndStream(error) && m_zip->Finish(error) &&
           m_out.Commit(error);
}
