// Navigation of the history trend: the cursor rules, the four click modes
// and the reload that writes the parameters back into the file.

#include "tdafixture.h"
#include "trendnavigator.h"
#include "trendwindow.h"

#include <cstring>
#include <memory>

namespace {

// The plot rectangle handed straight to the navigator; clicks one pixel beyond any of its edges
// are ignored, and x = 400 is its middle.
const DcRect kPlot{40, 30, 760, 570}; // 720 x 540

// Writes a fixture file into its own temporary folder and loads it into a trend window; the
// members are declared in this order so the folder exists before the path is built and the window
// exists before FirstLoad runs in the body.
struct Loaded {
    TempDir tmp;
    std::string path;
    std::unique_ptr<CTrendWindow> w = std::make_unique<CTrendWindow>();

    explicit Loaded(FixtureOptions s) {
        path = tmp.File("nav.tda");
        WriteFixture(path, s);
        EXPECT_EQ(w->FirstLoad(path, MakeEmptyChannelNameTable()),
                  CTrendWindow::LoadResult::Loaded);
    }
    // Sends one left click with a fresh readout, so no cursor state carries from one click to the
    // next; it only changes the window's curve parameters, and each test calls Reload itself to
    // apply them.
    CTrendNavigator::Action Click(uint8_t mode, int x, int y, uint8_t tempUnit = 0) {
        CursorReadout r{};
        return CTrendNavigator::LeftButtonDown(mode, r, w->m_curvePara, w->m_header, kPlot, x, y,
                                               tempUnit);
    }
    CurveParameters& Para() { return w->m_curvePara; }
};

// An hour of rows at 1 s, 10:00:00 to 10:59:59, seen through a window of the given length in
// seconds or minutes; the default is 600 s.
FixtureOptions Hour(int32_t length = 600, bool seconds = true) {
    FixtureOptions s;
    s.rows = 3600;
    s.timeLength = length;
    s.inSeconds = seconds;
    return s;
}

// Zero when the two times are equal, which is all the tests check.
int Cmp(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return CompareTime(a, b);
}

} // namespace

TEST(Cursor, PlacingDraggingHidingAndTheWheel) {
    CursorReadout r{};
    CurveParameters para = MakeFreshCurveParameters();
    TdaHeader h{};
    using A = CTrendNavigator::Action;
    // Outside the plot nothing happens in any mode.
    for (uint8_t mode = 0; mode <= 4; ++mode)
        for (auto [x, y] : {std::pair{39, 300}, {761, 300}, {400, 29}, {400, 571}})
            EXPECT_EQ(CTrendNavigator::LeftButtonDown(mode, r, para, h, kPlot, x, y), A::None);
    // None of the twenty outside clicks placed the cursor.
    EXPECT_EQ(r.cursorState, 0);

    int delta = 5;
    // The wheel only scrolls the list of a placed cursor; otherwise it zeroes the delta it hands
    // back.
    EXPECT_EQ(CTrendNavigator::Wheel(r, -120, delta), A::None); // never placed
    EXPECT_EQ(delta, 0);

    // A click inside the plot places the cursor and starts a drag, and asks for a picture with the
    // readout.
    EXPECT_EQ(CTrendNavigator::LeftButtonDown(MODE_NORMAL, r, para, h, kPlot, 100, 200),
              A::DrawWithReadout);
    EXPECT_EQ(r.cursorState, 1);
    EXPECT_EQ(r.dragging, 1);
    EXPECT_EQ(r.cursorX, 100);
    // While dragging, moves are followed even far outside the plot, here to x = 900.
    EXPECT_EQ(CTrendNavigator::MouseMove(r, 900, 5), A::DrawWithReadout); // not limited to P
    EXPECT_EQ(r.cursorX, 900);
    EXPECT_EQ(CTrendNavigator::LeftButtonUp(r), A::None);
    // Once the button is up, moves no longer carry the cursor.
    EXPECT_EQ(CTrendNavigator::MouseMove(r, 300, 300), A::None);
    EXPECT_EQ(r.cursorX, 900);

    // The delta is replaced, not added to: it is minus the wheel amount over 120, cut toward zero,
    // so -240 gives 2, 120 gives -1 and 60 gives 0.
    EXPECT_EQ(CTrendNavigator::Wheel(r, -240, delta), A::DrawReadoutOnly);
    EXPECT_EQ(delta, 2); // towards the user: down the list
    EXPECT_EQ(CTrendNavigator::Wheel(r, 120, delta), A::DrawReadoutOnly);
    EXPECT_EQ(delta, -1);
    EXPECT_EQ(CTrendNavigator::Wheel(r, 60, delta), A::DrawReadoutOnly);
    EXPECT_EQ(delta, 0);

    // Double-click hides; a click then does nothing; the next double-click shows.
    EXPECT_EQ(CTrendNavigator::DoubleClick(r, kPlot, 10, 10), A::None);
    // The double-click just before was outside the plot and ignored; this one, inside, hides the
    // shown cursor (state 2) and ends the drag.
    EXPECT_EQ(CTrendNavigator::DoubleClick(r, kPlot, 300, 300), A::DrawWithoutReadout);
    EXPECT_EQ(r.cursorState, 2);
    EXPECT_EQ(r.dragging, 0);
    EXPECT_EQ(CTrendNavigator::LeftButtonDown(MODE_NORMAL, r, para, h, kPlot, 200, 200), A::None);
    EXPECT_EQ(CTrendNavigator::Wheel(r, 120, delta), A::None);
    EXPECT_EQ(CTrendNavigator::DoubleClick(r, kPlot, 222, 333), A::DrawWithReadout);
    EXPECT_EQ(r.cursorState, 1);
    EXPECT_EQ(r.cursorX, 222);
    EXPECT_EQ(r.dragging, 1);
    // A state other than 0, 1 or 2 is reset to 0 and asks for no drawing.
    r.cursorState = 7;
    EXPECT_EQ(CTrendNavigator::DoubleClick(r, kPlot, 222, 333), A::None);
    EXPECT_EQ(r.cursorState, 0);
}

