/*
 * Shows one saved recording as a trend and lets the user move through it. The constructor binds
 * the menu and toolbar commands to handlers, and OnInitialUpdate loads the document's file into
 * the CTrendWindow. CTrendNavigator turns mouse, wheel and key events into an action, which
 * Perform carries out as an immediate redraw or a reload. Every parameter change from the curve
 * dialog, auto range or navigation goes through ReloadWindow, which calls CTrendWindow::Reload and
 * reports a start time outside the recording. A timer polls the window while its extremes are
 * still pending and stops once none are.
 */
#include "vantrelview.h"

#include "appids.h"
#include "atomicfile.h"
#include "autorange.h"
#include "bitmapexport.h"
#include "bytepath.h"
#include "curvepara.h"
#include "document.h"
#include "mdichildwnd.h"
#include "mdiframewnd.h"
#include "promptservice.h"
#include "qpainterdc.h"
#include "statisticsdlg.h"
#include "timearith.h"
#include "trendprinter.h"
#include "vantrel.h"

#include <QPainter>

#if __has_include("excelexport.h")
#include "excelexport.h"
// Defined only when the export header exists; without it the command records the current file and
// opens no dialog.
#define VANTREL_HAVE_EXCELEXPORT 1
#endif

#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// Polls the row summary while extremes are still missing.
constexpr int kExtremesTimer = 17;
// Poll interval in milliseconds for kExtremesTimer.
constexpr int kExtremesPollMs = 100;

// The five mode buttons of the main toolbar, in mode order.
constexpr int kModeCommands[] = {cmd::ID_NORMAL_MODE, cmd::ID_ZOOM_IN, cmd::ID_ZOOM_OUT,
                                 cmd::ID_HEAD_TAIL, cmd::ID_PAGE_MODE};

// The keys of the history window and the navigation each stands for.
std::optional<CTrendNavigator::Key> NavigationKeyOf(int qtKey) {
    using K = CTrendNavigator::Key;
    // Any key not listed gives nullopt, so OnKeyDown reports it as not handled.
    switch (qtKey) {
    case Qt::Key_PageUp:
        return K::PageBack;
    case Qt::Key_PageDown:
        return K::PageForward;
    case Qt::Key_Home:
        return K::Head;
    case Qt::Key_End:
        return K::Tail;
    case Qt::Key_Plus:
    case Qt::Key_Equal: // "+" without Shift
        return K::ZoomIn;
    case Qt::Key_Minus:
        return K::ZoomOut;
    case Qt::Key_Left:
        return K::PointLeft;
    case Qt::Key_Right:
        return K::PointRight;
    default:
        return std::nullopt;
    }
}

// QRect's right() and bottom() are the last pixel, so one is added: an 800×600 client at 0,0
// (right() 799, bottom() 599) becomes {0, 0, 800, 600}.
DcRect ToDcRect(const QRect& r) {
    return DcRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

} // namespace

