/*
 * Reads the cells, sheet list, shared strings and format records of a BIFF8 workbook from the
 * "Workbook" stream of a compound file, and converts text between UTF-16 and UTF-8. Load reads the
 * file, LoadImage takes out the stream and Parse walks it. ParseGlobals gathers format records,
 * BOUNDSHEET entries and the SST up to the globals EOF; ParseSheets then visits each worksheet
 * substream in stream order, sizing it with ScanSubstream and filling it through a CellCollector.
 * RecordReader splits the stream into records, and ContinuedReader reads one body across its
 * CONTINUE records. Text cells index one strings vector: SST strings first, inline texts after.
 */
#include "biffworkbook.h"

#include "biffrecordtype.h"
#include "compoundfile.h"
#include "littleendian.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Decodes an RK number. With bit 1 set, the upper 30 bits are a signed integer, and the arithmetic
// shift keeps the sign. Otherwise they are the top 30 bits of a double whose lower 34 bits are
// zero. Bit 0 then divides by 100. For example, rk 495 = (123 << 2) | 3 gives 123 / 100 = 1.23,
// and rk 0x3FF00000 has both bits clear and gives the double 1.0.
double DecodeRk(uint32_t rk) {
    double value;
    if (rk & 2) {
        value = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 1) ? value / 100.0 : value;
}

// One record as the reader hands it out: its type and a view of its body inside the stream, which
// must outlive the record.
struct Record {
    uint16_t type = 0;
    std::span<const uint8_t> data;
};

// Writes a record back in stored form: a 4-byte little-endian header of type and body length, then
// the body. Used to carry records over unchanged into the byte vectors of CBiffWorkbook and
// CBiffSheet.
void AppendRecord(std::vector<uint8_t>& out, const Record& r) {
    out.push_back(uint8_t(r.type));
    out.push_back(uint8_t(r.type >> 8));
    out.push_back(uint8_t(r.data.size()));
    out.push_back(uint8_t(r.data.size() >> 8));
    out.insert(out.end(), r.data.begin(), r.data.end());
}

// Walks the records of a stream from a position; a record running past the
// end of the stream is damage.
class RecordReader {
public:
    // The reader does not own the stream; pos is where the first record header is expected.
    RecordReader(std::span<const uint8_t> stream, size_t pos) : m_stream(stream), m_pos(pos) {}
    // False at the end of the stream or on damage (then damaged() is true).
    bool Next(Record& r) {
        // With fewer than 4 bytes left, exactly zero is a clean end and 1 to 3 stray bytes count
        // as damage. For example, a 100-byte stream with m_pos 98 returns false with damaged()
        // true.
        if (m_pos + 4 > m_stream.size()) {
            m_damaged = m_pos != m_stream.size();
            return false;
        }
        r.type = Get16(&m_stream[m_pos]);
        const uint16_t len = Get16(&m_stream[m_pos + 2]);
        // The header's body length may claim more bytes than remain; such a record is not returned
        // and the position stays on it.
        if (m_pos + 4 + len > m_stream.size()) {
            m_damaged = true;
            return false;
        }
        // The position moves past header and body only after both checks have passed.
        r.data = m_stream.subspan(m_pos + 4, len);
        m_pos += 4 + len;
        return true;
    }
    // The record after the current one, if it has this type, is consumed.
    bool NextIf(uint16_t type, Record& r) {
        // Only peeks at the next header's type. A record of another type, or too few bytes for a
        // header, leaves the reader where it was and marks no damage.
        if (m_pos + 4 > m_stream.size() || Get16(&m_stream[m_pos]) != type)
            return false;
        return Next(r);
    }
    bool damaged() const { return m_damaged; }
    size_t position() const { return m_pos; }

private:
    std::span<const uint8_t> m_stream;
    size_t m_pos;
    bool m_damaged = false;
};

