#pragma once
// ITableWriter: one table (a header row and data rows) written straight to
// its file, row by row, for exports too long to hold in memory: a worksheet
// of an .xls workbook (the workbook's other sheets kept), a new .xlsx
// workbook, or comma-separated text. The target is replaced only by Commit,
// through a temporary file; a writer destroyed without Commit leaves it as it
// was.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CellTime {
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// A cell of a data row. text is what a text cell shows (the .xls keeps text
// cells); .xlsx and CSV write numbers and times as what they are.
struct TableCell {
    enum Kind : uint8_t { Empty, Text, Number, Time };
    Kind kind = Empty;
    std::string_view text;
    double number = 0;    // Number
    uint8_t decimals = 0; // Number: decimals shown
    CellTime time;        // Time
};

class ITableWriter {
public:
    virtual ~ITableWriter() = default;
    // Checks the target and starts the new file beside it with the header
    // row. False and the reason when the target cannot be written.
    virtual bool Begin(const std::vector<std::string>& header, std::string& error) = 0;
    virtual bool AddRow(std::span<const TableCell> cells, std::string& error) = 0;
    // Completes the file and puts it in place of the target.
    virtual bool Commit(std::string& error) = 0;
    // The most data rows (below the header) the format holds.
    virtual int MaxDataRows() const = 0;

    // ".xls": the worksheet sheetName of a workbook; ".xlsx": a workbook of
    // one sheet sheetName, replacing the file whole; anything else: CSV.
    static std::unique_ptr<ITableWriter> ForPath(const std::string& path,
                                                 const std::string& sheetName);
    // The path's extension, lowercased, is ext (".xls", ".xlsx").
    static bool HasExtension(const std::string& path, std::string_view ext);
};
