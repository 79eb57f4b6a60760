/*
 * Draws the printed page of a history trend through IDeviceContext and sends it to a PDF file.
 * LayoutTrendPage splits the printable area into a header table sized by the visible channel count
 * and a trend area below it. DrawTrendPage draws the header, then the axes, then either plain or
 * extreme curves, and PrintSourceOf gathers what a CTrendWindow holds into a TrendPrintSource. On
 * the Qt side, PrepareTrendPrintPainter makes one unit 1/96 inch, PrintableAreaInUnits converts
 * the device's printable rectangle into those units, and PrintPdfPage draws one page into a
 * scratch file before copying it to the target.
 */
#include "trendprinter.h"

#include "atomicfile.h"
#include "bytepath.h"
#include "gbktext.h"
#include "qpainterdc.h"
#include "timearith.h"
#include "trendrenderer.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kTextIndent = 10; // text inset from the cell's left edge
constexpr int kTextDrop = 3;    // and from its top edge
constexpr int kLineGap = 30;    // colour line gap to the text and to the cell's right edge
constexpr DcColor kBlack = 0x000000;
constexpr DcColor kWhite = 0xFFFFFF;

// A cell text at the cell's top left, as wide as its GBK bytes.
void DrawCellText(IDeviceContext& dc, const DcRect& cell, const std::string& utf8) {
    // The width comes from the text's GBK byte count times the cell width: a label like "AB:" of 3
    // bytes gets 3 cells, after the indent.
    const int len = int(GbkByteLength(utf8));
    dc.DrawText(utf8, {cell.left + kTextIndent, cell.top + kTextDrop,
                       cell.left + len * kLabelCellWidth + kTextIndent,
                       cell.top + kLabelCellHeight + kTextDrop});
}

void GridLine(IDeviceContext& dc, int x1, int y1, int x2, int y2) {
    // On CQPainterDc the end point is left out, so (x2, y2) itself is not set.
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y2);
}

void CellBottom(IDeviceContext& dc, const DcRect& cell) {
    GridLine(dc, cell.left, cell.bottom, cell.right, cell.bottom);
}

std::string ChannelLabel(const ChannelNameTable& names, int c) {
    if (names.customNamesEnabled) {
        std::string name = ChannelNameUtf8(names, c);
        if (!name.empty())
            return name;
    }
    // Channel numbers shown are 1-based: channel 0 is labelled with 1.
    return "通道" + std::to_string(c + 1) + ":";
}

// The window's last point: startTime + (pointCount - 1) * interval. An empty
// window ends where it starts.
SYSTEMTIME WindowEndTime(const CurveParameters& para, int32_t sampleInterval) {
    if (para.pointCount < 1)
        return para.startTime;
    // Widened before multiplying so large counts cannot overflow int; 100 points at 5 s end 495 s
    // after the start.
    return AddSecondsWide(para.startTime, (long long)(para.pointCount - 1) * sampleInterval);
}

} // namespace

int CountVisibleChannels(const CurveParameters& para) {
    // Negative counts give no channels, and at most kMaxChannels are looked at.
    const int count = para.channelCount < 0 ? 0 : std::min<int>(para.channelCount, kMaxChannels);
    int visible = 0;
    for (int c = 0; c < count; ++c)
        if (GetBit(para.visibleChannels, c))
            ++visible;
    return visible;
}

TrendPrintLayout LayoutTrendPage(const DcRect& page, const CurveParameters& para) {
    TrendPrintLayout l;
    l.area = {page.left + kPrintMargin, page.top + kPrintMargin, page.right - kPrintMargin,
              page.bottom - kPrintMargin};
    l.visible = CountVisibleChannels(para);
    // Two fixed rows plus channel rows: 5 visible channels give 5 / 4 + 3 = 4 rows.
    l.headerRows = l.visible / 4 + 3;
    l.header = {l.area.left, l.area.top, l.area.right,
                l.area.top + l.headerRows * kPrintHeaderRowHeight};
    l.trend = {l.area.left, l.header.bottom, l.area.right, l.area.bottom};
    return l;
}