// Reads a record body that goes on in CONTINUE records. Character runs that
// cross into a CONTINUE record restart with a new option byte there.
class ContinuedReader {
public:
    // Segments are read in the order added, as one continuous byte sequence for Byte, U16, U32 and
    // Skip; the spans are views into the stream.
    void Add(std::span<const uint8_t> segment) { m_segments.push_back(segment); }
    // Exhausted and empty segments are stepped over first, so AtEnd is true only when no byte is
    // left in any segment.
    bool AtEnd() {
        SkipEmpty();
        return m_segment >= m_segments.size();
    }
    bool Byte(uint8_t& v) {
        SkipEmpty();
        if (m_segment >= m_segments.size())
            return false;
        v = m_segments[m_segment][m_offset++];
        return true;
    }
    // Little-endian; a 16-bit value may straddle two segments, since each byte is fetched on its
    // own.
    bool U16(uint16_t& v) {
        uint8_t a, b;
        if (!Byte(a) || !Byte(b))
            return false;
        v = uint16_t(a | b << 8);
        return true;
    }
    bool U32(uint32_t& v) {
        uint16_t a, b;
        if (!U16(a) || !U16(b))
            return false;
        v = uint32_t(a) | uint32_t(b) << 16;
        return true;
    }
    // Fails when the remaining segments hold fewer than n bytes. n is 64-bit because it may be a
    // run count times 4 plus a 32-bit size.
    bool Skip(uint64_t n) {
        while (n > 0) {
            SkipEmpty();
            if (m_segment >= m_segments.size())
                return false;
            const size_t step = size_t(std::min<uint64_t>(n, Left()));
            m_offset += step;
            n -= step;
        }
        return true;
    }
    // count characters, one or two bytes each as highByte says.
    bool Chars(uint32_t count, bool highByte, std::u16string& out) {
        out.clear();
        while (out.size() < count) {
            // Chars checks the segment end itself instead of using SkipEmpty, because entering the
            // next segment must consume that segment's option byte, which may switch between one-
            // and two-byte characters. For example, a 10-character one-byte string with 6
            // characters left in the SST body can go on in a CONTINUE starting with option byte 1,
            // so its last 4 characters are read as 8 bytes.
            if (m_offset >= Current().size()) {
                // The run goes on in the next record after its option byte.
                if (++m_segment >= m_segments.size())
                    return false;
                m_offset = 0;
                uint8_t flags;
                // Byte skips any further empty segments before taking the option byte.
                if (!Byte(flags))
                    return false;
                highByte = flags & 1;
                continue;
            }
            const size_t want = count - out.size();
            if (highByte) {
                // A two-byte run takes only whole characters, so with a single byte left in the
                // segment n is 0.
                const size_t n = std::min(want, Left() / 2);
                if (n == 0)
                    return false; // half a character at a record's end
                const uint8_t* p = Current().data() + m_offset;
                for (size_t i = 0; i < n; ++i)
                    out.push_back(char16_t(Get16(p + 2 * i)));
                m_offset += 2 * n;
            } else {
                // One-byte characters are the low half of UTF-16, so each byte widens to its own
                // code unit.
                const size_t n = std::min(want, Left());
                const uint8_t* p = Current().data() + m_offset;
                for (size_t i = 0; i < n; ++i)
                    out.push_back(char16_t(p[i]));
                m_offset += n;
            }
        }
        return true;
    }

private:
    // Callers must ensure that m_segment is in range before calling Current or Left.
    std::span<const uint8_t> Current() const { return m_segments[m_segment]; }
    size_t Left() const { return Current().size() - m_offset; }
    // Afterwards, either m_offset lies inside a non-empty segment or m_segment equals the segment
    // count.
    void SkipEmpty() {
        while (m_segment < m_segments.size() && m_offset >= m_segments[m_segment].size()) {
            ++m_segment;
            m_offset = 0;
        }
    }
    // The read position is m_segment, the index of the current segment, and m_offset, the offset
    // within it.
    std::vector<std::span<const uint8_t>> m_segments;
    size_t m_segment = 0;
    size_t m_offset = 0;
};

// A string with a 2-byte count and an option byte, with its rich-text runs
// and phonetic data skipped when the option byte says they follow.
bool ReadUnicodeString(ContinuedReader& in, bool richExtended, std::string& out) {
    // Option byte bits as used here: 1 selects two-byte characters, 0x08 adds a 16-bit run count
    // and 0x04 a 32-bit phonetic size, both placed before the characters. When richExtended is
    // false, as for LABEL and STRING bodies, those two bits are ignored and nothing extra is read.
    uint16_t count;
    uint8_t flags;
    if (!in.U16(count) || !in.Byte(flags))
        return false;
    uint16_t runs = 0;
    uint32_t extSize = 0;
    if (richExtended && (flags & 0x08) && !in.U16(runs))
        return false;
    if (richExtended && (flags & 0x04) && !in.U32(extSize))
        return false;
    std::u16string chars;
    if (!in.Chars(count, flags & 1, chars))
        return false;
    out.clear();
    AppendUtf16AsUtf8(out, chars.data(), chars.size());
    // Each rich-text run is 4 bytes. So a string with 3 runs and a 10-byte phonetic block is
    // followed by 22 bytes, which are skipped to reach the next string.
    return in.Skip(uint64_t(runs) * 4 + extSize);
}

