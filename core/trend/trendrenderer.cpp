/*
 * Draws trend charts onto an abstract device context: the axes with grid and labels, one curve per
 * visible channel, dashed alarm-limit lines and a cursor readout box. Every routine derives the
 * plot rectangle from the outer one through PlotRect. It then maps point indices linearly to x and
 * tenth-degree values to y inside that plot, computing in 64 bits and saturating back to int.
 * DrawAxesWith serves both screen and print, which differ only in background, label colour and the
 * outer frame. DrawCurveSegments and DrawExtremeCurves share ForEachVisibleCurve and CurveMapper,
 * so both place segments identically. DrawCursorReadout writes the time and values under the
 * cursor into the caller's CursorReadout and keeps its legend scroll offset within the visible
 * channel count.
 */
#include "trendrenderer.h"

#include "colourcontrast.h"
#include "gbktext.h"
#include "tdafile.h"
#include "timearith.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr DcColor kRed = RGB(255, 0, 0);
constexpr DcColor kBlack = RGB(0, 0, 0);
constexpr DcColor kWhite = RGB(255, 255, 255);
constexpr DcColor kReadoutBox = RGB(245, 245, 245);
// Behind a readout line whose colour is too light for the box.
constexpr DcColor kReadoutDarkLine = RGB(32, 32, 32);
constexpr DcColor kSeparator = RGB(128, 128, 128);
constexpr int kReadoutBoxWidth = 200;
// ChannelsInUse clamps to this, so channel loops never index past the kMaxChannels rows of a
// DisplayBuffer.
constexpr int kMaxCountedChannels = kMaxChannels;

