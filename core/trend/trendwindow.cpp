/*
 * Turns the time length and a .tda header into a window size, loads that window's points from the
 * file, and keeps optional per-point extremes beside them. FirstLoad and Reload open the file,
 * pass ComputeWindowSize's result to ApplySize, then call FillFromRows, which copies rows into
 * m_displayBuffer and resets the extremes to those values. Extremes then fill in column by column
 * through UpdateExtremes, in steps from RefreshExtremes or all at once from ShowCompleteExtremes,
 * with m_extremeColumns recording how far they got. The drawing methods only read members and draw
 * no curves until m_hasData is set.
 */
#include "trendwindow.h"

#include "tdafile.h"
#include "tdasummary.h"
#include "timearith.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

long long WindowSeconds(const CurveParameters& para) {
    const long long length = para.timeLength;
    return para.timeLengthInSeconds ? length : length * 60;
}

// Example: 86400 s at 10 s per row gives P = 8641 rows, N = 1200 points, zoomFactor = 8641 / 1199
// ≈ 7.21 and displayPos 1199. 3600 s at 10 s gives 361 rows, 361 points and zoomFactor 1. A
// non-positive interval returns the default size with no points.
TrendWindowSize ComputeWindowSize(long long seconds, int32_t interval, uint32_t rowsLeft) {
    TrendWindowSize size;
    if (interval <= 0)
        return size;
    long long rows = seconds / interval + 1;
    if (rows < 0) // a negative time length from a damaged record
        rows = 0;
    // rows is not negative here, so the unsigned comparison is exact; a shorter remainder of the
    // recording caps the window.
    if ((unsigned long long)rowsLeft < (unsigned long long)rows)
        rows = rowsLeft;
    rows = std::min<long long>(rows, INT32_MAX);
    size.pointCount = int32_t(rows);
    size.points = uint32_t(std::min<long long>(rows, kDisplayPoints));
    // Dividing by N - 1 places point N - 1 at about row P, one past the window's last row, which
    // UpdateExtremes uses as the end bound of the last drawn point.
    size.zoomFactor = rows <= size.points ? 1.0f : float(double(rows) / (size.points - 1));
    size.displayPos = size.points > 0 ? int32_t(size.points) - 1 : 0;
    return size;
}

void CTrendWindow::ApplySize(const TrendWindowSize& size) {
    m_curvePara.pointCount = size.pointCount;
    m_curvePara.zoomFactor = size.zoomFactor;
    m_pointsPerScreen = size.points;
    m_displayPos = size.displayPos;
}

void CTrendWindow::ClearPoints() {
    m_pointsPerScreen = 0;
    m_displayPos = 0;
}

// Loads the N points of the window whose first row is firstRow. A row that
// is not in the file (a header claiming more rows than were written) keeps
// the values of the row before it, as a short read leaves the row buffer.
long long CTrendWindow::RowOfPoint(uint32_t i) const {
    // Truncating the product gives row floor(i × zoomFactor) of the window; with zoomFactor 1,
    // point i is row firstRow + i.
    return m_firstRow + (long long)(float(i) * m_curvePara.zoomFactor);
}

void CTrendWindow::FillFromRows(CTdaFile& file, long long firstRow) {
    const uint32_t n = m_pointsPerScreen;
    // With no more rows than points, one contiguous read fetches them all; otherwise each point's
    // row is listed and read on its own.
    const bool everyRow = m_curvePara.pointCount <= int32_t(n);
    m_firstRow = firstRow;
    long long got = 0;
    if (everyRow) {
        got = file.ReadRows(firstRow, n, 1, m_rowScratch);
    } else {
        long long rows[kDisplayPoints];
        for (uint32_t i = 0; i < n; ++i)
            rows[i] = RowOfPoint(i);
        got = file.ReadRowsAt(std::span<const long long>(rows, n), m_rowScratch);
    }
    const int channels = std::clamp(m_header.channelCount, 0, kMaxChannels);
    // Points past what the read returned reuse m_currentRow, which holds the last row read,
    // FirstLoad's zeros, or the previous window's last row.
    for (uint32_t i = 0; i < n; ++i) {
        if ((long long)i < got)
            std::memcpy(m_currentRow, m_rowScratch[i], sizeof(int16_t) * size_t(channels));
        for (int c = 0; c < channels; ++c)
            m_displayBuffer[c][i] = m_currentRow[c];
    }
    // Extremes restart from the new window's plain values, so nothing gathered for the previous
    // window is kept.
    ResetExtremes();
    if (m_showExtremes)
        UpdateExtremes(file);
}

