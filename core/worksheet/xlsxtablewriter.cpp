#include "xlsxtablewriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <xlsxwriter.h>

CXlsxTableWriter::CXlsxTableWriter(std::string path, std::string sheetName)
    : m_path(std::move(path)), m_sheetName(std::move(sheetName)) {}

CXlsxTableWriter::~CXlsxTableWriter() {
    // Abandoned: nothing is written; the temporary file goes with m_out.
    if (m_book)
        lxw_workbook_free(m_book);
}

bool CXlsxTableWriter::Failed(int code, std::string& error) const {
    error =
        "cannot write the workbook " + m_out.TargetPath() + ": " + lxw_strerror(lxw_error(code));
    return false;
}

bool CXlsxTableWriter::Begin(const std::vector<std::string>& header, std::string& error) {
    if (!m_out.Create(m_path, error))
        return false;
    // libxlsxwriter writes the temporary file itself, and its scratch files
    // beside it, on the file system that must hold the result anyway.
    m_out.CloseForOtherWriter();
    const std::string folder = m_out.Folder();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(folder.c_str());
    options.use_zip64 = LXW_TRUE;
    errno = 0;
    m_book = workbook_new_opt(m_out.TempPath().c_str(), &options);
    if (!m_book)
        return Failed(LXW_ERROR_CREATING_XLSX_FILE, error);
    m_sheet = workbook_add_worksheet(m_book, m_sheetName.c_str());
    if (!m_sheet)
        return Failed(LXW_ERROR_SHEETNAME_ALREADY_USED, error);
    m_timeFormat = workbook_add_format(m_book);
    format_set_num_format(m_timeFormat, "yyyy-mm-dd hh:mm:ss");
    static const char* const numberFormats[] = {"0", "0.0", "0.00"};
    for (int d = 0; d < 3; ++d) {
        m_numberFormats[d] = workbook_add_format(m_book);
        format_set_num_format(m_numberFormats[d], numberFormats[d]);
    }
    // Wide enough for a date-time.
    worksheet_set_column(m_sheet, 1, 1, 19, nullptr);
    for (size_t c = 0; c < header.size(); ++c) {
        const lxw_error e =
            worksheet_write_string(m_sheet, 0, lxw_col_t(c), header[c].c_str(), nullptr);
        if (e != LXW_NO_ERROR)
            return Failed(e, error);
    }
    m_row = 1;
    return true;
}

bool CXlsxTableWriter::AddRow(std::span<const TableCell> cells, std::string& error) {
    if (m_row >= kMaxRows) {
        error = "an .xlsx worksheet holds at most 1048576 rows";
        return false;
    }
    std::string text;
    errno = 0;
    for (size_t c = 0; c < cells.size(); ++c) {
        const TableCell& cell = cells[c];
        const lxw_col_t col = lxw_col_t(c);
        lxw_error e = LXW_NO_ERROR;
        switch (cell.kind) {
        case TableCell::Empty:
            break;
        case TableCell::Number:
            e = worksheet_write_number(m_sheet, lxw_row_t(m_row), col, cell.number,
                                       m_numberFormats[std::min<int>(cell.decimals, 2)]);
            break;
        case TableCell::Time: {
            lxw_datetime t{cell.time.year, cell.time.month,  cell.time.day,
                           cell.time.hour, cell.time.minute, double(cell.time.second)};
            e = worksheet_write_datetime(m_sheet, lxw_row_t(m_row), col, &t, m_timeFormat);
            break;
        }
        case TableCell::Text:
            text.assign(cell.text);
            e = worksheet_write_string(m_sheet, lxw_row_t(m_row), col, text.c_str(), nullptr);
            break;
        }
        if (e != LXW_NO_ERROR)
            return Failed(e, error);
    }
    ++m_row;
    return true;
}

bool CXlsxTableWriter::Commit(std::string& error) {
    lxw_workbook* book = m_book;
    m_book = nullptr;
    errno = 0;
    const lxw_error e = workbook_close(book);
    if (e != LXW_NO_ERROR)
        return Failed(e, error);
    return m_out.Commit(error);
}