// Saturates instead of wrapping, e.g. 3,000,000,000 becomes INT_MAX.
int ClampToInt(long long v) {
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}
int ClampToInt(double v) {
    // NaN is the only value unequal to itself; it maps to 0 because clamping would keep NaN and
    // converting it to int is undefined.
    if (!(v == v))
        return 0;
    // Infinities and huge values saturate to INT_MIN or INT_MAX.
    return int(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

// Width of a text in label cells: its GBK bytes times the cell width.
int TextWidth(const std::string& utf8, const DcFont& font) {
    // A character that takes two GBK bytes counts as two cells, so a two-character caption in
    // 8-wide cells is 32 units wide.
    return int(GbkByteLength(utf8)) * font.width;
}

std::string Format(const char* fmt, long long a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a);
    return buf;
}

std::string DateText(const SYSTEMTIME& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%d-%d", t.wYear, t.wMonth, t.wDay);
    return buf;
}

std::string TimeText(const SYSTEMTIME& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d:%d:%d", t.wHour, t.wMinute, t.wSecond);
    return buf;
}

int ChannelsInUse(const CurveParameters& para) {
    // A negative count gives no channels and a count above kMaxCountedChannels is cut to it.
    return std::clamp(para.channelCount, 0, kMaxCountedChannels);
}

bool IsVisible(const CurveParameters& para, int channel) {
    return GetBit(para.visibleChannels, channel);
}

// A grid count the mapping can use: at least one division, and no more
// divisions than the plot has units (beyond that every unit would be a grid
// line) nor than any screen or page has (a damaged file could ask for
// billions, on a plot whose size comes from damaged margins).
constexpr int kMaxGridCount = 16384;
// Example: 10 rows on a 300-unit plot are usable, 500 are not; a plot of zero or negative extent
// still admits a count of 1.
bool UsableGridCount(int32_t count, int extent) {
    return count > 0 && count <= std::max(extent, 1) && count <= kMaxGridCount;
}

void FrameRect(IDeviceContext& dc, const DcRect& r) {
    dc.MoveTo(r.left, r.bottom);
    dc.LineTo(r.right, r.bottom);
    dc.MoveTo(r.left, r.top);
    dc.LineTo(r.right, r.top);
    dc.MoveTo(r.left, r.top);
    dc.LineTo(r.left, r.bottom);
    dc.MoveTo(r.right, r.top);
    dc.LineTo(r.right, r.bottom);
}

void TextIn(IDeviceContext& dc, const std::string& utf8, int left, int top, int right, int bottom) {
    dc.DrawText(utf8, DcRect{left, top, right, bottom});
}

// A text centred on cx (its rectangle is len x w wide, the text at its left).
void TextCentred(IDeviceContext& dc, const std::string& utf8, const DcFont& font, int cx, int top,
                 int bottom) {
    // The half width rounds down, so the rectangle is centred on cx to within one unit.
    const int half = TextWidth(utf8, font) / 2;
    TextIn(dc, utf8, cx - half, top, cx + half, bottom);
}

// A value label right-aligned against the plot's left edge; a label wider
// than the margin starts at the picture's left edge instead of being cut.
void ValueLabel(IDeviceContext& dc, const std::string& label, const DcFont& font, int pictureLeft,
                int plotLeft, int top, int bottom) {
    // Example: plotLeft 60 and a 3-byte label in 8-wide cells (24 units) give left 34 and right
    // 58; when the label is wider than the margin, right becomes left plus the label width, so the
    // rectangle never shrinks below the text.
    const int left = std::max(plotLeft - TextWidth(label, font) - 2, pictureLeft);
    TextIn(dc, label, left, top, std::max(plotLeft - 2, left + TextWidth(label, font)), bottom);
}

void DrawValueAxis(IDeviceContext& dc, const DcRect& r, const DcRect& p,
                   const CurveParameters& para, const DcFont& font) {
    const int h = font.height;
    // Grid lines sit at the top of each row, i = 0 .. gridRows - 1; the bottom edge is the plot
    // frame, so its label is drawn after the loop.
    if (UsableGridCount(para.gridRows, p.Height())) {
        // Example: plot height 300, 5 rows, range 0 .. 1000 tenths: rowHeight 60 and valueStep
        // 200, so row 2 lies at p.top + 120 and is labelled (1000 - 400) / 10 = 60.
        const double rowHeight = double(p.Height()) / para.gridRows;
        const double valueStep =
            (double(para.yMaxTenths) - double(para.yMinTenths)) / para.gridRows;
        for (int i = 0; i < para.gridRows; ++i) {
            const double y = p.top + i * rowHeight;
            dc.MoveTo(p.left, int(y));
            dc.LineTo(p.right, int(y));
            // Truncation is toward zero: 12.7 is labelled 12 and -12.7 is labelled -12.
            const double value = (para.yMaxTenths - i * valueStep) / 10.0;
            const std::string label = Format("%lld", (long long)std::trunc(value));
            // The label is centred vertically on the grid line by half the font height.
            ValueLabel(dc, label, font, r.left, p.left, int(y - h / 2), int(y + h / 2));
        }
    }
    // Integer division of the tenths also truncates toward zero; this label is drawn even when the
    // row count is unusable.
    const std::string bottom = Format("%lld", (long long)(para.yMinTenths / 10));
    ValueLabel(dc, bottom, font, r.left, p.left, p.bottom - h, p.bottom);
}

void DrawTimeLabel(IDeviceContext& dc, const CurveParameters& para, const DcFont& font,
                   const DcRect& p, double x, const SYSTEMTIME& t) {
    const int h = font.height;
    const std::string time = TimeText(t);
    const int timeHalf = TextWidth(time, font) / 2;
    // The long form stacks the date above the time, taking two text rows under the plot.
    if (para.xAxisLongTime) {
        const std::string date = DateText(t);
        const int dateHalf = TextWidth(date, font) / 2;
        TextIn(dc, date, int(x - dateHalf), p.bottom + 2, int(x + dateHalf), p.bottom + h + 2);
        TextIn(dc, time, int(x - timeHalf), p.bottom + h + 2, int(x + timeHalf),
               p.bottom + 2 * h + 4);
    } else {
        TextIn(dc, time, int(x - timeHalf), p.bottom + 2, int(x + timeHalf), p.bottom + h + 2);
    }
}

void DrawTimeAxis(IDeviceContext& dc, const DcRect& p, const CurveParameters& para,
                  const DcFont& font, const TimeScale& scale) {
    // An unusable column count suppresses both the vertical grid and every time label.
    if (!UsableGridCount(para.gridColumns, p.Width()))
        return;
    const double columnWidth = double(p.Width()) / para.gridColumns;
    for (int i = 0; i < para.gridColumns; ++i) {
        // The first line coincides with the plot frame's left edge; the right edge comes from the
        // frame.
        const int x = int(p.left + i * columnWidth);
        dc.MoveTo(x, p.top);
        dc.LineTo(x, p.bottom);
    }
    const double secondsPerColumn = scale.SecondsPerColumn(para.gridColumns);
    // Labels run one step further than the lines, and the last one sits exactly at p.right rather
    // than at a summed floating-point position.
    for (int i = 0; i <= para.gridColumns; ++i) {
        const double x = i < para.gridColumns ? p.left + i * columnWidth : double(p.right);
        // Example: 1200 points of 10 s with factor 1 over 6 columns gives 2000 s per column, so
        // label 3 shows the start time plus 6000 s.
        const SYSTEMTIME t =
            AddSeconds(para.startTime, ClampToInt(std::trunc(i * secondsPerColumn)));
        DrawTimeLabel(dc, para, font, p, x, t);
    }
}

// The fill comes first so that it cannot cover the frames and labels drawn after it.
void DrawAxesWith(IDeviceContext& dc, const DcRect& r, const CurveParameters& para,
                  const TrendEnv& env, const TimeScale& scale, DcColor background, DcColor labels,
                  bool frameOuter) {
    const DcFont& font = env.labelFont;
    // Every grid line and label here uses the grid pen and the labels colour held by this
    // selection.
    DcSelection selection(dc, font, DcPen{para.gridColor, 1}, labels);
    dc.FillSolidRect(r, background);
    const DcRect p = PlotRect(r, para);
    FrameRect(dc, p);
    if (frameOuter)
        FrameRect(dc, r);

    // The unit is centred on the plot's left edge, 4 units above the plot top.
    const std::string unit = env.tempUnit ? "F" : "℃";
    const int unitHalf = TextWidth(unit, font) / 2;
    TextIn(dc, unit, p.left - unitHalf, p.top - font.height - 4, p.left + unitHalf, p.top - 4);

    DrawValueAxis(dc, r, p, para, font);
    const std::string timeCaption = "时间";
    // The caption sits in the right margin, level with the plot's bottom edge.
    TextIn(dc, timeCaption, p.right + 2, p.bottom - font.height,
           p.right + TextWidth(timeCaption, font) + 2, p.bottom);
    DrawTimeAxis(dc, p, para, font, scale);
}

// One end of a curve segment in its scale and unit.
double SegmentValue(int16_t raw, int divisor, bool fahrenheit) {
    // Both ends of a segment go through ConvertCount with the same divisor, which is chosen from
    // the segment's first value.
    return ConvertCount(double(raw), divisor, fahrenheit);
}

// Truncated toward zero, then held inside lo .. hi by the unrounded value.
long long ClampedEnd(double v, long long lo, long long hi) {
    // The clamp to ±1e15 keeps the cast within long long; the tests that follow then use the
    // unrounded value, e.g. 1e20 with hi 1000 becomes 1000.
    long long iv = (long long)std::trunc(std::clamp(v, -1e15, 1e15));
    if (v < lo)
        iv = lo;
    if (v > hi)
        iv = hi;
    return iv;
}

} // namespace

