/*
 * Writes a table as CSV through a CReplacingFile. Begin creates the temporary file and buffers the
 * header line, AddRow appends each row and writes the buffer out once it reaches 1 MiB, and Commit
 * writes the rest and replaces the target, keeping the old file as a backup. The calls must come
 * in that order.
 */
#include "csvtablewriter.h"

#include <cstdio>

CCsvTableWriter::CCsvTableWriter(std::string path) : m_path(std::move(path)) {}

void CCsvTableWriter::AppendField(std::string& line, std::string_view text) {
    // For example, a"b is written as "a""b".
    if (text.find_first_of("\",\r\n") == std::string_view::npos) {
        line += text;
        return;
    }
    line += '"';
    for (char c : text) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

bool CCsvTableWriter::Flush(std::string& error) {
    const bool ok = m_out.Write(m_buffer.data(), m_buffer.size(), error);
    m_buffer.clear();
    return ok;
}

bool CCsvTableWriter::Begin(const std::vector<std::string>& header, std::string& error) {
    if (!m_out.Create(m_path, error))
        return false;
    for (size_t c = 0; c < header.size(); ++c) {
        if (c > 0)
            m_buffer += ',';
        AppendField(m_buffer, header[c]);
    }
    m_buffer += "\r\n";
    return true;
}

bool CCsvTableWriter::AddRow(std::span<const TableCell> cells, std::string& error) {
    char number[64];
    for (size_t c = 0; c < cells.size(); ++c) {
        if (c > 0)
            m_buffer += ',';
        const TableCell& cell = cells[c];
        if (cell.kind == TableCell::Number) {
            // Fixed decimals: 3.14159 with 2 decimals gives 3.14. Empty cells leave nothing
            // between their commas.
            std::snprintf(number, sizeof number, "%.*f", int(cell.decimals), cell.number);
            m_buffer += number;
        } else if (cell.kind != TableCell::Empty) {
            AppendField(m_buffer, cell.text);
        }
    }
    m_buffer += "\r\n";
    // The buffer is written out only once it holds 1 MiB or more.
    return m_buffer.size() < (size_t(1) << 20) || Flush(error);
}

bool CCsvTableWriter::Commit(std::string& error) {
    return Flush(error) && m_out.Commit(error, true);
}
