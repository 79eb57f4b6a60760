// Loading a window of a .tda file: the first load, its refusals, and the
// reload with its write-back of the parameter block and the name table.

#include "recordingdc.h"
#include "tdafixture.h"
#include "trendnavigator.h"
#include "trendwindow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

// The window is returned even after a refusal, so callers can check that it holds nothing.
std::unique_ptr<CTrendWindow>
Load(const std::string& path,
     CTrendWindow::LoadResult expected = CTrendWindow::LoadResult::Loaded) {
    auto w = std::make_unique<CTrendWindow>();
    EXPECT_EQ(w->FirstLoad(path, MakeEmptyChannelNameTable()), expected);
    return w;
}

} // namespace

TEST(WindowSize, ArithmeticOfTheFirstLoad) {
    struct Case {
        long long seconds;
        int32_t interval;
        uint32_t rows;
        int32_t p;
        uint32_t n;
        float zoom;
    } cases[] = {
        {600, 1, 300, 300, 300, 1.0f},                       // shortened to the rows
        {1199, 1, 5000, 1200, 1200, 1.0f},                   // exactly 1200
        {1200, 1, 5000, 1201, 1200, float(1201.0 / 1199)},   // one more: thinned
        {7200, 1, 100000, 7201, 1200, float(7201.0 / 1199)}, // 2 h at 1 s
        {600, 7, 100000, 86, 86, 1.0f},                      // 600 / 7 + 1
        {600, 1, 0, 0, 0, 1.0f},                             // no rows
        {600, 1, 0xFFFFFFFFu, 601, 601, 1.0f},               // negative count, unsigned
        {-600, 1, 5000, 0, 0, 1.0f},                         // damaged length
        {600, 0, 5000, 0, 0, 1.0f},                          // no interval
    };
    for (const auto& c : cases) {
        // The point count is seconds / interval + 1, capped at the row count, and at most 1200
        // points are kept. Above 1200 the zoom is the count divided by 1199. For example, 600 / 7
        // + 1 = 86 and 1200 / 1 + 1 = 1201, giving a zoom of 1201 / 1199. A row count of
        // 0xFFFFFFFF is read unsigned, so it caps nothing.
        const TrendWindowSize s = ComputeWindowSize(c.seconds, c.interval, c.rows);
        EXPECT_EQ(s.pointCount, c.p) << c.seconds << "/" << c.interval;
        EXPECT_EQ(s.points, c.n);
        EXPECT_FLOAT_EQ(s.zoomFactor, c.zoom);
        // The display position is the last point, or 0 when there are none.
        EXPECT_EQ(s.displayPos, c.n ? int32_t(c.n) - 1 : 0);
    }
    // 7201 / 1199 ≈ 6.00584.
    EXPECT_NEAR(ComputeWindowSize(7200, 1, 100000).zoomFactor, 6.00584, 1e-5);
}

TEST(FirstLoad, ShortRecordingLoadsEveryRowFromTheFirst) {
    TempDir tmp;
    const std::string path = tmp.File("short.tda");
    // 600 s at 1 s gives 601 points, which the 300 rows cut down to 300. With a zoom of 1, point i
    // is row i.
    WriteFixture(path, FixtureOptions{}); // 10 minutes at 1 s, 300 rows
    auto w = Load(path);
    EXPECT_TRUE(w->HasData());
    EXPECT_EQ(w->m_curvePara.pointCount, 300);
    EXPECT_EQ(w->m_pointsPerScreen, 300u);
    EXPECT_EQ(w->m_displayPos, 299);
    EXPECT_FLOAT_EQ(w->m_curvePara.zoomFactor, 1.0f);
    EXPECT_EQ(w->m_curvePara.channelCount, 8);
    EXPECT_EQ(w->m_curvePara.timeLength, 10);
    EXPECT_EQ(CompareTime(w->m_curvePara.startTime, Time(2007, 5, 10, 10, 0, 0)), 0);
    for (int i : {0, 1, 150, 299})
        for (int c : {0, 7})
            EXPECT_EQ(w->m_displayBuffer[c][i], FixtureValue(i, c)) << i << "," << c;
    EXPECT_EQ(ChannelNameUtf8(w->m_channelTable, 0), "炉膛");
    EXPECT_EQ(w->m_strPathName, path);
}