DcFont TrendLabelFont() {
    return DcFont{kLabelCellHeight, kLabelCellWidth, "宋体"};
}

int32_t TimeScale::SecondsToPoint(uint32_t k) const {
    // k x secondsPerStep is formed in 64 bits before the factor is applied; e.g. k 3, step 5,
    // factor 0.3 gives 4.5, which truncates to 4.
    const double seconds = double(int64_t(k) * secondsPerStep) * stepFactor;
    return ClampToInt(std::trunc(seconds));
}

double TimeScale::SecondsPerColumn(int32_t gridColumns) const {
    // A non-positive column count returns 0 instead of dividing by it.
    if (gridColumns <= 0)
        return 0.0;
    return double(points) * secondsPerStep * stepFactor / gridColumns;
}

DcColor PrintedLabelColour(DcColor textColor) {
    // The text colour is kept only when its contrast against white reaches
    // kMinPrintedTextContrast.
    return ContrastRatio(textColor, kWhite) >= kMinPrintedTextContrast ? textColor : kBlack;
}

DcRect PlotRect(const DcRect& r, const CurveParameters& para) {
    // Margins come from files; kept within a range where every offset the
    // routines add to the plot's edges stays a valid coordinate.
    static constexpr long long kLimit = 1 << 26;
    // Edges are held within ±2^26 so that offsets such as p.bottom + 2 * h + 4 stay within int.
    const auto edge = [](long long v) { return int(std::clamp(v, -kLimit, kLimit)); };
    const int32_t* m = para.plotMargins;
    // Margin order is left, right, top, bottom; each sum is formed in 64 bits before the clamp.
    return DcRect{edge((long long)r.left + m[0]), edge((long long)r.top + m[2]),
                  edge((long long)r.right - m[1]), edge((long long)r.bottom - m[3])};
}

