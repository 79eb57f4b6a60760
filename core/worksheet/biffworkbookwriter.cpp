/*
 * Writes a BIFF8 workbook stream into a compound file, either as a new workbook or as one
 * worksheet replacing or joining an existing stream. Callers begin a sheet and add cells. Each
 * block of 32 rows becomes ROW records, cell records and a DBCELL, appended to a Spool in a
 * scratch file or memory, while texts are interned in a StringTable that becomes the SST. Save
 * builds the globals first and gives each sheet a head with INDEX once its stream position is
 * known, then hands the globals, heads, spooled cell tables and tails to CCompoundFile. SaveOver
 * copies the base records from CBiffStreamLayout instead, moving the positions they hold.
 */
#include "biffworkbookwriter.h"

#include "biffrecordtype.h"
#include "biffstreamlayout.h"
#include "biffworkbook.h"
#include "compoundfile.h"
#include "littleendian.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <span>
#include <unistd.h>

namespace {

// The largest body of an SST or CONTINUE record written here; SstWriter starts a CONTINUE before
// passing it.
constexpr uint16_t kMaxRecordData = 8224;
// Rows per DBCELL block, counted from a sheet's first row with cells.
constexpr int kRowsPerBlock = 32;
// Texts longer than this many UTF-16 units are cut by CellLimitedTexts.
constexpr size_t kMaxTextLength = 32767;

// A growing byte buffer of records.
class Buffer {
public:
    // Bytes are appended little-endian by every writer method.
    std::vector<uint8_t> bytes;
    size_t size() const { return bytes.size(); }
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void Double(double d) {
        uint64_t bits;
        // The IEEE bits are written low word first.
        std::memcpy(&bits, &d, sizeof bits);
        U32(uint32_t(bits));
        U32(uint32_t(bits >> 32));
    }
    void Bytes(std::span<const uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    // Starts a record; returns its position for End.
    size_t Begin(uint16_t type) {
        // The length field is written as 0 and filled in by End once the body is complete. Each
        // Begin must be matched by End on the returned position, and the body must stay within the
        // 16-bit length.
        const size_t at = size();
        U16(type);
        U16(0);
        return at;
    }
    void End(size_t at) { Put16(&bytes[at + 2], uint16_t(size() - at - 4)); }
    // Bytes of body written so far for the record begun at at.
    size_t DataSize(size_t at) const { return size() - at - 4; }
    void Record(uint16_t type, std::initializer_list<uint16_t> words) {
        const size_t at = Begin(type);
        for (uint16_t w : words)
            U16(w);
        End(at);
    }
    // A string with a 1-byte (shortCount) or 2-byte count and an option byte.
    void UnicodeString(std::u16string_view s, bool shortCount) {
        // A text with any unit above 0xFF is written with two-byte characters, otherwise one byte
        // each. The count field takes s.size(), so callers keep it within 255 or 65535.
        const bool high = std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
        if (shortCount)
            U8(uint8_t(s.size()));
        else
            U16(uint16_t(s.size()));
        U8(high ? 1 : 0);
        for (char16_t c : s)
            high ? U16(uint16_t(c)) : U8(uint8_t(c));
    }
};

std::u16string ToUtf16(std::string_view s) {
    std::u16string out;
    Utf8ToUtf16(s, out);
    return out;
}

} // namespace

// Interned texts of all sheets: one open-addressing hash table over an arena
// of UTF-8 bytes, in first-use order.
struct CBiffWorkbookWriter::StringTable {
    // offset and length locate the text in arena; hash is the text's hash cut to 32 bits, kept so
    // that Grow can rehash without rereading.
    struct Item {
        uint64_t offset;
        uint32_t length;
        uint32_t hash;
        bool listed = true; // in the hash table (a duplicate is not)
    };
    std::vector<char> arena;
    std::vector<Item> items;
    // 4096 slots at first and always a power of two, so hash & mask picks a slot; 0 marks an empty
    // slot.
    std::vector<uint32_t> slots = std::vector<uint32_t>(1 << 12, 0); // item index + 1

    std::string_view Text(const Item& it) const { return {arena.data() + it.offset, it.length}; }

    // Returns the index of an equal text already held, or appends a new one. Indexes follow first
    // use, and this order becomes the SST.
    uint32_t Intern(std::string_view s) { return Find(s, true); }
    // A string kept at the next index even when an equal one is there (an
    // existing table may hold duplicates); lookups find the first.
    void Append(std::string_view s) {
        // Appending "a", "b", "a" gives items 0, 1 and 2 with item 2 unlisted. A later Intern("a")
        // then returns 0, while index 2 still exists for the cells of the existing table that
        // point there.
        if (Find(s, false) == kNone) {
            Find(s, true);
            return;
        }
        // The duplicate gets hash 0 and listed false, which keeps it out of the slots and out of
        // Grow.
        items.push_back({arena.size(), uint32_t(s.size()), 0, false});
        arena.insert(arena.end(), s.begin(), s.end());
    }

    static constexpr uint32_t kNone = UINT32_MAX;
    // Linear probing from hash & mask. The table is kept at most half full, so the loop always
    // reaches an empty slot.
    uint32_t Find(std::string_view s, bool add) {
        const uint32_t hash = uint32_t(std::hash<std::string_view>{}(s));
        const size_t mask = slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const uint32_t slot = slots[i];
            if (slot == 0) {
                if (!add)
                    return kNone;
                items.push_back({arena.size(), uint32_t(s.size()), hash, true});
                arena.insert(arena.end(), s.begin(), s.end());
                slots[i] = uint32_t(items.size());
                // Items count listed and unlisted entries alike. The 2049th item in 4096 slots
                // doubles them to 8192.
                if (items.size() * 2 > slots.size())
                    Grow();
                return uint32_t(items.size() - 1);
            }
            const Item& it = items[slot - 1];
            if (it.hash == hash && Text(it) == s)
                return slot - 1;
        }
    }
    // Rebuilds from the stored hashes in item order, skipping unlisted duplicates.
    void Grow() {
        std::vector<uint32_t> bigger(slots.size() * 2, 0);
        const size_t mask = bigger.size() - 1;
        for (size_t k = 0; k < items.size(); ++k) {
            if (!items[k].listed)
                continue;
            size_t i = items[k].hash & mask;
            while (bigger[i] != 0)
                i = (i + 1) & mask;
            bigger[i] = uint32_t(k + 1);
        }
        slots.swap(bigger);
    }
};

