/*
 * Keeps one page of a recording in memory, turns it into list cells and edit texts, and writes
 * edited values back into the file. Load reads the header and name table and then the first page.
 * Every later scroll goes through ScrollTarget into LoadPage, which reopens the file, clamps the
 * position and replaces the page only when the read succeeds. SelectedRow builds the edit texts
 * from CellText. SaveRow compares the user's texts against those same texts, converts only the
 * ones that differ with EditTextToRaw, writes them in place and then reads the page again.
 */
#include "sheetpage.h"

#include "celltext.h"
#include "tdafile.h"
#include "timearith.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

// With pageStep 20, pos 95 and maxPos 99, PageDown gives 115, which is clamped to 99; with maxPos
// -1 (no rows) every action yields 0.
long long ScrollTarget(long long pos, SheetScroll action, long long thumb, long long lineStep,
                       long long pageStep, long long maxPos) {
    switch (action) {
    case SheetScroll::LineUp:
        pos -= lineStep;
        break;
    case SheetScroll::LineDown:
        pos += lineStep;
        break;
    case SheetScroll::PageUp:
        pos -= pageStep;
        break;
    case SheetScroll::PageDown:
        pos += pageStep;
        break;
    case SheetScroll::ThumbPosition:
    case SheetScroll::ThumbTrack:
        pos = thumb;
        break;
    case SheetScroll::Other:
        break;
    }
    return std::clamp(pos, 0LL, std::max(0LL, maxPos));
}

bool CSheetPage::Load(const std::string& path, const ChannelNameTable& appNames, bool fahrenheit) {
    // m_loaded is cleared first so any failure leaves the model unloaded, even after an earlier
    // load; m_path must be set before LoadPage, which reopens the file by it.
    m_loaded = false;
    m_path = path;
    CTdaFile file;
    if (file.Open(path) != TdaError::None)
        return false;
    // The header is kept so that LoadPage can later refuse a file whose channel count no longer
    // matches it.
    m_header = file.Header();
    // A file without its own table shows the program's names, as the trend
    // view does; a table lost by an abnormal exit counts as none.
    m_names = file.NameTablePresent() ? file.NameTable() : appNames;
    file.Close();
    m_selectedItem = 0; // the first row counts as selected
    if (!LoadPage(0, 0, fahrenheit))
        return false;
    m_loaded = true;
    return true;
}

bool CSheetPage::LoadPage(int firstChannel, long long firstRow, bool fahrenheit) {
    CTdaFile file;
    // The channel count is checked against the header Load kept, so a file replaced in between is
    // refused and the page is left untouched.
    if (file.Open(m_path) != TdaError::None || file.ChannelCount() != m_header.channelCount)
        return false;
    const int channels = file.ChannelCount();
    const long long rows = file.RowCount();
    // With 0 channels or 0 rows the upper bound becomes 0, so both positions end up 0.
    firstChannel = std::clamp(firstChannel, 0, std::max(0, channels - 1));
    firstRow = std::clamp(firstRow, 0LL, std::max(0LL, rows - 1));
    // Rows left from firstRow, capped at one page: 250 rows and firstRow 230 give 20; 0 rows give
    // 0.
    const long long wanted = std::clamp(rows - firstRow, 0LL, (long long)kPageRows);
    std::vector<int16_t> values(size_t(wanted) * size_t(channels));
    // Each row is read with every channel, not only the shown ones; with no channels there is
    // nothing to read, so the wanted count stands as the count read.
    long long got = channels > 0 ? file.ReadRowsPacked(firstRow, wanted, values.data()) : wanted;
    if (got < 0)
        return false;
    // The read may return fewer rows than were asked for, so the buffer is cut to what was read.
    values.resize(size_t(got) * size_t(channels));
    // Members change only after a successful read, so a failed reload leaves the previous page
    // intact.
    m_rowCount = rows;
    m_firstChannel = firstChannel;
    m_firstRow = firstRow;
    m_fahrenheit = fahrenheit;
    m_pageRows = int(got);
    m_pageValues = std::move(values);
    return true;
}

bool CSheetPage::ScrollRows(SheetScroll action, long long thumb, bool fahrenheit) {
    long long row =
        ScrollTarget(m_firstRow, action, thumb, kRowLineStep, kRowPageStep, m_rowCount - 1);
    return LoadPage(m_firstChannel, row, fahrenheit);
}

