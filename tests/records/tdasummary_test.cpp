// The row summary against a brute-force scan of random recordings: column
// extremes and span totals (extremes, first rows, sums) for random spans,
// tenths and hundredths files (19999 ordered as 1999.9), a summary built in
// the background, one not built at all, and one retired by a write.

#include "tdasummary.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <random>
#include <thread>
#include <vector>

using testsupport::TempDir;
using testsupport::Time;

namespace {

// Random recording kept in memory as the brute-force reference. The values vector holds rows back
// to back, so row r, channel c sits at r*channels + c.
struct RandomFile {
    std::string path;
    int channels = 0;
    long long rows = 0;
    bool hundredths = false;
    std::vector<int16_t> values; // packed rows
    int16_t At(long long r, int c) const { return values[size_t(r * channels + c)]; }
};

// Fills rows*channels random values in [-3000, 3000] and writes them under a header whose count
// and scale match. The output depends on the rng state passed in, so a fixed seed repeats the run.
RandomFile MakeRandomFile(const TempDir& dir, const std::string& name, std::mt19937& rng,
                          long long rows, int channels, bool hundredths) {
    RandomFile f;
    f.path = dir.File(name);
    f.channels = channels;
    f.rows = rows;
    f.hundredths = hundredths;
    std::uniform_int_distribution<int> value(-3000, 3000), pick(0, 999);
    for (long long r = 0; r < rows; ++r)
        for (int c = 0; c < channels; ++c) {
            const int p = pick(rng);
            // Rare spikes at both ends of the range, and 19999 now and then.
            int16_t v = int16_t(value(rng));
            // p is uniform over 0..999, so each special value replaces about one draw in a
            // thousand.
            if (p == 0)
                v = INT16_MAX;
            else if (p == 1)
                v = INT16_MIN;
            else if (p == 2)
                v = kRawAlwaysTenths;
            f.values.push_back(v);
        }
    TdaHeader h = BeginTdaHeader(1, channels, Time(2020, 1, 1, 0, 0, 0));
    h.sampleCount = int32_t(rows);
    // Scale 2 marks hundredths and scale 1 tenths, matching the flag OrderKey gets in the
    // reference scan.
    h.valueScale = hundredths ? 2 : 1;
    EXPECT_TRUE(WriteTdaFile(f.path, h, MakeFreshCurveParameters(), f.values, nullptr));
    return f;
}

// Scans rows [first, last) of one channel, comparing by OrderKey so that hundredths values and
// 19999 sort the same way the summary sorts them. Strict comparisons keep the earliest row on
// ties, and the sum adds keys rather than raw values. A negative minRow or maxRow means no row has
// been seen yet, so an empty span returns count 0.
ChannelTotals BruteTotals(const RandomFile& f, int c, long long first, long long last) {
    ChannelTotals t;
    for (long long r = first; r < last; ++r) {
        const int16_t v = f.At(r, c);
        const int32_t k = OrderKey(v, f.hundredths);
        if (t.minRow < 0 || k < OrderKey(t.min, f.hundredths)) {
            t.min = v;
            t.minRow = r;
        }
        if (t.maxRow < 0 || k > OrderKey(t.max, f.hundredths)) {
            t.max = v;
            t.maxRow = r;
        }
        t.sum += k;
        ++t.count;
    }
    return t;
}

void ExpectTotalsMatch(const CTdaSummary& s, CTdaFile& file, const RandomFile& f, long long first,
                       long long last) {
    std::vector<ChannelTotals> got;
    ASSERT_TRUE(s.RangeTotals(file, first, last, got));
    ASSERT_EQ(got.size(), size_t(f.channels));
    for (int c = 0; c < f.channels; ++c) {
        const ChannelTotals want = BruteTotals(f, c, first, last);
        SCOPED_TRACE(testing::Message() << "span " << first << ".." << last << " channel " << c);
        EXPECT_EQ(got[size_t(c)].count, want.count);
        EXPECT_EQ(got[size_t(c)].sum, want.sum);
        // The extremes of an empty span are defaults with no meaning, so only count and sum are
        // compared.
        if (want.count == 0)
            continue;
        EXPECT_EQ(got[size_t(c)].min, want.min);
        EXPECT_EQ(got[size_t(c)].max, want.max);
        EXPECT_EQ(got[size_t(c)].minRow, want.minRow);
        EXPECT_EQ(got[size_t(c)].maxRow, want.maxRow);
    }
}

constexpr size_t kPoints = 64;

// Splits the file into up to kPoints random columns and compares each column's per-channel min and
// max with the brute-force scan.
void ExpectColumnsMatch(const CTdaSummary& s, CTdaFile& file, const RandomFile& f,
                        std::mt19937& rng) {
    // Ascending bounds with columns from 1 row to a few groups wide.
    std::vector<long long> bounds{std::uniform_int_distribution<long long>(0, f.rows / 4)(rng)};
    std::uniform_int_distribution<long long> width(1, 3000);
    // Each step adds 1 to 3000 rows, clamped at f.rows. The loop stops after kPoints + 1 bounds or
    // once a bound reaches f.rows.
    while (bounds.size() < kPoints + 1 && bounds.back() + 1 <= f.rows)
        bounds.push_back(std::min(f.rows, bounds.back() + width(rng)));
    if (bounds.back() == bounds[bounds.size() - 2])
        bounds.pop_back();
    // Channel c's column i lands at index c*kPoints + i, since kPoints is passed as the stride.
    // The call returns how many columns it filled.
    static int16_t mins[kMaxChannels][kPoints], maxs[kMaxChannels][kPoints];
    const long long columns = (long long)bounds.size() - 1;
    ASSERT_EQ(s.ColumnExtremes(file, bounds, &mins[0][0], &maxs[0][0], kPoints), columns);
    for (long long i = 0; i < columns; ++i)
        for (int c = 0; c < f.channels; ++c) {
            const ChannelTotals want = BruteTotals(f, c, bounds[size_t(i)], bounds[size_t(i) + 1]);
            ASSERT_EQ(mins[c][i], want.min) << "column " << i << " channel " << c;
            ASSERT_EQ(maxs[c][i], want.max) << "column " << i << " channel " << c;
        }
}

} // namespace