// The cell tables of all sheets, one after the other, in a scratch file
// (unlinked, so it goes away with the process): a workbook of millions of
// cells is written without holding them in memory. Without a scratch file
// the tables stay in memory.
struct CBiffWorkbookWriter::Spool {
    std::string folder;
    int fd = -1;
    // Once set, failure stops all further writes, and FinishCells reports it together with folder.
    int failure = 0; // errno of the first failed write
    uint64_t flushed = 0;
    std::vector<uint8_t> buffer;

    explicit Spool(const std::string& scratchFolder)
        : folder(scratchFolder.empty() ? "/tmp" : scratchFolder) {
        const std::string& dir = folder;
        // O_TMPFILE makes a file with no name in dir. When that fails, mkstemp makes a named file,
        // which is unlinked at once so only the descriptor holds it. If both fail, fd stays -1 and
        // all cells stay in buffer.
        fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::string name = dir + "/.vantrel-cells-XXXXXX";
            fd = ::mkstemp(name.data());
            if (fd >= 0)
                ::unlink(name.c_str());
        }
    }
    ~Spool() {
        if (fd >= 0)
            ::close(fd);
    }
    // Counts flushed and buffered bytes, so offsets taken from Size stay valid whether or not the
    // data has reached the file yet.
    uint64_t Size() const { return flushed + buffer.size(); }
    void Append(const uint8_t* p, size_t n) {
        buffer.insert(buffer.end(), p, p + n);
        // Data is written out once the buffer reaches 1 MiB.
        if (buffer.size() >= (size_t(1) << 20))
            Flush();
    }
    void Flush() {
        // Without a file, or after a failure, the data stays in the buffer.
        if (fd < 0 || failure != 0)
            return;
        const uint8_t* p = buffer.data();
        size_t n = buffer.size();
        while (n > 0) {
            // pwrite puts data at the count already flushed. Partial writes loop on the rest, and
            // a write of zero bytes is recorded as ENOSPC.
            const ssize_t w = ::pwrite(fd, p, n, off_t(flushed));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                failure = w < 0 ? errno : ENOSPC;
                return;
            }
            p += w;
            n -= size_t(w);
            flushed += uint64_t(w);
        }
        buffer.clear();
    }
    // The bytes from begin to end as a piece of the written stream.
    CCompoundFile::Piece Range(uint64_t begin, uint64_t end) const {
        // Without a file nothing is ever flushed, so begin and end are offsets into buffer. With
        // one, FinishCells has flushed everything first, so the piece names the file by
        // descriptor, offset and length.
        if (fd < 0)
            return std::span<const uint8_t>(buffer.data() + begin, size_t(end - begin));
        return {fd, begin, end - begin};
    }
};

struct CBiffWorkbookWriter::Sheet {
    std::string name;
    uint64_t cellsBegin = 0, cellsEnd = 0; // the cell table in the spool
    std::vector<uint32_t> dbCellOffsets;   // positions within the cell table
    std::vector<uint8_t> head;             // BOF to DIMENSIONS, built on save
    std::vector<uint8_t> tail;             // WINDOW2, MERGECELLS and EOF
    uint16_t defaultColumnWidth = 8;
    std::vector<uint8_t> columns; // COLINFO records
    std::vector<uint8_t> merged;  // MERGECELLS records
    // firstRow -1 means no cells. firstColumn starts at kMaxColumns and lastColumn at -1, so the
    // first cell sets both.
    int firstRow = -1, lastRow = -1, firstColumn = kMaxColumns, lastColumn = -1;
    uint8_t visibility = 0;
};

CBiffWorkbookWriter::CBiffWorkbookWriter(const std::string& scratchFolder)
    : m_strings(std::make_unique<StringTable>()), m_spool(std::make_unique<Spool>(scratchFolder)) {}
CBiffWorkbookWriter::~CBiffWorkbookWriter() = default;

bool CBiffWorkbookWriter::IsValidSheetName(std::string_view name) {
    std::u16string u;
    // Length is measured in UTF-16 units after conversion, with invalid UTF-8 counting as U+FFFD.
    // A name must be 1 to kMaxSheetName units long, must not start or end with an apostrophe, and
    // must hold none of [ ] : * ? / \.
    Utf8ToUtf16(name, u);
    if (u.empty() || u.size() > kMaxSheetName || u.front() == u'\'' || u.back() == u'\'')
        return false;
    return u.find_first_of(u"[]:*?/\\") == std::u16string::npos;
}

void CBiffWorkbookWriter::SetColumns(uint16_t defaultWidth, std::vector<uint8_t> colInfoRecords) {
    // Applies to the most recently begun sheet, so BeginSheet must come first. The records are
    // whole COLINFO records with headers, as CellCollector keeps them.
    m_sheets.back().defaultColumnWidth = defaultWidth;
    m_sheets.back().columns = std::move(colInfoRecords);
}

void CBiffWorkbookWriter::SetMergedCells(std::vector<uint8_t> mergeCellsRecords) {
    m_sheets.back().merged = std::move(mergeCellsRecords);
}

void CBiffWorkbookWriter::BeginSheet(std::string_view name, uint8_t visibility) {
    // Only the low 2 bits of visibility are kept. The cell table starts at the spool's current
    // size, and block state left by a previous sheet is reset.
    m_sheets.push_back(Sheet{});
    m_sheets.back().name = std::string(name);
    m_sheets.back().visibility = uint8_t(visibility & 3);
    m_sheets.back().cellsBegin = m_sheets.back().cellsEnd = m_spool->Size();
    m_block = -1;
    m_blockRows.clear();
    m_blockCells.clear();
}

