// The trend drawing routines on the recording device context: the exact
// coordinates of the frame, grid, labels, curves and readout.

#include "colourcontrast.h"
#include "recordingdc.h"
#include "tdafile.h"
#include "trendrenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The drawing routines inset the plot 40 px from the left and right and 30 px from the top and
// bottom.
const DcRect kClient{0, 0, 800, 600}; // plot (40, 30)-(760, 570)

// Default parameters starting at 2007-05-10 08:05:00; the third SYSTEMTIME field is the weekday,
// left at 0.
CurveParameters Params() {
    CurveParameters p = MakeFreshCurveParameters();
    p.startTime = SYSTEMTIME{2007, 5, 0, 10, 8, 5, 0, 0};
    return p;
}

// Text contents in drawing order; the tests slice this list by position.
std::vector<std::string> TextsOf(const CRecordingDc& dc) {
    std::vector<std::string> out;
    for (const auto& t : dc.Texts())
        out.push_back(t.text);
    return out;
}

// A zeroed display buffer on the heap (it is 192 KB).
struct Buffer {
    struct Holder {
        DisplayBuffer values{};
    };
    // The holder is value-initialised, so every reading starts at 0; operator* hands the whole
    // buffer to a routine and operator[] gives one channel's row for filling.
    std::unique_ptr<Holder> data = std::make_unique<Holder>();
    const DisplayBuffer& operator*() const { return data->values; }
    int16_t* operator[](int c) { return data->values[c]; }
};

} // namespace

TEST(DrawAxes, FrameGridAndLabelsOfTheDefaultLayout) {
    CRecordingDc dc;
    const DcPen pen0 = dc.Pen();
    const DcFont font0 = dc.Font();
    CurveParameters p = Params();
    DrawAxes(dc, kClient, p, TrendEnv{}, TimeScale{600, 1, 1.0});

    // The background is a single fill over the whole client area in the background colour.
    ASSERT_EQ(dc.Fills().size(), 1u);
    EXPECT_EQ(dc.Fills()[0].rect, kClient);
    EXPECT_EQ(dc.Fills()[0].color, p.backgroundColor);

    // Frame: bottom, top, left, right; then 10 rows and 10 columns of grid.
    const auto& lines = dc.Lines();
    ASSERT_EQ(lines.size(), 4u + 10u + 10u);
    const DcPen grid{p.gridColor, 1};
    EXPECT_EQ(lines[0], (CRecordingDc::Line{40, 570, 760, 570, grid}));
    EXPECT_EQ(lines[1], (CRecordingDc::Line{40, 30, 760, 30, grid}));
    EXPECT_EQ(lines[2], (CRecordingDc::Line{40, 30, 40, 570, grid}));
    EXPECT_EQ(lines[3], (CRecordingDc::Line{760, 30, 760, 570, grid}));
    for (int i = 0; i < 10; ++i) {
        // Grid lines are 540 / 10 = 54 px apart vertically and 720 / 10 = 72 px horizontally; they
        // start on the top and left edges and stop one step before the bottom and right ones,
        // which the frame supplies.
        EXPECT_EQ(lines[4 + i], (CRecordingDc::Line{40, 30 + 54 * i, 760, 30 + 54 * i, grid}));
        EXPECT_EQ(lines[14 + i], (CRecordingDc::Line{40 + 72 * i, 30, 40 + 72 * i, 570, grid}));
    }

    // Unit label centred over the value labels, values 300 .. 30 and 0.
    const auto* unit = dc.FindText("℃");
    ASSERT_NE(unit, nullptr);
    // The unit label is centred on x = 40, ending 4 px above the plot (y 14..26).
    EXPECT_EQ(unit->rect, (DcRect{32, 14, 48, 26}));
    const auto texts = TextsOf(dc);
    const std::vector<std::string> values(texts.begin() + 1, texts.begin() + 12);
    EXPECT_EQ(values, (std::vector<std::string>{"300", "270", "240", "210", "180", "150", "120",
                                                "90", "60", "30", "0"}));
    // Value labels end 2 px left of the plot, 8 px a character, centred on their grid line, so
    // "300" (24 px) spans 14..38 and 24..36; the bottom label ends on the plot's lower edge
    // instead.
    EXPECT_EQ(dc.Texts()[1].rect, (DcRect{14, 24, 38, 36}));    // "300" around y = 30
    EXPECT_EQ(dc.Texts()[8].rect, (DcRect{22, 402, 38, 414}));  // "90" around y = 408
    EXPECT_EQ(dc.Texts()[11].rect, (DcRect{30, 558, 38, 570})); // bottom "0"
    EXPECT_EQ(dc.FindText("时间")->rect, (DcRect{762, 558, 794, 570}));

    // 600 s over 10 columns: labels each minute, no leading zeros.
    const std::vector<std::string> times(texts.end() - 11, texts.end());
    // 600 s over 10 columns gives a label every 60 s from 8:05:00, each centred under its column
    // line, so the 40 px "8:5:0" spans 20..60.
    EXPECT_EQ(times,
              (std::vector<std::string>{"8:5:0", "8:6:0", "8:7:0", "8:8:0", "8:9:0", "8:10:0",
                                        "8:11:0", "8:12:0", "8:13:0", "8:14:0", "8:15:0"}));
    EXPECT_EQ(dc.FindText("8:5:0")->rect, (DcRect{20, 572, 60, 584}));
    EXPECT_EQ(dc.FindText("8:15:0")->rect, (DcRect{736, 572, 784, 584})); // under P.right

    for (const auto& t : dc.Texts()) {
        EXPECT_EQ(t.color, p.textColor) << t.text;
        EXPECT_EQ(t.bkMode, DcBkMode::Transparent);
        EXPECT_EQ(t.font, (DcFont{12, 8, "宋体"}));
    }
    // Pen and font are restored afterwards, and the background mode is left opaque although the
    // texts were drawn transparent.
    EXPECT_EQ(dc.Pen(), pen0);
    EXPECT_EQ(dc.Font(), font0);
    EXPECT_EQ(dc.BkMode(), DcBkMode::Opaque);
}

