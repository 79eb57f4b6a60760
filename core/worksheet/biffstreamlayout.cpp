/*
 * Walks a BIFF8 workbook stream record by record, noting positions without copying data. Read
 * scans the globals from BOF to EOF while TakeGlobalRecord remembers sheet entries, the shared
 * string table, XF count, own-workbook SUPBOOK and active tab; it then decodes the shared strings,
 * follows each BOUNDSHEET position to its sheet's matching EOF, and checks that nothing overlaps.
 */
#include "biffstreamlayout.h"

#include "biffrecordtype.h"
#include "biffworkbook.h"
#include "littleendian.h"

#include <algorithm>

namespace {

// The record at offset, if a whole one is there.
bool RecordAt(std::span<const uint8_t> stream, size_t offset, CBiffStreamLayout::Record& r) {
    // False when the 4-byte header (type, then data length) does not fit; r is still filled when
    // only the data is cut short.
    if (offset + 4 > stream.size())
        return false;
    r.type = Get16(&stream[offset]);
    r.length = Get16(&stream[offset + 2]);
    r.offset = uint32_t(offset);
    return offset + 4 + r.length <= stream.size();
}

bool SameAsciiCase(std::string_view a, std::string_view b) {
    // Only a to z are folded, so non-ASCII UTF-8 bytes must match exactly.
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
}

} // namespace

bool CBiffStreamLayout::Read(std::span<const uint8_t> s, std::string& error) {
    stream = s;
    // The bound keeps every offset within the uint32_t fields of Record and Substream.
    if (stream.size() > 0x7FFFFFFF) {
        error = "workbook too large";
        return false;
    }
    if (!ReadGlobals(error) || !ReadSharedStringTable(error))
        return false;
    for (Substream& sheet : sheets)
        if (!FindSubstream(sheet, error))
            return false;
    // A rewrite lays the sheets out in stream order; they must not overlap.
    std::vector<const Substream*> order;
    for (const Substream& sheet : sheets)
        order.push_back(&sheet);
    // Example: sheets at 2000..5000 and 4800..7000 overlap once sorted by begin and are refused.
    std::sort(order.begin(), order.end(),
              [](const Substream* a, const Substream* b) { return a->begin < b->begin; });
    for (size_t i = 1; i < order.size(); ++i)
        if (order[i]->begin < order[i - 1]->end) {
            error = "sheets overlap in the workbook stream";
            return false;
        }
    // globals.back() is the EOF that ended the globals, so no sheet may start before its end.
    if (!order.empty() && order.front()->begin < globals.back().End()) {
        error = "a sheet overlaps the workbook globals";
        return false;
    }
    return true;
}

bool CBiffStreamLayout::ReadGlobals(std::string& error) {
    globals.clear();
    sheets.clear();
    Record r;
    // The first record must be a BIFF8 BOF (version 0x0600) for workbook globals (type 0x0005);
    // stream[4] and stream[6] are its first two data words.
    if (!RecordAt(stream, 0, r) || r.type != kBof || r.length < 4 || Get16(&stream[4]) != 0x0600 ||
        Get16(&stream[6]) != 0x0005) {
        error = "not an Excel 97-2003 workbook";
        return false;
    }
    // Each record, the closing EOF included, is stored in globals before it is examined, so the
    // indexes TakeGlobalRecord keeps refer to it.
    for (size_t offset = 0;; offset = r.End()) {
        if (!RecordAt(stream, offset, r)) {
            error = "workbook globals end without EOF";
            return false;
        }
        globals.push_back(r);
        if (!TakeGlobalRecord(globals.size() - 1, error))
            return false;
        if (r.type == kEof)
            return true;
    }
}