void DrawAxes(IDeviceContext& dc, const DcRect& r, const CurveParameters& para, const TrendEnv& env,
              const TimeScale& scale) {
    // The screen form uses the parameters' background and text colour and draws no outer frame.
    DrawAxesWith(dc, r, para, env, scale, para.backgroundColor, para.textColor, false);
}

void DrawPrintAxes(IDeviceContext& dc, const DcRect& r, const CurveParameters& para,
                   const TrendEnv& env, const TimeScale& scale) {
    DrawAxesWith(dc, r, para, env, scale, kWhite, PrintedLabelColour(para.textColor), true);
}

void DrawLine(IDeviceContext& dc, DcColor color, int x1, int y1, int x2, int y2) {
    // The pen that SelectPen returns is put back afterwards, so the caller's pen survives.
    const DcPen previous = dc.SelectPen(DcPen{color, 1});
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y2);
    dc.SelectPen(previous);
}

void DrawCurves(IDeviceContext& dc, const DcRect& r, const CurveParameters& para,
                const TrendEnv& env, const DisplayBuffer& buffer, uint32_t points,
                uint32_t drawable) {
    // The alarm lines come after the curves so that they lie on top of them.
    DrawCurveSegments(dc, r, para, env, buffer, points, 0, drawable);
    DrawAlarmLimits(dc, r, para, env);
}

void DrawAlarmLimits(IDeviceContext& dc, const DcRect& r, const CurveParameters& para,
                     const TrendEnv& env) {
    // Equal range ends would make the y mapping divide by zero.
    if (!env.alarm.shown || para.yMaxTenths == para.yMinTenths)
        return;
    DcSelection selection(dc, env.labelFont, DcPen{kAlarmLimitColor, 1}, kAlarmLimitColor);
    const DcRect p = PlotRect(r, para);
    const long long lo = para.yMinTenths, hi = para.yMaxTenths;
    const bool fahrenheit = env.tempUnit != 0;
    constexpr int kDash = 6, kGap = 4;
    const struct {
        int32_t degrees;
        const char* label;
    } limits[] = {{env.alarm.upper, "上限"}, {env.alarm.lower, "下限"}};
    for (const auto& limit : limits) {
        // Whole Celsius degrees x 10 gives tenths, which are converted as a divisor-10 count into
        // the shown unit so they compare with the tenths range.
        const double shown = ConvertCount(limit.degrees * 10.0, 10, fahrenheit);
        // min and max let an inverted range (yMax below yMin) test correctly.
        if (shown < std::min(lo, hi) || shown > std::max(lo, hi))
            continue;
        // Example: plot top 0 and bottom 300, range 0 .. 1000, shown 250: y = 300 - 250 x 300 /
        // 1000 = 225.
        const int y = ClampToInt(p.bottom - ((long long)std::trunc(shown) - lo) *
                                                ((long long)p.bottom - p.top) / (hi - lo));
        // Dashes are 6 long and start every 10 units; the last one is cut at p.right.
        for (int x = p.left; x < p.right; x += kDash + kGap)
            DrawLine(dc, kAlarmLimitColor, x, y, std::min(x + kDash, p.right), y);
        const int w = TextWidth(limit.label, env.labelFont);
        // The label is right-aligned 2 units inside the plot and sits just above its line.
        TextIn(dc, limit.label, p.right - w - 2, y - env.labelFont.height - 1, p.right - 2, y - 1);
    }
}

