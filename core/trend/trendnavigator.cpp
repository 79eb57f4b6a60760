/*
 * Turns clicks, drags, double-clicks, the wheel and keys on the history trend view into changes of
 * a CursorReadout and CurveParameters, plus an Action the view carries out. Pixel positions become
 * times and values through linear maps of the plot rectangle (ClickedTime, ClickedValue), and
 * PlaceReadoutAt maps back. The navigation steps move startTime, timeLength and the value range,
 * most ending in NotBeforeRecording so the window never starts before runStartTime. The readout
 * follows cursorState and dragging: a placing click sets dragging, MouseMove follows only while it
 * is set, and LeftButtonUp clears it.
 */
#include "trendnavigator.h"

#include "tdafile.h"
#include "timearith.h"
#include "trendwindow.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Needed wherever a 64-bit second count goes to AddSeconds or SubtractSeconds, which take int32_t.
int32_t ClampToInt32(long long v) {
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The time under x: startTime + T x (x - P.left) / P.width seconds.
SYSTEMTIME ClickedTime(const CurveParameters& para, const DcRect& p, int x) {
    // Width is at least 1 so a collapsed plot does not divide by zero. With T 3600, left 100,
    // width 600 and x 400: offset 3600 x 300 / 600 = 1800, half an hour after startTime.
    const long long width = std::max(p.Width(), 1);
    const long long offset = WindowSeconds(para) * (x - p.left) / width;
    return AddSeconds(para.startTime, ClampToInt32(offset));
}

// The value under y: yMinTenths + R x (P.bottom - y) / P.height.
long long ClickedValue(const CurveParameters& para, const DcRect& p, int y) {
    // With range 0..1000, bottom 600, height 500 and y 350: 0 + 1000 x 250 / 500 = 500 tenths. The
    // difference is taken in 64 bits so two extreme int32 values cannot overflow.
    const long long range = (long long)para.yMaxTenths - para.yMinTenths;
    const long long height = std::max(p.Height(), 1);
    return para.yMinTenths + range * (p.bottom - y) / height;
}

void NotBeforeRecording(CurveParameters& para, const TdaHeader& header) {
    // CompareTime answers 1 when the recording starts later than the window.
    if (CompareTime(header.runStartTime, para.startTime) == 1)
        para.startTime = header.runStartTime;
}

// startTime := t - T / 2, not earlier than the recording.
void CentreOn(CurveParameters& para, const TdaHeader& header, const SYSTEMTIME& t) {
    // With T 1800 and t 12:00:00 the window starts at 11:45:00, unless the recording starts later.
    para.startTime = SubtractSeconds(t, ClampToInt32(WindowSeconds(para) / 2));
    NotBeforeRecording(para, header);
}

int Middle(const DcRect& p) {
    return p.left + p.Width() / 2;
}

// The readout moved to where time t and value g lie in the window of para
// (the inverse of ClickedTime and ClickedValue), held inside the plot.
void PlaceReadoutAt(CursorReadout& readout, const CurveParameters& para, const DcRect& p,
                    const SYSTEMTIME& t, long long g) {
    // Both divisors are at least 1; a time or value outside the window lands the readout on the
    // plot's edge.
    const long long seconds = std::max(WindowSeconds(para), 1LL);
    const long long range = std::max((long long)para.yMaxTenths - para.yMinTenths, 1LL);
    const long long x = p.left + (long long)DiffSeconds(t, para.startTime) * p.Width() / seconds;
    const long long y = p.bottom - (g - para.yMinTenths) * p.Height() / range;
    readout.cursorX = int(std::clamp<long long>(x, p.left, p.right));
    readout.cursorY = int(std::clamp<long long>(y, p.top, p.bottom));
}

} // namespace

// Floor and ceil keep both extreme counts inside the range after conversion to tenths.
ValueRange ReadingRangeTenths(uint8_t tempUnit) {
    const bool fahrenheit = tempUnit != 0;
    return ValueRange{int32_t(std::floor(ConvertCount(INT16_MIN, 10, fahrenheit))),
                      int32_t(std::ceil(ConvertCount(INT16_MAX, 10, fahrenheit)))};
}

// The edges belong to the plot.
bool CTrendNavigator::InsidePlot(const DcRect& p, int x, int y) {
    return !(x < p.left || x > p.right || y < p.top || y > p.bottom);
}

void CTrendNavigator::ZoomIn(CurveParameters& para, const TdaHeader& header, const DcRect& p, int x,
                             int y) {
    const SYSTEMTIME t = ClickedTime(para, p, x);
    // Halved with a floor of 1 in whatever unit timeLength is kept (5 becomes 2); the centring
    // then uses the new T.
    para.timeLength = std::max(para.timeLength / 2, 1);
    CentreOn(para, header, t);

    // Range and value are read from the old limits; the new range is half of it around g, so
    // 0..1000 clicked at 500 becomes 250..750.
    const long long range = (long long)para.yMaxTenths - para.yMinTenths;
    const long long g = ClickedValue(para, p, y);
    para.yMinTenths = ClampToInt32(g - range / 4);
    para.yMaxTenths = ClampToInt32(g + range / 4);
    // With a range of 1, range / 4 is 0 and both ends would equal g; the top is raised one tenth
    // so the range is never empty.
    if ((long long)para.yMaxTenths - para.yMinTenths < 1)
        para.yMaxTenths = ClampToInt32((long long)para.yMinTenths + 1);
}