void CTrendWindow::ResetExtremes() {
    // Both buffers start as copies of m_displayBuffer with no columns done, so the extremes
    // picture equals the plain one until columns fill in.
    std::memcpy(m_extremeMin, m_displayBuffer, sizeof m_extremeMin);
    std::memcpy(m_extremeMax, m_displayBuffer, sizeof m_extremeMax);
    m_extremeColumns = 0;
}

void CTrendWindow::SetShowExtremes(bool show) {
    // Returning on an unchanged setting keeps the extremes already gathered.
    if (show == m_showExtremes)
        return;
    m_showExtremes = show;
    ResetExtremes();
    if (show)
        RefreshExtremes();
}

bool CTrendWindow::ExtremesPending() const {
    // Pending while fewer than the N - 1 drawn points are done; a failed summary ends it, so
    // RefreshExtremes stops trying.
    return m_showExtremes && Thinned() && m_extremeColumns + 1 < m_pointsPerScreen &&
           !(m_summary && m_summary->Failed());
}

bool CTrendWindow::RefreshExtremes() {
    if (!ExtremesPending())
        return false;
    CTdaFile file;
    if (file.Open(m_strPathName, CTdaFile::Mode::ReadOnly) != TdaError::None)
        return false;
    // A share of the points per call keeps each step of the GUI short while
    // a long window fills in.
    constexpr uint32_t kPointsPerRefresh = 400;
    return UpdateExtremes(file, kPointsPerRefresh);
}

void CTrendWindow::ShowCompleteExtremes() {
    SetShowExtremes(true);
    if (!ExtremesPending())
        return;
    CTdaFile file;
    if (file.Open(m_strPathName, CTdaFile::Mode::ReadOnly) != TdaError::None)
        return;
    // Building the summary before the one unlimited UpdateExtremes call lets a single pass cover
    // every drawn point.
    SharedTdaSummary(file)->Build();
    UpdateExtremes(file);
}

// Points 0 .. N - 2 are drawn; point i covers the rows from its own row to
// the next point's row, within the rows the file holds.
bool CTrendWindow::UpdateExtremes(CTdaFile& file, uint32_t maxPoints) {
    if (!Thinned())
        return false;
    m_summary = SharedTdaSummary(file);
    // Column i spans bounds[i] to bounds[i + 1], so N - 1 columns need N bounds, each clamped to
    // the rows both the file and the summary hold.
    const uint32_t drawn = m_pointsPerScreen - 1;
    long long bounds[kDisplayPoints + 1];
    const long long rowEnd = std::min(file.RowCount(), m_summary->Rows());
    for (uint32_t i = 0; i <= drawn; ++i)
        bounds[i] = std::min(RowOfPoint(i), rowEnd);
    // Example: 1199 columns, none done, maxPoints 400: the span holds bounds 0 .. 400 for 400
    // columns; later calls start at m_extremeColumns, so three calls take 400, 400 and 399 when
    // the summary covers them.
    const uint32_t count = std::min(drawn - std::min(drawn, m_extremeColumns), maxPoints);
    const auto todo = std::span<const long long>(bounds + m_extremeColumns, count + 1);
    if (todo.size() < 2)
        return false;
    const long long done = m_summary->ColumnExtremes(
        file, todo, &m_extremeMin[0][0], &m_extremeMax[0][0], kDisplayPoints, m_extremeColumns);
    // ColumnExtremes may finish fewer columns than asked when the summary does not cover them yet;
    // the next call resumes there.
    m_extremeColumns += uint32_t(done);
    return done > 0;
}

void CTrendWindow::DrawCurvesOf(IDeviceContext& dc, const DcRect& r, const TrendEnv& env) const {
    // Extremes replace the plain curves only for a thinned window, where a point covers more than
    // one row.
    if (m_showExtremes && Thinned())
        DrawExtremeCurves(dc, r, m_curvePara, env, m_extremeMin, m_extremeMax, m_pointsPerScreen,
                          uint32_t(m_displayPos));
    else
        DrawCurves(dc, r, m_curvePara, env, m_displayBuffer, m_pointsPerScreen,
                   uint32_t(m_displayPos));
}