TEST(FirstLoad, WindowsOf1200And1201And7201Rows) {
    TempDir tmp;
    struct Case {
        int rows;
        int32_t length;
        bool seconds;
        float zoom;
    } cases[] = {
        {1300, 1199, true, 1.0f},
        {1300, 1200, true, float(1201.0 / 1199)},
        {7201, 120, false, float(7201.0 / 1199)},
    };
    for (const auto& c : cases) {
        FixtureOptions s;
        s.rows = c.rows;
        s.timeLength = c.length;
        // With inSeconds false the length is read in minutes: 120 minutes at 1 s gives 7201
        // points.
        s.inSeconds = c.seconds;
        const std::string path = tmp.File("w" + std::to_string(c.length) + ".tda");
        WriteFixture(path, s);
        auto w = Load(path);
        EXPECT_EQ(w->m_pointsPerScreen, 1200u);
        EXPECT_FLOAT_EQ(w->m_curvePara.zoomFactor, c.zoom);
        for (uint32_t i = 0; i < 1199; i += 37) {
            // The row is computed with float arithmetic truncated toward zero, in the same way the
            // loader maps points to rows.
            const long long row = (long long)(float(i) * c.zoom);
            EXPECT_EQ(w->m_displayBuffer[3][i], FixtureValue(row, 3)) << i;
        }
        if (c.rows == 7201) {
            // Point 1199 maps to row 7201, one past the file: the row before
            // it is repeated, and it is never drawn.
            EXPECT_EQ(w->m_displayBuffer[3][1199], w->m_displayBuffer[3][1198]);
            EXPECT_EQ(w->m_displayBuffer[3][1198], FixtureValue((long long)(1198.0f * c.zoom), 3));
        }
    }
}

TEST(FirstLoad, RefusedFilesHoldNoPoints) {
    TempDir tmp;
    FixtureOptions s;
    const std::string good = tmp.File("good.tda");
    WriteFixture(good, s);
    const auto bytes = ReadFileBytes(good);

    // Each patch copies the good file's bytes and overwrites one 32-bit value at the given offset.
    // That leaves the checksum as it was.
    auto patched = [&](const std::string& name, size_t offset, int32_t value) {
        auto b = bytes;
        std::memcpy(b.data() + offset, &value, sizeof value);
        const std::string path = tmp.File(name);
        std::ofstream(path, std::ios::binary).write(b.data(), std::streamsize(b.size()));
        return path;
    };
    const int32_t sum = FixtureHeader(s).checksum;
    struct Case {
        std::string path;
        CTrendWindow::LoadResult result;
    } cases[] = {
        {patched("sum.tda", 108, sum + 1), CTrendWindow::LoadResult::Refused},
        // Interval 0 with the sum made to match.
        {patched("interval.tda", 64, 0), CTrendWindow::LoadResult::Refused},
        {patched("channels.tda", 68, 81), CTrendWindow::LoadResult::CannotOpen},
        {tmp.File("missing.tda"), CTrendWindow::LoadResult::CannotOpen},
    };
    // Keep the sum of interval.tda valid: it depends on the interval.
    {
        // The interval patch alone would fail on the checksum. Rewriting the whole header with a
        // recomputed sum makes the refusal come from the zero interval.
        TdaHeader h = FixtureHeader(s);
        h.sampleInterval = 0;
        h.checksum = ComputeTdaChecksum(h);
        auto b = bytes;
        std::memcpy(b.data(), &h, sizeof h);
        std::ofstream(cases[1].path, std::ios::binary).write(b.data(), std::streamsize(b.size()));
    }
    for (const auto& c : cases) {
        auto w = Load(c.path, c.result);
        EXPECT_FALSE(w->HasData()) << c.path;
        EXPECT_EQ(w->m_pointsPerScreen, 0u);
        EXPECT_EQ(w->m_displayPos, 0);
        // A window whose load failed has no file to reload from.
        EXPECT_EQ(w->Reload(), CTrendWindow::ReloadResult::CannotOpen);
    }
    // Nothing was written into the refused file by the reload attempt.
    EXPECT_EQ(ReadFileBytes(cases[0].path).size(), bytes.size());

    // Root ignores permission bits, so the read-only case runs only for other users.
    if (geteuid() != 0) {
        const std::string ro = tmp.File("readonly.tda");
        WriteFixture(ro, s);
        chmod(ro.c_str(), 0444);
        // A file that cannot be opened for writing is not loaded at all.
        auto w = Load(ro, CTrendWindow::LoadResult::CannotOpen);
        EXPECT_FALSE(w->HasData());
    }
}