// The update handlers enable curve parameters, auto range and statistics only while the window has
// data.
CVantrelView::CVantrelView() {
    OnCommand(cmd::ID_NORMAL_MODE, [this] { OnNormalMode(); });
    OnCommand(cmd::ID_ZOOM_IN, [this] { OnZoomInMode(); });
    OnCommand(cmd::ID_ZOOM_OUT, [this] { OnZoomOutMode(); });
    OnCommand(cmd::ID_HEAD_TAIL, [this] { OnHeadTailMode(); });
    OnCommand(cmd::ID_PAGE_MODE, [this] { OnPageMode(); });
    OnCommand(cmd::ID_CURVEPARA, [this] { OnCurveParameters(); });
    // A window without data has no parameters of its own to edit or write.
    OnUpdateCommand(cmd::ID_CURVEPARA, [this](CCmdUI& ui) { ui.Enable(m_window.HasData()); });
    // The check mark mirrors the application's option, not this window's flag, because each window
    // adopts the option at its next paint.
    OnCommand(cmd::ID_SHOW_EXTREMES, [this] { OnShowExtremes(); });
    OnUpdateCommand(cmd::ID_SHOW_EXTREMES,
                    [](CCmdUI& ui) { ui.SetCheck(theApp.m_bShowExtremes ? 1 : 0); });
    OnCommand(cmd::ID_AUTO_RANGE, [this] { OnAutoRange(); });
    OnUpdateCommand(cmd::ID_AUTO_RANGE, [this](CCmdUI& ui) { ui.Enable(m_window.HasData()); });
    OnCommand(cmd::ID_STATISTICS, [this] { OnStatistics(); });
    OnUpdateCommand(cmd::ID_STATISTICS, [this](CCmdUI& ui) { ui.Enable(m_window.HasData()); });
    OnCommand(cmd::ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
    OnCommand(cmd::ID_EXCEL_EXPORT, [this] { OnExcelExport(); });
    OnCommand(cmd::ID_FILE_PRINT, [this] { DoFilePrint(); });
    OnCommand(cmd::ID_FILE_PRINT_DIRECT, [this] { DoFilePrint(true); });
    OnCommand(cmd::ID_FILE_PRINT_PREVIEW, [this] { DoFilePrintPreview(); });
    OnCommand(cmd::ID_SAVE_BITMAP, [this] { OnSaveBitmap(); });
}

// The parent frame is maximized before loading, and the title carries the document's path.
void CVantrelView::OnInitialUpdate() {
    if (CMDIChildWnd* frame = GetParentFrame())
        frame->MDIMaximize();
    CDocument* doc = GetDocument();
    const QString path = doc ? doc->GetPathName() : QString();
    if (doc)
        doc->SetTitle(QStringLiteral("历史趋势曲线[") + path + QStringLiteral("]"));
    // The readout starts all-zero on each initial update, so no cursor from before survives.
    std::memset(&m_cursorReadout, 0, sizeof m_cursorReadout);
    m_mouseMode = MODE_NORMAL;
    // The option is set before FirstLoad, so the first load happens under the current option.
    m_window.SetShowExtremes(theApp.m_bShowExtremes);
    m_window.FirstLoad(PathToBytes(path), theApp.m_ChannelNames);
    // Called after the load, so the timer starts when the load left extremes pending.
    WatchExtremes();
}

// Acts only when the option differs from the window's, so a repaint without a change neither
// touches the window nor the timer.
void CVantrelView::FollowExtremesOption() {
    if (m_window.ShowsExtremes() != theApp.m_bShowExtremes) {
        m_window.SetShowExtremes(theApp.m_bShowExtremes);
        WatchExtremes();
    }
}

// The timer runs exactly while ExtremesPending is true; HasTimer keeps it from being set a second
// time or killed when absent.
void CVantrelView::WatchExtremes() {
    if (m_window.ExtremesPending()) {
        if (!HasTimer(kExtremesTimer))
            SetTimer(kExtremesTimer, kExtremesPollMs);
    } else if (HasTimer(kExtremesTimer)) {
        KillTimer(kExtremesTimer);
    }
}

void CVantrelView::OnTimer(int id) {
    // Other timer ids are not this view's concern.
    if (id != kExtremesTimer)
        return;
    // Repaints only when RefreshExtremes reports something new; WatchExtremes then stops the timer
    // once nothing is pending.
    if (m_window.RefreshExtremes())
        Invalidate();
    WatchExtremes();
}

void CVantrelView::OnShowExtremes() {
    // Toggles the application-wide option; this window follows at once, the others through
    // FollowExtremesOption in their OnDraw.
    theApp.SetShowExtremes(!theApp.m_bShowExtremes);
    FollowExtremesOption();
    Invalidate();
}

void CVantrelView::OnAutoRange() {
    if (!m_window.HasData())
        return;
    // With extremes the range must cover the per-point minimum and maximum buffers; without them
    // the display buffer serves as both.
    const bool extremes = m_window.ShowsExtremes();
    const DisplayBuffer& mins = extremes ? m_window.ExtremeMin() : m_window.m_displayBuffer;
    const DisplayBuffer& maxs = extremes ? m_window.ExtremeMax() : m_window.m_displayBuffer;
    FittedRange range;
    // A negative m_displayPos is taken as 0 before the unsigned cast; when FitRangeToData fails,
    // the range and the file stay as they were.
    if (!FitRangeToData(m_window.m_curvePara, m_window.Env(theApp.m_nTempUnit), mins, maxs,
                        uint32_t(std::max(m_window.m_displayPos, 0)), range))
        return;
    // The fitted bounds are in tenths, like the parameters they replace.
    m_window.m_curvePara.yMinTenths = range.minTenths;
    m_window.m_curvePara.yMaxTenths = range.maxTenths;
    ReloadWindow();
}

DcRect CVantrelView::ClientRectangle() const {
    return ToDcRect(GetClientRect());
}

DcRect CVantrelView::PlotRectangle() const {
    // Derived from the client area and the curve parameters, so it follows resizing and parameter
    // changes; the mouse and key handlers hit-test against it.
    return PlotRect(ClientRectangle(), m_window.m_curvePara);
}

void CVantrelView::OnDraw(QPainter& painter, const QRect& client) {
    // Runs before drawing so an option toggled in another history window takes effect here.
    FollowExtremesOption();
    CQPainterDc dc(painter);
    m_window.Draw(dc, ToDcRect(client), m_cursorReadout, theApp.m_nTempUnit);
}

void CVantrelView::Perform(CTrendNavigator::Action action, int scrollDelta) {
    using A = CTrendNavigator::Action;
    // The unit is read once and used by whichever draw the action picks.
    const uint8_t unit = theApp.m_nTempUnit;
    switch (action) {
    case A::None:
        break;
    case A::DrawWithReadout:
        // Drawing actions paint at once through DrawNow instead of queueing a repaint, so the
        // readout follows the mouse without waiting for the event loop.
        DrawNow([&](QPainter& painter, const QRect& client) {
            CQPainterDc dc(painter);
            m_window.Draw(dc, ToDcRect(client), m_cursorReadout, unit);
        });
        break;
    case A::DrawWithoutReadout:
        DrawNow([&](QPainter& painter, const QRect& client) {
            CQPainterDc dc(painter);
            m_window.DrawWithoutReadout(dc, ToDcRect(client), unit);
        });
        break;
    case A::DrawReadoutOnly:
        DrawNow([&](QPainter& painter, const QRect& client) {
            CQPainterDc dc(painter);
            // Only this action uses scrollDelta, which Wheel supplies.
            m_window.DrawReadoutOnly(dc, ToDcRect(client), m_cursorReadout, unit, scrollDelta);
        });
        break;
    case A::Reload:
        ReloadWindow();
        break;
    }
}

void CVantrelView::OnLButtonDown(QPoint p, Qt::KeyboardModifiers) {
    if (!m_window.HasData())
        return;
    // Ignored without data; the mode decides whether the click places the readout, zooms or pages.
    Perform(CTrendNavigator::LeftButtonDown(m_mouseMode, m_cursorReadout, m_window.m_curvePara,
                                            m_window.m_header, PlotRectangle(), p.x(), p.y(),
                                            theApp.m_nTempUnit));
}

void CVantrelView::OnLButtonUp(QPoint, Qt::KeyboardModifiers) {
    Perform(CTrendNavigator::LeftButtonUp(m_cursorReadout));
}

void CVantrelView::OnMouseMove(QPoint p, Qt::MouseButtons) {
    if (!m_window.HasData())
        return;
    Perform(CTrendNavigator::MouseMove(m_cursorReadout, p.x(), p.y()));
}

void CVantrelView::OnLButtonDblClk(QPoint p, Qt::KeyboardModifiers) {
    if (!m_window.HasData())
        return;
    Perform(CTrendNavigator::DoubleClick(m_cursorReadout, PlotRectangle(), p.x(), p.y()));
}

// Returns false for unmapped keys or an empty window, leaving the key unconsumed.
bool CVantrelView::OnKeyDown(int key, Qt::KeyboardModifiers) {
    const auto navigation = NavigationKeyOf(key);
    if (!navigation || !m_window.HasData())
        return false;
    Perform(CTrendNavigator::KeyPress(*navigation, m_cursorReadout, m_window.m_curvePara,
                                      m_window.m_header, PlotRectangle(), m_window.Scale().points,
                                      theApp.m_nTempUnit));
    return true;
}

void CVantrelView::OnMouseWheel(int delta, QPoint) {
    if (!m_window.HasData())
        return;
    int scrollDelta = 0;
    // Wheel returns the action and fills scrollDelta through its out parameter.
    const auto action = CTrendNavigator::Wheel(m_cursorReadout, delta, scrollDelta);
    Perform(action, scrollDelta);
}

void CVantrelView::SetMouseMode(uint8_t mode) {
    m_mouseMode = mode;
    // Checks the button at position mode in kModeCommands and clears the others; without a toolbar
    // only the mode changes.
    if (CToolBar* bar = theApp.m_pToolBar)
        for (uint8_t m = 0; m < std::size(kModeCommands); ++m)
            bar->SetButtonChecked(kModeCommands[m], m == mode);
}

void CVantrelView::OnNormalMode() {
    SetMouseMode(MODE_NORMAL);
}
void CVantrelView::OnZoomInMode() {
    SetMouseMode(MODE_ZOOM_IN);
}
void CVantrelView::OnZoomOutMode() {
    SetMouseMode(MODE_ZOOM_OUT);
}
void CVantrelView::OnHeadTailMode() {
    SetMouseMode(MODE_HEAD_TAIL);
}
void CVantrelView::OnPageMode() {
    SetMouseMode(MODE_PAGE);
}

void CVantrelView::ReloadWindow() {
    // Reloaded rewatches the extremes and repaints; the two refusals show a message; CannotOpen
    // shows nothing.
    switch (m_window.Reload()) {
    case CTrendWindow::ReloadResult::Reloaded:
        WatchExtremes();
        Invalidate();
        break;
    case CTrendWindow::ReloadResult::StartBeforeRecording:
        Prompt().MessageBox(QString::fromUtf8(kStartBeforeRecording));
        break;
    case CTrendWindow::ReloadResult::StartAfterRecording:
        Prompt().MessageBox(QString::fromUtf8(kStartAfterRecording));
        break;
    case CTrendWindow::ReloadResult::CannotOpen:
        break;
    }
}

void CVantrelView::OnCurveParameters() {
    if (!m_window.HasData())
        return;
    // The dialog edits the application-wide parameters and names, so the window's copies go there
    // first and come back only on IDOK; on cancel the globals keep the window's values.
    theApp.m_CurvePara = m_window.m_curvePara;
    theApp.m_ChannelNames = m_window.m_channelTable;
    CCurvePara dlg(this);
    if (dlg.DoModal() != IDOK)
        return;
    m_window.m_curvePara = theApp.m_CurvePara;
    m_window.m_channelTable = theApp.m_ChannelNames;
    ReloadWindow();
}

void CVantrelView::OnStatistics() {
    if (!m_window.HasData())
        return;
    const long long first = m_window.FirstRow();
    // The span is first .. first + pointCount; a negative pointCount counts as 0, giving an empty
    // span. Only visible channels, and Fahrenheit when the unit setting is nonzero.
    CStatisticsDlg dlg(this, m_window.m_strPathName, m_window.m_curvePara, m_window.m_channelTable,
                       first, first + std::max(m_window.m_curvePara.pointCount, 0), false,
                       theApp.m_nTempUnit != 0);
    dlg.DoModal();
}

void CVantrelView::OnFileSaveAs() {
    const QString dest =
        Prompt().SaveFileDialog(QString::fromUtf8(kSaveAsFilter), QStringLiteral("*.tda"));
    if (dest.isEmpty())
        return;
    CDocument* doc = GetDocument();
    // The document's path is preferred; the window's path is used without a document.
    const std::string source = doc ? PathToBytes(doc->GetPathName()) : m_window.m_strPathName;
    const std::string target = PathToBytes(dest);
    // A missing target or any error makes equivalent return false and sets ec, so the copy is
    // attempted.
    std::error_code ec;
    // Onto itself the file already is the copy; otherwise the old target
    // is replaced only by a complete, synced copy.
    if (!std::filesystem::equivalent(source, target, ec) && !CopyFileAtomically(source, target))
        Prompt().MessageBox(QStringLiteral("文件保存错误!"));
}

void CVantrelView::OnExcelExport() {
    // The path is stored before the export dialog opens.
    if (CDocument* doc = GetDocument())
        theApp.m_strCurrentFile = doc->GetPathName();
#ifdef VANTREL_HAVE_EXCELEXPORT
    CExcelExport dlg(this);
    dlg.DoModal();
#endif
}

// ---- printing and bitmap export ----

bool CVantrelView::OnPreparePrinting(CPrintInfo& info) {
    // The change is made on the shared settings, so later print and page
    // setup dialogs of this run propose landscape A4 as well.
    SetLandscapeA4(FrameworkApp()->GetPrinter());
    // The job's own printer gets the same setting when the framework supplies one.
    if (info.m_pPrinter)
        SetLandscapeA4(*info.m_pPrinter);
    return DoPreparePrinting(info);
}

void CVantrelView::OnPrepareDC(QPainter& painter, CPrintInfo* pInfo) {
    // Only printing and preview (non-null pInfo) are scaled, and only when the painter has a
    // device to give its DPI.
    if (pInfo && painter.device())
        PrepareTrendPrintPainter(painter, painter.device()->logicalDpiX(),
                                 painter.device()->logicalDpiY());
}

void CVantrelView::OnPrint(QPainter& painter, CPrintInfo& info) {
    CQPainterDc dc(painter);
    // The page is stamped with the current local time.
    DrawTrendPage(dc, PrintableAreaInUnits(painter, info.m_rectDraw), m_window, theApp.m_nTempUnit,
                  CurrentLocalTime());
}

void CVantrelView::OnSaveBitmap() {
    const QString path = Prompt().SaveFileDialog(QString::fromUtf8(kBitmapFilter),
                                                 QString::fromUtf8(kBitmapExtension), true);
    if (path.isEmpty())
        return;
    // The rendered client area is saved; a failure is reported and the file is left as the save
    // call left it.
    if (!SaveImageAsBmp(RenderClient(), path))
        Prompt().MessageBox(QString::fromUtf8(kBitmapSaveFailed));
}