TEST(DrawAxes, ValueLabelsTruncateAndTheUnitFollowsTheSetting) {
    CRecordingDc dc;
    CurveParameters p = Params();
    p.yMinTenths = 0;
    p.yMaxTenths = 25;
    TrendEnv env;
    env.tempUnit = 1;
    DrawAxes(dc, kClient, p, env, TimeScale{600, 1, 1.0});
    const auto texts = TextsOf(dc);
    EXPECT_EQ(texts[0], "F");
    EXPECT_EQ(dc.Texts()[0].rect, (DcRect{36, 14, 44, 26}));
    const std::vector<std::string> values(texts.begin() + 1, texts.begin() + 12);
    // The range 0..2.5 falls in steps of 0.25, and each label is cut toward zero: 2.25 shows as 2
    // and 1.75 as 1.
    EXPECT_EQ(values,
              (std::vector<std::string>{"2", "2", "2", "1", "1", "1", "1", "0", "0", "0", "0"}));
}

TEST(DrawAxes, LongTimeLabelsCarryTheDateAboveTheTime) {
    CRecordingDc dc;
    CurveParameters p = Params();
    p.xAxisLongTime = 1;
    p.startTime = SYSTEMTIME{2007, 12, 0, 31, 23, 55, 0, 0};
    DrawAxes(dc, kClient, p, TrendEnv{}, TimeScale{600, 1, 1.0});
    const auto* date = dc.FindText("2007-12-31");
    ASSERT_NE(date, nullptr);
    // With long labels the date is centred on the column line in a first row under the plot, and
    // the time in a second row below it.
    EXPECT_EQ(date->rect, (DcRect{0, 572, 80, 584}));
    EXPECT_EQ(dc.FindText("23:55:0")->rect, (DcRect{12, 584, 68, 598}));
    // The last label, 600 s later, crosses the year under the right edge.
    const auto& texts = dc.Texts();
    // 23:55:00 plus 600 s is 0:05:00 on the next day, and the date moves with it.
    EXPECT_EQ(texts[texts.size() - 2].text, "2008-1-1");
    EXPECT_EQ(texts[texts.size() - 2].rect, (DcRect{728, 572, 792, 584}));
    EXPECT_EQ(texts.back().text, "0:5:0");
    EXPECT_EQ(texts.back().rect, (DcRect{740, 584, 780, 598}));
}

TEST(DrawAxes, ThinnedWindowSpreadsLabelsOverNTimesS) {
    // 1200 points of 6.00584 rows at 1 s: N x S = 7207 s over 10 columns.
    CRecordingDc dc;
    CurveParameters p = Params();
    p.startTime = SYSTEMTIME{2007, 5, 0, 10, 0, 0, 0, 0};
    DrawAxes(dc, kClient, p, TrendEnv{}, TimeScale{1200, 1, double(float(7201.0 / 1199))});
    // 7207 s / 10 = 720.7 s per column, shown as 0:12:0 with the fraction dropped.
    EXPECT_NE(dc.FindText("0:12:0"), nullptr); // 720.7 s
    EXPECT_NE(dc.FindText("2:0:7"), nullptr);  // 7207 s at P.right
}