namespace {

// Maps values and points of a curve into the plot: the scale, unit, range
// test and clamping of one segment as DrawCurves draws it.
class CurveMapper {
public:
    // The mapper keeps references to para and env, so it must not outlive them; it is only built
    // inside ForEachVisibleCurve.
    CurveMapper(const DcRect& r, const CurveParameters& para, const TrendEnv& env, uint32_t points)
        : m_p(PlotRect(r, para)), m_para(para), m_env(env), m_points(points) {}

    int X(long long k) const {
        // Example: left 50, right 1250, 1200 points: k 600 maps to 50 + 1200 x 600 / 1200 = 650.
        // ForEachVisibleCurve rejects a zero m_points before a mapper exists.
        return ClampToInt(m_p.left + ((long long)m_p.right - m_p.left) * k / (long long)m_points);
    }

    // The segment from value a at x1 to value b at x2; the scale is a's.
    void Segment(IDeviceContext& dc, DcColor color, int x1, int16_t a, int x2, int16_t b) const {
        // For hundredth values the factor 10 lifts the tenths range into hundredths, e.g. 0 ..
        // 1000 becomes 0 .. 10000.
        const int divisor = TdaValueDivisor(m_env.valueScale, a);
        const long long scaleFactor = divisor == 100 ? 10 : 1;
        const long long lo = scaleFactor * m_para.yMinTenths;
        const long long hi = scaleFactor * m_para.yMaxTenths;
        const bool fahrenheit = m_env.tempUnit != 0;
        const double va = SegmentValue(a, divisor, fahrenheit);
        const double vb = SegmentValue(b, divisor, fahrenheit);
        // A segment with both ends on the same side outside the range is skipped; one that crosses
        // the range has each end clamped to it.
        if ((va < lo && vb < lo) || (va > hi && vb > hi))
            return;
        const long long height = (long long)m_p.bottom - m_p.top;
        auto yOf = [&](long long v) {
            // y grows downward: lo maps to p.bottom and hi to p.top. hi - lo is non-zero because
            // equal range ends return early before any mapper is built.
            return ClampToInt(m_p.bottom - (v - lo) * height / (hi - lo));
        };
        DrawLine(dc, color, x1, yOf(ClampedEnd(va, lo, hi)), x2, yOf(ClampedEnd(vb, lo, hi)));
    }

private:
    DcRect m_p;
    const CurveParameters& m_para;
    const TrendEnv& m_env;
    uint32_t m_points;
};

// Selects the curves' pen and calls draw(map, color, channel, drawable) for
// every visible channel, once at least two points can be drawn.
template <typename Draw>
void ForEachVisibleCurve(IDeviceContext& dc, const DcRect& r, const CurveParameters& para,
                         const TrendEnv& env, uint32_t points, uint32_t drawable, Draw draw) {
    DcSelection selection(dc, env.labelFont, DcPen{para.gridColor, 1}, para.textColor);
    // N = 0 would divide in X, and equal range ends would divide in the y mapping.
    if (points == 0 || para.yMaxTenths == para.yMinTenths)
        return;
    // Capping by N and by kDisplayPoints keeps j + 1 < count inside every buffer row.
    drawable = std::min({drawable, points, kDisplayPoints});
    // Fewer than two points make no segment.
    if (drawable < 2)
        return;
    const CurveMapper map(r, para, env, points);
    for (int c = 0; c < ChannelsInUse(para); ++c)
        if (IsVisible(para, c))
            draw(map, para.channelColors[c], c, drawable);
}

} // namespace

void DrawCurveSegments(IDeviceContext& dc, const DcRect& r, const CurveParameters& para,
                       const TrendEnv& env, const DisplayBuffer& buffer, uint32_t points,
                       uint32_t first, uint32_t drawable) {
    ForEachVisibleCurve(dc, r, para, env, points, drawable,
                        [&](const CurveMapper& map, DcColor color, int c, uint32_t count) {
                            const int16_t* values = buffer[c];
                            // With first at or beyond count - 1 nothing is drawn; the live view
                            // uses this to add only its newest segment.
                            for (uint32_t j = first; j + 1 < count; ++j)
                                map.Segment(dc, color, map.X(j), values[j], map.X(j + 1),
                                            values[j + 1]);
                        });
}

