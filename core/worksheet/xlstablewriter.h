#pragma once
// CXlsTableWriter: a table as one worksheet of an Excel 97-2003 workbook. An
// existing workbook keeps everything else it holds record for record, and the
// file's other streams (document properties, macros) as they are; the sheet
// gets exactly the header and rows written, as text cells.

#include "biffstreamlayout.h"
#include "biffworkbook.h"
#include "biffworkbookwriter.h"
#include "replacingfile.h"
#include "tablewriter.h"

class CXlsTableWriter : public ITableWriter {
public:
    CXlsTableWriter(std::string path, std::string sheetName);
    bool Begin(const std::vector<std::string>& header, std::string& error) override;
    bool AddRow(std::span<const TableCell> cells, std::string& error) override;
    bool Commit(std::string& error) override;
    int MaxDataRows() const override { return CBiffWorkbookWriter::kMaxRows - 1; }

    // After Begin: the workbook existed and had the sheet.
    bool SheetExisted() const { return m_replaced >= 0; }
    // A row of texts (Begin's header is row 0); empty texts make no cell.
    bool AddTextRow(std::span<const std::string_view> texts, std::string& error);

private:
    bool ReadExistingWorkbook(std::string& error);

    std::string m_path;
    std::string m_sheetName;
    CReplacingFile m_out;
    CCompoundFile m_container; // the existing file, whose other streams are kept
    std::vector<uint8_t> m_baseStream;
    CBiffStreamLayout m_base;
    bool m_hasBase = false;
    int m_replaced = -1;
    int m_row = 0;
    std::unique_ptr<CBiffWorkbookWriter> m_writer;
    std::vector<std::string_view> m_texts;
};