bool CBiffStreamLayout::TakeGlobalRecord(size_t index, std::string& error) {
    const Record& r = globals[index];
    const uint8_t* d = stream.data() + r.offset + 4;
    switch (r.type) {
    case kFilePass:
        error = "the workbook is encrypted";
        return false;
    case kBoundSheet: {
        std::string name;
        // BOUNDSHEET data: 4-byte stream position, a byte at 4, sheet type at 5, character count
        // at 6, flags at 7 (bit 0: two bytes per character), then the name; e.g. 6 one-byte
        // characters need 14 bytes.
        if (r.length < 8 || 8 + size_t(d[6]) * ((d[7] & 1) ? 2 : 1) > r.length) {
            error = "damaged sheet entry";
            return false;
        }
        std::u16string chars;
        for (size_t i = 0; i < d[6]; ++i)
            chars.push_back((d[7] & 1) ? char16_t(Get16(d + 8 + 2 * i)) : char16_t(d[8 + i]));
        AppendUtf16AsUtf8(name, chars.data(), chars.size());
        Substream sheet;
        sheet.name = std::move(name);
        sheet.kind = d[5];
        sheet.boundSheet = index;
        sheet.begin = Get32(d);
        sheets.push_back(std::move(sheet));
        lastBoundSheet = int(index);
        if (sheets.size() > CBiffWorkbook::kMaxSheets) {
            error = "too many sheets";
            return false;
        }
        return true;
    }
    case kSst:
        sstFirst = sstLast = int(index);
        return true;
    case kContinue:
        // Only CONTINUE records directly after the SST or its last CONTINUE extend the table;
        // others are ignored.
        if (sstLast >= 0 && size_t(sstLast) + 1 == index)
            sstLast = int(index);
        return true;
    case kExtSst:
        extSst = int(index);
        return true;
    case kXf:
        lastXf = int(index);
        ++xfCount;
        return true;
    case kSupBook:
        // The workbook's own sheets: the sheet count, then 0x0401.
        if (r.length == 4 && Get16(d + 2) == 0x0401)
            selfSupBook = int(index);
        return true;
    case kWindow1:
        // The active tab sits at data offset 10; shorter records leave activeSheet 0.
        if (r.length >= 12)
            activeSheet = Get16(d + 10);
        return true;
    default:
        return true;
    }
}

bool CBiffStreamLayout::ReadSharedStringTable(std::string& error) {
    sharedStrings.clear();
    if (sstFirst < 0)
        return true;
    std::vector<std::span<const uint8_t>> segments;
    for (int i = sstFirst; i <= sstLast; ++i)
        segments.push_back(Bytes(globals[size_t(i)].offset + 4, globals[size_t(i)].length));
    // The first segment must hold the two 4-byte counts that open SST data; the first is the total
    // reference count kept in sstTotal.
    if (segments[0].size() < 8 || !ReadSharedStrings(segments, sharedStrings)) {
        error = "damaged shared string table";
        return false;
    }
    sstTotal = Get32(segments[0].data());
    return true;
}

bool CBiffStreamLayout::FindSubstream(Substream& sheet, std::string& error) const {
    Record r;
    if (!RecordAt(stream, sheet.begin, r) || r.type != kBof) {
        error = "sheet \"" + sheet.name + "\" not found in the workbook stream";
        return false;
    }
    // depth counts nested BOF/EOF pairs such as an embedded chart, so the sheet ends at the EOF
    // matching its own BOF; only the first INDEX at its own level is taken.
    int depth = 0;
    for (size_t offset = sheet.begin;; offset = r.End()) {
        if (!RecordAt(stream, offset, r)) {
            error = "sheet \"" + sheet.name + "\" ends without EOF";
            return false;
        }
        if (r.type == kBof)
            ++depth;
        else if (r.type == kEof && --depth == 0)
            break;
        else if (r.type == kIndex && depth == 1 && sheet.indexRecord < 0)
            sheet.indexRecord = r.offset;
    }
    sheet.end = r.End();
    return true;
}

int CBiffStreamLayout::FindWorksheet(std::string_view name) const {
    // Non-worksheet kinds are skipped; the first match in BOUNDSHEET order wins.
    for (size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].kind == 0 && SameAsciiCase(sheets[i].name, name))
            return int(i);
    return -1;
}