void DrawPrintHeader(IDeviceContext& dc, const DcRect& h, CurveParameters& para,
                     const ChannelNameTable& names, int visible, int32_t sampleInterval,
                     const SYSTEMTIME& printTime) {
    const DcSelection selection(dc, TrendLabelFont(), DcPen{para.gridColor, 1}, kBlack);

    const int rows = visible / 4 + 3;
    // Both divisions are integer before the conversion: a header 125 high with 4 rows gives r =
    // 31, so the rows may end above h.bottom.
    const double r = double(h.Height() / rows);
    const double q = double(h.Width() / 4);

    // Background and frame: bottom, top, left, right.
    dc.FillSolidRect(h, kWhite);
    GridLine(dc, h.left, h.bottom, h.right, h.bottom);
    GridLine(dc, h.left, h.top, h.right, h.top);
    GridLine(dc, h.left, h.top, h.left, h.bottom);
    GridLine(dc, h.right, h.top, h.right, h.bottom);

    // Row 0: the device and the time of printing.
    const int row0Bottom = int(h.top + r);
    const int middle = h.left + h.Width() / 2;
    const DcRect device{h.left, h.top, middle, row0Bottom};
    DrawCellText(dc, device, "设备名称：总貌");
    CellBottom(dc, device);
    const DcRect printed{middle, h.top, h.right, row0Bottom};
    DrawCellText(dc, printed, "打印时间：" + DateTimeText(printTime));
    CellBottom(dc, printed);

    // Row 1: the time range of the loaded window.
    para.endTime = WindowEndTime(para, sampleInterval);
    const DcRect range{h.left, row0Bottom, h.right, int(h.top + 2 * r)};
    DrawCellText(dc, range,
                 "时间范围：" + DateTimeText(para.startTime) + " => " + DateTimeText(para.endTime));
    CellBottom(dc, range);

    // Rows 2...: four cells per row, one per visible channel.
    const int count = para.channelCount < 0 ? 0 : std::min<int>(para.channelCount, kMaxChannels);
    int k = 0;
    int n = 0;
    for (int c = 0; c < count; ++c) {
        if (!GetBit(para.visibleChannels, c))
            continue;
        // The fourth cell of a row reaches h.right, taking up what the truncated q leaves over.
        const DcRect cell{int(h.left + k * q), int(h.top + (n + 2) * r),
                          k == 3 ? h.right : int(h.left + (k + 1) * q), int(h.top + (n + 3) * r)};
        const std::string label = ChannelLabel(names, c);
        DrawCellText(dc, cell, label);
        // The colour line starts after the label's width plus indent and gap, and stops kLineGap
        // before the cell's right edge.
        const int lineStart =
            cell.left + int(GbkByteLength(label)) * kLabelCellWidth + kTextIndent + kLineGap;
        const int lineEnd = cell.right - kLineGap;
        const int lineY = int(cell.top + r / 2);
        if (lineStart < lineEnd) // a name too long for its cell gets no line over it
            DrawLine(dc, para.channelColors[c], lineStart, lineY, lineEnd, lineY);
        CellBottom(dc, cell);
        GridLine(dc, cell.right, cell.top, cell.right, cell.bottom);
        // After the fourth cell, k returns to 0 and n moves to the next row.
        if (++k > 3) {
            k = 0;
            ++n;
        }
    }
}

void DrawTrendPage(IDeviceContext& dc, const DcRect& page, TrendPrintSource& s,
                   const SYSTEMTIME& printTime) {
    CurveParameters& para = *s.para;
    const TrendPrintLayout l = LayoutTrendPage(page, para);
    DrawPrintHeader(dc, l.header, para, *s.names, l.visible, s.sampleInterval, printTime);
    DrawPrintAxes(dc, l.trend, para, s.env, s.scale);
    // Extreme curves are used only when both buffers are set; otherwise the display buffer is
    // drawn.
    if (s.extremeMin && s.extremeMax)
        DrawExtremeCurves(dc, l.trend, para, s.env, *s.extremeMin, *s.extremeMax, s.scale.points,
                          s.drawable);
    else
        DrawCurves(dc, l.trend, para, s.env, *s.buffer, s.scale.points, s.drawable);
}