TEST(DrawPrintAxes, WhiteBackgroundAndAFrameAroundTheOuterRectangle) {
    CRecordingDc dc;
    CurveParameters p = Params();
    const DcRect g{10, 100, 1090, 770};
    DrawPrintAxes(dc, g, p, TrendEnv{}, TimeScale{600, 1, 1.0});
    EXPECT_EQ(dc.Fills()[0].color, RGB(255, 255, 255));
    const auto& l = dc.Lines();
    // On paper the plot keeps a 30 px bottom margin (770 - 30 = 740), and its frame comes before
    // the frame of the outer rectangle.
    EXPECT_EQ(l[0].y1, 740); // plot frame first
    EXPECT_EQ(l[4], (CRecordingDc::Line{10, 770, 1090, 770, {p.gridColor, 1}}));
    EXPECT_EQ(l[5], (CRecordingDc::Line{10, 100, 1090, 100, {p.gridColor, 1}}));
    EXPECT_EQ(l[6], (CRecordingDc::Line{10, 100, 10, 770, {p.gridColor, 1}}));
    EXPECT_EQ(l[7], (CRecordingDc::Line{1090, 100, 1090, 770, {p.gridColor, 1}}));
}

TEST(DrawAxes, CountsThatWouldDivideByZeroDrawNothingForTheirAxis) {
    struct Case {
        int rows, columns;
        size_t lines; // frame + grid
        bool timeLabels;
    } cases[] = {
        {0, 10, 4 + 10, true},
        {10, 0, 4 + 10, false},
        {-3, -3, 4, false},
        {INT32_MAX, INT32_MAX, 4, false}, // a damaged record must not hang the view
    };
    // A zero or negative count draws no grid lines on its axis, and a zero column count also drops
    // the time labels; a huge count draws no grid at all, so only the four frame lines remain.
    for (const auto& c : cases) {
        CRecordingDc dc;
        CurveParameters p = Params();
        p.gridRows = c.rows;
        p.gridColumns = c.columns;
        DrawAxes(dc, kClient, p, TrendEnv{}, TimeScale{600, 1, 1.0});
        EXPECT_EQ(dc.Lines().size(), c.lines) << c.rows << "x" << c.columns;
        EXPECT_EQ(dc.FindText("8:5:0") != nullptr, c.timeLabels);
        // The bottom value label is drawn whatever the grid counts are.
        EXPECT_NE(dc.FindText("0"), nullptr); // the bottom value label stays
    }
}

TEST(DrawCurves, ThePointOfTheExampleAndOneSegmentPerPointPair) {
    CRecordingDc dc;
    CurveParameters p = Params();
    p.visibleChannels[0] = 0x01;
    Buffer b;
    for (int i = 0; i < 1200; ++i)
        b[0][i] = int16_t(i * 2);
    b[0][600] = 1500;
    DrawCurves(dc, kClient, p, TrendEnv{}, *b, 1200, 1199);
    const auto& l = dc.Lines();
    // L = 1199 joins consecutive points up to point 1198, drawing one segment fewer than L.
    ASSERT_EQ(l.size(), 1198u); // points 0 .. 1198
    EXPECT_EQ(l[599].x2, 400);
    // Point 600 of 1200 lies at x = 40 + 720 * 600 / 1200 = 400, and 1500 tenths of a 0..3000
    // range lies at y = 570 - 1500 * 540 / 3000 = 300.
    EXPECT_EQ(l[599].y2, 300);
    EXPECT_EQ(l[600].x1, 400);
    EXPECT_EQ(l[600].y1, 300);
    EXPECT_EQ(l[0].x1, 40);
    EXPECT_EQ(l[0].y1, 570);
    // x advances by 720 / N per point, so point 1198 lands at 758 and no point reaches 760.
    EXPECT_EQ(l.back().x2, 40 + 720 * 1198 / 1200); // never reaches P.right
    EXPECT_EQ(l[0].pen, (DcPen{p.channelColors[0], 1}));
}

TEST(DrawCurves, SegmentsOutsideTheRangeAreSkippedOrClamped) {
    CurveParameters p = Params();
    p.visibleChannels[0] = 0x01;
    struct Case {
        int16_t a, b;
        bool drawn;
        int y1, y2;
    } cases[] = {
        {-10, -20, false, 0, 0},     {-10, 1500, true, 570, 300}, {4000, 3500, false, 0, 0},
        {1500, 3500, true, 300, 30}, {3000, 0, true, 30, 570},    {-5, 3001, true, 570, 30},
    };
    for (const auto& c : cases) {
        CRecordingDc dc;
        Buffer b;
        b[0][0] = c.a;
        b[0][1] = c.b;
        DrawCurves(dc, kClient, p, TrendEnv{}, *b, 1200, 2);
        // A segment with both ends below or both above the range is dropped; one that crosses it
        // is drawn with its outside end clamped to the plot's bottom (570) or top (30).
        ASSERT_EQ(dc.Lines().size(), c.drawn ? 1u : 0u) << c.a << "," << c.b;
        if (c.drawn) {
            EXPECT_EQ(dc.Lines()[0].y1, c.y1);
            EXPECT_EQ(dc.Lines()[0].y2, c.y2);
        }
    }
}