TEST(ZoomIn, TheExampleAndItsReloadWrittenBack) {
    Loaded f(Hour(600, true));
    ASSERT_EQ(f.Para().startTime.wHour, 10);
    // Shift the window to 10:00:00 .. 10:10:00 (it already is) and click
    // 180 px right of P.left at mid-height.
    EXPECT_EQ(f.Click(MODE_ZOOM_IN, 220, 300), CTrendNavigator::Action::Reload);
    // x = 220 is 180 of 720 px, 150 s into the 600 s window, so 10:02:30; the halved 300 s window
    // centred there starts at 10:00:00. y = 300 is mid-height of 0..300.0, 1500 tenths, and the
    // halved span of 1500 around it is 750..2250.
    EXPECT_EQ(f.Para().timeLength, 300);
    EXPECT_EQ(Cmp(f.Para().startTime, Time(2007, 5, 10, 10, 0, 0)), 0);
    EXPECT_EQ(f.Para().yMinTenths, 750);
    EXPECT_EQ(f.Para().yMaxTenths, 2250);

    // A 300 s window at 1 s holds 301 points, all shown, and the reload writes the new parameters
    // into the file while keeping the name-table flag.
    ASSERT_EQ(f.w->Reload(), CTrendWindow::ReloadResult::Reloaded);
    EXPECT_EQ(f.Para().pointCount, 301);
    EXPECT_EQ(f.w->m_pointsPerScreen, 301u);
    EXPECT_EQ(f.w->m_displayPos, 300);
    const CurveParameters stored = StoredParameters(f.path);
    EXPECT_EQ(stored.timeLength, 300);
    EXPECT_EQ(stored.yMinTenths, 750);
    EXPECT_EQ(stored.yMaxTenths, 2250);
    EXPECT_EQ(stored.hasChannelNames, 1);
    EXPECT_EQ(Cmp(stored.startTime, Time(2007, 5, 10, 10, 0, 0)), 0);

    // A click in the middle of 10:00 .. 10:05 centres the next window there.
    f.Click(MODE_ZOOM_IN, 400, 300);
    // x = 400 is half of 300 s, 10:02:30; the new 150 s window centred there starts 75 s earlier
    // at 10:01:15, which is row 75 of the file.
    EXPECT_EQ(f.Para().timeLength, 150);
    EXPECT_EQ(Cmp(f.Para().startTime, Time(2007, 5, 10, 10, 1, 15)), 0);
    ASSERT_EQ(f.w->Reload(), CTrendWindow::ReloadResult::Reloaded);
    EXPECT_EQ(f.w->m_displayBuffer[2][0], FixtureValue(75, 2));

    // Reopening shows the new length and range from the recording's start.
    CTrendWindow again;
    ASSERT_EQ(again.FirstLoad(f.path, MakeEmptyChannelNameTable()),
              CTrendWindow::LoadResult::Loaded);
    // A fresh load takes length and range from the file but starts at the recording's first row,
    // whatever start was stored.
    EXPECT_EQ(again.m_curvePara.timeLength, 150);
    EXPECT_EQ(again.m_curvePara.yMaxTenths, f.Para().yMaxTenths);
    EXPECT_EQ(Cmp(again.m_curvePara.startTime, Time(2007, 5, 10, 10, 0, 0)), 0);
}