bool CSheetPage::ScrollChannels(SheetScroll action, long long thumb, bool fahrenheit) {
    long long ch = ScrollTarget(m_firstChannel, action, thumb, kChannelLineStep, kChannelPageStep,
                                ChannelCount() - 1);
    return LoadPage(int(ch), m_firstRow, fahrenheit);
}

std::vector<std::string> CSheetPage::ColumnTitles() const {
    std::vector<std::string> titles{"序号", "时间"};
    for (int c = m_firstChannel; c < ChannelCount(); ++c)
        titles.push_back(ChannelColumnTitle(m_names, c));
    return titles;
}

int16_t CSheetPage::PageValue(int item, int channel) const {
    if (item < 0 || item >= m_pageRows || channel < 0 || channel >= ChannelCount())
        return 0;
    // channel is an absolute channel index, not a column: with 8 channels, item 3 and channel 5 is
    // element 3*8+5 = 29.
    return m_pageValues[size_t(item) * size_t(ChannelCount()) + size_t(channel)];
}

std::string CSheetPage::CellText(int item, int column) const {
    if (item < 0 || item >= m_pageRows || column < 0 || column >= ColumnCount())
        return {};
    const long long row = m_firstRow + item;
    if (column == 0)
        return std::to_string(row + 1);
    if (column == 1)
        return DateTimeText(TdaRowTime(m_header, row));
    // Column 2 is channel m_firstChannel.
    return ValueCellText(PageValue(item, m_firstChannel + column - 2), m_header.valueScale,
                         m_fahrenheit);
}

SheetEditRow CSheetPage::SelectedRow() const {
    SheetEditRow e;
    // m_selectedItem is -1 when nothing is selected and can lie past a shorter page after a
    // scroll; both give an invalid row.
    if (m_selectedItem < 0 || m_selectedItem >= m_pageRows)
        return e;
    e.valid = true;
    e.row = m_firstRow + m_selectedItem;
    e.firstChannel = m_firstChannel;
    e.fahrenheit = m_fahrenheit;
    e.rowText = CellText(m_selectedItem, 0);
    e.timeText = CellText(m_selectedItem, 1);
    // Edit b shows channel m_firstChannel + b; edits past the last channel stay disabled with an
    // empty caption and text.
    for (int b = 0; b < SheetEditRow::kEdits; ++b) {
        const int c = m_firstChannel + b;
        if (c >= ChannelCount())
            continue;
        e.captions[b] = ChannelEditCaption(m_names, c);
        // The texts come from CellText, so they equal the list's text, and SaveRow relies on that
        // to detect unchanged edits.
        e.texts[b] = CellText(m_selectedItem, b + 2);
        e.enabled[b] = true;
    }
    return e;
}

namespace {

std::string Trimmed(const std::string& s) {
    const char* ws = " \t\r\n";
    // Only space, tab, CR and LF are stripped; an all-whitespace text becomes empty.
    size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// A decimal number of degrees as a count of 1/divisor degrees, the digits
// beyond dropped toward zero. False when the text is not such a number;
// outOfRange when it is far beyond any 16-bit count.
bool ParseDecimalCount(const std::string& text, int decimals, long long& count, bool& outOfRange) {
    outOfRange = false;
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long whole = 0, fraction = 0;
    int wholeDigits = 0, fractionDigits = 0;
    for (; i < text.size() && std::isdigit((unsigned char)text[i]); ++i, ++wholeDigits) {
        // Digits past the cap set outOfRange but are still consumed, so the rest of the text is
        // still checked.
        if (whole < 100000000)
            whole = whole * 10 + (text[i] - '0');
        else
            outOfRange = true;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && std::isdigit((unsigned char)text[i]); ++i, ++fractionDigits)
            if (fractionDigits < decimals)
                fraction = fraction * 10 + (text[i] - '0');
    }
    // A leftover character, or no digits at all as in "." or "-", is not a number; "5." and ".5"
    // are accepted.
    if (i != text.size() || wholeDigits + fractionDigits == 0)
        return false;
    // Short fractions are padded: "-1.5" with 2 decimals gives fraction 50 and count -150.
    for (int d = std::min(fractionDigits, decimals); d < decimals; ++d)
        fraction *= 10;
    long long scale = decimals == 2 ? 100 : 10;
    count = whole * scale + fraction;
    if (negative)
        count = -count;
    return true;
}

std::string ChannelMessage(const char* format, int channel, const std::string& text) {
    char buf[512];
    // The channel is shown 1-based and the quoted text is cut to 64 bytes; snprintf truncates
    // anything longer than the buffer.
    std::snprintf(buf, sizeof buf, format, channel + 1, text.substr(0, 64).c_str());
    return buf;
}

} // namespace