// The sheet name of BOUNDSHEET8: a 1-byte count and an option byte.
bool ReadShortString(std::span<const uint8_t> data, std::string& out) {
    if (data.size() < 2)
        return false;
    const uint8_t count = data[0];
    const bool highByte = data[1] & 1;
    // The whole name is length-checked before any character is read. For example, count 5 with
    // two-byte characters needs 2 + 10 = 12 bytes.
    if (data.size() < 2 + size_t(count) * (highByte ? 2 : 1))
        return false;
    std::u16string chars;
    for (size_t i = 0; i < count; ++i)
        chars.push_back(highByte ? char16_t(Get16(&data[2 + 2 * i])) : char16_t(data[2 + i]));
    out.clear();
    AppendUtf16AsUtf8(out, chars.data(), chars.size());
    return true;
}

// Walks a sheet substream (after its BOF) to its EOF, nested substreams
// included: an upper bound of its cells, so that the cell list is allocated
// once, and where it ends. False when it has no EOF.
bool ScanSubstream(RecordReader in, size_t& cells, size_t& end) {
    // The reader is taken by value, so the scan leaves the caller's reader just after the BOF,
    // ready for ParseSheetCells to walk the same records again. depth starts at 1 for the BOF
    // already read; a nested BOF raises it, and only the EOF that brings it back to 0 ends the
    // sheet.
    cells = 0;
    int depth = 1;
    Record r;
    while (depth > 0) {
        if (!in.Next(r))
            return false;
        if (r.type == kBof)
            ++depth;
        else if (r.type == kEof)
            --depth;
        else if (r.type == kMulRk)
            cells += r.data.size() / 6;
        else if (r.type == kMulBlank)
            cells += r.data.size() / 2;
        else if (r.type == kLabelSst || r.type == kLabel || r.type == kRString ||
                 r.type == kNumber || r.type == kRk || r.type == kBoolErr || r.type == kFormula ||
                 r.type == kBlank)
            ++cells;
    }
    // end is just past the matching EOF; ParseSheets uses it to reject a later sheet that starts
    // inside this one.
    end = in.position();
    return true;
}

// One BOUNDSHEET: the stream position of the sheet's BOF, its visibility bits and its name in
// UTF-8.
struct SheetEntry {
    uint32_t position;
    uint8_t visibility;
    std::string name;
};

// The body must have at least 4 bytes, with version word 0x0600 and the substream type the caller
// passes: 0x0005 from ParseGlobals, 0x0010 from ParseSheets.
bool CheckBof(const Record& r, uint16_t expectedType) {
    return r.type == kBof && r.data.size() >= 4 && Get16(r.data.data()) == 0x0600 &&
           Get16(r.data.data() + 2) == expectedType;
}

// Folds only a to z; the bytes of multi-byte UTF-8 sequences are above 0x7F and stay as they are.
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// Names that differ only in the case of non-ASCII letters therefore do not match.
bool SameAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiUpper(x) == AsciiUpper(y);
           });
}

} // namespace

// A high surrogate followed by a low one forms one code point. For example, D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes. Any unpaired surrogate becomes
// U+FFFD.
void AppendUtf16AsUtf8(std::string& out, const char16_t* text, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // Byte count by code point range: 1 below 0x80, 2 below 0x800, 3 below 0x10000, else 4.
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | c >> 6));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | c >> 12));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | c >> 18));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

void Utf8ToUtf16(std::string_view text, std::u16string& out) {
    // The output is replaced, not appended to.
    out.clear();
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            out.push_back(char16_t(b));
            ++i;
            continue;
        }
        int extra = -1;
        uint32_t c = 0;
        // Lead bytes C0, C1 and F5 to FF, and stray continuation bytes 80 to BF, leave extra at -1
        // and become U+FFFD. C0 and C1 could only start overlong two-byte forms.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            c = b & 0x07;
        }
        // The lead byte and all its continuation bytes must lie inside the text, so a sequence cut
        // off at the end fails here.
        bool ok = extra > 0 && i + size_t(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                c = c << 6 | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid.
        if (ok && ((extra == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
                   (extra == 3 && (c < 0x10000 || c > 0x10FFFF))))
            ok = false;
        if (!ok) {
            out.push_back(u'\xFFFD');
            // Only the lead byte is consumed on failure, so each following continuation byte
            // becomes its own U+FFFD. For example, the truncated pair E2 82 gives two U+FFFD.
            ++i;
            continue;
        }
        // Code points above U+FFFF become a surrogate pair; for example, U+1F600 gives D83D DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
        i += size_t(extra) + 1;
    }
}