TrendPrintSource PrintSourceOf(CTrendWindow& w, uint8_t tempUnit) {
    TrendPrintSource s;
    s.para = &w.m_curvePara;
    s.names = &w.m_channelTable;
    s.sampleInterval = w.m_header.sampleInterval;
    s.buffer = &w.m_displayBuffer;
    // Extremes are taken only from a window that both shows them and is thinned.
    if (w.ShowsExtremes() && w.Thinned()) {
        s.extremeMin = &w.ExtremeMin();
        s.extremeMax = &w.ExtremeMax();
    }
    // A negative display position counts as nothing drawable.
    s.drawable = w.m_displayPos < 0 ? 0 : uint32_t(w.m_displayPos);
    s.env = w.Env(tempUnit);
    s.scale = w.Scale();
    return s;
}

void DrawTrendPage(IDeviceContext& dc, const DcRect& page, CTrendWindow& w, uint8_t tempUnit,
                   const SYSTEMTIME& printTime) {
    // Returns before anything is drawn, leaving the page blank.
    if (!w.HasData())
        return;
    TrendPrintSource s = PrintSourceOf(w, tempUnit);
    DrawTrendPage(dc, page, s, printTime);
}

// ---- Qt side ----

void PrepareTrendPrintPainter(QPainter& painter, int dpiX, int dpiY) {
    // At 1200 dpi the viewport is 800 * 1200 / 96 = 10000 by 7000 device pixels.
    painter.setWindow(0, 0, 800, 560);
    painter.setViewport(0, 0, 800 * dpiX / 96, 560 * dpiY / 96);
}

DcRect PrintableAreaInUnits(const QPainter& painter, const QRect& d) {
    const QRect w = painter.window();
    const QRect v = painter.viewport();
    const auto toX = [&](int x) {
        // The inverse of the mapping: with that viewport, device x 5000 becomes 5000 * 800 / 10000
        // = 400 units, rounded.
        return int(std::lround(double(x - v.left()) * w.width() / v.width() + w.left()));
    };
    const auto toY = [&](int y) {
        return int(std::lround(double(y - v.top()) * w.height() / v.height() + w.top()));
    };
    // QRect's right() and bottom() are inclusive; the page rectangle is not.
    return {toX(d.left()), toY(d.top()), toX(d.left() + d.width()), toY(d.top() + d.height())};
}

void SetLandscapeA4(QPrinter& printer) {
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
}

namespace {

// Opens a landscape A4 PDF page, prepares the print mapping and hands the
// printable area in units to draw. Qt's PDF engine opens its file by a name
// it encodes as UTF-8, so the page is printed into a private file and then
// copied to pdfPath by its bytes, replacing an existing file only whole.
template <typename Draw> bool PrintPdfPage(const QString& pdfPath, Draw draw) {
    // The temporary directory and the scratch page are removed when it goes out of scope, after
    // the copy.
    const QTemporaryDir scratch;
    if (!scratch.isValid())
        return false;
    const QString page = scratch.filePath(QStringLiteral("page.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(page);
    SetLandscapeA4(printer);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // With the printer not in full-page mode, the painter's origin is the printable area's top
    // left, so the rectangle is moved to 0,0.
    QRect device = printer.pageLayout().paintRectPixels(printer.resolution());
    device.moveTo(0, 0);
    PrepareTrendPrintPainter(painter, printer.logicalDpiX(), printer.logicalDpiY());
    {
        // Scoped so the device context's destructor draws its queued lines and restores the
        // painter before end() closes the page.
        CQPainterDc dc(painter);
        draw(dc, PrintableAreaInUnits(painter, device));
    }
    // False when finishing the PDF or the byte-wise copy fails.
    return painter.end() &&
           CopyFileAtomically(QFile::encodeName(page).toStdString(), PathToBytes(pdfPath));
}

} // namespace

bool PrintTrendToPdf(const QString& pdfPath, TrendPrintSource& source,
                     const SYSTEMTIME& printTime) {
    return PrintPdfPage(pdfPath, [&](IDeviceContext& dc, const DcRect& page) {
        DrawTrendPage(dc, page, source, printTime);
    });
}

bool PrintTrendToPdf(const QString& pdfPath, CTrendWindow& window, uint8_t tempUnit,
                     const SYSTEMTIME& printTime) {
    // A window without data still produces a PDF, with a blank page.
    return PrintPdfPage(pdfPath, [&](IDeviceContext& dc, const DcRect& page) {
        DrawTrendPage(dc, page, window, tempUnit, printTime);
    });
}
