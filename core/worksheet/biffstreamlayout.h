#pragma once
// CBiffStreamLayout: where the records of an existing "Workbook" stream are,
// so that a rewrite that replaces one worksheet can copy every other record
// as it stands and change only what has to move: sheet positions in
// BOUNDSHEET, the stream positions in each sheet's INDEX and in EXTSST, and
// the shared string table's counts when strings are added after its
// existing ones.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CBiffStreamLayout {
public:
    struct Record {
        uint16_t type = 0;
        uint32_t offset = 0; // of the record's header in the stream
        uint16_t length = 0; // of its data
        uint32_t End() const { return offset + 4 + length; }
    };
    // A sheet substream (any kind: worksheet, chart, macro sheet) from its
    // BOF to the end of its EOF.
    struct Substream {
        std::string name;      // UTF-8
        uint8_t kind = 0;      // BOUNDSHEET sheet type: 0 worksheet
        size_t boundSheet = 0; // index of its BOUNDSHEET in globals
        uint32_t begin = 0, end = 0;
        int64_t indexRecord = -1; // offset of its INDEX record, or -1
    };

    std::span<const uint8_t> stream;
    std::vector<Record> globals;   // BOF to EOF
    std::vector<Substream> sheets; // in BOUNDSHEET order
    // Shared strings: the SST record and its last CONTINUE, as indexes into
    // globals (-1 without one), its reference count and the strings it holds.
    int sstFirst = -1, sstLast = -1, extSst = -1;
    uint32_t sstTotal = 0;
    std::vector<std::string> sharedStrings;
    int lastBoundSheet = -1;
    int lastXf = -1;
    uint32_t xfCount = 0;
    int selfSupBook = -1;     // SUPBOOK of the workbook's own sheets
    uint16_t activeSheet = 0; // from WINDOW1

    // Reads the layout of stream (which must outlive the object). False and
    // a reason when the stream is damaged, encrypted or not BIFF8.
    bool Read(std::span<const uint8_t> stream, std::string& error);
    // Index of the worksheet with this name (ASCII case ignored), or -1.
    int FindWorksheet(std::string_view name) const;
    std::span<const uint8_t> Bytes(uint32_t offset, uint32_t length) const {
        return stream.subspan(offset, length);
    }
    std::span<const uint8_t> RecordBytes(const Record& r) const {
        return Bytes(r.offset, 4u + r.length);
    }

private:
    bool ReadGlobals(std::string& error);
    bool TakeGlobalRecord(size_t index, std::string& error);
    bool ReadSharedStringTable(std::string& error);
    bool FindSubstream(Substream& sheet, std::string& error) const;
};