CTrendWindow::LoadResult CTrendWindow::FirstLoad(const std::string& path,
                                                 const ChannelNameTable& appNames) {
    m_strPathName = path;
    m_hasData = false;
    // Clearing first means every failing return leaves no points to draw.
    ClearPoints();

    CTdaFile file;
    if (file.Open(path, CTdaFile::Mode::ReadWrite) != TdaError::None)
        return LoadResult::CannotOpen;
    // A refused file leaves nothing of itself in the view.
    if (!file.ChecksumValid() || !file.IntervalValid())
        return LoadResult::Refused;

    m_header = file.Header();
    m_curvePara = file.Parameters();
    m_curvePara.channelCount = m_header.channelCount;
    // A table that is not really there (a run that ended abnormally) would
    // be rows read as names; the application's names stand in for it.
    m_channelTable = file.NameTablePresent() ? file.NameTable() : appNames;
    TerminateChannelNames(m_channelTable);

    m_curvePara.startTime = m_header.runStartTime;
    ApplySize(ComputeWindowSize(WindowSeconds(m_curvePara), m_header.sampleInterval,
                                uint32_t(m_header.sampleCount)));
    // Zeros stand in for leading points the read does not return.
    std::memset(m_currentRow, 0, sizeof m_currentRow);
    m_hasData = true; // before the fill, which takes the extremes of a loaded window
    FillFromRows(file, 0);
    return LoadResult::Loaded;
}

CTrendWindow::ReloadResult CTrendWindow::Reload() {
    if (!m_hasData)
        return ReloadResult::CannotOpen;
    CTdaFile file;
    if (file.Open(m_strPathName, CTdaFile::Mode::ReadWrite) != TdaError::None)
        return ReloadResult::CannotOpen;
    // The table first, then the block that says it is there.
    file.WriteParametersAndNames(m_curvePara, m_channelTable);
    // The in-memory parameters now say a name table is in the file, matching what was just
    // written.
    m_curvePara.hasChannelNames = 1;

    // Both refusals return after the write and before any reload, so the previous points stay.
    if (CompareTime(m_header.runStartTime, m_curvePara.startTime) == 1)
        return ReloadResult::StartBeforeRecording;
    if (CompareTime(m_curvePara.startTime, m_header.lastSampleTime) == 1)
        return ReloadResult::StartAfterRecording;

    // Example: a start 600 s after the run start at 10 s per row gives first row 60, and
    // sampleCount - 60 rows left.
    const long long first =
        DiffSeconds(m_curvePara.startTime, m_header.runStartTime) / m_header.sampleInterval;
    const uint32_t rowsLeft = uint32_t(m_header.sampleCount) - uint32_t(first);
    ApplySize(ComputeWindowSize(WindowSeconds(m_curvePara), m_header.sampleInterval, rowsLeft));
    FillFromRows(file, first);
    return ReloadResult::Reloaded;
}

TimeScale CTrendWindow::Scale() const {
    return TimeScale{m_pointsPerScreen, m_header.sampleInterval, double(m_curvePara.zoomFactor)};
}

TrendEnv CTrendWindow::Env(uint8_t tempUnit) const {
    TrendEnv env;
    env.tempUnit = tempUnit;
    env.valueScale = m_header.valueScale;
    return env;
}

void CTrendWindow::DrawWithoutReadout(IDeviceContext& dc, const DcRect& r, uint8_t tempUnit) const {
    if (!m_hasData) {
        // Without data only the fresh parameters' background is painted, not the file's colours.
        dc.FillSolidRect(r, MakeFreshCurveParameters().backgroundColor);
        return;
    }
    const TrendEnv env = Env(tempUnit);
    DrawAxes(dc, r, m_curvePara, env, Scale());
    DrawCurvesOf(dc, r, env);
}

void CTrendWindow::Draw(IDeviceContext& dc, const DcRect& r, CursorReadout& readout,
                        uint8_t tempUnit) const {
    DrawWithoutReadout(dc, r, tempUnit);
    if (readout.cursorState == kCursorShown)
        DrawReadoutOnly(dc, r, readout, tempUnit, 0);
}

void CTrendWindow::DrawReadoutOnly(IDeviceContext& dc, const DcRect& r, CursorReadout& readout,
                                   uint8_t tempUnit, int scrollDelta) const {
    if (!m_hasData)
        return;
    // The readout takes its values from m_displayBuffer, the plain points, even while extremes are
    // drawn.
    DrawCursorReadout(dc, r, m_curvePara, Env(tempUnit), m_displayBuffer, Scale(),
                      uint32_t(m_displayPos), m_channelTable, readout.cursorX, scrollDelta,
                      readout);
}