bool CBiffWorkbook::ReadFile(const std::string& path, std::vector<uint8_t>& image,
                             std::string& error) {
    // O_CLOEXEC keeps the descriptor from passing to programs started through exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open file: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Directories, devices and pipes are refused, so st_size is a real length the read loop can
    // stop at.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return false;
    }
    // The size is checked before the resize, so the whole-file buffer stays within kMaxFileSize.
    if (uint64_t(st.st_size) > kMaxFileSize) {
        ::close(fd);
        error = "file too large";
        return false;
    }
    image.resize(size_t(st.st_size));
    size_t done = 0;
    int cause = 0;
    while (done < image.size()) {
        const ssize_t n = ::read(fd, image.data() + done, image.size() - done);
        // EINTR retries the read. n == 0 means the file ended before st_size bytes, for example
        // because it shrank meanwhile; cause then stays 0 and the message carries no system
        // reason.
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            cause = n < 0 ? errno : 0;
            break;
        }
        done += size_t(n);
    }
    ::close(fd);
    // Any short read fails the load rather than parsing a partial image.
    if (done != image.size()) {
        error = std::string("cannot read file") +
                (cause ? std::string(": ") + std::strerror(cause) : "");
        return false;
    }
    return true;
}

bool CBiffWorkbook::ReadWorkbookStream(std::vector<uint8_t> image, std::vector<uint8_t>& stream,
                                       std::string& error) {
    CCompoundFile file;
    if (!file.Open(std::move(image), error))
        return false;
    // A "Book" stream without a "Workbook" one gets its own message, since it holds an older BIFF
    // version this reader does not parse.
    if (!file.HasStream("Workbook")) {
        error = file.HasStream("Book") ? "Excel 5.0/95 workbooks are not supported"
                                       : "no workbook stream";
        return false;
    }
    return file.ReadStream("Workbook", stream, error);
}

bool CBiffWorkbook::Load(const std::string& path, std::string& error, std::string_view skipSheet) {
    std::vector<uint8_t> image;
    // Reading and loading run in order; the first failure sets error and stops.
    return ReadFile(path, image, error) && LoadImage(std::move(image), error, skipSheet);
}

bool CBiffWorkbook::LoadImage(std::vector<uint8_t> image, std::string& error,
                              std::string_view skipSheet) {
    std::vector<uint8_t> stream;
    return ReadWorkbookStream(std::move(image), stream, error) && Parse(stream, error, skipSheet);
}

namespace {

// The single-cell record types, whose XF sits at body offset 4; MULRK and MULBLANK carry one XF
// per cell instead.
bool IsCellRecord(uint16_t type) {
    return type == kLabelSst || type == kLabel || type == kRString || type == kNumber ||
           type == kRk || type == kBoolErr || type == kFormula || type == kBlank;
}

// One worksheet's cells, record by record. Every Take answers false when a
// cell record is too short to hold what its type says.
class CellCollector {
public:
    // sharedStrings is the SST size, fixed before any sheet adds inline texts to strings; it
    // bounds LABELSST indexes.
    CellCollector(CBiffSheet& sheet, std::vector<std::string>& strings, size_t sharedStrings)
        : m_sheet(sheet), m_strings(strings), m_sharedStrings(sharedStrings) {}