TEST(DrawCurves, ScaleTestLooksAtTheStartValueAndFahrenheitConvertsFirst) {
    CurveParameters p = Params();
    p.visibleChannels[0] = 0x01;
    struct Case {
        uint8_t valueScale, unit;
        int16_t a, b;
        int y1, y2;
    } cases[] = {
        {2, 0, 2500, 2500, 525, 525}, // hundredths against 0 .. 30000
        {2, 0, 19999, 2500, 30, 120}, // 19999 makes the segment tenths
        {1, 1, 1000, 0, 189, 513},    // 100.0 C = 2120 F tenths; 0 C = 320
        {2, 1, 1000, 1000, 480, 480}, // 10.00 C = 50.00 F = 5000 of 30000
    };
    // The scale is chosen per segment from its start value, so 19999 turns the whole segment into
    // tenths and the 2500 after it lands at y = 120 rather than 525. Fahrenheit is converted
    // before scaling: 2120 * 540 / 3000 = 381 after cutting, so y = 189, and 320 gives 513.
    for (const auto& c : cases) {
        CRecordingDc dc;
        Buffer b;
        b[0][0] = c.a;
        b[0][1] = c.b;
        TrendEnv env;
        env.valueScale = c.valueScale;
        env.tempUnit = c.unit;
        DrawCurves(dc, kClient, p, env, *b, 1200, 2);
        ASSERT_EQ(dc.Lines().size(), 1u);
        EXPECT_EQ(dc.Lines()[0].y1, c.y1) << c.a;
        EXPECT_EQ(dc.Lines()[0].y2, c.y2) << c.b;
    }
}

TEST(DrawCurves, HiddenChannelsAndDegenerateInputsDrawNothing) {
    Buffer b;
    CurveParameters p = Params(); // channels 1-8 visible, 9-80 hidden
    p.channelCount = 80;
    CRecordingDc all;
    DrawCurves(all, kClient, p, TrendEnv{}, *b, 10, 9);
    // Eight visible channels of 10 points with L = 9 draw 8 segments each.
    EXPECT_EQ(all.Lines().size(), 8u * 8u);

    struct Case {
        int32_t lo, hi;
        uint32_t n, l;
    } cases[] = {{100, 100, 10, 9}, {0, 3000, 0, 0}, {0, 3000, 10, 1}, {0, 3000, 10, 0}};
    // An empty range, no points, a single point, or L = 0 all leave nothing to draw.
    for (const auto& c : cases) {
        CRecordingDc dc;
        p.yMinTenths = c.lo;
        p.yMaxTenths = c.hi;
        DrawCurves(dc, kClient, p, TrendEnv{}, *b, c.n, c.l);
        EXPECT_TRUE(dc.Lines().empty());
    }
    // L beyond N or the buffer is bounded.
    CRecordingDc big;
    p = Params();
    p.visibleChannels[0] = 1;
    DrawCurves(big, kClient, p, TrendEnv{}, *b, 5000, 5000);
    // With N and L both 5000, drawing stops at 1200 points, which is 1199 segments.
    EXPECT_EQ(big.Lines().size(), 1199u);
}

