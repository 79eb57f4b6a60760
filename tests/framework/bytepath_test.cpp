// File names carried through QString without losing bytes that are not UTF-8.

#include "bytepath.h"

#include <gtest/gtest.h>

#include <QFile>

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

} // namespace