    // Records arrive one at a time in stream order. The state carried between them is the current
    // XF and a FORMULA waiting for its STRING. in is passed so that a STRING can pull in its
    // CONTINUE records.
    bool Take(const Record& r, RecordReader& in) {
        const uint8_t* d = r.data.data();
        const size_t n = r.data.size();
        // Cell records have their XF at offset 4; a STRING record keeps the
        // XF of its FORMULA.
        if (IsCellRecord(r.type) && n >= 6)
            m_xf = Get16(d + 4);
        else if (r.type == kString)
            m_xf = m_pendingXf;
        switch (r.type) {
        case kLabelSst:
            return LabelSst(d, n);
        case kLabel:
        case kRString:
            return InlineLabel(r.data);
        case kNumber:
            // NUMBER needs 14 bytes: row, column and XF, then an 8-byte double at offset 6. RK
            // needs 10 bytes, with its 32-bit value at offset 6.
            return n >= 14 && Add(Get16(d), Get16(d + 2), NumberCell(GetDouble(d + 6)));
        case kRk:
            return n >= 10 && Add(Get16(d), Get16(d + 2), NumberCell(DecodeRk(Get32(d + 6))));
        case kMulRk:
            return MulRk(d, n);
        case kBlank:
            return n >= 6 && Add(Get16(d), Get16(d + 2), BlankCell());
        case kMulBlank:
            return MulBlank(d, n);
        case kBoolErr:
            // In BOOLERR, byte 6 is the value or error code and byte 7 is nonzero for an error.
            return n >= 8 && Add(Get16(d), Get16(d + 2), BoolErrCell(d[7] != 0, d[6]));
        case kFormula:
            return Formula(d, n);
        case kString:
            return FormulaString(r, in);
        case kDefColWidth:
            if (n >= 2)
                m_sheet.defaultColumnWidth = Get16(d);
            return true;
        case kColInfo:
            // A COLINFO shorter than 12 bytes is dropped rather than failing the sheet. Kept
            // records are stored with their headers, like MERGECELLS, so they can be copied as
            // they are.
            if (n >= 12)
                AppendRecord(m_sheet.columnRecords, r);
            return true;
        case kMergeCells:
            AppendRecord(m_sheet.mergeRecords, r);
            return true;
        // Any other record type, known or not, is passed over.
        default:
            return true;
        }
    }

private:
    static CBiffCell NumberCell(double value) {
        CBiffCell cell;
        cell.kind = CBiffCell::Number;
        cell.number = value;
        return cell;
    }
    static CBiffCell BlankCell() {
        CBiffCell cell;
        cell.kind = CBiffCell::Blank;
        return cell;
    }
    static CBiffCell BoolErrCell(bool isError, uint8_t code) {
        CBiffCell cell;
        cell.kind = isError ? CBiffCell::Error : CBiffCell::Boolean;
        cell.code = code;
        return cell;
    }
    // An inline text gets the next index in the strings vector, after the SST strings and any
    // earlier inline texts.
    CBiffCell TextCell(std::string value) {
        CBiffCell cell;
        cell.kind = CBiffCell::Text;
        cell.text = uint32_t(m_strings.size());
        m_strings.push_back(std::move(value));
        return cell;
    }

    // A cell past column 255 is dropped, but the record still counts as read, so Add always
    // returns true.
    bool Add(uint16_t row, uint16_t column, CBiffCell cell) {
        // Columns beyond IV do not exist in this format.
        if (column < 256) {
            cell.row = row;
            cell.column = column;
            // Uses the m_xf set last: the record's own XF or, for MULRK, MULBLANK and STRING, the
            // one chosen for this cell.
            cell.xf = m_xf;
            m_sheet.cells.push_back(cell);
        }
        return true;
    }

    bool LabelSst(const uint8_t* d, size_t n) {
        if (n < 10)
            return false;
        // An index at or past the SST size (for example 7 with a 5-string table) yields no cell
        // instead of an error, which keeps every Text index below strings.size().
        if (Get32(d + 6) >= m_sharedStrings)
            return true; // a string the table does not have: no cell
        CBiffCell cell;
        cell.kind = CBiffCell::Text;
        cell.text = Get32(d + 6);
        return Add(Get16(d), Get16(d + 2), cell);
    }

    // The string starts at offset 6, after row, column and XF. Any bytes after it, such as
    // RSTRING's formatting runs, are ignored.
    bool InlineLabel(std::span<const uint8_t> data) {
        if (data.size() < 6)
            return false;
        ContinuedReader text;
        text.Add(data.subspan(6));
        std::string value;
        if (!ReadUnicodeString(text, false, value))
            return false;
        return Add(Get16(data.data()), Get16(data.data() + 2), TextCell(std::move(value)));
    }

