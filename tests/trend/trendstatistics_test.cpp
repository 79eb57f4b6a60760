// Statistics of a span against hand-computed fixtures: extremes with the
// time they first occur, means, Fahrenheit, hundredths with 19999, missing
// rows, the text and CSV forms; and the fitted value range ("自动量程").

#include "autorange.h"
#include "tdafixture.h"
#include "tdasummary.h"
#include "trendstatistics.h"

namespace {

// Three channels, five rows at 10 s from 2020-1-2 3:04:05:
//   ch1: 20.0 25.5 19.0 25.5 21.0  -> min 19.0 @ row 2, max 25.5 @ row 1, mean 22.2
//   ch2: -5.0 -5.0 -5.0 -5.0 -5.0  -> min = max = -5.0 @ row 0, mean -5.0
//   ch3: 100.0 0.0 0.0 0.0 0.0     -> hidden unless all channels are asked for
const int16_t kRows[5][3] = {
    {200, -50, 1000}, {255, -50, 0}, {190, -50, 0}, {255, -50, 0}, {210, -50, 0}};

// Writes a 3-channel file with a 10 s interval starting at 3:04:05, showing channels 1 and 2 only.
// The header may claim more rows than the 15 values (5 rows × 3 channels, row after row) actually
// written, which is how the missing-row case is built.
std::string WriteHandFile(const TempDir& dir, uint8_t valueScale = 1, int claimedRows = 5,
                          const int16_t (*rows)[3] = kRows) {
    const std::string path = dir.File("hand.tda");
    TdaHeader h = BeginTdaHeader(10, 3, Time(2020, 1, 2, 3, 4, 5));
    h.sampleCount = claimedRows;
    h.valueScale = valueScale;
    // The checksum is computed after sampleCount and valueScale are set, so a changed claim or
    // scale still leaves a matching sum. A wrong sum makes the file be refused.
    h.checksum = ComputeTdaChecksum(h);
    CurveParameters p = MakeFreshCurveParameters();
    // Bits 0 and 1 show channels 1 and 2; channel 3 stays hidden unless all channels are asked
    // for.
    p.visibleChannels[0] = 0x03;
    std::vector<int16_t> values(&rows[0][0], &rows[0][0] + 15);
    EXPECT_TRUE(WriteTdaFile(path, h, p, values, nullptr));
    return path;
}

// The row range is half-open: (0, 5) covers rows 0 to 4 and (2, 5) covers rows 2 to 4. The summary
// is always passed but is built only on request, so callers can compare both paths.
SpanStatistics Compute(const std::string& path, long long first, long long last,
                       bool fahrenheit = false, bool all = false, bool withSummary = false) {
    CTdaFile file;
    EXPECT_EQ(file.Open(path), TdaError::None);
    ChannelNameTable names = MakeEmptyChannelNameTable();
    names.customNamesEnabled = 1;
    // Index 1 is channel 2, the constant -5.0 channel. Its comma and quotes are what the CSV
    // quoting check looks for.
    SetChannelNameUtf8(names, 1, "炉膛,\"东\"");
    CTdaSummary summary(file);
    if (withSummary)
        summary.Build();
    SpanStatistics s;
    EXPECT_TRUE(CTrendStatistics::Compute(file, &summary, first, last, file.Parameters(), names,
                                          fahrenheit, all, s));
    return s;
}

// Only hour, minute and second are checked, because every fixture time falls on the same day.
void ExpectTime(const SYSTEMTIME& t, int h, int m, int sec) {
    EXPECT_EQ(t.wHour, h);
    EXPECT_EQ(t.wMinute, m);
    EXPECT_EQ(t.wSecond, sec);
}

} // namespace

TEST(Statistics, HandComputedSpan) {
    TempDir dir;
    const std::string path = WriteHandFile(dir);
    // Both passes run the same checks, so statistics taken with a built summary must match those
    // read row by row.
    for (const bool withSummary : {false, true}) {
        const SpanStatistics s = Compute(path, 0, 5, false, false, withSummary);
        ASSERT_EQ(s.channels.size(), 2u) << "channel 3 is hidden";
        EXPECT_EQ(s.rows, 5);
        EXPECT_EQ(s.missingRows, 0);
        const ChannelStatistics& c1 = s.channels[0];
        EXPECT_EQ(c1.name, "通道1");
        EXPECT_DOUBLE_EQ(c1.min, 19.0);
        // Row 2 is 3:04:05 + 2 × 10 s = 3:04:25.
        ExpectTime(c1.minTime, 3, 4, 25);
        EXPECT_DOUBLE_EQ(c1.max, 25.5);
        // Rows 1 and 3 both hold 25.5; row 1 at 3:04:15 wins because it comes first.
        ExpectTime(c1.maxTime, 3, 4, 15); // the first of the two
        // The mean is (20.0 + 25.5 + 19.0 + 25.5 + 21.0) / 5 = 111 / 5 = 22.2.
        EXPECT_NEAR(c1.mean, 22.2, 1e-9);
        const ChannelStatistics& c2 = s.channels[1];
        EXPECT_DOUBLE_EQ(c2.min, -5.0);
        EXPECT_DOUBLE_EQ(c2.max, -5.0);
        ExpectTime(c2.minTime, 3, 4, 5);
        EXPECT_DOUBLE_EQ(c2.mean, -5.0);
    }
}