TEST(FirstLoad, EmptyRecordingLoadsNothing) {
    TempDir tmp;
    FixtureOptions s;
    // With zero rows the point count, points per screen and display position all stay at 0.
    s.rows = 0;
    const std::string path = tmp.File("empty.tda");
    WriteFixture(path, s);
    auto w = Load(path);
    EXPECT_EQ(w->m_curvePara.pointCount, 0);
    EXPECT_EQ(w->m_pointsPerScreen, 0u);
    EXPECT_EQ(w->m_displayPos, 0);
}

TEST(FirstLoad, NamesFromTheFileOrTheApplication) {
    TempDir tmp;
    ChannelNameTable app = MakeEmptyChannelNameTable();
    SetChannelNameUtf8(app, 0, "应用");
    struct Case {
        bool table, flagOnly;
        const char* name;
    } cases[] = {{true, false, "炉膛"}, {false, false, "应用"}, {false, true, "应用"}};
    for (const auto& c : cases) {
        FixtureOptions s;
        // Names come from the file only when it holds a table. A flag without a table falls back
        // to the application's names.
        s.nameTable = c.table;
        s.flagWithoutTable = c.flagOnly;
        const std::string path =
            tmp.File(std::string("n") + (c.table ? "1" : "0") + (c.flagOnly ? "1" : "0"));
        WriteFixture(path, s);
        CTrendWindow w;
        ASSERT_EQ(w.FirstLoad(path, app), CTrendWindow::LoadResult::Loaded);
        EXPECT_EQ(ChannelNameUtf8(w.m_channelTable, 0), c.name);
    }
}

TEST(FirstLoad, TwoWindowsOfOneFileAreIndependent) {
    TempDir tmp;
    const std::string path = tmp.File("twice.tda");
    WriteFixture(path, FixtureOptions{});
    auto a = Load(path);
    auto b = Load(path);
    // Each window keeps its own parameter copy, so a change in one leaves the other at the file's
    // 3000.
    a->m_curvePara.yMaxTenths = 1234;
    EXPECT_EQ(b->m_curvePara.yMaxTenths, 3000);
}

// Parameter blocks of random bytes (with a valid header) load and draw in an
// orderly way: whatever the file says, nothing faults or hangs.
TEST(FirstLoad, RandomParameterBlocksLoadDrawAndReload) {
    TempDir tmp;
    const std::string path = tmp.File("random.tda");
    FixtureOptions s;
    s.rows = 500;
    WriteFixture(path, s);
    const auto original = ReadFileBytes(path);
    // A fixed seed makes the xorshift sequence, and so every round, the same on each run.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int round = 0; round < 40; ++round) {
        auto bytes = original;
        // Only bytes 172 to 659 are overwritten; the header before them keeps its valid sum, so
        // every round must still load.
        for (size_t i = 172; i < 660; ++i)
            bytes[i] = char(next());
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        auto w = std::make_unique<CTrendWindow>();
        ASSERT_EQ(w->FirstLoad(path, MakeEmptyChannelNameTable()),
                  CTrendWindow::LoadResult::Loaded);
        EXPECT_LE(w->m_pointsPerScreen, 1200u);
        CursorReadout r{};
        r.cursorState = kCursorShown;
        // The cursor's x falls in -500 to 1499, so it is often outside the 800-wide rectangle.
        r.cursorX = int(next() % 2000) - 500;
        CRecordingDc dc;
        // The last argument alternates between 0 and 1 from round to round.
        w->Draw(dc, DcRect{0, 0, 800, 600}, r, uint8_t(round & 1));
        EXPECT_FALSE(dc.Fills().empty());
        // The start time is copied from the header's run start before the reload.
        w->m_curvePara.startTime = w->m_header.runStartTime;
        w->Reload();
    }
}