void DrawExtremeCurves(IDeviceContext& dc, const DcRect& r, const CurveParameters& para,
                       const TrendEnv& env, const DisplayBuffer& mins, const DisplayBuffer& maxs,
                       uint32_t points, uint32_t drawable) {
    ForEachVisibleCurve(dc, r, para, env, points, drawable,
                        [&](const CurveMapper& map, DcColor color, int c, uint32_t count) {
                            const int16_t* lo = mins[c];
                            const int16_t* hi = maxs[c];
                            for (uint32_t j = 0; j + 1 < count; ++j) {
                                // Both x values are computed once and shared by up to three
                                // segments of the column.
                                const int x1 = map.X(j), x2 = map.X(j + 1);
                                map.Segment(dc, color, x1, lo[j], x2, lo[j + 1]);
                                // A column whose rows differ spans from its minimum to its
                                // maximum, and the maxima are joined as the minima are.
                                if (hi[j] != lo[j] || hi[j + 1] != lo[j + 1])
                                    map.Segment(dc, color, x1, hi[j], x2, hi[j + 1]);
                                // The vertical line stands at x1, spanning point j's own minimum
                                // to maximum.
                                if (hi[j] != lo[j])
                                    map.Segment(dc, color, x1, lo[j], x1, hi[j]);
                            }
                        });
}

uint32_t ReadoutPoint(const DcRect& r, const CurveParameters& para, const TimeScale& scale,
                      int cursorX) {
    const DcRect p = PlotRect(r, para);
    // An empty plot or window gives point 0.
    if (p.Width() <= 0 || scale.points == 0)
        return 0;
    // The point count is capped at the buffer length, as the curves cap it.
    const uint32_t points = std::min(scale.points, kDisplayPoints);
    const int x = std::max(p.left, std::min(cursorX, p.right));
    // The product is formed in 64 bits. Example: left 50, width 1200, 1200 points, cursor 650
    // gives 600. A cursor at p.right gives k == points, one past the last index, which
    // DrawCursorReadout's k < drawable test turns into 0.
    return uint32_t(uint64_t(x - p.left) * points / uint32_t(p.Width()));
}

std::string ReadoutLineText(const ChannelNameTable& names, int channel, int16_t raw,
                            const TrendEnv& env) {
    const bool fahrenheit = env.tempUnit != 0;
    // The value's divisor picks the format: two decimals for hundredths, one for tenths, e.g. 25
    // prints as " 25.0".
    const bool hundredths = TdaValueDivisor(env.valueScale, raw) == 100;
    const double degrees = RawToDegrees(raw, env.valueScale, fahrenheit);
    char value[64];
    std::snprintf(value, sizeof value, hundredths ? "%4.2f" : "%5.1f", degrees);
    const std::string unit = fahrenheit ? "F" : "℃";
    std::string name;
    // A custom name is used only when custom names are enabled and the name is non-empty;
    // otherwise the 1-based channel number is used.
    if (names.customNamesEnabled)
        name = ChannelNameUtf8(names, channel);
    if (name.empty())
        name = "通道" + std::to_string(channel + 1);
    std::string mark;
    if (env.alarm.shown) {
        // The limits are compared in Celsius whatever the shown unit, since they are kept in whole
        // Celsius degrees; a value equal to a limit gets no mark.
        const double celsius = RawToDegrees(raw, env.valueScale, false);
        if (celsius > env.alarm.upper)
            mark = "↑";
        else if (celsius < env.alarm.lower)
            mark = "↓";
    }
    return name + ": " + value + unit + mark;
}

