#pragma once
// CXlsxTableWriter: a table as the one worksheet of a new .xlsx workbook,
// written with libxlsxwriter in its constant-memory mode (rows go to disk as
// they come), up to 1,048,576 rows. Cells are what they are: numbers with
// their decimals, times as date-time cells, texts as texts. An existing
// target is replaced whole.

#include "replacingfile.h"
#include "tablewriter.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

class CXlsxTableWriter : public ITableWriter {
public:
    static constexpr int kMaxRows = 1048576;

    CXlsxTableWriter(std::string path, std::string sheetName);
    ~CXlsxTableWriter() override;
    bool Begin(const std::vector<std::string>& header, std::string& error) override;
    bool AddRow(std::span<const TableCell> cells, std::string& error) override;
    bool Commit(std::string& error) override;
    int MaxDataRows() const override { return kMaxRows - 1; }

private:
    bool Failed(int code, std::string& error) const;

    std::string m_path;
    std::string m_sheetName;
    CReplacingFile m_out;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_timeFormat = nullptr;
    lxw_format* m_numberFormats[3] = {}; // by decimals: 0, 1, 2
    int m_row = 0;
};