    // Body layout: row, first column, then 6-byte entries of XF and RK, then a final 2-byte last
    // column. A 24-byte body thus has (24 - 6) / 6 = 3 cells, in columns first to first + 2; the
    // trailing column field is not read.
    bool MulRk(const uint8_t* d, size_t n) {
        if (n < 6)
            return false;
        const uint16_t row = Get16(d), first = Get16(d + 2);
        const size_t count = (n - 6) / 6;
        for (size_t i = 0; i < count && first + i < 256; ++i) {
            m_xf = Get16(d + 4 + 6 * i);
            Add(row, uint16_t(first + i), NumberCell(DecodeRk(Get32(d + 4 + 6 * i + 2))));
        }
        return true;
    }

    // Same layout with 2-byte XF entries, so a 12-byte body holds (12 - 6) / 2 = 3 blanks.
    bool MulBlank(const uint8_t* d, size_t n) {
        if (n < 6)
            return false;
        const uint16_t row = Get16(d), first = Get16(d + 2);
        const size_t count = (n - 6) / 2;
        for (size_t i = 0; i < count && first + i < 256; ++i) {
            m_xf = Get16(d + 4 + 2 * i);
            Add(row, uint16_t(first + i), BlankCell());
        }
        return true;
    }

    // A formula by its last result; a text result follows in a STRING record.
    bool Formula(const uint8_t* d, size_t n) {
        // Bytes 6 to 13 hold the cached result. When bytes 12 and 13 are not 0xFFFF, those bytes
        // are a double; otherwise byte 6 gives the kind and byte 8 a boolean or error value.
        if (n < 20)
            return false;
        // A new FORMULA cancels any earlier one still waiting, so a STRING is paired only with the
        // latest FORMULA.
        m_pendingString = false;
        const uint16_t row = Get16(d), column = Get16(d + 2);
        if (Get16(d + 12) != 0xFFFF)
            return Add(row, column, NumberCell(GetDouble(d + 6)));
        if (d[6] == 0) {
            // Row, column and XF are kept until the STRING record, and the cell is added only when
            // the text arrives.
            m_pendingString = true;
            m_pendingXf = m_xf;
            m_pendingRow = row;
            m_pendingColumn = column;
            return true;
        }
        if (d[6] == 1 || d[6] == 2)
            return Add(row, column, BoolErrCell(d[6] == 2, d[8]));
        return true; // an empty text result
    }

    bool FormulaString(const Record& r, RecordReader& in) {
        // A STRING with no FORMULA waiting is ignored. Its text may go on in CONTINUE records,
        // which are consumed from the sheet reader here, so Take never sees them.
        if (!m_pendingString)
            return true;
        m_pendingString = false;
        ContinuedReader text;
        text.Add(r.data);
        Record c;
        while (in.NextIf(kContinue, c))
            text.Add(c.data);
        std::string value;
        if (!ReadUnicodeString(text, false, value))
            return false;
        return Add(m_pendingRow, m_pendingColumn, TextCell(std::move(value)));
    }

