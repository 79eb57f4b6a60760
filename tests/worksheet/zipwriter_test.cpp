// The ZIP archive under the .xlsx, read back by python's zipfile: whole and
// streamed entries with their crc, the ZIP64 fields of an entry past 4 GiB,
// and an archive abandoned mid-stream leaving the target as it was.

#include "replacingfile.h"
#include "worksheettestutil.h"
#include "zipwriter.h"

namespace {

// A piece of text that compresses like sheet text, different for each n.
std::string Piece(size_t n, size_t bytes) {
    std::string s;
    // The last snippet overshoots `bytes` by less than one snippet, so the extra 64 covers it
    // before the resize trims it off.
    s.reserve(bytes + 64);
    // Each piece gets its own cell names because they start at n * 100000. The values vary too:
    // for n = 0 and i = 1 the value is 104729 % 100003 = 4726.
    for (size_t i = 0; s.size() < bytes; ++i)
        s += "<c r=\"C" + std::to_string(n * 100000 + i) + "\"><v>" +
             std::to_string((n * 7919 + i * 104729) % 100003) + "</v></c>";
    // This cuts the piece to exactly `bytes`, so seven pieces of 700 KiB make a 5017600-byte
    // entry.
    s.resize(bytes);
    return s;
}

class ZipWriterTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(ZipWriterTest, WholeAndStreamedEntriesReadBackWithTheirCrc) {
    const std::string path = dir.File("a.zip");
    std::string streamed;
    {
        CReplacingFile out;
        std::string error;
        ASSERT_TRUE(out.Create(path, error)) << error;
        CZipWriter zip(out);
        // The text is 13 bytes in UTF-8: 3 for "<a>", 6 for the two Chinese characters and 4 for
        // "</a>". That is the file_size expected below.
        ASSERT_TRUE(zip.AddEntry("first.xml", "<a>第一</a>", error)) << error;
        ASSERT_TRUE(zip.AddEntry("empty.xml", "", error)) << error;
        ASSERT_TRUE(zip.BeginStream("dir/streamed.xml", error)) << error;
        for (size_t n = 0; n < 7; ++n) {
            std::string piece = Piece(n, 700 * 1024);
            streamed += piece;
            ASSERT_TRUE(zip.StreamWrite(piece, error)) << error;
            // StreamWrite is expected to take the piece's content, so the caller's string is left
            // empty.
            EXPECT_TRUE(piece.empty());
        }
        ASSERT_TRUE(zip.EndStream(error)) << error;
        ASSERT_TRUE(zip.AddEntry("last.xml", "<z/>", error)) << error;
        ASSERT_TRUE(zip.Finish(error)) << error;
        ASSERT_TRUE(out.Commit(error)) << error;
    }
    // The script finds this file by swapping 'a.zip' for 'streamed.expected' in its argument, so
    // both files must sit in the same directory.
    WriteFileBytes(dir.File("streamed.expected"), streamed);
    bool ok = false;
    // testzip reads every entry and prints None only when each crc matches. infolist lists the
    // entries in the order they were written.
    const std::string read = RunPython(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print(z.testzip())\n"
        "print([(i.filename, i.file_size) for i in z.infolist()])\n"
        "print(z.read('first.xml').decode(), z.read('last.xml').decode())\n"
        "expected = open(sys.argv[1].replace('a.zip', 'streamed.expected'), 'rb').read()\n"
        "print(z.read('dir/streamed.xml') == expected)\n",
        path, dir, ok);
    EXPECT_TRUE(ok) << read;
    EXPECT_EQ(read, "None\n[('first.xml', 13), ('empty.xml', 0), ('dir/streamed.xml', " +
                        std::to_string(streamed.size()) +
                        "), ('last.xml', 4)]\n"
                        "<a>第一</a> <z/>\n"
                        "True\n");
}

TEST_F(ZipWriterTest, AnArchiveMisusedOrAbandonedMidStreamLeavesTheTargetAsItWas) {
    const std::string path = dir.File("kept.xlsx");
    WriteFileBytes(path, "the user's file");
    {
        CReplacingFile out;
        std::string error;
        ASSERT_TRUE(out.Create(path, error)) << error;
        CZipWriter zip(out);
        EXPECT_FALSE(zip.EndStream(error)); // none begun: refused, no crash
        ASSERT_TRUE(zip.BeginStream("s.xml", error)) << error;
        // Entries do not interleave.
        EXPECT_FALSE(zip.AddEntry("other.xml", "<o/>", error));
        // Finishing the archive is also refused while a streamed entry is still open.
        EXPECT_FALSE(zip.Finish(error));
        // Six MiB are queued before the writer is destroyed. The target must still hold its old
        // bytes afterwards.
        for (size_t n = 0; n < 6; ++n) {
            std::string piece = Piece(n, 1 << 20);
            ASSERT_TRUE(zip.StreamWrite(piece, error)) << error;
        }
        // Destroyed with pieces queued and no Commit.
    }
    EXPECT_EQ(ReadFileBytes(path), "the user's file");
    // The directory holds only the original file, so the abandoned write left no temporary behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ZipWriterTest, AnEntryPast4GiBCarriesItsSizesInZip64Fields) {
    // 4 GiB + 1 MiB of one repeated cell: cheap to compress and to check.
    const std::string path = dir.File("big.zip");
    std::string piece;
    while (piece.size() < (1 << 20))
        piece += "<c s=\"2\"><v>21.5</v></c>";
    piece.resize(1 << 20);
    // 4097 pieces of 1 MiB come to 4296015872 bytes, which is more than a 32-bit size field holds.
    const size_t pieces = 4097;
    {
        CReplacingFile out;
        std::string error;
        ASSERT_TRUE(out.Create(path, error)) << error;
        CZipWriter zip(out);
        ASSERT_TRUE(zip.AddEntry("before.xml", "<b/>", error)) << error;
        ASSERT_TRUE(zip.BeginStream("big.xml", error)) << error;
        std::string buffer;
        for (size_t n = 0; n < pieces; ++n) {
            // The buffer is refilled on each pass because StreamWrite leaves it empty.
            buffer = piece;
            ASSERT_TRUE(zip.StreamWrite(buffer, error)) << error;
        }
        ASSERT_TRUE(zip.EndStream(error)) << error;
        ASSERT_TRUE(zip.AddEntry("after.xml", "<a/>", error)) << error;
        ASSERT_TRUE(zip.Finish(error)) << error;
        ASSERT_TRUE(out.Commit(error)) << error;
    }
    bool ok = false;
    // The crc of the whole entry is checked by reading it to its end.
    const std::string read = RunPython("import sys, zipfile\n"
                                       "z = zipfile.ZipFile(sys.argv[1])\n"
                                       "print([(i.filename, i.file_size) for i in z.infolist()])\n"
                                       "n = 0\n"
                                       "with z.open('big.xml') as f:\n"
                                       "    while True:\n"
                                       "        b = f.read(1 << 24)\n"
                                       "        if not b: break\n"
                                       "        n += len(b)\n"
                                       "print(n, z.read('after.xml').decode())\n",
                                       path, dir, ok);
    EXPECT_TRUE(ok) << read;
    // Here pieces << 20 is 4097 * 1048576 = 4296015872. That must match both the listed file_size
    // and the count of bytes read back.
    const std::string size = std::to_string(pieces << 20);
    EXPECT_EQ(read, "[('before.xml', 4), ('big.xml', " + size + "), ('after.xml', 4)]\n" + size +
                        " <a/>\n");
}

} // namespace