TEST(DrawCursorReadout, BoxOppositeTheCursorWithTimeAndValues) {
    CurveParameters p = Params(); // 8 visible channels
    Buffer b;
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 600; ++i)
            b[c][i] = int16_t(100 * c + 5);
    CursorReadout r{};
    CRecordingDc dc;
    // 600 points at 1 s: x = 100 is point 50, at 8:05:50.
    DrawCursorReadout(dc, kClient, p, TrendEnv{}, *b, TimeScale{600, 1, 1.0}, 599,
                      MakeEmptyChannelNameTable(), 100, 0, r);
    // The red cursor line spans the plot's full height at the cursor's x.
    EXPECT_EQ(dc.Lines()[0], (CRecordingDc::Line{100, 30, 100, 570, {RGB(255, 0, 0), 1}}));
    // The box, then a dark line behind each colour too light for it (green,
    // magenta, cyan, yellow).
    ASSERT_EQ(dc.Fills().size(), 5u);
    // x = 100 is (100 - 40) * 600 / 720 = point 50, 50 s after 8:05:00. With the cursor in the
    // left half, the 200 px box sits at the plot's right end, 560..760, tall enough for title,
    // time and 8 channel lines of 14 px.
    EXPECT_EQ(dc.Fills()[0].rect, (DcRect{560, 30, 760, 30 + 10 * 14}));
    // Channel c's line starts at y = 58 + 14 * c, so channel 2's dark backing covers 72..86 across
    // the box.
    EXPECT_EQ(dc.Fills()[1].rect, (DcRect{560, 72, 760, 86})); // 通道2
    EXPECT_EQ(dc.Fills()[1].color, RGB(32, 32, 32));
    EXPECT_EQ(dc.Fills()[0].color, RGB(245, 245, 245));
    EXPECT_EQ(dc.Texts()[0].text, "总貌");
    EXPECT_EQ(dc.Texts()[0].rect, (DcRect{644, 30, 676, 44}));
    EXPECT_EQ(dc.Texts()[0].color, RGB(0, 0, 0));
    // Every text is centred in the box at 8 px a character: the 16-character time spans 596..724
    // around 660.
    EXPECT_EQ(dc.Texts()[1].text, "2007-5-10 8:5:50");
    EXPECT_EQ(dc.Texts()[1].rect, (DcRect{596, 44, 724, 58}));
    EXPECT_EQ(dc.Texts()[2].text, "通道1:   0.5℃");
    EXPECT_EQ(dc.Texts()[2].rect, (DcRect{604, 58, 716, 72}));
    EXPECT_EQ(dc.Texts()[2].color, p.channelColors[0]);
    EXPECT_EQ(dc.Texts()[9].text, "通道8:  70.5℃");
    EXPECT_EQ(dc.Texts()[9].rect, (DcRect{604, 156, 716, 170}));
    // Grey separators above each channel line.
    const auto grey = dc.LinesOfColor(RGB(128, 128, 128));
    ASSERT_EQ(grey.size(), 8u);
    // Each separator lies one pixel above its line and 10 px in from each side of the box.
    EXPECT_EQ(grey[0], (CRecordingDc::Line{570, 57, 750, 57, {RGB(128, 128, 128), 1}}));
    // The readout also records what it showed: channel 7's 705 tenths and the cursor's second.
    EXPECT_EQ(r.cursorValues[7], 705);
    EXPECT_EQ(r.cursorTime.wSecond, 50);

    // Right half: box at the left end of the plot.
    CRecordingDc right;
    DrawCursorReadout(right, kClient, p, TrendEnv{}, *b, TimeScale{600, 1, 1.0}, 599,
                      MakeEmptyChannelNameTable(), 400, 0, r);
    EXPECT_EQ(right.Fills()[0].rect.left, 40);
    CRecordingDc left;
    DrawCursorReadout(left, kClient, p, TrendEnv{}, *b, TimeScale{600, 1, 1.0}, 599,
                      MakeEmptyChannelNameTable(), 399, 0, r);
    // x = 400, the plot's middle, counts as the right half; 399 still puts the box on the right.
    EXPECT_EQ(left.Fills()[0].rect.left, 560);
}

// Every readout line is legible on what is behind it, whatever the user's
// curve colours, and the colours themselves are kept.
TEST(DrawCursorReadout, EveryLineHasAtLeastThreeToOneContrast) {
    CurveParameters p = Params();
    const DcColor palette[] = {RGB(255, 255, 0), RGB(0, 255, 255),   RGB(255, 128, 0),
                               RGB(0, 0, 255),   RGB(128, 128, 128), RGB(255, 255, 255),
                               RGB(0, 0, 0),     RGB(255, 0, 255)};
    for (int c = 0; c < 8; ++c)
        p.channelColors[c] = palette[c];
    Buffer b;
    CursorReadout r{};
    CRecordingDc dc;
    DrawCursorReadout(dc, kClient, p, TrendEnv{}, *b, TimeScale{600, 1, 1.0}, 599,
                      MakeEmptyChannelNameTable(), 100, 0, r);
    // Finds what a text is painted on: the last fill that wholly covers its rectangle, or 0 if
    // none does.
    auto behind = [&](const DcRect& t) {
        DcColor colour = 0;
        for (const auto& f : dc.Fills())
            if (f.rect.left <= t.left && f.rect.top <= t.top && f.rect.right >= t.right &&
                f.rect.bottom >= t.bottom)
                colour = f.color; // the last fill under the text wins
        return colour;
    };
    int lines = 0;
    for (const auto& t : dc.Texts()) {
        // Each text must reach 3:1 contrast against that colour while channel lines keep the
        // user's colours, so legibility has to come from the backing fills.
        EXPECT_GE(ContrastRatio(t.color, behind(t.rect)), 3.0) << t.text;
        if (t.text.rfind("通道", 0) == 0) {
            EXPECT_EQ(t.color, palette[lines++]) << t.text;
        }
    }
    EXPECT_EQ(lines, 8);
}

