/*
 * Writes a table as one worksheet through CBiffWorkbookWriter and replaces the target through
 * CReplacingFile. Begin checks the sheet name and width and creates the output. When the target
 * already existed, Begin parses its compound file and Workbook stream, so the writer reuses its
 * shared strings and later saves over that layout. Begin then writes the header as row 0, AddRow
 * and AddTextRow append text cells one row at a time, and Commit ends the sheet and saves either
 * over the old workbook or as a new one.
 */
#include "xlstablewriter.h"

#include <algorithm>

CXlsTableWriter::CXlsTableWriter(std::string path, std::string sheetName)
    : m_path(std::move(path)), m_sheetName(std::move(sheetName)) {}

bool CXlsTableWriter::ReadExistingWorkbook(std::string& error) {
    std::vector<uint8_t> image;
    if (!CBiffWorkbook::ReadFile(m_out.TargetPath(), image, error)) {
        error = "cannot read the workbook " + m_out.TargetPath() + ": " + error;
        return false;
    }
    // ReadFile succeeded but gave no bytes, so m_hasBase stays false and Commit takes the
    // new-workbook path.
    if (image.empty())
        return true; // an empty file: written as a new workbook
    if (!m_container.Open(std::move(image), error) ||
        !m_container.ReadStream("Workbook", m_baseStream, error) ||
        !m_base.Read(m_baseStream, error)) {
        error = "cannot rewrite the workbook " + m_out.TargetPath() + ": " + error;
        return false;
    }
    if (m_base.sheets.empty()) {
        error = "the workbook " + m_out.TargetPath() + " has no sheets";
        return false;
    }
    m_hasBase = true;
    // A negative index means the sheet was not found, as SheetExisted tests; Commit passes the
    // index to SaveOver.
    m_replaced = m_base.FindWorksheet(m_sheetName);
    return true;
}

bool CXlsTableWriter::Begin(const std::vector<std::string>& header, std::string& error) {
    if (!CBiffWorkbookWriter::IsValidSheetName(m_sheetName)) {
        error = "invalid sheet name";
        return false;
    }
    if (header.size() > size_t(CBiffWorkbookWriter::kMaxColumns)) {
        error = "An Excel worksheet holds at most 256 columns";
        return false;
    }
    if (!m_out.Create(m_path, error))
        return false;
    if (m_out.TargetExisted() && !ReadExistingWorkbook(error))
        return false;
    m_writer = std::make_unique<CBiffWorkbookWriter>(m_out.Folder());
    if (m_hasBase)
        m_writer->UseSharedStrings(m_base.sharedStrings);
    m_writer->BeginSheet(m_sheetName);
    for (size_t c = 0; c < header.size(); ++c)
        m_writer->AddText(0, uint16_t(c), header[c]);
    m_row = 1;
    return true;
}

bool CXlsTableWriter::AddTextRow(std::span<const std::string_view> texts, std::string& error) {
    // m_row counts the header row, so data rows stop one short of kMaxRows, matching MaxDataRows.
    if (m_row >= CBiffWorkbookWriter::kMaxRows) {
        error = "An Excel worksheet holds at most 65536 rows";
        return false;
    }
    // Texts past the last allowed column are dropped rather than refused.
    const size_t count = std::min<size_t>(texts.size(), CBiffWorkbookWriter::kMaxColumns);
    for (size_t c = 0; c < count; ++c)
        m_writer->AddText(uint16_t(m_row), uint16_t(c), texts[c]);
    ++m_row;
    return true;
}

bool CXlsTableWriter::AddRow(std::span<const TableCell> cells, std::string& error) {
    // m_texts is reused from row to row; its views point into cells and are used only during this
    // call.
    m_texts.resize(cells.size());
    for (size_t c = 0; c < cells.size(); ++c)
        m_texts[c] = cells[c].text;
    return AddTextRow(m_texts, error);
}

bool CXlsTableWriter::Commit(std::string& error) {
    m_writer->EndSheet();
    const bool written = m_hasBase
                             ? m_writer->SaveOver(m_base, m_replaced, &m_container, m_out, error)
                             : m_writer->Save(m_out, error);
    return written && m_out.Commit(error);
}
