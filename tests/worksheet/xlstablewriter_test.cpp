// CXlsTableWriter over workbooks it did not write: the written sheet holds
// exactly its rows, everything else stays record for record (compared by
// walking both streams), and xlrd reads the result. Workbooks made by
// LibreOffice and Gnumeric, read back by both and FreeXL too, are in
// scripts/workbook-conformance.

#include "biffstreamlayout.h"
#include "worksheettestutil.h"
#include "xlstablewriter.h"

#include <gtest/gtest.h>

namespace {

using Fields = std::vector<std::string>;

// A workbook as another program writes one: 1904 dates, a NAME, a SUPBOOK,
// shared strings with EXTSST, a sheet "Data" with an INDEX, a formula, a
// custom row height and a comment's NOTE, and a sheet "Sheet1".
std::vector<uint8_t> ForeignStream(bool withSheet1) {
    BiffBuilder b;
    b.Bof(0x0005);
    size_t at = b.Begin(0x0022); // DATE1904
    b.U16(1);
    b.End(at);
    b.Formatting({{164, "yyyy-mm-dd"}});
    const size_t dataPos = b.BoundSheet("Data");
    const size_t sheet1Pos = withSheet1 ? b.BoundSheet("Sheet1") : 0;
    at = b.Begin(0x01AE); // SUPBOOK: this workbook's sheets
    b.U16(withSheet1 ? 2 : 1);
    b.U16(0x0401);
    b.End(at);
    at = b.Begin(0x0017); // EXTERNSHEET: one reference to sheet 0
    b.U16(1);
    b.U16(0);
    b.U16(0);
    b.U16(0);
    b.End(at);
    at = b.Begin(0x0018); // NAME "Prices" = Data!$A$1:$A$3
    b.U16(0);
    b.U8(0);
    b.U8(6);
    b.U16(11);
    b.U16(0);
    b.U16(0);
    b.U8(0);
    b.U8(0);
    b.U8(0);
    b.U8(0);
    b.U8(0);
    for (char c : std::string("Prices"))
        b.U8(uint8_t(c));
    b.U8(0x3B); // tArea3d
    b.U16(0);
    b.U16(0);
    b.U16(2);
    b.U16(0);
    b.U16(0);
    b.End(at);
    const size_t sstAt = b.Begin(0x00FC);
    b.U32(3);
    b.U32(2);
    for (const char* s : {"alpha", "Sheet text"}) {
        b.U16(uint16_t(std::strlen(s)));
        b.U8(0);
        for (const char* p = s; *p; ++p)
            b.U8(uint8_t(*p));
    }
    b.End(sstAt);
    at = b.Begin(0x00FF); // EXTSST: one bucket at the first string
    b.U16(8);
    b.U32(uint32_t(sstAt + 12));
    b.U16(12);
    b.U16(0);
    b.End(at);
    b.Eof();

    b.Patch32(dataPos, uint32_t(b.bytes.size()));
    b.Bof(0x0010);
    const size_t indexAt = b.Begin(0x020B);
    b.U32(0);
    b.U32(0);
    b.U32(3);
    const size_t defColField = b.bytes.size();
    b.U32(0);
    const size_t dbCellField = b.bytes.size();
    b.U32(0);
    b.End(indexAt);
    b.Patch32(defColField, uint32_t(b.bytes.size()));
    at = b.Begin(0x0055); // DEFCOLWIDTH
    b.U16(10);
    b.End(at);
    at = b.Begin(0x0208); // ROW 0, 30 pt high
    b.U16(0);
    b.U16(0);
    b.U16(2);
    b.U16(600);
    b.U16(0);
    b.U16(0);
    b.U32(0x00000140);
    b.End(at);
    at = b.Begin(0x00FD);
    b.CellHead(0, 0);
    b.U32(0);
    b.End(at);
    at = b.Begin(0x0006); // FORMULA B1 = 21 * 2, result 42
    b.CellHead(0, 1);
    b.F64(42);
    b.U16(0);
    b.U32(0);
    const uint8_t formula[] = {0x1E, 21, 0, 0x1E, 2, 0, 0x05};
    b.U16(sizeof formula);
    for (uint8_t x : formula)
        b.U8(x);
    b.End(at);
    at = b.Begin(0x0203); // a date in the 1904 system
    b.U16(1);
    b.U16(0);
    b.U16(16);
    b.F64(40000);
    b.End(at);
    b.Patch32(dbCellField, uint32_t(b.bytes.size()));
    at = b.Begin(0x00D7);
    b.U32(0);
    b.U16(0);
    b.End(at);
    at = b.Begin(0x023E);
    for (uint16_t w : {0x06B6, 0, 0, 64, 0, 0, 0, 0, 0})
        b.U16(w);
    b.End(at);
    at = b.Begin(0x001C); // NOTE on A1
    b.U16(0);
    b.U16(0);
    b.U16(0);
    b.U16(1);
    b.U16(6);
    b.U8(0);
    for (char c : std::string("author"))
        b.U8(uint8_t(c));
    b.U8(0);
    b.End(at);
    b.Eof();

    if (withSheet1) {
        b.Patch32(sheet1Pos, uint32_t(b.bytes.size()));
        b.Bof(0x0010);
        for (uint16_t row = 0; row < 5; ++row)
            for (uint16_t col = 0; col < 4; ++col) {
                at = b.Begin(0x00FD);
                b.CellHead(row, col);
                b.U32(1);
                b.End(at);
            }
        b.Eof();
    }
    return b.bytes;
}

std::vector<uint8_t> WorkbookStream(const std::string& path) {
    std::vector<uint8_t> stream;
    std::string error;
    CCompoundFile file;
    const std::string bytes = ReadFileBytes(path);
    EXPECT_TRUE(file.Open({bytes.begin(), bytes.end()}, error)) << error;
    EXPECT_TRUE(file.ReadStream("Workbook", stream, error)) << error;
    return stream;
}

// The records of one sheet: type and data, with INDEX positions made
// relative to the sheet's start (they are all that may move).
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> SheetRecords(const CBiffStreamLayout& book,
                                                                    const std::string& name) {
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
    for (const auto& s : book.sheets) {
        if (s.name != name)
            continue;
        for (uint32_t at = s.begin; at < s.end;) {
            const uint16_t type = uint16_t(book.stream[at] | book.stream[at + 1] << 8);
            const uint16_t len = uint16_t(book.stream[at + 2] | book.stream[at + 3] << 8);
            std::vector<uint8_t> data(book.stream.begin() + at + 4,
                                      book.stream.begin() + at + 4 + len);
            if (type == 0x020B)
                for (size_t k = 12; k + 4 <= data.size(); k += 4) {
                    uint32_t v = data[k] | data[k + 1] << 8 | data[k + 2] << 16 |
                                 uint32_t(data[k + 3]) << 24;
                    v -= s.begin;
                    std::memcpy(&data[k], &v, 4);
                }
            out.emplace_back(type, std::move(data));
            at += 4 + len;
        }
    }
    return out;
}

class XlsTableWriterTest : public ::testing::Test {
protected:
    TempDir dir;

