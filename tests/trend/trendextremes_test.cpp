// Extremes in a thinned window ("显示极值"): a one-row spike that the plain
// picture skips is drawn, the points carry the minimum and maximum of the
// rows they cover, and where nothing is thinned or the option is off the
// picture is exactly the plain one.

#include "recordingdc.h"
#include "tdafixture.h"
#include "tdasummary.h"
#include "trendwindow.h"

#include <chrono>
#include <thread>

namespace {

const DcRect kClient{0, 0, 800, 600};

// Channel 0 flat at 20.0 except a one-row spike of 250.0 at row spikeRow;
// 4000 rows at 1 s, a window of 2 hours (thinned to 1200 points).
std::string WriteSpikeFile(const TempDir& dir, long long spikeRow, int timeLength = 120) {
    const std::string path = dir.File("spike.tda");
    const int rows = 4000, channels = 2;
    TdaHeader h = BeginTdaHeader(1, channels, Time(2020, 3, 1, 0, 0, 0));
    h.sampleCount = rows;
    h.lastSampleTime = AddSeconds(h.runStartTime, rows - 1);
    h.checksum = ComputeTdaChecksum(h);
    CurveParameters p = MakeFreshCurveParameters();
    p.timeLength = timeLength;
    std::vector<int16_t> values;
    for (int r = 0; r < rows; ++r) {
        values.push_back(r == spikeRow ? 2500 : 200);
        values.push_back(int16_t(100 + r % 50));
    }
    EXPECT_TRUE(WriteTdaFile(path, h, p, values, nullptr));
    return path;
}

void WaitForExtremes(CTrendWindow& w) {
    for (int i = 0; i < 3000 && w.ExtremesPending(); ++i) {
        if (!w.RefreshExtremes())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(w.ExtremesPending());
}

// The top y any line of the colour reaches.
int TopOf(const CRecordingDc& dc, DcColor color) {
    int top = INT32_MAX;
    for (const auto& l : dc.LinesOfColor(color))
        top = std::min({top, l.y1, l.y2});
    return top;
}

// The point whose rows hold row (relative to the window's first row).
uint32_t PointOfRow(const CTrendWindow& w, long long row) {
    uint32_t k = 0;
    while ((long long)(float(k + 1) * w.m_curvePara.zoomFactor) <= row)
        ++k;
    return k;
}

} // namespace

TEST(Extremes, OneRowSpikeHiddenByThinningIsDrawn) {
    TempDir dir;
    // Point i is row floor(i * 4000/1199): row 1001 falls between points.
    const std::string path = WriteSpikeFile(dir, 1001);
    CTrendWindow w;
    ASSERT_EQ(w.FirstLoad(path, MakeEmptyChannelNameTable()), CTrendWindow::LoadResult::Loaded);
    ASSERT_TRUE(w.Thinned());
    const DcColor red = w.m_curvePara.channelColors[0];

    CRecordingDc plain;
    w.DrawWithoutReadout(plain, kClient, 0);
    // Plot 30..570, range 0..300.0: 20.0 sits at y = 534, 250.0 at 120.
    EXPECT_EQ(TopOf(plain, red), 534) << "the plain picture misses the spike";

    w.SetShowExtremes(true);
    WaitForExtremes(w);
    CRecordingDc extremes;
    w.DrawWithoutReadout(extremes, kClient, 0);
    EXPECT_EQ(TopOf(extremes, red), 120);
    // The point covering row 1001 holds 20.0 .. 250.0; its neighbours 20.0.
    const uint32_t k = PointOfRow(w, 1001);
    EXPECT_EQ(w.ExtremeMax()[0][k], 2500);
    EXPECT_EQ(w.ExtremeMin()[0][k], 200);
    EXPECT_EQ(w.ExtremeMax()[0][k + 1], 200);
    // Channel 1 rises by 0.1 a row: point 5 covers rows 16 .. 19.
    ASSERT_EQ(long(5 * w.m_curvePara.zoomFactor), 16);
    ASSERT_EQ(long(6 * w.m_curvePara.zoomFactor), 20);
    EXPECT_EQ(w.ExtremeMin()[1][5], 116);
    EXPECT_EQ(w.ExtremeMax()[1][5], 119);

    // Off again: exactly the plain picture.
    w.SetShowExtremes(false);
    CRecordingDc off;
    w.DrawWithoutReadout(off, kClient, 0);
    EXPECT_EQ(off.Lines(), plain.Lines());
}

TEST(Extremes, FirstLoadTakesAReadySummaryAtOnce) {
    TempDir dir;
    const std::string path = WriteSpikeFile(dir, 1001);
    {
        CTdaFile file;
        ASSERT_EQ(file.Open(path), TdaError::None);
        SharedTdaSummary(file)->Build();
    }
    CTrendWindow w;
    w.SetShowExtremes(true);
    ASSERT_EQ(w.FirstLoad(path, MakeEmptyChannelNameTable()), CTrendWindow::LoadResult::Loaded);
    EXPECT_FALSE(w.ExtremesPending()) << "no first picture without the extremes";
    EXPECT_EQ(w.ExtremeMax()[0][PointOfRow(w, 1001)], 2500);
}

TEST(Extremes, ExtremesFollowAReload) {
    TempDir dir;
    const std::string path = WriteSpikeFile(dir, 3001);
    CTrendWindow w;
    ASSERT_EQ(w.FirstLoad(path, MakeEmptyChannelNameTable()), CTrendWindow::LoadResult::Loaded);
    w.SetShowExtremes(true);
    WaitForExtremes(w);
    // A window of 40 minutes from row 1500 (2401 rows, thinned).
    w.m_curvePara.timeLength = 40;
    w.m_curvePara.startTime = AddSeconds(w.m_header.runStartTime, 1500);
    ASSERT_EQ(w.Reload(), CTrendWindow::ReloadResult::Reloaded);
    WaitForExtremes(w);
    EXPECT_EQ(w.FirstRow(), 1500);
    const uint32_t k = PointOfRow(w, 3001 - 1500);
    EXPECT_EQ(w.ExtremeMax()[0][k], 2500);
}

TEST(Extremes, UnthinnedWindowDrawsThePlainPicture) {
    TempDir dir;
    const std::string path = WriteSpikeFile(dir, 10, 10); // 601 rows, every row a point
    CTrendWindow w;
    ASSERT_EQ(w.FirstLoad(path, MakeEmptyChannelNameTable()), CTrendWindow::LoadResult::Loaded);
    ASSERT_FALSE(w.Thinned());
    CRecordingDc plain, extremes;
    w.DrawWithoutReadout(plain, kClient, 0);
    w.SetShowExtremes(true);
    EXPECT_FALSE(w.ExtremesPending());
    w.DrawWithoutReadout(extremes, kClient, 0);
    EXPECT_EQ(extremes.Lines(), plain.Lines());
}

TEST(Extremes, EqualMinimaAndMaximaDrawAsTheCurves) {
    TempDir dir;
    CurveParameters p = MakeFreshCurveParameters();
    static DisplayBuffer buffer{};
    for (uint32_t i = 0; i < 100; ++i)
        for (int c = 0; c < 8; ++c)
            buffer[c][i] = int16_t((i * 37 + c * 300) % 3200 - 100);
    CRecordingDc curves, extremes;
    DrawCurves(curves, kClient, p, TrendEnv{}, buffer, 100, 99);
    DrawExtremeCurves(extremes, kClient, p, TrendEnv{}, buffer, buffer, 100, 99);
    EXPECT_EQ(extremes.Lines(), curves.Lines());
}
