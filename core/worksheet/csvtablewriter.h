#pragma once
// CCsvTableWriter: a table as comma-separated text (RFC 4180): fields that
// hold a quote, a comma or a line break are quoted with their quotes doubled,
// lines end in CR LF, numbers are plain numbers. A replaced file is kept as
// "<path>.bak".

#include "replacingfile.h"
#include "tablewriter.h"

class CCsvTableWriter : public ITableWriter {
public:
    static constexpr int kMaxRows = 65535;

    explicit CCsvTableWriter(std::string path);
    bool Begin(const std::vector<std::string>& header, std::string& error) override;
    bool AddRow(std::span<const TableCell> cells, std::string& error) override;
    bool Commit(std::string& error) override;
    int MaxDataRows() const override { return kMaxRows; }

    // A field as RFC 4180 writes it.
    static void AppendField(std::string& line, std::string_view text);

private:
    bool Flush(std::string& error);

    std::string m_path;
    CReplacingFile m_out;
    std::string m_buffer;
};