// Labels on the printed page are dark: the default orange and a yellow turn
// black, a dark label colour of the user's stays.
TEST(DrawPrintAxes, LabelsAreDarkOnThePage) {
    // Orange and yellow print as black, navy and black print unchanged, while the screen picture
    // from the same parameters keeps the user's colour.
    for (const auto& [textColor, printed] :
         {std::pair{RGB(255, 128, 0), RGB(0, 0, 0)}, std::pair{RGB(255, 255, 0), RGB(0, 0, 0)},
          std::pair{RGB(0, 0, 128), RGB(0, 0, 128)}, std::pair{RGB(0, 0, 0), RGB(0, 0, 0)}}) {
        CRecordingDc dc;
        CurveParameters p = Params();
        p.textColor = textColor;
        DrawPrintAxes(dc, DcRect{10, 100, 1090, 770}, p, TrendEnv{}, TimeScale{600, 1, 1.0});
        ASSERT_FALSE(dc.Texts().empty());
        for (const auto& t : dc.Texts())
            EXPECT_EQ(t.color, printed) << t.text;
        // The screen keeps the user's colour.
        CRecordingDc screen;
        DrawAxes(screen, kClient, p, TrendEnv{}, TimeScale{600, 1, 1.0});
        EXPECT_EQ(screen.Texts()[0].color, textColor);
    }
}

// A long value label starts at the picture's edge instead of losing its sign.
TEST(DrawAxes, WideValueLabelsAreNotCut) {
    CRecordingDc dc;
    CurveParameters p = Params();
    p.yMinTenths = -32768;
    p.yMaxTenths = 32767;
    DrawAxes(dc, kClient, p, TrendEnv{}, TimeScale{600, 1, 1.0});
    // -32768 tenths is -3276.8, cut to "-3276"; its rectangle starts at the client's left edge and
    // is wide enough for all five characters.
    const auto* bottom = dc.FindText("-3276");
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->rect.left, kClient.left);
    EXPECT_GE(bottom->rect.right - bottom->rect.left, 5 * 8);
    for (const auto& t : dc.Texts())
        EXPECT_GE(t.rect.left, kClient.left) << t.text;
}

TEST(DrawCursorReadout, ClampsToThePlotAndReadsZeroBeyondTheDrawablePoints) {
    CurveParameters p = Params();
    Buffer b;
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 1200; ++i)
            b[c][i] = 250;
    CursorReadout r{};
    CRecordingDc dc;
    DrawCursorReadout(dc, kClient, p, TrendEnv{}, *b, TimeScale{1200, 1, 1.0}, 1199,
                      MakeEmptyChannelNameTable(), -50, 0, r);
    // A cursor left of the plot is drawn on its left edge, at point 0, reading 25.0.
    EXPECT_EQ(dc.Lines()[0].x1, 40);
    EXPECT_EQ(dc.Texts()[2].text, "通道1:  25.0℃");

    CRecordingDc edge;
    DrawCursorReadout(edge, kClient, p, TrendEnv{}, *b, TimeScale{1200, 1, 1.0}, 1199,
                      MakeEmptyChannelNameTable(), 5000, 0, r);
    EXPECT_EQ(edge.Lines()[0].x1, 760);
    // Clamped to the right edge, x = 760 maps to point N = 1200, 1200 s after 8:05:00 and past the
    // last drawable point L = 1199, so every channel reads and stores 0.
    EXPECT_EQ(edge.Texts()[1].text, "2007-5-10 8:25:0"); // point N = 1200 s
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(edge.Texts()[2 + c].text, "通道" + std::to_string(c + 1) + ":   0.0℃");
        EXPECT_EQ(r.cursorValues[c], 0);
    }
}

TEST(DrawCursorReadout, CustomNamesUnitsAndPrecision) {
    ChannelNameTable names = MakeEmptyChannelNameTable();
    names.customNamesEnabled = 1;
    SetChannelNameUtf8(names, 0, "炉膛");
    TrendEnv env;
    // With custom names on, an empty name falls back to the numbered default; Fahrenheit turns
    // 25.0 into 77.0, and scale 2 shows two decimals.
    EXPECT_EQ(ReadoutLineText(names, 0, 250, env), "炉膛:  25.0℃");
    EXPECT_EQ(ReadoutLineText(names, 1, 250, env), "通道2:  25.0℃"); // empty name
    env.tempUnit = 1;
    EXPECT_EQ(ReadoutLineText(names, 0, 250, env), "炉膛:  77.0F");
    env.valueScale = 2;
    EXPECT_EQ(ReadoutLineText(names, 0, 2500, env), "炉膛: 77.00F");
    // 19999 is read as tenths even with scale 2, so 1999.9 C shows as 3631.8 F with one decimal.
    EXPECT_EQ(ReadoutLineText(names, 0, 19999, env), "炉膛: 3631.8F");
    names.customNamesEnabled = 0;
    env.tempUnit = 0;
    // With custom names off, a stored name is not used.
    EXPECT_EQ(ReadoutLineText(names, 0, -400, env), "通道1: -4.00℃");
}