TEST(ZoomIn, StopsAtOneMinuteOrOneSecondAndKeepsARange) {
    for (bool seconds : {false, true}) {
        Loaded f(Hour(1, seconds));
        for (int i = 0; i < 3; ++i) {
            f.Click(MODE_ZOOM_IN, 400, 300);
            ASSERT_EQ(f.w->Reload(), CTrendWindow::ReloadResult::Reloaded);
        }
        // Three zoom-ins from a length of 1 leave it at 1 in either unit; one second at 1 s gives
        // 2 points, one minute 61.
        EXPECT_EQ(f.Para().timeLength, 1);
        EXPECT_EQ(f.Para().pointCount, seconds ? 2 : 61);
        EXPECT_GE(f.Para().yMaxTenths - f.Para().yMinTenths, 1);
    }
    Loaded f(Hour());
    f.Para().yMinTenths = 0;
    f.Para().yMaxTenths = 2;
    // A range of 2 tenths halves to 1 at a bottom click rather than to 0, so the range stays
    // non-empty.
    f.Click(MODE_ZOOM_IN, 400, 570);
    EXPECT_EQ(f.Para().yMinTenths, 0);
    EXPECT_EQ(f.Para().yMaxTenths, 1);
}

TEST(ZoomOut, DoublesAndCapsAtTheRecording) {
    Loaded f(Hour(600, true));
    // Doubling to 1200 s around 10:05:00 (x = 400) would start at 9:55:00, before the first row,
    // so the start is held; the range doubles around 1500 to -1500..4500.
    EXPECT_EQ(f.Click(MODE_ZOOM_OUT, 400, 300), CTrendNavigator::Action::Reload);
    EXPECT_EQ(f.Para().timeLength, 1200);
    EXPECT_EQ(Cmp(f.Para().startTime, Time(2007, 5, 10, 10, 0, 0)), 0); // not before the start
    EXPECT_EQ(f.Para().yMinTenths, 1500 - 3000);
    EXPECT_EQ(f.Para().yMaxTenths, 1500 + 3000);
    f.Para().timeLength = 3000;
    f.Click(MODE_ZOOM_OUT, 400, 300);
    // Doubling 3000 s would give 6000, more than the recording's 3600 s.
    EXPECT_EQ(f.Para().timeLength, 3600); // the recording: 3600 rows x 1 s

    Loaded m(Hour(40, false));
    m.Click(MODE_ZOOM_OUT, 400, 300);
    // 80 minutes would exceed the hour, so the length stops at 61 minutes, enough to cover it
    // whole.
    EXPECT_EQ(m.Para().timeLength, 61); // 60 whole minutes + 1
    m.Click(MODE_ZOOM_OUT, 400, 300);
    EXPECT_EQ(m.Para().timeLength, 61);
    EXPECT_EQ(Cmp(m.Para().startTime, Time(2007, 5, 10, 10, 0, 0)), 0);
    ASSERT_EQ(m.w->Reload(), CTrendWindow::ReloadResult::Reloaded);
    // All 3600 rows are loaded but only 1200 points are shown, so this window is thinned.
    EXPECT_EQ(m.Para().pointCount, 3600);
    EXPECT_EQ(m.w->m_pointsPerScreen, 1200u);
}

