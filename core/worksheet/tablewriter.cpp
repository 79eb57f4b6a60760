/*
 * Picks a table writer from the path's last characters, compared without regard to case. .xls and
 * .xlsx get workbook writers, and any other path gets a comma-separated text writer.
 */
#include "tablewriter.h"

#include "csvtablewriter.h"
#include "xlstablewriter.h"
#include "xlsxtablewriter.h"

#include <algorithm>
#include <cctype>

bool ITableWriter::HasExtension(const std::string& path, std::string_view ext) {
    if (path.size() < ext.size())
        return false;
    // Only the path is lowercased, so ext must be given in lowercase; "REPORT.XLS" matches ".xls",
    // and "a.xlsx" does not.
    return std::equal(ext.begin(), ext.end(), path.end() - long(ext.size()), [](char e, char p) {
        return e == char(std::tolower(static_cast<unsigned char>(p)));
    });
}

std::unique_ptr<ITableWriter> ITableWriter::ForPath(const std::string& path,
                                                    const std::string& sheetName) {
    if (HasExtension(path, ".xls"))
        return std::make_unique<CXlsTableWriter>(path, sheetName);
    if (HasExtension(path, ".xlsx"))
        return std::make_unique<CXlsxTableWriter>(path, sheetName);
    return std::make_unique<CCsvTableWriter>(path);
}