void CBiffWorkbookWriter::StartCell(uint16_t row, uint16_t column) {
    Sheet& sheet = m_sheets.back();
    if (sheet.firstRow < 0)
        sheet.firstRow = row;
    // Blocks of 32 rows counted from the first row with cells; a block
    // without rows still gets its (empty) DBCELL so that INDEX stays whole.
    const int block = (row - sheet.firstRow) / kRowsPerBlock;
    if (block != m_block) {
        FlushBlock();
        // The loop runs only when a block was already open (m_block >= 0), so a sheet's first
        // block gets no filler.
        for (int b = m_block + 1; m_block >= 0 && b < block; ++b) {
            Buffer empty;
            const size_t at = empty.Begin(kDbCell);
            empty.U32(0);
            empty.End(at);
            // Offsets are relative to the start of the sheet's cell table; SheetHead adds the
            // table's stream position later.
            sheet.dbCellOffsets.push_back(uint32_t(m_spool->Size() - sheet.cellsBegin));
            m_spool->Append(empty.bytes.data(), empty.bytes.size());
        }
        m_block = block;
    }
    // A new row starts an entry with its first column, its end column and the offset of its first
    // cell in m_blockCells. Further cells in the same row only move endColumn, which stays one
    // past the last column.
    if (m_blockRows.empty() || m_blockRows.back().row != row)
        m_blockRows.push_back({row, column, uint16_t(column + 1), uint32_t(m_blockCells.size())});
    else
        m_blockRows.back().endColumn = uint16_t(column + 1);
    // lastRow simply takes the row of the latest cell.
    sheet.lastRow = row;
    sheet.firstColumn = std::min<int>(sheet.firstColumn, column);
    sheet.lastColumn = std::max<int>(sheet.lastColumn, column);
}

uint8_t* CBiffWorkbookWriter::CellRecord(uint16_t type, uint16_t size, uint16_t row,
                                         uint16_t column, uint16_t xf) {
    // Reserves 4 header bytes and size body bytes in m_blockCells, fills in type, size, row,
    // column and XF, and returns a pointer to body byte 6 for the caller's value. The pointer is
    // only good until the next cell is added, since the vector may reallocate.
    StartCell(row, column);
    const size_t at = m_blockCells.size();
    m_blockCells.resize(at + 4 + size);
    uint8_t* p = m_blockCells.data() + at;
    Put16(p, type);
    Put16(p + 2, size);
    Put16(p + 4, row);
    Put16(p + 6, column);
    Put16(p + 8, xf);
    return p + 10;
}

void CBiffWorkbookWriter::AddText(uint16_t row, uint16_t column, std::string_view utf8,
                                  uint16_t xf) {
    // Empty text, and columns from kMaxColumns on, add nothing. Every call counts a reference for
    // the SST total, even for a text already interned.
    if (column >= kMaxColumns || utf8.empty())
        return;
    const uint32_t index = m_strings->Intern(utf8);
    ++m_stringRefs;
    // The LABELSST body is 10 bytes: row, column, XF and a 4-byte SST index.
    Put32(CellRecord(kLabelSst, 10, row, column, xf), index);
}

void CBiffWorkbookWriter::AddNumber(uint16_t row, uint16_t column, double value, uint16_t xf) {
    if (column >= kMaxColumns)
        return;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The NUMBER body is 14 bytes: 6 of position and XF, then the double, low word first.
    uint8_t* p = CellRecord(kNumber, 14, row, column, xf);
    Put32(p, uint32_t(bits));
    Put32(p + 4, uint32_t(bits >> 32));
}

void CBiffWorkbookWriter::AddBoolErr(uint16_t row, uint16_t column, uint8_t value, bool isError,
                                     uint16_t xf) {
    if (column >= kMaxColumns)
        return;
    uint8_t* p = CellRecord(kBoolErr, 8, row, column, xf);
    // The value byte comes first, then the error flag: the layout CellCollector reads at body
    // offsets 6 and 7.
    p[0] = value;
    p[1] = isError ? 1 : 0;
}

void CBiffWorkbookWriter::AddBlank(uint16_t row, uint16_t column, uint16_t xf) {
    if (column < kMaxColumns)
        CellRecord(kBlank, 6, row, column, xf);
}

void CBiffWorkbookWriter::FlushBlock() {
    // Emits one block: a ROW record per row, then the block's cell records, then a DBCELL holding
    // the offset back to the first ROW and the offsets between the rows' first cells.
    if (m_blockRows.empty())
        return;
    Sheet& sheet = m_sheets.back();
    const uint64_t firstRowPos = m_spool->Size() - sheet.cellsBegin;
    for (const BlockRow& r : m_blockRows) {
        // Each ROW is 20 bytes, 4 of header and 16 of body, the size that the DBCELL arithmetic
        // below assumes.
        uint8_t rec[20];
        Put16(rec, kRow);
        Put16(rec + 2, 16);
        Put16(rec + 4, r.row);
        Put16(rec + 6, r.firstColumn);
        Put16(rec + 8, r.endColumn);
        Put16(rec + 10, 0x00FF); // default height
        Put16(rec + 12, 0);
        Put16(rec + 14, 0);
        Put32(rec + 16, 0x000F0100u); // XF 15 (unused without ghost flag), reserved bit
        m_spool->Append(rec, sizeof rec);
    }
    const uint64_t cellsPos = m_spool->Size() - sheet.cellsBegin;
    m_spool->Append(m_blockCells.data(), m_blockCells.size());
    const uint64_t dbCellPos = m_spool->Size() - sheet.cellsBegin;
    Buffer db;
    const size_t at = db.Begin(kDbCell);
    // The first DBCELL field is the distance from this DBCELL back to the block's first ROW
    // record.
    db.U32(uint32_t(dbCellPos - firstRowPos));
    // First offset: from the end of the first ROW to the first cell; then
    // from each row's first cell to the next row's.
    db.U16(uint16_t(cellsPos + m_blockRows[0].cellOffset - (firstRowPos + 20)));
    // Three rows take 60 bytes of ROW records. With the first row's cells at cellOffset 0, the
    // first offset is 60 - 20 = 40; if row two's first cell lies 34 bytes later, the next offset
    // is 34.
    for (size_t i = 1; i < m_blockRows.size(); ++i)
        db.U16(uint16_t(m_blockRows[i].cellOffset - m_blockRows[i - 1].cellOffset));
    db.End(at);
    // Stored relative to cellsBegin, for SheetHead's INDEX.
    sheet.dbCellOffsets.push_back(uint32_t(dbCellPos));
    m_spool->Append(db.bytes.data(), db.bytes.size());
    m_blockRows.clear();
    m_blockCells.clear();
}