    bool WriteSheet(const std::string& path, const Fields& header, const std::vector<Fields>& rows,
                    std::string& error) {
        CXlsTableWriter w(path, "Sheet1");
        if (!w.Begin(header, error))
            return false;
        for (const Fields& row : rows) {
            std::vector<std::string_view> texts(row.begin(), row.end());
            if (!w.AddTextRow(texts, error))
                return false;
        }
        return w.Commit(error);
    }
};

TEST_F(XlsTableWriterTest, OtherSheetsAndGlobalsStayRecordForRecord) {
    for (bool withSheet1 : {true, false}) {
        SCOPED_TRACE(withSheet1 ? "replacing Sheet1" : "adding Sheet1");
        const std::string path = dir.File(withSheet1 ? "replace.xls" : "add.xls");
        BiffBuilder b;
        b.bytes = ForeignStream(withSheet1);
        b.Wrap(path);
        const std::vector<uint8_t> oldStream = WorkbookStream(path);
        const XlrdBook before = ReadWithXlrd(path, dir);
        ASSERT_TRUE(before.ok) << before.output;

        std::string error;
        ASSERT_TRUE(WriteSheet(path, {"序号", "时间", "Oven(℃)", "Oven(℃)"},
                               {{"1", "2024-3-5 10:0:0", " 23.5", " 23.5"}}, error))
            << error;

        const std::vector<uint8_t> newStream = WorkbookStream(path);
        CBiffStreamLayout oldBook, newBook;
        ASSERT_TRUE(oldBook.Read(oldStream, error)) << error;
        ASSERT_TRUE(newBook.Read(newStream, error)) << error;
        EXPECT_EQ(SheetRecords(newBook, "Data"), SheetRecords(oldBook, "Data"));
        // Globals: the same records in the same order; a BOUNDSHEET may move
        // its sheet, SST counts grow, EXTSST positions move, and an added
        // sheet adds its BOUNDSHEET and one to the SUPBOOK count.
        size_t n = 0;
        for (const auto& r : oldBook.globals) {
            while (n < newBook.globals.size() && newBook.globals[n].type != r.type)
                ++n;
            ASSERT_LT(n, newBook.globals.size()) << "record " << std::hex << r.type;
            const auto oldData = oldBook.RecordBytes(r).subspan(4);
            const auto newData = newBook.RecordBytes(newBook.globals[n]).subspan(4);
            const size_t skip = r.type == 0x0085 ? 4 : r.type == 0x00FC ? 8 : 0;
            if (r.type == 0x00FF || (r.type == 0x01AE && !withSheet1)) {
                EXPECT_EQ(oldData.size(), newData.size());
            } else {
                ASSERT_EQ(oldData.size(), newData.size()) << std::hex << r.type;
                EXPECT_TRUE(std::equal(oldData.begin() + long(skip), oldData.end(),
                                       newData.begin() + long(skip)))
                    << "record " << std::hex << r.type;
            }
            ++n;
        }
        // Existing strings keep their indexes; new ones come after them.
        ASSERT_GE(newBook.sharedStrings.size(), 2u);
        EXPECT_EQ(newBook.sharedStrings[0], "alpha");
        EXPECT_EQ(newBook.sharedStrings[1], "Sheet text");

        const XlrdBook after = ReadWithXlrd(path, dir);
        ASSERT_TRUE(after.ok) << after.output;
        ASSERT_EQ(after.sheets.size(), 2u);
        EXPECT_EQ(after.sheets[0].rows, before.sheets[0].rows);
        const XlrdSheet* sheet1 = after.Sheet("Sheet1");
        ASSERT_NE(sheet1, nullptr);
        // Exactly the rows written: two rows of four cells, nothing left of
        // the old 5 x 4 cells.
        ASSERT_EQ(sheet1->rows.size(), 2u);
        EXPECT_EQ(sheet1->rows[0], (Fields{"序号", "时间", "Oven(℃)", "Oven(℃)"}));
        EXPECT_EQ(sheet1->rows[1], (Fields{"1", "2024-3-5 10:0:0", " 23.5", " 23.5"}));
        bool ok = false;
        const std::string look = RunPython("import sys, xlrd\n"
                                           "b = xlrd.open_workbook(sys.argv[1], "
                                           "formatting_info=True)\n"
                                           "s = b.sheet_by_name('Data')\n"
                                           "print(b.datemode, list(b.name_map), "
                                           "s.rowinfo_map[0].height)\n",
                                           path, dir, ok);
        EXPECT_TRUE(ok) << look;
        EXPECT_EQ(look, "1 ['prices'] 600\n");
    }
}

TEST_F(XlsTableWriterTest, ADamagedOrForeignFileIsRefusedAndLeftAsItIs) {
    for (const std::string& content :
         {std::string("not a workbook at all"), std::string(600, '\xD0')}) {
        const std::string path = dir.File("bad.xls");
        WriteFileBytes(path, content);
        std::string error;
        EXPECT_FALSE(WriteSheet(path, {"a"}, {}, error));
        EXPECT_NE(error.find("bad.xls"), std::string::npos) << error;
        EXPECT_EQ(ReadFileBytes(path), content);
    }
}

} // namespace
