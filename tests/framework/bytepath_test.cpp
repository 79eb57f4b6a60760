// File names carried through QString without losing bytes that are not UTF-8.

#include "bytepath.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <filesystem>
#include <fstream>

namespace {

TEST(BytePath, EveryByteStringRoundTrips) {
    const std::string cases[] = {
        "/home/user/run.tda",
        "/data/\xca\xfd\xbe\xdd/\xbc\xc7\xc2\xbc.tda",         // GBK "数据/记录.tda"
        "/data/数据/记录.tda",                                 // UTF-8 stays UTF-8
        "\xff\xfe\x80 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", // invalid and overlong forms
        std::string("a\x00b", 3),
        "",
    };
    for (const std::string& bytes : cases)
        EXPECT_EQ(PathToBytes(PathFromBytes(bytes)), bytes);
    // All 256 byte values, and every pair: nothing is lost or merged.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    EXPECT_EQ(PathToBytes(PathFromBytes(all)), all);
    for (int a = 0x80; a < 256; ++a)
        for (int b = 0; b < 256; b += 7) {
            const std::string pair{char(a), char(b)};
            ASSERT_EQ(PathToBytes(PathFromBytes(pair)), pair) << a << ' ' << b;
        }
}

TEST(BytePath, ValidNamesDecodeAsQtDoes) {
    const std::string utf8 = "/数据/记录 1.tda";
    EXPECT_EQ(PathFromBytes(utf8), QFile::decodeName(QByteArray::fromStdString(utf8)));
    EXPECT_EQ(PathToBytes(QStringLiteral("/数据/记录.tda")), "/数据/记录.tda");
}

TEST(BytePath, AbsolutePathsKeepTheBytes) {
    const QString gbk = PathFromBytes("\xbc\xc7\xc2\xbc.tda");
    const QString absolute = AbsolutePath(QStringLiteral("sub/../") + gbk);
    EXPECT_TRUE(absolute.startsWith(QLatin1Char('/')));
    EXPECT_TRUE(PathToBytes(absolute).ends_with("/\xbc\xc7\xc2\xbc.tda"));
    EXPECT_EQ(AbsolutePath(QStringLiteral("/a/./b/../c")), QStringLiteral("/a/c"));
    EXPECT_EQ(PathFileName(PathFromBytes("/x/\xca\xfd.tda")), PathFromBytes("\xca\xfd.tda"));
}

// Dropped files come as URLs whose percent-escapes are the name's bytes.
TEST(BytePath, FileUrlsCarryTheBytesOfTheName) {
    const struct {
        const char* url;
        std::string path;
    } cases[] = {
        {"file:///d/%B2%E2%CA%D4.tda", "/d/\xb2\xe2\xca\xd4.tda"}, // GBK
        {"file:///d/a%20b/%E6%95%B0.tda", "/d/a b/数.tda"},        // UTF-8
        {"file:///d/%23x%3F%25.tda", "/d/#x?%.tda"},               // escaped specials
        {"file://localhost/d/%B2.tda", "/d/\xb2.tda"},
        {"file://server/share/%B2.tda", "//server/share/\xb2.tda"},
        {"http://example.org/x.tda", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathToBytes(PathFromFileUrl(QUrl::fromEncoded(c.url))), c.path) << c.url;
    // And back: the URL handed to the desktop names the same bytes.
    const std::string bytes = "/d/\xca\xfd \xbe\xdd/#\xb2\xe2.xls";
    const QUrl url = PathToFileUrl(PathFromBytes(bytes));
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(PathToBytes(PathFromFileUrl(url)), bytes);
    EXPECT_EQ(PathToFileUrl(QStringLiteral("/数据/a b.xls")).toLocalFile(), "/数据/a b.xls");
}

// A file dialog hands back names as QFile::decodeName shows them, with U+FFFD
// for bytes that are not UTF-8; the path it returns is turned back into the
// file's real name where exactly one fits.
TEST(BytePath, PickedPathsFindTheirRealNames) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const std::string folder = root + "/\xca\xfd\xbe\xdd";                 // GBK "数据"
    const std::string twin = root + "/\xb5\xbc\xb3\xf6";                   // "导出", shown alike
    const std::string saveTo = root + "/\xce\xc2\xb6\xc8\xca\xfd\xbe\xdd"; // "温度数据"
    const std::string file = folder + "/\xb2\xe2\xca\xd4.tda";             // "测试.tda"
    for (const std::string& d : {folder, twin, saveTo})
        std::filesystem::create_directory(d);
    for (const std::string& f : {file, twin + "/a.tda", root + "/\xb2\xe2.tda",
                                 root + "/\xb3\xe2.tda", root + "/数据.tda"})
        std::ofstream(f) << "x";
    const auto shown = [](const std::string& bytes) {
        return QFile::decodeName(QByteArray::fromStdString(bytes));
    };
    ASSERT_EQ(shown(folder), shown(twin));
    ASSERT_EQ(shown(root + "/\xb2\xe2.tda"), shown(root + "/\xb3\xe2.tda"));

    const struct {
        QString picked;
        PickedFor purpose;
        std::string expected; // empty: the picked path comes back unchanged
    } cases[] = {
        {shown(root + "/数据.tda"), PickedFor::Opening, ""},
        {shown(file), PickedFor::Opening, file}, // only one of the twin folders holds it
        {shown(twin + "/a.tda"), PickedFor::Opening, twin + "/a.tda"},
        {shown(file), PickedFor::Saving, file}, // replacing it
        {shown(saveTo) + "/新.tda", PickedFor::Saving, saveTo + "/新.tda"},
        {shown(saveTo) + "/新.tda", PickedFor::Opening, ""},
        {shown(folder) + "/新.tda", PickedFor::Saving, ""},      // either twin folder fits
        {shown(root + "/\xb2\xe2.tda"), PickedFor::Opening, ""}, // two files fit
        {shown(root + "/\xb2\xe2.tda"), PickedFor::Saving, ""},
        {shown(saveTo + "/\xb2\xe2.tda"), PickedFor::Saving, ""}, // picked, yet not there
        {shown(root + "/无/a.tda"), PickedFor::Saving, ""},
        {shown(root + "/无.tda"), PickedFor::Opening, ""},
        {QString(), PickedFor::Opening, ""},
    };
    for (const auto& c : cases) {
        const QString resolved = ResolvePickedPath(c.picked, c.purpose);
        if (c.expected.empty())
            EXPECT_EQ(resolved, c.picked);
        else
            EXPECT_EQ(PathToBytes(resolved), c.expected) << c.picked.toStdString();
    }
}

} // namespace