// Repeated zoom-out used to double the range without end (-12068 .. 13531
// after nine clicks); it stops at what a 16-bit reading in tenths can hold.
TEST(ZoomOut, RangeStopsAtWhatAReadingCanHold) {
    // The limits are the int16 span read as tenths, and for unit 1 that span converted to
    // Fahrenheit; the test pins the converted values.
    EXPECT_EQ(ReadingRangeTenths(0).lo, -32768);
    EXPECT_EQ(ReadingRangeTenths(0).hi, 32767);
    EXPECT_EQ(ReadingRangeTenths(1).lo, -58663); // -5866.24 F
    EXPECT_EQ(ReadingRangeTenths(1).hi, 59301);  //  5930.06 F
    const struct {
        uint8_t unit;
        int y; // low, middle and high clicks
    } cases[] = {{0, 300}, {0, 560}, {0, 40}, {1, 300}, {1, 569}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << int(c.unit) << " y " << c.y);
        Loaded f(Hour(600, true));
        const ValueRange limit = ReadingRangeTenths(c.unit);
        // After every click, for clicks at the middle, near the bottom and near the top, the range
        // must stay within the limits and non-empty.
        for (int click = 0; click < 12; ++click) {
            f.Click(MODE_ZOOM_OUT, 400, c.y, c.unit);
            ASSERT_GE(f.Para().yMinTenths, limit.lo);
            ASSERT_LE(f.Para().yMaxTenths, limit.hi);
            ASSERT_LT(f.Para().yMinTenths, f.Para().yMaxTenths);
        }
        // Twelve doublings of a 300-degree range reach the whole span.
        EXPECT_EQ(f.Para().yMinTenths, limit.lo);
        EXPECT_EQ(f.Para().yMaxTenths, limit.hi);
    }
}

TEST(HeadTailAndPage, MovesTheWindowWithinTheRecording) {
    Loaded f(Hour(600, true)); // rows 10:00:00 .. 10:59:59
    // x = 401 is right of the middle, so the window goes to the tail: the last sample, 10:59:59,
    // minus 600 s is 10:49:59, and its first row is 2999.
    f.Click(MODE_HEAD_TAIL, 401, 300);
    EXPECT_EQ(Cmp(f.Para().startTime, Time(2007, 5, 10, 10, 49, 59)), 0);
    ASSERT_EQ(f.w->Reload(), CTrendWindow::ReloadResult::Reloaded);
    EXPECT_EQ(f.Para().pointCount, 601);
    EXPECT_EQ(f.w->m_displayBuffer[0][0], FixtureValue(2999, 0));

    // Forward from the last window: the start stays, the reload still runs.
    EXPECT_EQ(f.Click(MODE_PAGE, 700, 300), CTrendNavigator::Action::Reload);
    // Paging forward from the tail leaves the start unchanged, yet Reload is still requested, so
    // edited parameters are written, as the stored 2999 shows.
    EXPECT_EQ(Cmp(f.Para().startTime, Time(2007, 5, 10, 10, 49, 59)), 0);
    f.Para().yMaxTenths = 2999;
    ASSERT_EQ(f.w->Reload(), CTrendWindow::ReloadResult::Reloaded);
    EXPECT_EQ(StoredParameters(f.path).yMaxTenths, 2999);

    f.Click(MODE_PAGE, 400, 300); // mid counts as the left half
    // Back by one window length: 10:49:59 minus 600 s.
    EXPECT_EQ(Cmp(f.Para().startTime, Time(2007, 5, 10, 10, 39, 59)), 0);
    f.Click(MODE_HEAD_TAIL, 400, 300);
    EXPECT_EQ(Cmp(f.Para().startTime, Time(2007, 5, 10, 10, 0, 0)), 0);
    f.Click(MODE_PAGE, 100, 300); // back from the first window
    EXPECT_EQ(Cmp(f.Para().startTime, Time(2007, 5, 10, 10, 0, 0)), 0);
    f.Click(MODE_PAGE, 700, 300);
    // Forward by one window length from the head.
    EXPECT_EQ(Cmp(f.Para().startTime, Time(2007, 5, 10, 10, 10, 0)), 0);

    // Tail of a recording shorter than the window: its start.
    FixtureOptions s; // 300 rows, 10 minutes
    Loaded g(s);
    // 300 rows are 5 minutes, less than the 10-minute window, so the tail would start before the
    // first row and starts at it instead.
    g.Click(MODE_HEAD_TAIL, 700, 300);
    EXPECT_EQ(Cmp(g.Para().startTime, Time(2007, 5, 10, 10, 0, 0)), 0);
}