void CBiffWorkbookWriter::EndSheet() {
    // Closes the sheet's last block and records where its cell table ends in the spool.
    if (m_sheets.empty())
        return;
    FlushBlock();
    m_sheets.back().cellsEnd = m_spool->Size();
    m_block = -1;
}

namespace {

void BeginOfSubstream(Buffer& b, uint16_t type) {
    // The body holds version 0x0600 and the substream type, which is 0x0005 for the globals and
    // 0x0010 for a worksheet as used here, followed by fixed words.
    const size_t at = b.Begin(kBof);
    b.U16(0x0600);
    b.U16(type);
    b.U16(0x0DBB);
    b.U16(0x07CC);
    b.U32(0x00000009); // edited on Windows
    b.U32(0x00000006); // lowest BIFF version: 8
    b.End(at);
}

// Strings of a shared string table, split into CONTINUE records of at most
// 8224 data bytes, a string's count and option byte never parted from its
// first character. With dsst, every dsst-th string's position is noted for
// EXTSST.
class SstWriter {
public:
    // record is the position of the SST or CONTINUE record, already begun, that strings go into.
    // dsst 0 records no buckets.
    SstWriter(Buffer& b, size_t record, uint16_t dsst) : m_b(b), m_record(record), m_dsst(dsst) {}

    void Add(std::u16string_view s) {
        const bool high = std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
        const size_t charSize = high ? 2 : 1;
        // A string's 2-byte count, option byte and first character must fit in one record. With 3
        // bytes of room, a two-byte-character string moves to a new CONTINUE, while an empty
        // string needs just its 3 header bytes.
        if (Room() < 3 + (s.empty() ? 0 : charSize))
            NextRecord();
        // Every dsst-th string, starting with the first, notes its position in the buffer and its
        // offset from the start of the record header.
        if (m_dsst != 0 && m_count++ % m_dsst == 0)
            buckets.emplace_back(uint32_t(m_b.size()), uint16_t(m_b.size() - m_record));
        m_b.U16(uint16_t(s.size()));
        m_b.U8(high ? 1 : 0);
        size_t done = 0;
        while (done < s.size()) {
            // Fills the room left with whole characters; for two-byte text, an odd byte of room
            // stays unused.
            const size_t n = std::min(s.size() - done, Room() / charSize);
            for (size_t k = done; k < done + n; ++k)
                high ? m_b.U16(uint16_t(s[k])) : m_b.U8(uint8_t(s[k]));
            done += n;
            if (done < s.size()) {
                // A string that goes on in a new CONTINUE repeats its option byte first, as
                // ContinuedReader::Chars expects when reading.
                NextRecord();
                m_b.U8(high ? 1 : 0);
            }
        }
    }
    // Sets the length of the last record begun.
    void Finish() { m_b.End(m_record); }