TEST(TdaSummary, MatchesBruteForceOnRandomFiles) {
    TempDir dir;
    // A fixed seed makes every random file and span repeat from run to run.
    std::mt19937 rng(17);
    struct Case {
        long long rows;
        int channels;
        bool hundredths;
    };
    // Row counts run from none, through one, up to 20000, and channel counts from 1 to 80, with
    // both scales.
    const Case cases[] = {{0, 4, false},   {1, 1, false},    {63, 3, false},   {64, 80, false},
                          {1025, 5, true}, {5000, 8, false}, {20000, 2, true}, {9999, 80, true}};
    int n = 0;
    for (const Case& k : cases) {
        const RandomFile f = MakeRandomFile(dir, "f" + std::to_string(n++) + ".tda", rng, k.rows,
                                            k.channels, k.hundredths);
        CTdaFile file;
        ASSERT_EQ(file.Open(f.path), TdaError::None);
        CTdaSummary s(file);
        s.Build();
        ASSERT_TRUE(s.Complete());
        ASSERT_FALSE(s.Failed());
        ExpectTotalsMatch(s, file, f, 0, f.rows);
        // Span ends are drawn from 0..rows inclusive, so a span may be empty or may end at the
        // last row.
        std::uniform_int_distribution<long long> row(0, f.rows);
        for (int i = 0; i < 20; ++i) {
            long long a = row(rng), b = row(rng);
            if (a > b)
                std::swap(a, b);
            ExpectTotalsMatch(s, file, f, a, b);
        }
        // Columns need at least one row, so an empty file gets only the totals checks.
        if (f.rows > 0)
            for (int i = 0; i < 5; ++i)
                ExpectColumnsMatch(s, file, f, rng);
    }
}

TEST(TdaSummary, UnbuiltSummaryDrawsNothingButTotalsStillRight) {
    TempDir dir;
    std::mt19937 rng(3);
    const RandomFile f = MakeRandomFile(dir, "u.tda", rng, 3000, 6, false);
    CTdaFile file;
    ASSERT_EQ(file.Open(f.path), TdaError::None);
    CTdaSummary s(file);
    // With no Build call nothing is ready, so ColumnExtremes fills no columns, yet RangeTotals
    // over 5..2999 still matches the scan.
    EXPECT_EQ(s.RowsReady(), 0);
    const long long bounds[] = {0, 100, 200};
    static int16_t mins[kMaxChannels][kPoints], maxs[kMaxChannels][kPoints];
    EXPECT_EQ(s.ColumnExtremes(file, bounds, &mins[0][0], &maxs[0][0], kPoints), 0);
    ExpectTotalsMatch(s, file, f, 5, 2999);
}

TEST(TdaSummary, BackgroundBuildReachesTheSameResult) {
    TempDir dir;
    std::mt19937 rng(5);
    const RandomFile f = MakeRandomFile(dir, "b.tda", rng, 50000, 16, false);
    CTdaFile file;
    ASSERT_EQ(file.Open(f.path), TdaError::None);
    CTdaSummary s(file);
    s.BuildInBackground();
    // Queries during the build use the part built so far and stay right.
    ExpectTotalsMatch(s, file, f, 0, f.rows);
    // Polls up to 6000 times at 10 ms, about a minute, for the build to finish.
    for (int i = 0; i < 6000 && !s.Complete(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(s.Complete());
    ExpectTotalsMatch(s, file, f, 0, f.rows);
    ExpectColumnsMatch(s, file, f, rng);
}

TEST(TdaSummary, SharedPerFileAndRetiredByAWrite) {
    TempDir dir;
    std::mt19937 rng(9);
    const RandomFile f = MakeRandomFile(dir, "s.tda", rng, 2000, 4, false);
    CTdaFile file;
    // ReadWrite mode is needed for the WriteValue call below.
    ASSERT_EQ(file.Open(f.path, CTdaFile::Mode::ReadWrite), TdaError::None);
    const auto first = SharedTdaSummary(file);
    // A second request for the same file returns the same summary object.
    EXPECT_EQ(SharedTdaSummary(file), first);
    ASSERT_EQ(file.WriteValue(10, 2, 12345), TdaError::None);
    const auto second = SharedTdaSummary(file);
    // The write retires the earlier summary, so the next request yields a new one. That summary is
    // built and checked against values in which row 10, channel 2, at packed index 10*4 + 2, holds
    // 12345.
    EXPECT_NE(second, first);
    second->Build();
    RandomFile written = f;
    written.values[10 * 4 + 2] = 12345;
    ExpectTotalsMatch(*second, file, written, 0, f.rows);
}
