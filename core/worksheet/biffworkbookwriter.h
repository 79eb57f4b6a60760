#pragma once
// CBiffWorkbookWriter: writes an Excel 97-2003 workbook (BIFF8 records in the
// "Workbook" stream of a compound file) from cell values given sheet by
// sheet, row by row: a new workbook, or one sheet put into an existing
// workbook whose other records are kept. Texts go into one shared string
// table; the record sequence follows the BIFF8 grammar (row blocks with
// DBCELL and INDEX, SST with CONTINUE and EXTSST), so the files open in
// spreadsheet programs.

#include "compoundfile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CBiffStreamLayout;

class CBiffWorkbookWriter {
public:
    static constexpr int kMaxRows = 65536;
    static constexpr int kMaxColumns = 256;
    static constexpr size_t kMaxSheetName = 31;
    // The cell format every cell gets unless told otherwise: the first cell
    // XF after the 15 style XFs.
    static constexpr uint16_t kDefaultXf = 15;

    // Cell tables are gathered in a scratch file in scratchFolder (the
    // system's temporary folder when empty), not in memory.
    explicit CBiffWorkbookWriter(const std::string& scratchFolder = {});
    ~CBiffWorkbookWriter();
    CBiffWorkbookWriter(const CBiffWorkbookWriter&) = delete;
    CBiffWorkbookWriter& operator=(const CBiffWorkbookWriter&) = delete;

    // A name Excel accepts for a sheet: 1 to 31 characters, none of []:*?/\.
    static bool IsValidSheetName(std::string_view name);

    // visibility: 0 visible, 1 hidden, 2 very hidden. The first visible
    // sheet is the active one.
    void BeginSheet(std::string_view name, uint8_t visibility = 0);
    // Cells of the current sheet, rows ascending and columns ascending within
    // a row; columns from 256 on are ignored. Empty texts make no cell.
    void AddText(uint16_t row, uint16_t column, std::string_view utf8, uint16_t xf = kDefaultXf);
    void AddNumber(uint16_t row, uint16_t column, double value, uint16_t xf = kDefaultXf);
    void AddBoolErr(uint16_t row, uint16_t column, uint8_t value, bool isError,
                    uint16_t xf = kDefaultXf);
    // A cell with a format and no value.
    void AddBlank(uint16_t row, uint16_t column, uint16_t xf);
    // Column widths and merged ranges of the current sheet, as whole COLINFO
    // and MERGECELLS records.
    void SetColumns(uint16_t defaultWidth, std::vector<uint8_t> colInfoRecords);
    void SetMergedCells(std::vector<uint8_t> mergeCellsRecords);
    void EndSheet();

    // Writes the workbook to path (replacing it only when complete).
    bool Save(const std::string& path, std::string& error);
    // Writes the workbook into out; out.Commit() then replaces the target.
    bool Save(CReplacingFile& out, std::string& error);

    // Rewriting an existing workbook: its shared strings first (before any
    // cell), so that cells reuse them and new texts come after them.
    void UseSharedStrings(const std::vector<std::string>& existing);
    // Writes base with the one sheet written here in place of base's sheet
    // number replaced, or added after its sheets when replaced is -1. Every
    // other record of base is copied as it stands; only the stream positions
    // that move and the string counts change. With container (the file base
    // came from), its other streams and storages are kept too.
    bool SaveOver(const CBiffStreamLayout& base, int replaced, const CCompoundFile* container,
                  CReplacingFile& out, std::string& error);

private:
    struct Sheet;
    struct StringTable;
    struct Spool;
    bool FinishCells(std::string& error);
    std::vector<std::u16string> StringTexts(size_t from) const;
    void MakeHeadAndTail(Sheet& s, uint64_t position, bool active) const;
    void AddSheetPieces(const Sheet& s, std::vector<CCompoundFile::Piece>& pieces) const;
    std::vector<uint8_t> GlobalsOver(const CBiffStreamLayout& base, bool appended,
                                     std::vector<size_t>& positionFields) const;
    size_t AppendBoundSheet(std::vector<uint8_t>& bytes, std::string_view name) const;
    void StartCell(uint16_t row, uint16_t column);
    void FlushBlock();
    // The first visible sheet (made visible when none is).
    size_t ActiveSheet();
    // The globals substream; where each BOUNDSHEET's position goes.
    std::vector<uint8_t> Globals(size_t active, std::vector<size_t>& sheetPositionFields);
    uint8_t* CellRecord(uint16_t type, uint16_t size, uint16_t row, uint16_t column, uint16_t xf);

    std::vector<Sheet> m_sheets;
    std::unique_ptr<StringTable> m_strings;
    std::unique_ptr<Spool> m_spool;
    uint32_t m_stringRefs = 0;
    // The row block being gathered (up to 32 rows).
    struct BlockRow {
        uint16_t row, firstColumn, endColumn;
        uint32_t cellOffset;
    };
    std::vector<BlockRow> m_blockRows;
    std::vector<uint8_t> m_blockCells;
    int m_block = -1;
};