bool CSheetPage::EditTextToRaw(const std::string& text, uint8_t valueScale, bool fahrenheit,
                               int16_t& raw, bool& notANumber) {
    // A valueScale of 2 means hundredths; every other value is treated as tenths.
    const int divisor = valueScale == 2 ? 100 : 10;
    long long count = 0;
    bool outOfRange = false;
    notANumber = !ParseDecimalCount(Trimmed(text), divisor == 100 ? 2 : 1, count, outOfRange);
    if (notANumber || outOfRange)
        return false;
    const double stored = ShownCountToCelsius(double(count), divisor, fahrenheit);
    // The converted count may be fractional, so it is rounded to the nearest integer before the
    // 16-bit range check.
    const long long rounded = std::llround(stored);
    if (rounded < -32768 || rounded > 32767)
        return false;
    // In a two-decimal file 19999 is read as tenths (1999.9): a value that
    // would land on it cannot be stored as meant.
    if (divisor == 100 && rounded == kRawAlwaysTenths)
        return false;
    raw = int16_t(rounded);
    return true;
}

SheetSaveResult CSheetPage::SaveRow(const SheetEditRow& shown,
                                    const std::array<std::string, SheetEditRow::kEdits>& edited) {
    SheetSaveResult result;
    if (!shown.valid || shown.row < 0) {
        result.status = SheetSaveStatus::NoRow;
        return result;
    }
    struct Change {
        int channel;
        int16_t raw;
    };
    std::vector<Change> changes;
    // Every edit is parsed before the file is opened, so one bad text refuses the whole row and
    // nothing is written.
    for (int b = 0; b < SheetEditRow::kEdits; ++b) {
        const int c = shown.firstChannel + b;
        if (!shown.enabled[b] || c >= ChannelCount())
            continue;
        // Unchanged texts are not written: the shown text is rounded and in
        // the shown unit, so writing it back could alter the stored value.
        if (Trimmed(edited[b]) == Trimmed(shown.texts[b]))
            continue;
        int16_t raw = 0;
        bool notANumber = false;
        if (!EditTextToRaw(edited[b], m_header.valueScale, shown.fahrenheit, raw, notANumber)) {
            result.status = notANumber ? SheetSaveStatus::NotANumber : SheetSaveStatus::OutOfRange;
            result.message =
                ChannelMessage(notANumber ? "通道%d的数值“%s”不是有效的数字，本行未保存！"
                                          : "通道%d的数值“%s”超出可保存的范围，本行未保存！",
                               c, Trimmed(edited[b]));
            return result;
        }
        changes.push_back({c, raw});
    }
    if (changes.empty())
        return result; // NothingChanged

    CTdaFile file;
    if (file.Open(m_path, CTdaFile::Mode::ReadWrite) != TdaError::None) {
        result.status = SheetSaveStatus::CannotOpen;
        result.message = "无法打开文件进行写入，数据未保存！";
        return result;
    }
    // The file has been reopened, so a changed channel count or a row that is no longer there
    // refuses the save.
    if (file.ChannelCount() != ChannelCount() || shown.row >= file.RowCount()) {
        result.status = SheetSaveStatus::WriteFailed;
        result.message = "文件内容已改变，数据未保存！";
        return result;
    }
    for (const Change& ch : changes) {
        // A failure stops the loop; valuesWritten counts the values already written to the file.
        if (file.WriteValue(shown.row, ch.channel, ch.raw) != TdaError::None) {
            result.status = SheetSaveStatus::WriteFailed;
            result.message = "写入文件失败，数据可能未完整保存！";
            return result;
        }
        ++result.valuesWritten;
    }
    file.Close();
    result.status = SheetSaveStatus::Saved;
    // The page is read again so the list and the next SelectedRow show the stored, rounded values;
    // a failed reload does not change the Saved status.
    LoadPage(m_firstChannel, m_firstRow, m_fahrenheit);
    return result;
}