void CTrendNavigator::ZoomOut(CurveParameters& para, const TdaHeader& header, const DcRect& p,
                              int x, int y, uint8_t tempUnit) {
    const SYSTEMTIME t = ClickedTime(para, p, x);
    long long length = (long long)para.timeLength * 2;
    // Not longer than the recording: its seconds, or its whole minutes + 1.
    // Compared unsigned, as the stored counts are: a negative length from a
    // damaged record counts as longer than any recording.
    const uint64_t recordSeconds =
        uint64_t(uint32_t(header.sampleCount)) * uint32_t(header.sampleInterval);
    const uint64_t asked = length < 0 ? UINT64_MAX : uint64_t(length);
    // Example: 600 samples every 10 s is 6000 s, 100 minutes; a window of 80 minutes doubles to
    // 160, which is at least 100, so it becomes 101.
    if (para.timeLengthInSeconds) {
        if (asked >= recordSeconds)
            length = (long long)recordSeconds;
    } else if (asked >= recordSeconds / 60) {
        length = (long long)(recordSeconds / 60 + 1);
    }
    para.timeLength = ClampToInt32(length);
    CentreOn(para, header, t);

    // Doubled around the clicked value, but never beyond what a reading can
    // hold: a wider range shows nothing more and only grows the labels. At
    // a limit the doubled range is moved inside it rather than cut.
    const long long range = (long long)para.yMaxTenths - para.yMinTenths;
    const long long g = ClickedValue(para, p, y);
    const ValueRange limit = ReadingRangeTenths(tempUnit);
    // Doubled width, at least 1 and at most the reading span; e.g. range 1000 at g 500 gives
    // -500..1500.
    const long long width = std::clamp<long long>(2 * range, 1, (long long)limit.hi - limit.lo);
    // Since width never exceeds hi - lo, the upper bound hi - width is never below lo, and the
    // window shifts inside the limits instead of shrinking.
    para.yMinTenths = int32_t(std::clamp<long long>(g - width / 2, limit.lo, limit.hi - width));
    para.yMaxTenths = int32_t(para.yMinTenths + width);
}

void CTrendNavigator::HeadOrTail(CurveParameters& para, const TdaHeader& header, const DcRect& p,
                                 int x) {
    // Strictly right of the centre is the tail; a click on the centre goes to the head.
    if (x > Middle(p)) {
        // The window ends at the last sample; a recording shorter than the window is then pulled
        // back to its start.
        para.startTime = SubtractSeconds(header.lastSampleTime, ClampToInt32(WindowSeconds(para)));
        NotBeforeRecording(para, header);
    } else {
        para.startTime = header.runStartTime;
    }
}

void CTrendNavigator::Page(CurveParameters& para, const TdaHeader& header, const DcRect& p, int x) {
    // Forward only while the next start is still before the last sample, so paging never shows an
    // empty window; backward always moves and is then held at the recording's start.
    const int32_t seconds = ClampToInt32(WindowSeconds(para));
    if (x > Middle(p)) {
        const SYSTEMTIME next = AddSeconds(para.startTime, seconds);
        if (CompareTime(header.lastSampleTime, next) == 1)
            para.startTime = next;
    } else {
        para.startTime = SubtractSeconds(para.startTime, seconds);
    }
    NotBeforeRecording(para, header);
}

CTrendNavigator::Action CTrendNavigator::LeftButtonDown(uint8_t mouseMode, CursorReadout& readout,
                                                        CurveParameters& para,
                                                        const TdaHeader& header, const DcRect& p,
                                                        int x, int y, uint8_t tempUnit) {
    // Clicks outside the plot do nothing in every mode.
    if (!InsidePlot(p, x, y))
        return Action::None;
    switch (mouseMode) {
    case MODE_NORMAL:
        // A readout hidden by a double-click is not brought back by a single click; only
        // DoubleClick shows it again.
        if (readout.cursorState == kCursorHidden)
            return Action::None;
        if (readout.cursorState == kCursorNeverPlaced)
            readout.cursorState = kCursorShown;
        readout.cursorX = x;
        readout.cursorY = y;
        readout.dragging = 1;
        return Action::DrawWithReadout;
    case MODE_ZOOM_IN:
        ZoomIn(para, header, p, x, y);
        return Action::Reload;
    case MODE_ZOOM_OUT:
        ZoomOut(para, header, p, x, y, tempUnit);
        return Action::Reload;
    case MODE_HEAD_TAIL:
        HeadOrTail(para, header, p, x);
        return Action::Reload;
    case MODE_PAGE:
        Page(para, header, p, x);
        return Action::Reload;
    default:
        return Action::None;
    }
}