void DrawCursorReadout(IDeviceContext& dc, const DcRect& r, const CurveParameters& para,
                       const TrendEnv& env, const DisplayBuffer& buffer, const TimeScale& scale,
                       uint32_t drawable, const ChannelNameTable& names, int cursorX,
                       int scrollDelta, CursorReadout& readout) {
    const DcFont& font = env.labelFont;
    // The cursor line uses a red pen and the header texts use black.
    DcSelection selection(dc, font, DcPen{kRed, 1}, kBlack);
    const DcRect p = PlotRect(r, para);
    if (p.Width() <= 0 || scale.points == 0)
        return;
    // drawable is capped as ReadoutPoint caps the points, so k < drawable implies an index inside
    // the buffer.
    drawable = std::min(drawable, std::min(scale.points, kDisplayPoints));

    const int x = std::max(p.left, std::min(cursorX, p.right));
    dc.MoveTo(x, p.top);
    dc.LineTo(x, p.bottom);

    // ReadoutPoint clamps cursorX the same way, so k matches the line just drawn.
    const uint32_t k = ReadoutPoint(r, para, scale, cursorX);
    readout.cursorTime = AddSeconds(para.startTime, scale.SecondsToPoint(k));
    int visible = 0;
    for (int c = 0; c < ChannelsInUse(para); ++c) {
        if (!IsVisible(para, c))
            continue;
        // Hidden channels keep their earlier cursorValues.
        readout.cursorValues[c] = k < drawable ? buffer[c][k] : 0;
        ++visible;
    }

    const int h = font.height;
    const int lineHeight = h + 2;
    // Two lines are reserved for the caption and the time. Example: plot height 300 and font
    // height 12 give lineHeight 14 and 300 / 14 - 2 = 19 lines.
    const int lines = std::max(p.Height() / lineHeight - 2, 0);
    int shown = visible;
    if (visible > lines) {
        shown = lines;
        // The scroll offset is clamped to 0 .. visible - lines; since visible exceeds lines, the
        // upper bound is positive.
        readout.legendScroll += scrollDelta;
        if (readout.legendScroll < 0)
            readout.legendScroll = 0;
        if (readout.legendScroll + lines > visible)
            readout.legendScroll = visible - lines;
    } else {
        // Everything fits: an offset left from an earlier, fuller list would
        // only hide the first channels behind empty lines.
        readout.legendScroll = 0;
    }

    // A cursor in the left half puts the box against the right edge, and a cursor in the right
    // half puts it against the left edge.
    const int boxLeft = x < p.left + p.Width() / 2 ? p.right - kReadoutBoxWidth : p.left;
    const int boxRight = boxLeft + kReadoutBoxWidth;
    const int centre = boxLeft + kReadoutBoxWidth / 2;
    // The box height covers the caption, the time and the shown lines.
    dc.FillSolidRect(DcRect{boxLeft, p.top, boxRight, p.top + (shown + 2) * lineHeight},
                     kReadoutBox);
    TextCentred(dc, "总貌", font, centre, p.top, p.top + lineHeight);
    const SYSTEMTIME& t = readout.cursorTime;
    TextCentred(dc, DateText(t) + " " + TimeText(t), font, centre, p.top + lineHeight,
                p.top + 2 * lineHeight);

    int ordinal = 0;
    int line = 0;
    for (int c = 0; c < ChannelsInUse(para) && line < shown; ++c) {
        if (!IsVisible(para, c))
            continue;
        // ordinal counts only visible channels, so legendScroll skips that many of them.
        if (ordinal++ < readout.legendScroll)
            continue;
        const int rowTop = p.top + (line + 2) * lineHeight;
        // The curve colours are the user's: a light one gets a dark line.
        if (ContrastRatio(para.channelColors[c], kReadoutBox) < kMinLabelContrast)
            dc.FillSolidRect(DcRect{boxLeft, rowTop, boxRight, rowTop + lineHeight},
                             kReadoutDarkLine);
        // Each line is written in its channel's curve colour.
        dc.SetTextColor(para.channelColors[c]);
        TextCentred(dc, ReadoutLineText(names, c, readout.cursorValues[c], env), font, centre,
                    rowTop, rowTop + lineHeight);
        // A separator inset by 10 units is drawn just above each channel line.
        DrawLine(dc, kSeparator, boxLeft + 10, rowTop - 1, boxRight - 10, rowTop - 1);
        ++line;
    }
}
