#pragma once
// CXlsxTableWriter: a table as the one worksheet of a new .xlsx workbook, up
// to 1,048,576 rows, streamed: rows become sheet text as they come and are
// compressed on a second thread, so memory stays a few megabytes however long
// the table. Cells are what they are: numbers with their decimals, times as
// date-time cells, texts as texts, empty cells left out. An existing target
// is replaced whole.

#include "replacingfile.h"
#include "tablewriter.h"
#include "zipwriter.h"

#include <array>
#include <memory>

class CXlsxTableWriter : public ITableWriter {
public:
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;

    CXlsxTableWriter(std::string path, std::string sheetName);
    ~CXlsxTableWriter() override;
    bool Begin(const std::vector<std::string>& header, std::string& error) override;
    bool AddRow(std::span<const TableCell> cells, std::string& error) override;
    bool Commit(std::string& error) override;
    int MaxDataRows() const override { return kMaxRows - 1; }

private:
    class NumberTexts;
    bool AddPackageParts(std::string& error);
    void AppendCellStart(size_t column, std::string_view style);
    void AppendNumberCell(size_t column, const TableCell& cell);
    void AppendTimeCell(size_t column, const CellTime& time);
    void AppendTextCell(size_t column, std::string_view text);
    bool FlushIfFull(std::string& error);

    std::string m_path;
    std::string m_sheetName;
    CReplacingFile m_out;
    std::unique_ptr<CZipWriter> m_zip;
    std::unique_ptr<NumberTexts> m_numberTexts;
    std::string m_sheet;                    // sheet text not yet handed over
    std::vector<std::string> m_columnNames; // "A", "B", ..., by column
    std::array<char, 8> m_rowText{};        // the current row's number
    size_t m_rowTextSize = 0;
    int m_row = 0; // rows written, header included
};