TEST(DrawCursorReadout, TheChannelListScrollsWithoutEndingEarly) {
    CurveParameters p = Params();
    p.channelCount = 80;
    std::fill(std::begin(p.visibleChannels), std::end(p.visibleChannels), 0xFF);
    Buffer b;
    CursorReadout r{};
    // The scroll offset lives in the readout and carries between calls; each call adds its delta
    // to it and clamps the result.
    const auto draw = [&](int delta) {
        auto dc = std::make_unique<CRecordingDc>();
        DrawCursorReadout(*dc, kClient, p, TrendEnv{}, *b, TimeScale{1200, 1, 1.0}, 1199,
                          MakeEmptyChannelNameTable(), 100, delta, r);
        return dc;
    };
    // 540 / 14 - 2 = 36 lines fit.
    auto dc = draw(0);
    EXPECT_EQ(dc->Texts().size(), 2u + 36u);
    // The box grows to 38 lines of 14 px: title, time and 36 channels.
    EXPECT_EQ(dc->Fills()[0].rect.bottom, 30 + 38 * 14);
    dc = draw(100);
    // +100 clamps at 80 - 36 = 44, so channels 45 to 80 are shown.
    EXPECT_EQ(r.legendScroll, 80 - 36);
    EXPECT_EQ(dc->Texts()[2].text.rfind("通道45:", 0), 0u);
    EXPECT_EQ(dc->Texts().back().text.rfind("通道80:", 0), 0u);
    dc = draw(-3);
    // -3 from 44 gives 41, and -100 then clamps at 0.
    EXPECT_EQ(r.legendScroll, 41);
    dc = draw(-100);
    EXPECT_EQ(r.legendScroll, 0);
    EXPECT_EQ(dc->Texts()[2].text.rfind("通道1:", 0), 0u);

    // When everything fits again, a left-over offset does not hide channels.
    draw(100);
    std::fill(std::begin(p.visibleChannels), std::end(p.visibleChannels), 0);
    p.visibleChannels[0] = 0x0F;
    // Four channels (0x0F) fit, so the offset of 44 left by the previous draw is reset to 0.
    dc = draw(0);
    EXPECT_EQ(r.legendScroll, 0);
    EXPECT_EQ(dc->Texts().size(), 2u + 4u);
    EXPECT_EQ(dc->Texts()[2].text.rfind("通道1:", 0), 0u);
}

TEST(DrawCursorReadout, HistoryTimeUsesIntervalTimesPointThenTheZoomFactor) {
    CurveParameters p = Params();
    p.startTime = SYSTEMTIME{2007, 5, 0, 10, 0, 0, 0, 0};
    Buffer b;
    CursorReadout r{};
    CRecordingDc dc;
    const float zoom = float(7201.0 / 1199);
    // x = 400 is point 600: 600 x 1 x 6.00584 = 3603.5 -> 3603 s.
    DrawCursorReadout(dc, kClient, p, TrendEnv{}, *b, TimeScale{1200, 1, zoom}, 1199,
                      MakeEmptyChannelNameTable(), 400, 0, r);
    // x = 400 is point 600; 600 * 1 s * 6.00584 = 3603.5 s, cut to 3603 s after midnight, 1:00:03.
    EXPECT_EQ(dc.Texts()[1].text, "2007-5-10 1:0:3");
}

TEST(DrawCursorReadout, NothingForNoPointsOrAPlotWithoutWidth) {
    CurveParameters p = Params();
    Buffer b;
    CursorReadout r{};
    CRecordingDc none;
    DrawCursorReadout(none, kClient, p, TrendEnv{}, *b, TimeScale{0, 1, 1.0}, 0,
                      MakeEmptyChannelNameTable(), 100, 0, r);
    // With N = 0 nothing at all reaches the context.
    EXPECT_TRUE(none.Order().empty());
    CRecordingDc narrow;
    DrawCursorReadout(narrow, DcRect{0, 0, 80, 600}, p, TrendEnv{}, *b, TimeScale{600, 1, 1.0}, 599,
                      MakeEmptyChannelNameTable(), 40, 0, r);
    // An 80-wide client leaves a plot of no width (40..40), and again nothing is drawn.
    EXPECT_TRUE(narrow.Order().empty());
}