    CBiffSheet& m_sheet;
    std::vector<std::string>& m_strings;
    size_t m_sharedStrings;
    // 15 serves as the XF until a record sets one, and a pending STRING uses 15 if no FORMULA set
    // another.
    uint16_t m_xf = 15;
    bool m_pendingString = false;
    uint16_t m_pendingXf = 15, m_pendingRow = 0, m_pendingColumn = 0;
};

// A BOUNDSHEET record: worksheets are listed, charts and macros are not
// carried.
bool TakeSheetEntry(const Record& r, std::vector<SheetEntry>& entries) {
    // Body: a 4-byte BOF position, visibility in the low 2 bits of byte 4, sheet type in byte 5,
    // then the short name. The name is read for every entry, so a damaged name fails even for a
    // dropped chart or macro sheet.
    if (r.data.size() < 6)
        return false;
    SheetEntry e;
    e.position = Get32(r.data.data());
    e.visibility = r.data[4] & 3;
    const uint8_t sheetType = r.data[5];
    if (!ReadShortString(r.data.subspan(6), e.name))
        return false;
    if (sheetType == 0)
        entries.push_back(std::move(e));
    return true;
}

// The SST record and its CONTINUE records.
bool TakeSharedStrings(const Record& sst, RecordReader& globals, std::vector<std::string>& out) {
    // The CONTINUE records right after the SST are consumed from the globals reader, so the main
    // loop resumes at the first record after them.
    std::vector<std::span<const uint8_t>> segments{sst.data};
    Record c;
    while (globals.NextIf(kContinue, c))
        segments.push_back(c.data);
    return ReadSharedStrings(segments, out);
}

bool IsFormatRecord(uint16_t type) {
    return type == kFont || type == kFormat || type == kXf || type == kStyle || type == kPalette;
}

// The workbook globals: formats, sheet entries and shared strings.
bool ParseGlobals(std::span<const uint8_t> stream, CBiffWorkbook& book,
                  std::vector<SheetEntry>& entries, std::string& error) {
    // The first record must be a globals BOF, with version and type as CheckBof requires.
    RecordReader globals(stream, 0);
    Record r;
    if (!globals.Next(r) || !CheckBof(r, 0x0005)) {
        error = "not an Excel 97-2003 workbook";
        return false;
    }
    for (;;) {
        if (!globals.Next(r)) {
            error = "workbook globals end without EOF";
            return false;
        }
        // The globals EOF ends this pass; ParseSheets finds the sheets through BOUNDSHEET
        // positions, not by reading on from here.
        if (r.type == kEof)
            return true;
        if (r.type == kFilePass) {
            error = "the workbook is encrypted";
            return false;
        }
        if (IsFormatRecord(r.type)) {
            AppendRecord(book.formatRecords, r);
            // Format records are kept whole, and xfCount counts only the XF records among them.
            book.xfCount += r.type == kXf;
        } else if (r.type == kBoundSheet && !TakeSheetEntry(r, entries)) {
            error = "damaged sheet entry";
            return false;
        } else if (r.type == kSst && !TakeSharedStrings(r, globals, book.strings)) {
            error = "damaged shared string table";
            return false;
        }
    }
}

bool ParseSheetCells(RecordReader& in, CBiffSheet& sheet, std::vector<std::string>& strings,
                     size_t sharedStrings, std::string& error) {
    // in is just past the sheet's BOF. The depth count mirrors ScanSubstream, so both stop at the
    // same EOF.
    CellCollector cells(sheet, strings, sharedStrings);
    Record r;
    for (int depth = 1; depth > 0;) {
        if (!in.Next(r)) {
            error = "sheet \"" + sheet.name + "\" ends without EOF";
            return false;
        }
        if (r.type == kBof)
            ++depth;
        else if (r.type == kEof)
            --depth;
        else if (depth == 1 && !cells.Take(r, in)) { // deeper: an embedded chart
            error = "damaged cell record in sheet \"" + sheet.name + "\"";
            return false;
        }
    }
    return true;
}

// Every listed worksheet, its cells unless it is the skipped one.
bool ParseSheets(std::span<const uint8_t> stream, const std::vector<SheetEntry>& entries,
                 std::string_view skipSheet, CBiffWorkbook& book, std::string& error) {
    // Sheets are read in stream order and must not overlap, so that every
    // record is read once whatever the sheet entries claim.
    if (entries.size() > CBiffWorkbook::kMaxSheets) {
        error = "too many sheets";
        return false;
    }
    // order lists entry indexes sorted by BOF position. stable_sort keeps entries that claim the
    // same position in list order, and the second of them then fails the overlap check.
    std::vector<size_t> order(entries.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return entries[a].position < entries[b].position; });
    // book.sheets is indexed by entry, so the result stays in workbook order while the stream is
    // read in position order.
    book.sheets.resize(entries.size());
    // The SST size is fixed here, before any sheet appends inline texts.
    const size_t sharedStrings = book.strings.size();
    size_t lastEnd = 0;
    for (size_t k : order) {
        const SheetEntry& e = entries[k];
        RecordReader in(stream, e.position);
        Record r;
        // The position must be inside the stream and point at a worksheet BOF.
        if (e.position >= stream.size() || !in.Next(r) || !CheckBof(r, 0x0010)) {
            error = "sheet \"" + e.name + "\" not found in the workbook stream";
            return false;
        }
        size_t cellCount = 0;
        // A sheet starting before the previous one's end overlaps it. ScanSubstream also moves
        // lastEnd on for the next sheet.
        if (e.position < lastEnd || !ScanSubstream(in, cellCount, lastEnd)) {
            error = "sheet \"" + e.name + "\" is damaged";
            return false;
        }
        CBiffSheet& sheet = book.sheets[k];
        sheet.name = e.name;
        sheet.visibility = e.visibility;
        // The skipped sheet keeps its name and visibility but gets no cells. It was still scanned
        // above, so it takes part in the overlap checks.
        if (!skipSheet.empty() && SameAsciiCase(e.name, skipSheet))
            continue;
        sheet.cells.reserve(cellCount);
        if (!ParseSheetCells(in, sheet, book.strings, sharedStrings, error))
            return false;
        CBiffWorkbook::SortCells(sheet);
    }
    return true;
}

} // namespace