TEST(Statistics, SubSpanFahrenheitAndAllChannels) {
    TempDir dir;
    const std::string path = WriteHandFile(dir);
    // Rows 2 .. 4: ch1 19.0 25.5 21.0 -> 66.2 F, 77.9 F, mean 21.8333 C = 71.3 F.
    const SpanStatistics s = Compute(path, 2, 5, true, true);
    // Passing true for all channels brings hidden channel 3 back.
    ASSERT_EQ(s.channels.size(), 3u);
    // 19.0 × 9/5 + 32 = 66.2 and 25.5 × 9/5 + 32 = 77.9.
    EXPECT_NEAR(s.channels[0].min, 66.2, 1e-9);
    EXPECT_NEAR(s.channels[0].max, 77.9, 1e-9);
    ExpectTime(s.channels[0].maxTime, 3, 4, 35);
    EXPECT_NEAR(s.channels[0].mean, (19.0 + 25.5 + 21.0) / 3 * 9 / 5 + 32, 1e-9);
    // Channel 3 is 0.0 on rows 2 to 4, which is 32 °F.
    EXPECT_DOUBLE_EQ(s.channels[2].max, 32.0);
    // The span runs from the time of its first row (row 2) to the time of its last row (row 4,
    // 3:04:45).
    ExpectTime(s.from, 3, 4, 25);
    ExpectTime(s.to, 3, 4, 45);
}

TEST(Statistics, HundredthsWith19999AndMissingRows) {
    TempDir dir;
    const int16_t rows[5][3] = {
        {2345, 0, 0}, {19999, 0, 0}, {2000, 0, 0}, {2100, 0, 0}, {-100, 0, 0}};
    // The header claims 8 rows; the file holds 5.
    const std::string path = WriteHandFile(dir, 2, 8, rows);
    // A last row of 100 lies past the 8 claimed rows; rows stops at the claim. Of those 8, the
    // three not in the file count as missing, and the mean uses only the 5 present.
    const SpanStatistics s = Compute(path, 0, 100);
    EXPECT_EQ(s.rows, 8);
    EXPECT_EQ(s.missingRows, 3);
    const ChannelStatistics& c1 = s.channels[0];
    EXPECT_DOUBLE_EQ(c1.max, 1999.9); // 19999 is tenths, above every hundredths value
    EXPECT_EQ(c1.maxDecimals, 1);
    EXPECT_DOUBLE_EQ(c1.min, -1.0);
    EXPECT_EQ(c1.minDecimals, 2);
    EXPECT_NEAR(c1.mean, (23.45 + 1999.9 + 20.0 + 21.0 - 1.0) / 5, 1e-9);
}

TEST(Statistics, TextAndCsv) {
    TempDir dir;
    const SpanStatistics s = Compute(WriteHandFile(dir), 0, 5);
    const std::string text = CTrendStatistics::Text(s);
    // Date and time parts are printed without zero padding.
    EXPECT_NE(text.find("时间范围：2020-1-2 3:4:5 => 2020-1-2 3:4:45\n"), std::string::npos);
    // Fields are tab-separated: name, min, min time, max, max time, then the mean with two
    // decimals.
    EXPECT_NE(text.find("通道1\t19.0\t2020-1-2 3:4:25\t25.5\t2020-1-2 3:4:15\t22.20\t0\n"),
              std::string::npos)
        << text;
    const std::string csv = CTrendStatistics::Csv(s);
    // The CSV opens with the UTF-8 byte order mark.
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    // A name with a comma and quotes is quoted, its quotes doubled.
    EXPECT_NE(csv.find("\r\n\"炉膛,\"\"东\"\"\",-5.0,"), std::string::npos) << csv;

    const std::string out = dir.File("stats.csv");
    testsupport::WriteFileBytes(out, "old");
    // The earlier "old" content must be replaced completely: the saved bytes equal Csv(s) exactly.
    ASSERT_TRUE(CTrendStatistics::SaveCsv(out, s));
    EXPECT_EQ(ReadFileBytes(out), csv);
    // Saving into a folder that does not exist reports failure.
    EXPECT_FALSE(CTrendStatistics::SaveCsv(dir.File("no/such/folder/x.csv"), s));
}