TEST(DrawLine, SelectsItsOwnPenAndRestoresThePrevious) {
    CRecordingDc dc;
    dc.SelectPen({RGB(1, 2, 3), 1});
    // DrawLine uses a 1 px pen of the given colour and selects the caller's pen back afterwards.
    DrawLine(dc, RGB(9, 9, 9), 1, 2, 3, 4);
    ASSERT_EQ(dc.Lines().size(), 1u);
    EXPECT_EQ(dc.Lines()[0], (CRecordingDc::Line{1, 2, 3, 4, {RGB(9, 9, 9), 1}}));
    EXPECT_EQ(dc.Pen(), (DcPen{RGB(1, 2, 3), 1}));
}

TEST(AlarmLimits, DashedLinesAtTheLimitsOnlyWhenShown) {
    CurveParameters p = MakeFreshCurveParameters(); // 0 .. 300.0 on (40, 30)-(760, 570)
    static DisplayBuffer buffer{};
    TrendEnv env;
    CRecordingDc off;
    DrawCurves(off, kClient, p, env, buffer, 100, 99);
    // While the limits are not shown, neither dashes nor labels appear.
    EXPECT_TRUE(off.LinesOfColor(kAlarmLimitColor).empty());
    EXPECT_TRUE(off.Texts().empty());

    env.alarm = AlarmLimitLines{true, 250, -10}; // the lower one is below the range
    CRecordingDc on;
    DrawCurves(on, kClient, p, env, buffer, 100, 99);
    const auto dashes = on.LinesOfColor(kAlarmLimitColor);
    // 250.0 at y = 570 - 2500 * 540 / 3000 = 120; dashes of 6 every 10 units.
    ASSERT_EQ(dashes.size(), 72u);
    EXPECT_EQ(dashes[0], (CRecordingDc::Line{40, 120, 46, 120, DcPen{kAlarmLimitColor, 1}}));
    EXPECT_EQ(dashes[71].x1, 750);
    EXPECT_EQ(dashes[71].x2, 756);
    ASSERT_NE(on.FindText("上限"), nullptr);
    // The label ends 2 px inside the plot's right edge and sits just above its line, 107..119.
    EXPECT_EQ(on.FindText("上限")->rect, (DcRect{726, 107, 758, 119}));
    // -10 lies below the 0..300.0 range, so it gets neither a line nor a label.
    EXPECT_EQ(on.FindText("下限"), nullptr);
    EXPECT_EQ(on.Pen(), off.Pen()) << "the context is left as it was";

    // In Fahrenheit the limits (Celsius) are converted: 250 C = 482 F lies
    // beyond a 0 .. 300 F range, -10 C = 14 F at y = 570 - 140 * 540 / 3000.
    env.tempUnit = 1;
    CRecordingDc f;
    DrawCurves(f, kClient, p, env, buffer, 100, 99);
    const auto fDashes = f.LinesOfColor(kAlarmLimitColor);
    ASSERT_EQ(fDashes.size(), 72u);
    // -10 C is 14 F, 140 tenths: 570 - 140 * 540 / 3000 = 570 - 25 = 545 after cutting the
    // product.
    EXPECT_EQ(fDashes[0].y1, 545);
    EXPECT_EQ(f.FindText("上限"), nullptr);
    EXPECT_NE(f.FindText("下限"), nullptr);
}

TEST(AlarmLimits, ReadoutMarksValuesBeyondTheLimits) {
    const ChannelNameTable names = MakeEmptyChannelNameTable();
    TrendEnv env;
    env.alarm = AlarmLimitLines{true, 30, 10};
    // Only values strictly beyond a limit are marked: 30.1 above 30 gets ↑, 30.0 gets nothing, and
    // 9.9 below 10 gets ↓.
    EXPECT_EQ(ReadoutLineText(names, 0, 301, env), "通道1:  30.1℃↑");
    EXPECT_EQ(ReadoutLineText(names, 0, 300, env), "通道1:  30.0℃");
    EXPECT_EQ(ReadoutLineText(names, 0, 99, env), "通道1:   9.9℃↓");
    env.tempUnit = 1; // compared in Celsius, shown in Fahrenheit
    // 30.1 C shows as 86.2 F; the mark still comes from the Celsius comparison.
    EXPECT_EQ(ReadoutLineText(names, 0, 301, env), "通道1:  86.2F↑");
    env.alarm.shown = false;
    EXPECT_EQ(ReadoutLineText(names, 0, 301, env), "通道1:  86.2F");
}
