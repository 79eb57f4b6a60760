/*
 * Checks the fixed-layout header helpers: the fields of a new header, the integrity sum and which
 * fields it covers, wrap-around on extreme values, byte offsets of rows and values, timestamps of
 * rows, conversion of raw counts to degrees, error texts, and alarm limits kept in reserved bytes.
 * Most tests build a header with BeginTdaHeader and change it through AccountForSample,
 * SetTdaAlarmLimits or direct field writes. They then check the result with VerifyTdaHeader or
 * with the offset, time and conversion functions.
 */
#include "tdafile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using testsupport::Time;

class TdaFormat : public ::testing::Test {
protected:
    // Pins the process time zone to UTC before each test, so calendar results cannot shift with
    // the host's zone setting.
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

TEST_F(TdaFormat, BeginHeaderFillsEveryField) {
    SYSTEMTIME now = Time(2007, 5, 10, 8, 30, 15);
    // A nonzero millisecond value lets the memcmp checks below show that the start time is stored
    // whole, milliseconds included.
    now.wMilliseconds = 123;
    TdaHeader h = BeginTdaHeader(1, 8, now);
    EXPECT_EQ(std::memcmp(h.signature, kTdaSignature, 8), 0);
    EXPECT_STREQ(h.makerName, "Brenvoltek");
    // The 10-character name takes the first 10 bytes, so every byte from index 10 onward must be
    // zero, the terminator included.
    for (size_t i = 10; i < sizeof h.makerName; ++i)
        EXPECT_EQ(h.makerName[i], 0);
    EXPECT_EQ(h.sampleInterval, 1);
    EXPECT_EQ(h.channelCount, 8);
    // A new header starts with both the run start and the last-sample time equal to the given
    // time.
    EXPECT_EQ(std::memcmp(&h.runStartTime, &now, sizeof now), 0);
    EXPECT_EQ(std::memcmp(&h.lastSampleTime, &now, sizeof now), 0);
    EXPECT_EQ(h.sampleCount, 0);
    EXPECT_EQ(h.valueScale, 1);
    // The reserved bytes start zeroed, which is also why a new header reports no alarm limits.
    for (uint8_t b : h.reserved1)
        EXPECT_EQ(b, 0);
}

TEST_F(TdaFormat, IntegritySumExample) {
    TdaHeader h = BeginTdaHeader(1, 8, Time(2007, 5, 10, 8, 30, 15));
    EXPECT_EQ(h.checksum, -191);
    EXPECT_TRUE(VerifyTdaHeader(h));
    SYSTEMTIME last{};
    // Each call adds one sample and records its time, and the same time is passed every round.
    for (int i = 0; i < 100; ++i) {
        last = Time(2007, 5, 10, 8, 30, 16);
        AccountForSample(h, last);
    }
    EXPECT_EQ(h.sampleCount, 100);
    // 100 samples move the sum from -191 to -91, exactly +100, which fits the count entering the
    // sum directly while the last-sample time does not.
    EXPECT_EQ(h.checksum, -91);
    EXPECT_EQ(h.lastSampleTime.wSecond, 16);
    EXPECT_TRUE(VerifyTdaHeader(h));
}

TEST_F(TdaFormat, SumCoversCountAndStartButNotNameScaleOrLastTime) {
    TdaHeader h = BeginTdaHeader(1, 8, Time(2007, 5, 10, 8, 30, 15));
    AccountForSample(h, Time(2007, 5, 10, 8, 30, 16));
    TdaHeader changed = h;
    changed.sampleCount = 5;
    EXPECT_FALSE(VerifyTdaHeader(changed));
    changed = h;
    changed.runStartTime.wMinute = 31;
    EXPECT_FALSE(VerifyTdaHeader(changed));
    changed = h;
    // Flipping one signature bit must break verification, so the signature is covered by the sum.
    changed.signature[0] ^= 1;
    EXPECT_FALSE(VerifyTdaHeader(changed));
    // None of these fields affects the sum: scale, maker name, last-sample time, and the
    // milliseconds and day of week of the start time. The header therefore still verifies.
    changed = h;
    changed.valueScale = 2;
    changed.makerName[0] = 'X';
    changed.lastSampleTime.wYear = 1999;
    changed.runStartTime.wMilliseconds = 500;
    changed.runStartTime.wDayOfWeek = 3;
    EXPECT_TRUE(VerifyTdaHeader(changed));
}

TEST_F(TdaFormat, HostileFieldsWrapInsteadOfOverflowing) {
    // Extreme interval, channel count and date values push the sum past 32 bits. The checksum is
    // recomputed so the header verifies, and one more sample then wraps the count from INT32_MAX
    // to INT32_MIN while the header still verifies.
    TdaHeader h = BeginTdaHeader(INT32_MIN, INT32_MAX, Time(65535, 65535, 65535, 0, 0, 0));
    h.sampleCount = INT32_MAX;
    h.checksum = ComputeTdaChecksum(h);
    EXPECT_TRUE(VerifyTdaHeader(h));
    AccountForSample(h, Time(2007, 1, 1, 0, 0, 0));
    EXPECT_EQ(h.sampleCount, INT32_MIN);
    EXPECT_TRUE(VerifyTdaHeader(h));
}

TEST_F(TdaFormat, RowAndValueOffsets) {
    // Rows start at byte 660 and take 2 bytes per channel. Row 3 of 8 channels is 660 + 3*16 =
    // 708, row 1 of 80 channels is 660 + 160 = 820, and channel 2 of row 3 adds 2*2 to give 712.
    EXPECT_EQ(TdaRowOffset(0, 8), 660);
    EXPECT_EQ(TdaRowOffset(3, 8), 708);
    EXPECT_EQ(TdaRowOffset(1, 80), 820);
    EXPECT_EQ(TdaValueOffset(3, 2, 8), 712);
    // Beyond 2 GB: 64-bit arithmetic.
    EXPECT_EQ(TdaRowOffset(INT32_MAX, 80), 660 + 160LL * INT32_MAX);
    // Channel counts outside the accepted range, here 81 and -1, give a row size of zero, while 80
    // channels are accepted above.
    EXPECT_EQ(TdaRowBytes(81), 0);
    EXPECT_EQ(TdaRowBytes(-1), 0);
}

TEST_F(TdaFormat, RowTimesCrossMidnightMonthEndsAndLeapDays) {
    // Each case expects start + row*interval seconds. For example, 23:59:30 plus 1*60 s rolls to
    // 00:00:30 the next day, and 1000000*3600 = 3.6e9 s exceeds INT32_MAX.
    struct Case {
        SYSTEMTIME start;
        int32_t interval;
        long long row;
        SYSTEMTIME want;
    } cases[] = {
        {Time(2007, 5, 10, 23, 59, 30), 60, 1, Time(2007, 5, 11, 0, 0, 30)},
        {Time(2007, 5, 10, 8, 30, 15), 1, 0, Time(2007, 5, 10, 8, 30, 15)},
        {Time(2007, 1, 31, 23, 0, 0), 600, 6, Time(2007, 2, 1, 0, 0, 0)},
        {Time(2008, 2, 28, 23, 59, 50), 5, 2, Time(2008, 2, 29, 0, 0, 0)},
        {Time(2007, 2, 28, 23, 59, 50), 5, 2, Time(2007, 3, 1, 0, 0, 0)},
        {Time(2007, 12, 31, 23, 59, 50), 15, 1, Time(2008, 1, 1, 0, 0, 5)},
        // A count times interval beyond 32 bits.
        {Time(2000, 1, 1, 0, 0, 0), 3600, 1000000, Time(2114, 1, 29, 16, 0, 0)},
    };
    for (const Case& c : cases) {
        TdaHeader h = BeginTdaHeader(c.interval, 8, c.start);
        // Only the fields down to seconds are compared.
        SYSTEMTIME got = TdaRowTime(h, c.row);
        EXPECT_EQ(got.wYear, c.want.wYear);
        EXPECT_EQ(got.wMonth, c.want.wMonth);
        EXPECT_EQ(got.wDay, c.want.wDay);
        EXPECT_EQ(got.wHour, c.want.wHour);
        EXPECT_EQ(got.wMinute, c.want.wMinute);
        EXPECT_EQ(got.wSecond, c.want.wSecond);
    }
}

TEST_F(TdaFormat, RawValueToDegrees) {
    struct Case {
        int16_t raw;
        uint8_t scale;
        bool fahrenheit;
        double want;
    } cases[] = {
        {2345, 1, false, 234.5},   {2345, 2, false, 23.45},   {2345, 0, false, 234.5},
        {19999, 2, false, 1999.9}, {19999, 1, false, 1999.9}, {1000, 1, true, 212.0},
        {250, 1, true, 77.0},      {-400, 1, true, -40.0},    {-400, 1, false, -40.0},
        {0, 1, true, 32.0},        {2500, 2, true, 77.0},     {-32768, 1, false, -3276.8},
    };
    // Scales 1 and 0 divide by 10 and scale 2 by 100, except 19999, which stays in tenths.
    // Fahrenheit is C*9/5+32, so raw 1000 at scale 1 is 100.0 C and 212.0 F, and 2500 at scale 2
    // is 25.00 C and 77.0 F.
    for (const Case& c : cases)
        EXPECT_NEAR(RawToDegrees(c.raw, c.scale, c.fahrenheit), c.want, 1e-9)
            << c.raw << " scale " << int(c.scale) << " F " << c.fahrenheit;
    // Hundredths files use divisor 100, but the value 19999 keeps divisor 10.
    EXPECT_EQ(TdaValueDivisor(2, 2345), 100);
    EXPECT_EQ(TdaValueDivisor(2, 19999), 10);
    EXPECT_EQ(TdaValueDecimals(1, 2345), 1);
    EXPECT_EQ(TdaValueDecimals(2, 2345), 2);
    // The count in the shown unit: 50.0 C is 1220 tenths Fahrenheit.
    EXPECT_DOUBLE_EQ(ConvertCount(500, 10, true), 1220.0);
    // Without Fahrenheit the count comes back unchanged.
    EXPECT_DOUBLE_EQ(ConvertCount(500, 10, false), 500.0);
}

// Every listed error must map to a text longer than five characters.
TEST(TdaErrors, EveryErrorHasAText) {
    for (TdaError e :
         {TdaError::None, TdaError::CannotOpen, TdaError::NotRegularFile, TdaError::TruncatedHeader,
          TdaError::ChannelCountOutOfRange, TdaError::NonPositiveInterval, TdaError::MissingTrailer,
          TdaError::ReadFailed, TdaError::WriteFailed, TdaError::NotOpen, TdaError::NotWritable,
          TdaError::RowOutOfRange})
        EXPECT_GT(std::strlen(TdaErrorText(e)), 5u);
}

} // namespace

TEST(TdaAlarmLimits, LiveInReservedBytesOutsideTheSum) {
    TdaHeader h = BeginTdaHeader(1, 8, Time(2007, 5, 10, 8, 30, 15));
    TdaAlarmLimits limits;
    EXPECT_FALSE(GetTdaAlarmLimits(h, limits)) << "a new header carries none";
    SetTdaAlarmLimits(h, TdaAlarmLimits{300, -10});
    // The header still verifies after the limits are set, so the reserved bytes holding them lie
    // outside the sum.
    EXPECT_TRUE(VerifyTdaHeader(h));
    ASSERT_TRUE(GetTdaAlarmLimits(h, limits));
    EXPECT_EQ(limits.upper, 300);
    EXPECT_EQ(limits.lower, -10);
    // The raw bytes show the layout: 'A' and 'L' at offsets 113 and 114, then the upper limit as a
    // little-endian 16-bit value, with 300 = 0x2C + (0x01 << 8).
    const auto* bytes = reinterpret_cast<const uint8_t*>(&h);
    EXPECT_EQ(bytes[113], 'A');
    EXPECT_EQ(bytes[114], 'L');
    EXPECT_EQ(bytes[115] | bytes[116] << 8, 300);
}