// The header holds two 32-bit counts. Strings are read up to the second, and data that ends sooner
// stops the loop without error.
bool ReadSharedStrings(const std::vector<std::span<const uint8_t>>& segments,
                       std::vector<std::string>& out) {
    ContinuedReader in;
    for (const auto& segment : segments)
        in.Add(segment);
    uint32_t total, unique;
    if (!in.U32(total) || !in.U32(unique))
        return false;
    std::string text;
    for (uint32_t i = 0; i < unique && !in.AtEnd(); ++i) {
        if (!ReadUnicodeString(in, true, text))
            return false;
        // out is appended to, not cleared; CBiffWorkbook::Parse clears it first.
        out.push_back(text);
    }
    return true;
}

bool CBiffWorkbook::Parse(std::span<const uint8_t> stream, std::string& error,
                          std::string_view skipSheet) {
    // Earlier results are dropped, so the same object can parse another stream.
    strings.clear();
    sheets.clear();
    formatRecords.clear();
    xfCount = 0;
    std::vector<SheetEntry> entries;
    return ParseGlobals(stream, *this, entries, error) &&
           ParseSheets(stream, entries, skipSheet, *this, error);
}

int CBiffWorkbook::FindSheet(std::string_view name) const {
    // Returns the first match when several names compare equal.
    for (size_t i = 0; i < sheets.size(); ++i)
        if (SameAsciiCase(sheets[i].name, name))
            return int(i);
    return -1;
}

std::string CBiffWorkbook::CellText(const CBiffCell& cell) const {
    switch (cell.kind) {
    case CBiffCell::Text:
        // A Text index past strings yields an empty string.
        return cell.text < strings.size() ? strings[cell.text] : std::string();
    case CBiffCell::Number: {
        // NaN and infinities are shown as "#NUM!".
        if (!std::isfinite(cell.number))
            return "#NUM!";
        char buf[32];
        // %.15g gives short forms such as "23.5". When those digits do not read back as the same
        // double, %.17g is used instead: 0.1 + 0.2 prints as 0.30000000000000004, because "0.3"
        // reads back as a different value.
        std::snprintf(buf, sizeof buf, "%.15g", cell.number);
        if (std::strtod(buf, nullptr) != cell.number)
            std::snprintf(buf, sizeof buf, "%.17g", cell.number);
        return buf;
    }
    case CBiffCell::Boolean:
        return cell.code ? "TRUE" : "FALSE";
    case CBiffCell::Blank:
        return {};
    case CBiffCell::Error:
        switch (cell.code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        // Any other code, including an unknown one, maps to "#N/A".
        default:
            return "#N/A";
        }
    }
    return {};
}

void CBiffWorkbook::SortCells(CBiffSheet& sheet) {
    // The key packs the row above the column, so ordering by key is ordering by row, then column;
    // row 2, column 5 gives 0x00020005.
    auto key = [](const CBiffCell& c) { return uint32_t(c.row) << 16 | c.column; };
    // adjacent_find with >= looks for any pair that is not strictly increasing, so duplicates also
    // lead to the sort.
    const bool ordered = std::adjacent_find(sheet.cells.begin(), sheet.cells.end(),
                                            [&](const CBiffCell& a, const CBiffCell& b) {
                                                return key(a) >= key(b);
                                            }) == sheet.cells.end();
    if (ordered)
        return; // as spreadsheet programs write them
    // stable_sort keeps cells with the same key in read order, so the last of each run is the one
    // written last.
    std::stable_sort(sheet.cells.begin(), sheet.cells.end(),
                     [&](const CBiffCell& a, const CBiffCell& b) { return key(a) < key(b); });
    // Keep the last of cells written twice to one place.
    std::vector<CBiffCell> unique;
    unique.reserve(sheet.cells.size());
    // A cell is kept only when it is the final one or the next cell has a different key.
    for (size_t i = 0; i < sheet.cells.size(); ++i)
        if (i + 1 == sheet.cells.size() || key(sheet.cells[i]) != key(sheet.cells[i + 1]))
            unique.push_back(sheet.cells[i]);
    sheet.cells.swap(unique);
}