TEST(AutoRange, RoundsToWholeDegreeGridSteps) {
    struct Case {
        double lo, hi;
        int rows;
        int32_t min, max;
    } cases[] = {
        {193, 255, 10, 190, 290},       // 19.3 .. 25.5: 1 degree a row
        {200, 200, 10, 200, 300},       // flat: still a range, the value inside
        {-50, 1000, 10, -200, 1800},    // 200 tenths a row, ends multiples of it
        {0, 3000, 10, 0, 5000},         // the top value stays below the top
        {-1234, -1000, 4, -1300, -900}, // 100 a row
        {123, 456, 0, 0, 500},          // grid rows below 1 count as 1
    };
    for (const Case& c : cases) {
        // In every case the top is the bottom plus rows × step. For example, 190 + 10 × 10 = 290,
        // -200 + 10 × 200 = 1800, and 0 + 1 × 500 = 500 when the zero row count is treated as one.
        const FittedRange r = RoundRangeToGrid(c.lo, c.hi, c.rows);
        EXPECT_EQ(r.minTenths, c.min) << c.lo << ".." << c.hi;
        EXPECT_EQ(r.maxTenths, c.max) << c.lo << ".." << c.hi;
    }
}

TEST(AutoRange, FitsVisibleChannelsAndShownPointsOnly) {
    // Only channel 1 of the nine is visible.
    CurveParameters p = MakeFreshCurveParameters(); // channels 1-8 shown, 10 rows
    p.channelCount = 9;
    p.visibleChannels[0] = 0x01;
    // Static storage keeps the two display buffers out of the test's stack frame.
    static DisplayBuffer lo{}, hi{};
    for (int c = 0; c < 9; ++c)
        for (uint32_t i = 0; i < kDisplayPoints; ++i)
            lo[c][i] = hi[c][i] = 5000; // beyond the points shown
    for (uint32_t i = 0; i < 10; ++i) {
        lo[0][i] = 212;
        hi[0][i] = 250;
        lo[1][i] = hi[1][i] = -999; // hidden
    }
    FittedRange r;
    // The argument 10 is the number of shown points. The 5000 values past that point, and the -999
    // values of hidden channel 2, must both be ignored.
    ASSERT_TRUE(FitRangeToData(p, TrendEnv{}, lo, hi, 10, r));
    EXPECT_EQ(r.minTenths, 210); // 21.2 .. 25.0: ten rows of one degree
    EXPECT_EQ(r.maxTenths, 310);
    TrendEnv f;
    f.tempUnit = 1; // 21.2 .. 25.0 C = 70.16 .. 77.0 F
    ASSERT_TRUE(FitRangeToData(p, f, lo, hi, 10, r));
    EXPECT_EQ(r.minTenths, 700);
    // 70.16 °F falls to 70.0, and ten one-degree rows give 80.0 °F.
    EXPECT_EQ(r.maxTenths, 800);
    p.visibleChannels[0] = 0;
    // With no visible channel there is no data to fit, and the call fails.
    EXPECT_FALSE(FitRangeToData(p, TrendEnv{}, lo, hi, 10, r));
}

TEST(Statistics, CommandLinePrintsTheSameTable) {
    TempDir dir;
    const std::string path = WriteHandFile(dir);
    const std::string csv = dir.File("out.csv");
    // TZ is fixed for the child process, so the times it parses and prints do not depend on the
    // machine's zone.
    const auto run = testsupport::RunCommand("TZ=UTC0 '" VANTREL_CLI_PATH "' stats '" + path +
                                             "' --from '2020-1-2 3:4:20' --to '2020-1-2 3:4:45' "
                                             "--csv '" +
                                             csv + "' 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    // Rows 2 .. 4 (3:4:20 falls between rows 1 and 2).
    EXPECT_NE(run.output.find("时间范围：2020-1-2 3:4:25 => 2020-1-2 3:4:45\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("通道1\t19.0\t2020-1-2 3:4:25\t25.5\t2020-1-2 3:4:35\t21.83\t0\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(
        ReadFileBytes(csv).find("\r\n通道1,19.0,2020-1-2 3:4:25,25.5,2020-1-2 3:4:35,21.83,0\r\n"
                                "通道2,-5.0,"),
        std::string::npos);
    const auto bad = testsupport::RunCommand("'" VANTREL_CLI_PATH "' stats '" + path +
                                             "' --from yesterday 2>&1");
    // A --from value that cannot be read as a time ends the command with status 2.
    EXPECT_EQ(bad.status, 2);
}