TEST(Reload, StartsOutsideTheRecordingAreRefusedAfterTheWriteBack) {
    Loaded f(Hour(600, true));
    const int16_t before = f.w->m_displayBuffer[0][10];
    struct Case {
        SYSTEMTIME start;
        CTrendWindow::ReloadResult result;
    } cases[] = {
        {Time(2007, 5, 10, 9, 59, 59), CTrendWindow::ReloadResult::StartBeforeRecording},
        {Time(2007, 5, 10, 11, 0, 0), CTrendWindow::ReloadResult::StartAfterRecording},
    };
    for (const auto& c : cases) {
        f.Para().startTime = c.start;
        f.Para().yMinTenths = -100;
        // Reload writes the parameters first, then refuses a start before the first row or after
        // the last sample, leaving the buffer and the point count as they were.
        EXPECT_EQ(f.w->Reload(), c.result);
        const CurveParameters stored = StoredParameters(f.path);
        EXPECT_EQ(Cmp(stored.startTime, c.start), 0); // written although not shown
        EXPECT_EQ(stored.yMinTenths, -100);
        EXPECT_EQ(f.w->m_displayBuffer[0][10], before);
        EXPECT_EQ(f.w->m_pointsPerScreen, 601u);
    }
    // The last sample's own second is still a valid start.
    f.Para().startTime = Time(2007, 5, 10, 10, 59, 59);
    ASSERT_EQ(f.w->Reload(), CTrendWindow::ReloadResult::Reloaded);
    // Starting at 10:59:59 leaves exactly one row, row 3599.
    EXPECT_EQ(f.Para().pointCount, 1);
    EXPECT_EQ(f.w->m_displayBuffer[0][0], FixtureValue(3599, 0));
}

TEST(Reload, NameTableIsAppendedOnceAndNeverOverwritesRows) {
    struct Case {
        bool table, flagOnly;
    } cases[] = {{true, false}, {false, false}, {false, true}};
    for (const auto& c : cases) {
        FixtureOptions s;
        s.nameTable = c.table;
        s.flagWithoutTable = c.flagOnly;
        Loaded f(s);
        // The rows start at byte 660 and each holds 8 channels of 2 bytes; the name table adds
        // 3025 bytes after them.
        const size_t rowsEnd = 660 + 300 * 16;
        SetChannelNameUtf8(f.w->m_channelTable, 1, "出口");
        ASSERT_EQ(f.w->Reload(), CTrendWindow::ReloadResult::Reloaded);
        // The second reload shows the table is written in place rather than appended again: the
        // size stays one table past the rows, whether the fixture had a table, none, or only the
        // flag.
        ASSERT_EQ(f.w->Reload(), CTrendWindow::ReloadResult::Reloaded);
        const auto bytes = ReadFileBytes(f.path);
        ASSERT_EQ(bytes.size(), rowsEnd + 3025);
        // Every row is intact.
        for (int i = 0; i < 300; i += 7) {
            int16_t v;
            // Channel 3 lies 6 bytes into a row; every seventh row is checked.
            std::memcpy(&v, bytes.data() + 660 + i * 16 + 6, 2);
            EXPECT_EQ(v, FixtureValue(i, 3));
        }
        CTrendWindow again;
        ASSERT_EQ(again.FirstLoad(f.path, MakeEmptyChannelNameTable()),
                  CTrendWindow::LoadResult::Loaded);
        EXPECT_EQ(ChannelNameUtf8(again.m_channelTable, 1), "出口");
        EXPECT_EQ(again.m_curvePara.hasChannelNames, 1);
    }
}

TEST(Reload, AFileThatCannotBeReopenedIsLeftAlone) {
    Loaded f(Hour());
    std::filesystem::remove(f.path);
    f.Para().timeLength = 5;
    // With the file gone, the reload does not create it again and leaves the loaded view of 601
    // points as it was.
    EXPECT_EQ(f.w->Reload(), CTrendWindow::ReloadResult::CannotOpen);
    EXPECT_FALSE(std::filesystem::exists(f.path));
    EXPECT_EQ(f.w->m_pointsPerScreen, 601u);
}