CTrendNavigator::Action CTrendNavigator::KeyPress(Key key, CursorReadout& readout,
                                                  CurveParameters& para, const TdaHeader& header,
                                                  const DcRect& p, uint32_t points,
                                                  uint8_t tempUnit) {
    const int left = p.left;
    const int right = p.right;
    // Zoom keys act where the readout stands, as a click there would;
    // without a readout at the plot's centre.
    const bool atReadout =
        readout.cursorState == kCursorShown && InsidePlot(p, readout.cursorX, readout.cursorY);
    const int centreX = atReadout ? readout.cursorX : Middle(p);
    const int centreY = atReadout ? readout.cursorY : p.top + p.Height() / 2;
    switch (key) {
    case Key::PageBack:
        Page(para, header, p, left);
        return Action::Reload;
    case Key::PageForward:
        Page(para, header, p, right);
        return Action::Reload;
    case Key::Head:
        HeadOrTail(para, header, p, left);
        return Action::Reload;
    case Key::Tail:
        HeadOrTail(para, header, p, right);
        return Action::Reload;
    case Key::ZoomIn:
    case Key::ZoomOut: {
        // Time and value are read before the zoom changes para, since both maps depend on it;
        // afterwards PlaceReadoutAt puts them into the new window.
        const SYSTEMTIME t = ClickedTime(para, p, centreX);
        const long long g = ClickedValue(para, p, centreY);
        if (key == Key::ZoomIn)
            ZoomIn(para, header, p, centreX, centreY);
        else
            ZoomOut(para, header, p, centreX, centreY, tempUnit);
        // The readout follows the zoomed point, so the next key zooms
        // further into the same place.
        if (atReadout)
            PlaceReadoutAt(readout, para, p, t, g);
        return Action::Reload;
    }
    case Key::PointLeft:
        return MoveReadout(readout, p, points, -1);
    case Key::PointRight:
        return MoveReadout(readout, p, points, +1);
    }
    return Action::None;
}

CTrendNavigator::Action CTrendNavigator::MoveReadout(CursorReadout& readout, const DcRect& p,
                                                     uint32_t points, int step) {
    // Nothing to step through without points or without a plot width.
    if (points == 0 || p.Width() <= 0)
        return Action::None;
    // The first press only shows the readout at the centre; it does not step.
    if (readout.cursorState != kCursorShown) {
        readout.cursorState = kCursorShown;
        readout.cursorX = Middle(p);
        readout.cursorY = p.top + p.Height() / 2;
        return Action::DrawWithReadout;
    }
    // The point under the cursor as the readout reads it, then the first x
    // that reads the neighbouring point.
    const long long width = p.Width();
    const int x = std::clamp(readout.cursorX, p.left, p.right);
    // k is the point the readout reads at x; the new x is the ceiling of next x width / points.
    // Width 600, 300 points, x - left 301: k 150, next 151, x - left = (90600 + 299) / 300 = 302,
    // which reads 151 again.
    const long long k = (long long)(x - p.left) * points / width;
    const long long next = std::clamp<long long>(k + step, 0, points - 1);
    readout.cursorX = int(p.left + (next * width + points - 1) / points);
    return Action::DrawWithReadout;
}

CTrendNavigator::Action CTrendNavigator::MouseMove(CursorReadout& readout, int x, int y) {
    // Moves only during a drag with the readout shown.
    if (readout.cursorState != kCursorShown || readout.dragging != 1)
        return Action::None;
    readout.cursorX = x;
    readout.cursorY = y;
    return Action::DrawWithReadout;
}

CTrendNavigator::Action CTrendNavigator::LeftButtonUp(CursorReadout& readout) {
    readout.dragging = 0;
    return Action::None;
}

CTrendNavigator::Action CTrendNavigator::DoubleClick(CursorReadout& readout, const DcRect& p, int x,
                                                     int y) {
    if (!InsidePlot(p, x, y))
        return Action::None;
    // A double-click toggles between shown and hidden; an out-of-range state is reset to never
    // placed.
    switch (readout.cursorState) {
    case kCursorNeverPlaced:
    case kCursorHidden:
        readout.cursorState = kCursorShown;
        readout.dragging = 1;
        readout.cursorX = x;
        readout.cursorY = y;
        return Action::DrawWithReadout;
    case kCursorShown:
        readout.cursorState = kCursorHidden;
        readout.dragging = 0;
        return Action::DrawWithoutReadout;
    default:
        readout.cursorState = kCursorNeverPlaced;
        return Action::None;
    }
}

CTrendNavigator::Action CTrendNavigator::Wheel(const CursorReadout& readout, int wheelDistance,
                                               int& scrollDelta) {
    scrollDelta = 0;
    if (readout.cursorState != kCursorShown)
        return Action::None;
    // The distance is cut to 16 bits, negated and divided by 120 with truncation: one notch away
    // (+120) scrolls -1, toward the user +1, and less than a notch scrolls nothing.
    scrollDelta = -int(int16_t(wheelDistance)) / 120;
    return Action::DrawReadoutOnly;
}