    std::vector<std::pair<uint32_t, uint16_t>> buckets; // stream position, offset in record

private:
    size_t Room() const { return kMaxRecordData - m_b.DataSize(m_record); }
    void NextRecord() {
        m_b.End(m_record);
        m_record = m_b.Begin(kContinue);
    }
    Buffer& m_b;
    size_t m_record;
    uint16_t m_dsst;
    uint32_t m_count = 0;
};

uint16_t BucketSize(size_t uniqueStrings) {
    // At least 8 strings per EXTSST bucket, more for large tables: 1000 strings give max(8, 1000 /
    // 128 + 1) = 8, and 5000 give 40.
    return uint16_t(std::max<size_t>(8, uniqueStrings / 128 + 1));
}

void ExtSst(Buffer& b, uint16_t dsst, const std::vector<std::pair<uint32_t, uint16_t>>& buckets) {
    // After the bucket size, each bucket is written as a 4-byte stream position, a 2-byte offset
    // within the record and a zero word.
    const size_t at = b.Begin(kExtSst);
    b.U16(dsst);
    for (const auto& [position, offset] : buckets) {
        b.U32(position);
        b.U16(offset);
        b.U16(0);
    }
    b.End(at);
}

// A whole shared string table with its EXTSST.
void SharedStrings(Buffer& b, const std::vector<std::u16string_view>& strings, uint32_t refs) {
    // The SST body begins with refs, the count of all text cell references, then the number of
    // strings. Bucket positions are buffer positions, which are stream positions because the
    // globals buffer starts at stream offset 0.
    const uint16_t dsst = BucketSize(strings.size());
    const size_t record = b.Begin(kSst);
    b.U32(refs);
    b.U32(uint32_t(strings.size()));
    SstWriter sst(b, record, dsst);
    for (std::u16string_view s : strings)
        sst.Add(s);
    sst.Finish();
    ExtSst(b, dsst, sst.buckets);
}

// The texts of the shared string table as UTF-16, cut to the cell limit.
std::vector<std::u16string> CellLimitedTexts(const std::vector<std::string_view>& texts) {
    std::vector<std::u16string> utf16(texts.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        Utf8ToUtf16(texts[i], utf16[i]);
        // If the 32767th unit is a high surrogate, the text is cut to 32766 units, so no half of a
        // pair remains.
        if (utf16[i].size() > kMaxTextLength) {
            size_t cut = kMaxTextLength;
            if (utf16[i][cut - 1] >= 0xD800 && utf16[i][cut - 1] <= 0xDBFF)
                --cut;
            utf16[i].resize(cut);
        }
    }
    return utf16;
}

// BOF to BOOKBOOL of the globals.
void WorkbookOpening(Buffer& g, size_t sheetCount, uint16_t active) {
    // active is the index of the active sheet; it is written into WINDOW1 twice below.
    BeginOfSubstream(g, 0x0005);
    g.Record(kInterfaceHdr, {0x04B0});
    g.Record(kMms, {0});
    g.Record(kInterfaceEnd, {});
    // The WRITEACCESS body is a name string padded with spaces to 112 bytes.
    const size_t writeAccess = g.Begin(kWriteAccess);
    g.UnicodeString(u"Vantrel", false);
    while (g.DataSize(writeAccess) < 112)
        g.U8(' ');
    g.End(writeAccess);
    g.Record(kCodePage, {0x04B0}); // UTF-16
    g.Record(kDsf, {0});
    // RRTABID lists the sheet ids 1 to sheetCount in sheet order.
    const size_t tabIds = g.Begin(kRRTabId);
    for (size_t i = 0; i < sheetCount; ++i)
        g.U16(uint16_t(i + 1));
    g.End(tabIds);
    g.Record(kWinProtect, {0});
    g.Record(kProtect, {0});
    g.Record(kPassword, {0});
    g.Record(kProt4Rev, {0});
    g.Record(kProt4RevPass, {0});
    g.Record(kWindow1, {0x0168, 0x001E, 0x4000, 0x2000, 0x0038, active, active, 1, 0x0258});
    g.Record(kBackup, {0});
    g.Record(kHideObj, {0});
    g.Record(kDate1904, {0});
    g.Record(kCalcPrecision, {1});
    g.Record(kRefreshAll, {0});
    g.Record(kBookBool, {0});
}

// Four Arial fonts, the built-in currency formats, 15 style XFs and the one
// cell XF every cell uses, and the Normal style.
void DefaultFormatting(Buffer& g) {
    for (int i = 0; i < 4; ++i) {
        const size_t at = g.Begin(kFont);
        g.U16(200); // 10 pt
        g.U16(0);
        g.U16(0x7FFF);
        g.U16(400);
        g.U16(0);
        g.U8(0);
        g.U8(0);
        g.U8(0);
        g.U8(0);
        g.UnicodeString(u"Arial", true);
        g.End(at);
    }
    static const std::pair<uint16_t, const char16_t*> formats[] = {
        {5, u"\"$\"#,##0_);(\"$\"#,##0)"},
        {6, u"\"$\"#,##0_);[Red](\"$\"#,##0)"},
        {7, u"\"$\"#,##0.00_);(\"$\"#,##0.00)"},
        {8, u"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
        {42, u"_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"},
        {41, u"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
        {44, u"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"},
        {43, u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"},
    };
    for (const auto& [index, text] : formats) {
        const size_t at = g.Begin(kFormat);
        g.U16(index);
        g.UnicodeString(text, false);
        g.End(at);
    }
    // Indexes 0 to 14 are style XFs and index 15 is the cell XF. 15 also matches the reader's
    // default XF, and CellXf writes the same record into other workbooks.
    for (int i = 0; i < 16; ++i) {
        const bool style = i < 15;
        const size_t at = g.Begin(kXf);
        g.U16(0);
        g.U16(0);
        g.U16(style ? 0xFFF5 : 0x0001);
        g.U8(0x20);
        g.U8(0);
        g.U8(0);
        g.U8(style && i > 0 ? 0xF4 : 0x00);
        g.U32(0);
        g.U32(0);
        g.U16(0x20C0);
        g.End(at);
    }
    g.Record(kStyle, {0x8000, 0xFF00});
}

// BOF to DIMENSIONS of a worksheet with its INDEX filled in; position is
// where the sheet starts in the stream.
std::vector<uint8_t> SheetHead(uint64_t position, uint16_t defaultColumnWidth,
                               const std::vector<uint8_t>& columns, int firstRow, int lastRow,
                               int firstColumn, int lastColumn,
                               const std::vector<uint32_t>& dbCellOffsets) {
    // The INDEX body is first filled with zeros: 16 bytes plus 4 per DBCELL. Its values depend on
    // where the cell table starts, which is known only once the whole head is built.
    Buffer h;
    BeginOfSubstream(h, 0x0010);
    const size_t indexAt = h.Begin(kIndex);
    h.bytes.resize(h.size() + 16 + 4 * dbCellOffsets.size(), 0);
    h.End(indexAt);
    h.Record(kCalcMode, {1});
    h.Record(kCalcCount, {100});
    h.Record(kCalcRefMode, {1});
    h.Record(kCalcIter, {0});
    const size_t delta = h.Begin(kCalcDelta);
    h.Double(0.001);
    h.End(delta);
    h.Record(kCalcSaveRecalc, {1});
    h.Record(kPrintRowCol, {0});
    h.Record(kPrintGrid, {0});
    h.Record(kGridSet, {1});
    h.Record(kGuts, {0, 0, 0, 0});
    h.Record(kDefaultRowHeight, {0, 0x00FF});
    h.Record(kWsBool, {0x04C1});
    h.Record(kHeader, {});
    h.Record(kFooter, {});
    h.Record(kHCenter, {0});
    h.Record(kVCenter, {0});
    // A4, 100 %, no printer data.
    const size_t setup = h.Begin(kSetup);
    for (uint16_t w : {9, 100, 1, 1, 1, 0x0004, 600, 600})
        h.U16(w);
    h.Double(0.5);
    h.Double(0.5);
    h.U16(1);
    h.End(setup);
    // DEFCOLWIDTH's offset within the head is kept for the INDEX.
    const size_t defColWidthPos = h.size();
    h.Record(kDefColWidth, {defaultColumnWidth});
    h.Bytes(columns);
    // A sheet without cells writes a zero range in DIMENSIONS and INDEX.
    const bool empty = firstRow < 0;
    const size_t dimensions = h.Begin(kDimensions);
    h.U32(empty ? 0 : uint32_t(firstRow));
    // The last row and column are stored one past the last used, so rows 5 to 70 give 5 and 71.
    h.U32(empty ? 0 : uint32_t(lastRow + 1));
    h.U16(empty ? 0 : uint16_t(firstColumn));
    h.U16(empty ? 0 : uint16_t(lastColumn + 1));
    h.U16(0);
    h.End(dimensions);
    // The cell table follows the head at once, so its stream position is position plus the head
    // size.
    const uint64_t cellsPos = position + h.size();
    uint8_t* index = &h.bytes[indexAt + 4];
    Put32(index, 0);
    Put32(index + 4, empty ? 0 : uint32_t(firstRow));
    Put32(index + 8, empty ? 0 : uint32_t(lastRow + 1));
    Put32(index + 12, uint32_t(position + defColWidthPos));
    for (size_t k = 0; k < dbCellOffsets.size(); ++k)
        Put32(index + 16 + 4 * k, uint32_t(cellsPos + dbCellOffsets[k]));
    return std::move(h.bytes);
}

// WINDOW2 (grid, headers, zeros, outline symbols; the active sheet is the
// selected and shown one), MERGECELLS and EOF.
std::vector<uint8_t> SheetTail(bool active, const std::vector<uint8_t>& merged) {
    Buffer tail;
    // The option word differs only for the active sheet; the sheet's merged-cell records follow
    // unchanged.
    tail.Record(kWindow2, {uint16_t(active ? 0x06B6 : 0x00B6), 0, 0, 64, 0, 0, 0, 0, 0});
    tail.Bytes(merged);
    tail.Record(kEof, {});
    return std::move(tail.bytes);
}

} // namespace

size_t CBiffWorkbookWriter::ActiveSheet() {
    // The first visible sheet is the active one; a workbook needs one.
    size_t active = 0;
    while (active < m_sheets.size() && m_sheets[active].visibility != 0)
        ++active;
    if (active == m_sheets.size()) {
        active = 0;
        m_sheets[0].visibility = 0;
    }
    return active;
}

std::vector<uint8_t> CBiffWorkbookWriter::Globals(size_t active,
                                                  std::vector<size_t>& sheetPositionFields) {
    // The UTF-16 texts must outlive views, which SharedStrings reads.
    const std::vector<std::u16string> utf16 = StringTexts(0);
    const std::vector<std::u16string_view> views(utf16.begin(), utf16.end());

    Buffer g;
    WorkbookOpening(g, m_sheets.size(), uint16_t(active));
    DefaultFormatting(g);
    g.Record(kUsesElfs, {0});
    sheetPositionFields.clear();
    for (const Sheet& s : m_sheets) {
        const size_t at = g.Begin(kBoundSheet);
        // For each sheet, this records the buffer offset of its BOUNDSHEET's 4-byte position. The
        // position is written as 0 here and patched by Save once sheet positions are known.
        sheetPositionFields.push_back(g.size());
        g.U32(0);
        g.U8(s.visibility);
        g.U8(0);
        std::u16string name = ToUtf16(s.name);
        // Names are cut to kMaxSheetName UTF-16 units.
        name.resize(std::min(name.size(), kMaxSheetName));
        g.UnicodeString(name, true);
        g.End(at);
    }
    g.Record(kCountry, {1, 86});
    SharedStrings(g, views, m_stringRefs);
    g.Record(kEof, {});
    return std::move(g.bytes);
}

bool CBiffWorkbookWriter::FinishCells(std::string& error) {
    // m_block >= 0 means a sheet is still open, and EndSheet closes it. The flush then puts every
    // cell table in the scratch file, and a failure from this or any earlier flush is reported
    // here.
    if (!m_sheets.empty() && m_block >= 0)
        EndSheet();
    m_spool->Flush();
    if (m_spool->failure != 0) {
        error =
            SystemErrorText("cannot write a scratch file in", m_spool->folder, m_spool->failure);
        return false;
    }
    return true;
}

std::vector<std::u16string> CBiffWorkbookWriter::StringTexts(size_t from) const {
    // The interned texts from index from on, in index order, converted and cut to the cell limit.
    std::vector<std::string_view> texts;
    for (size_t i = from; i < m_strings->items.size(); ++i)
        texts.push_back(m_strings->Text(m_strings->items[i]));
    return CellLimitedTexts(texts);
}

bool CBiffWorkbookWriter::Save(const std::string& path, std::string& error) {
    CReplacingFile out;
    // Commit runs only after the stream has been written without error.
    return out.Create(path, error) && Save(out, error) && out.Commit(error);
}

bool CBiffWorkbookWriter::Save(CReplacingFile& out, std::string& error) {
    if (m_sheets.empty()) {
        error = "a workbook needs at least one sheet";
        return false;
    }
    if (!FinishCells(error))
        return false;
    const size_t active = ActiveSheet();
    std::vector<size_t> sheetPositionFields;
    std::vector<uint8_t> globals = Globals(active, sheetPositionFields);

    // Each sheet's head (BOF to DIMENSIONS) holds absolute stream positions.
    uint64_t position = globals.size();
    // Sheets follow the globals in list order. Patching the globals does not change their size,
    // since the position fields are fixed-width, and each position is checked before it is written
    // into a 32-bit field.
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        Sheet& s = m_sheets[i];
        if (position > 0x7FFFFFFF) {
            error = "workbook too large";
            return false;
        }
        Put32(&globals[sheetPositionFields[i]], uint32_t(position));
        MakeHeadAndTail(s, position, i == active);
        // The next sheet starts after this sheet's head, cell table and tail.
        position += s.head.size() + (s.cellsEnd - s.cellsBegin) + s.tail.size();
    }
    // The end of the last sheet is checked too, so the whole stream stays below 2^31 bytes.
    if (position > 0x7FFFFFFF) {
        error = "workbook too large";
        return false;
    }
    // The pieces point into globals and into each sheet's head and tail, which must stay alive
    // until the stream is written.
    std::vector<CCompoundFile::Piece> pieces{std::span<const uint8_t>(globals)};
    for (const Sheet& s : m_sheets)
        AddSheetPieces(s, pieces);
    return CCompoundFile::WriteSingleStream(out, "Workbook", pieces, error);
}

void CBiffWorkbookWriter::MakeHeadAndTail(Sheet& s, uint64_t position, bool active) const {
    s.tail = SheetTail(active, s.merged);
    s.head = SheetHead(position, s.defaultColumnWidth, s.columns, s.firstRow, s.lastRow,
                       s.firstColumn, s.lastColumn, s.dbCellOffsets);
}

void CBiffWorkbookWriter::AddSheetPieces(const Sheet& s,
                                         std::vector<CCompoundFile::Piece>& pieces) const {
    pieces.emplace_back(std::span<const uint8_t>(s.head));
    // An empty cell table adds no spool piece.
    if (s.cellsEnd > s.cellsBegin)
        pieces.push_back(m_spool->Range(s.cellsBegin, s.cellsEnd));
    pieces.emplace_back(std::span<const uint8_t>(s.tail));
}

void CBiffWorkbookWriter::UseSharedStrings(const std::vector<std::string>& existing) {
    // Loads an existing SST's strings in order, duplicates included, so their indexes match the
    // base table and new texts get indexes after them.
    for (const std::string& text : existing)
        m_strings->Append(text);
}

namespace {

// Stream positions inside a copied sheet (DEFCOLWIDTH and the DBCELLs its
// INDEX lists) move with the sheet.
std::vector<uint8_t> MovedIndex(std::span<const uint8_t> record, uint32_t begin, uint32_t end,
                                int64_t delta) {
    // From body offset 12 on, the INDEX holds 32-bit stream positions: DEFCOLWIDTH's and each
    // DBCELL's. Those inside the sheet's old range [begin, end) shift by delta. A sheet moved from
    // 5000 to 5200 has delta 200, so a DBCELL at 6000 becomes 6200.
    std::vector<uint8_t> out(record.begin(), record.end());
    for (size_t at = 4 + 12; at + 4 <= out.size(); at += 4) {
        const uint32_t position = uint32_t(out[at]) | uint32_t(out[at + 1]) << 8 |
                                  uint32_t(out[at + 2]) << 16 | uint32_t(out[at + 3]) << 24;
        if (position >= begin && position < end)
            Put32(&out[at], uint32_t(int64_t(position) + delta));
    }
    return out;
}

std::vector<uint8_t> MovedExtSst(std::span<const uint8_t> record, int64_t delta) {
    // Each 8-byte bucket starts with an absolute stream position, which moves by delta, the
    // distance the SST moved. The in-record offsets stay as they are.
    std::vector<uint8_t> out(record.begin(), record.end());
    for (size_t at = 4 + 2; at + 8 <= out.size(); at += 8) {
        const uint32_t position = uint32_t(out[at]) | uint32_t(out[at + 1]) << 8 |
                                  uint32_t(out[at + 2]) << 16 | uint32_t(out[at + 3]) << 24;
        Put32(&out[at], uint32_t(int64_t(position) + delta));
    }
    return out;
}

// The cell XF this writer's cells use, for a workbook that has fewer XFs.
void CellXf(Buffer& g) {
    // The same body as the cell XF in DefaultFormatting.
    const size_t at = g.Begin(kXf);
    g.U16(0);
    g.U16(0);
    g.U16(0x0001);
    g.U8(0x20);
    g.U8(0);
    g.U8(0);
    g.U8(0);
    g.U32(0);
    g.U32(0);
    g.U16(0x20C0);
    g.End(at);
}

} // namespace

std::vector<uint8_t> CBiffWorkbookWriter::GlobalsOver(const CBiffStreamLayout& base, bool appended,
                                                      std::vector<size_t>& positionFields) const {
    // New texts are the items past the base SST's size. This holds when UseSharedStrings has
    // loaded the base strings first.
    const std::vector<std::u16string> added = StringTexts(base.sharedStrings.size());
    const std::vector<std::u16string_view> addedViews(added.begin(), added.end());
    const uint32_t unique = uint32_t(m_strings->items.size());
    Buffer g;
    // One slot per base sheet, plus one at the end for the appended sheet.
    positionFields.assign(base.sheets.size() + (appended ? 1 : 0), 0);
    int64_t sstDelta = 0;
    for (size_t i = 0; i < base.globals.size(); ++i) {
        const CBiffStreamLayout::Record& r = base.globals[i];
        const size_t at = g.size();
        // A base without an SST gets a full SST and EXTSST just before its EOF, when there are any
        // strings.
        if (r.type == kEof && base.sstFirst < 0 && unique > 0)
            SharedStrings(g, addedViews, m_stringRefs);
        // EXTSST is copied with its positions moved by sstDelta, which was set at the SST that
        // comes before it.
        if (r.type == kExtSst && int(i) == base.extSst)
            g.Bytes(MovedExtSst(base.RecordBytes(r), sstDelta));
        else
            g.Bytes(base.RecordBytes(r));
        if (r.type == kBoundSheet) {
            for (size_t k = 0; k < base.sheets.size(); ++k)
                if (base.sheets[k].boundSheet == i)
                    positionFields[k] = at + 4;
            // The new sheet's BOUNDSHEET goes right after the last existing one.
            if (appended && int(i) == base.lastBoundSheet)
                positionFields.back() = AppendBoundSheet(g.bytes, m_sheets[0].name);
        } else if (appended && int(i) == base.selfSupBook) {
            // This record's first body word is set to the sheet count including the appended
            // sheet.
            Put16(&g.bytes[at + 4], uint16_t(base.sheets.size() + 1));
        } else if (int(i) == base.lastXf) {
            // Writes one CellXf for each missing index from base.xfCount through kDefaultXf, so
            // that XF index exists after the base's last XF.
            for (uint32_t n = base.xfCount; n <= kDefaultXf; ++n)
                CellXf(g);
        }
        if (int(i) == base.sstFirst) {
            // How far the SST moved between the base and the new globals, for example because of
            // cell XFs inserted before it.
            sstDelta = int64_t(at) - int64_t(r.offset);
            // The SST header counts become the base reference total plus this writer's references,
            // and the full item count.
            Put32(&g.bytes[at + 4], base.sstTotal + m_stringRefs);
            Put32(&g.bytes[at + 8], unique);
        }
        if (int(i) == base.sstLast && !addedViews.empty()) {
            // New strings go on after the existing ones, which keep their
            // indexes and bytes.
            SstWriter sst(g, g.Begin(kContinue), 0);
            // The added strings get no EXTSST buckets since dsst is 0. Existing bucket positions
            // all lie before this CONTINUE, so sstDelta alone still moves them correctly.
            for (std::u16string_view s : addedViews)
                sst.Add(s);
            sst.Finish();
        }
    }
    return std::move(g.bytes);
}

size_t CBiffWorkbookWriter::AppendBoundSheet(std::vector<uint8_t>& bytes,
                                             std::string_view name) const {
    // A visible worksheet entry whose position is 0 for now. The returned value is the offset of
    // that field in bytes, for later patching.
    Buffer b;
    const size_t at = b.Begin(kBoundSheet);
    b.U32(0);
    b.U8(0);
    b.U8(0);
    std::u16string u = ToUtf16(name);
    u.resize(std::min(u.size(), kMaxSheetName));
    b.UnicodeString(u, true);
    b.End(at);
    const size_t field = bytes.size() + 4;
    bytes.insert(bytes.end(), b.bytes.begin(), b.bytes.end());
    return field;
}

bool CBiffWorkbookWriter::SaveOver(const CBiffStreamLayout& base, int replaced,
                                   const CCompoundFile* container, CReplacingFile& out,
                                   std::string& error) {
    // replaced is the index of the base sheet to replace, or negative to add the written sheet
    // after the others.
    if (m_sheets.size() != 1) {
        error = "one sheet replaces one sheet";
        return false;
    }
    if (!FinishCells(error))
        return false;
    const bool appended = replaced < 0;
    std::vector<size_t> positionFields;
    std::vector<uint8_t> globals = GlobalsOver(base, appended, positionFields);

    // The sheets in their stream order, the written one in place of the
    // replaced one or last.
    std::vector<size_t> order(base.sheets.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return base.sheets[a].begin < base.sheets[b].begin; });
    // The appended sheet takes index base.sheets.size(), the slot that GlobalsOver reserved last
    // in positionFields.
    if (appended)
        order.push_back(base.sheets.size());
    std::vector<CCompoundFile::Piece> pieces{std::span<const uint8_t>(globals)};
    std::vector<std::vector<uint8_t>> moved; // patched records, alive until written
    moved.reserve(order.size() + 1);
    uint64_t position = globals.size();
    for (size_t k : order) {
        if (position > 0x7FFFFFFF) {
            error = "workbook too large";
            return false;
        }
        Put32(&globals[positionFields[k]], uint32_t(position));
        if (k == base.sheets.size() || int(k) == replaced) {
            Sheet& mine = m_sheets[0];
            // The written sheet becomes active only when it replaces the base's active sheet.
            MakeHeadAndTail(mine, position, !appended && base.activeSheet == k);
            AddSheetPieces(mine, pieces);
            position += mine.head.size() + (mine.cellsEnd - mine.cellsBegin) + mine.tail.size();
            continue;
        }
        const CBiffStreamLayout::Substream& s = base.sheets[k];
        const int64_t delta = int64_t(position) - int64_t(s.begin);
        // Without an INDEX, or when the sheet did not move, its bytes are copied as one piece.
        if (s.indexRecord < 0 || delta == 0) {
            pieces.emplace_back(base.Bytes(s.begin, s.end - s.begin));
        } else {
            CBiffStreamLayout::Record index;
            const uint32_t at = uint32_t(s.indexRecord);
            index.offset = at;
            // The INDEX body length comes from its header in the base stream.
            index.length = uint16_t(base.stream[at + 2] | base.stream[at + 3] << 8);
            moved.push_back(MovedIndex(base.RecordBytes(index), s.begin, s.end, delta));
            // The sheet is then split into three pieces: the bytes before the INDEX, the patched
            // INDEX, and the rest.
            pieces.emplace_back(base.Bytes(s.begin, at - s.begin));
            pieces.emplace_back(std::span<const uint8_t>(moved.back()));
            pieces.emplace_back(base.Bytes(index.End(), s.end - index.End()));
        }
        // Copied sheets keep their length, so position advances by their old size.
        position += s.end - s.begin;
    }
    if (position > 0x7FFFFFFF) {
        error = "workbook too large";
        return false;
    }
    // With a container, its Workbook stream is written through WriteReplacingStream; otherwise
    // WriteSingleStream builds the compound file from the pieces alone.
    if (container)
        return container->WriteReplacingStream(out, "Workbook", pieces, error);
    return CCompoundFile::WriteSingleStream(out, "Workbook", pieces, error);
}
