// The receive ring and transmit area of CZorComBuf.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "zorcombuf.h"

namespace {

// Produces the bytes first, first+1 and so on, wrapping past 255 to 0; for example, Sequence(3,
// 254) gives 254, 255, 0.
std::vector<char> Sequence(int n, int first = 0) {
    std::vector<char> bytes(n);
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<char>((first + i) & 0xFF);
    return bytes;
}

TEST(ComBuf, FreshObjectIsEmptyAndZeroed) {
    CZorComBuf buf;
    // 0xFF00 marks an empty queue; it cannot collide with a received byte, because bytes come back
    // sign-extended into -128..127.
    EXPECT_EQ(buf.Tgetc(), 0xFF00);
    char dst[10];
    EXPECT_EQ(buf.Tgets(10, dst), 0);
    EXPECT_EQ(buf.TxdCount | buf.RxdCount | buf.TxdReadPos | buf.RxdReadPos | buf.TxdWritePos |
                  buf.RxdWritePos,
              0);
    EXPECT_EQ(std::accumulate(buf.TxdBuf, buf.TxdBuf + 2048, 0) +
                  std::accumulate(buf.RxdBuf, buf.RxdBuf + 2048, 0),
              0);
    // The two 2048-byte buffers take 4096 bytes, which leaves 24 bytes for the six counters and
    // positions.
    EXPECT_EQ(sizeof(CZorComBuf), 4120u);
}

TEST(ComBuf, BytesComeBackInOrderThenEmpty) {
    CZorComBuf buf;
    char abc[] = {'A', 'B', 'C'};
    buf.WriteRxdBuf(3, abc);
    char dst[10] = {};
    EXPECT_EQ(buf.Tgets(10, dst), 3);
    EXPECT_EQ(std::string(dst, 3), "ABC");
    EXPECT_EQ(buf.Tgetc(), 0xFF00);
}

TEST(ComBuf, HighBytesComeBackSignExtended) {
    CZorComBuf buf;
    char c8 = static_cast<char>(0xC8);
    buf.WriteRxdBuf(1, &c8);
    // The byte 0xC8 comes back as -56 rather than 200.
    EXPECT_EQ(buf.Tgetc(), -56);
    EXPECT_EQ(buf.RxdCount, 0);
}

TEST(ComBuf, Appending2048BytesWrapsTheCountToEmpty) {
    CZorComBuf buf;
    auto bytes = Sequence(2048);
    buf.WriteRxdBuf(2048, bytes.data());
    // The count is kept modulo 2048, so a completely filled ring reads as empty and none of its
    // bytes can be read back.
    EXPECT_EQ(buf.RxdCount, 0);
    EXPECT_EQ(buf.Tgetc(), 0xFF00);
    EXPECT_EQ(buf.RxdWritePos, 0);
}

TEST(ComBuf, At2047UnreadOneMoreByteEmptiesTheQueue) {
    CZorComBuf buf;
    auto bytes = Sequence(2047);
    buf.WriteRxdBuf(2047, bytes.data());
    EXPECT_EQ(buf.RxdCount, 2047);
    char one = 1;
    buf.WriteRxdBuf(1, &one);
    // 2047 plus one more byte wraps the count to 0 in the same way.
    EXPECT_EQ(buf.RxdCount, 0);
}

TEST(ComBuf, ReadsAndWritesWrapAroundTheEnd) {
    CZorComBuf buf;
    auto first = Sequence(2000);
    buf.WriteRxdBuf(2000, first.data());
    std::vector<char> sink(2000);
    ASSERT_EQ(buf.Tgets(1990, sink.data()), 1990);
    auto second = Sequence(100, 7); // crosses the end: positions 2000..2047, 0..51
    buf.WriteRxdBuf(100, second.data());
    // Of the 100 bytes, 48 fill positions 2000..2047 and 52 wrap to 0..51; the 10 bytes still
    // unread plus these 100 give a count of 110.
    EXPECT_EQ(buf.RxdWritePos, 52);
    EXPECT_EQ(buf.RxdCount, 110);
    std::vector<char> got(110);
    for (int i = 0; i < 10; ++i)
        got[i] = static_cast<char>(buf.Tgetc());
    ASSERT_EQ(buf.Tgets(100, got.data() + 10), 100);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10, first.begin() + 1990));
    EXPECT_TRUE(std::equal(got.begin() + 10, got.end(), second.begin()));
    EXPECT_EQ(buf.RxdReadPos, 52);
}

TEST(ComBuf, TputsTakesWhatFitsAndReportsTheRest) {
    CZorComBuf buf;
    auto bytes = Sequence(3000);
    int count = 3000;
    // Only 2048 of the 3000 bytes fit; the 952 left over are both returned and written back
    // through the pointer, and the write position wraps to 0.
    EXPECT_EQ(buf.Tputs(&count, bytes.data()), 952);
    EXPECT_EQ(count, 952);
    EXPECT_EQ(buf.TxdCount, 2048);
    EXPECT_EQ(buf.TxdWritePos, 0);
    int more = 5;
    EXPECT_EQ(buf.Tputs(&more, bytes.data()), 5); // full: nothing accepted
    EXPECT_EQ(buf.Tputc('x'), 255);               // a Tputc restarts the count
    EXPECT_EQ(buf.TxdCount, 1);
    EXPECT_EQ(buf.TxdBuf[0], 'x');
}

TEST(ComBuf, TputcAlwaysReturns255AndWraps) {
    CZorComBuf buf;
    for (int i = 0; i < 2050; ++i)
        ASSERT_EQ(buf.Tputc(static_cast<char>(i)), 255);
    // 2050 puts carry the position past 2048 to 2, and the count wraps the same way, so the last
    // byte, 2049 & 0xFF = 1, sits at index 1.
    EXPECT_EQ(buf.TxdWritePos, 2);
    EXPECT_EQ(buf.TxdCount, 2);
    EXPECT_EQ(buf.TxdBuf[1], static_cast<char>(2049 & 0xFF));
}

TEST(ComBuf, CopyAssignmentCopiesEveryMember) {
    CZorComBuf a, b;
    auto bytes = Sequence(30, 3);
    a.WriteRxdBuf(30, bytes.data());
    a.Tgetc();
    a.Tputc('t');
    b = a;
    // Reading one byte and writing one make the positions and counts on both sides non-zero, so
    // comparing the whole object covers every member.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

} // namespace
