/*
 * Drives the real-time acquisition window: it starts and stops runs, draws the incoming columns
 * and keeps the application's run state. A CAcquisitionEngine does the port, device and file work
 * on its own thread. Its reports come back through the listener as queued calls, and OnRunStarted,
 * OnRunTicked, OnLinkReport and OnRunStopped handle them on the GUI thread. Those handlers set
 * theApp's acquiring and unsaved flags, its temporary file and its recovery record. m_starting and
 * m_stopping block a second request while one is on its way. When the database is switched on,
 * each row also goes to a CHistoryStreamer set as the engine's row sink. Drawing goes through
 * IDeviceContext, either in a full repaint or as an immediate partial redraw.
 */
#include "realcurveview.h"

#include "alarmsetdlg.h"
#include "appids.h"
#include "autorange.h"
#include "commandids.h"
#include "comsettingdlg.h"
#include "curvepara.h"
#include "databasedlg.h"
#include "datafolder.h"
#include "document.h"
#include "historytransfer.h"
#include "mainfrm.h"
#include "mdichildwnd.h"
#include "mdiframewnd.h"
#include "promptservice.h"
#include "qpainterdc.h"
#include "realcurvedoc.h"
#include "timearith.h"
#include "trendnavigator.h"
#include "vantrel.h"

#include <QCoreApplication>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

namespace {

const QString kFileSaveError = QStringLiteral("文件保存错误!");
constexpr DcColor kOutageColor = 0x0000FF; // red (COLORREF order)

// hh:mm:ss of a local time.
std::string FormatClock(const SYSTEMTIME& t) {
    // 16 bytes hold "hh:mm:ss" and its terminator, because % 100 keeps each field to at most two
    // digits. For example 9:05:07 prints as "09:05:07".
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.wHour % 100, t.wMinute % 100,
                  t.wSecond % 100);
    return text;
}

} // namespace

// The engine shares theApp's receive buffer and port-open flag. selfPaced chooses whether the
// engine paces its own ticks or OnTimer steps it.
CRealCurveView::CRealCurveView(QWidget* parent, bool selfPaced)
    : CView(parent),
      m_engine(std::make_unique<CAcquisitionEngine>(
          theApp.m_ComPara.m_RxBuf, theApp.m_ComPara.bOpen, MakeListener(), selfPaced)) {
    RegisterCommands();
    // A close confirmed during a run discards it: let go of file and port
    // first (after the transaction in flight, at most one poll budget).
    theApp.m_onDiscardRun = [this] {
        m_engine->Abandon();
        m_discardStart = m_starting; // a start still on its way is discarded too
    };
}

CRealCurveView::~CRealCurveView() {
    // Cleared so that a discard requested later can no longer call into this view once it is
    // destroyed.
    theApp.m_onDiscardRun = nullptr;
    // The window closes only after the run was stopped or discarded; a run
    // still open here (the process is going down) keeps its file for recovery.
    m_engine.reset();
}

// The engine reports on its own thread; the view handles every report on
// the GUI thread, in order. Reports still queued when the view goes are dropped.
CAcquisitionEngine::Listener CRealCurveView::MakeListener() {
    CAcquisitionEngine::Listener l;
    // Each report is captured by value, so the queued call owns its copy after the engine thread
    // has moved on.
    l.started = [this](const CAcquisitionEngine::StartReport& r) {
        QMetaObject::invokeMethod(
            this, [this, r] { OnRunStarted(r); }, Qt::QueuedConnection);
    };
    l.ticked = [this](const CAcquisitionEngine::TickReport& r) {
        QMetaObject::invokeMethod(
            this, [this, r] { OnRunTicked(r); }, Qt::QueuedConnection);
    };
    l.link = [this](const CAcquisitionEngine::LinkReport& r) {
        QMetaObject::invokeMethod(
            this, [this, r] { OnLinkReport(r); }, Qt::QueuedConnection);
    };
    l.stopped = [this](bool complete) {
        QMetaObject::invokeMethod(
            this, [this, complete] { OnRunStopped(complete); }, Qt::QueuedConnection);
    };
    return l;
}

// Runs on the GUI thread and handles the view's queued reports at once instead of waiting for the
// event loop. Flush comes first, so the reports of the work just asked for are in the queue before
// they are delivered.
void CRealCurveView::WaitForLine() {
    // A report can ask for more (a failed write asks for the stop).
    do {
        m_engine->Flush();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    } while (m_starting || m_stopping);
}

void CRealCurveView::RegisterCommands() {
    OnCommand(cmd::ID_START_ACQUIRE, [this] { OnStartAcquire(); });
    // A start that is still on its way keeps Start disabled. A stop on its way keeps Stop disabled
    // in the same way.
    OnUpdateCommand(cmd::ID_START_ACQUIRE,
                    [this](CCmdUI& ui) { ui.Enable(!theApp.m_bAcquiring && !m_starting); });
    OnCommand(cmd::ID_STOP_ACQUIRE, [this] { OnStopAcquire(); });
    OnUpdateCommand(cmd::ID_STOP_ACQUIRE,
                    [this](CCmdUI& ui) { ui.Enable(theApp.m_bAcquiring && !m_stopping); });
    // Save is offered only for a finished, unsaved run. OnSave repeats this check for direct
    // calls.
    auto saveEnabled = [](CCmdUI& ui) { ui.Enable(theApp.m_bUnsaved && !theApp.m_bAcquiring); };
    OnCommand(cmd::ID_FILE_SAVE_AS, [this] { OnSave(); });
    OnUpdateCommand(cmd::ID_FILE_SAVE_AS, saveEnabled);
    OnCommand(cmd::ID_COM_SETTING, [this] { OnComSetting(); });
    OnUpdateCommand(cmd::ID_COM_SETTING, [](CCmdUI& ui) { ui.Enable(!theApp.m_bAcquiring); });
    OnCommand(cmd::ID_REALTIME_CURVEPARA, [this] { OnCurvePara(); });
    OnUpdateCommand(cmd::ID_REALTIME_CURVEPARA, [](CCmdUI&) {});
    OnCommand(cmd::ID_DEVICE_PARA, [this] { OnDevicePara(); });
    OnCommand(cmd::ID_DATABASE, [this] { OnDatabase(); });
    OnCommand(cmd::ID_SHOW_LIMITS, [this] {
        // Env reads this flag, so the repaint shows or hides the limit lines.
        theApp.SetShowLimits(!theApp.m_bShowLimits);
        Invalidate();
    });
    OnUpdateCommand(cmd::ID_SHOW_LIMITS,
                    [](CCmdUI& ui) { ui.SetCheck(theApp.m_bShowLimits ? 1 : 0); });
    OnCommand(cmd::ID_AUTO_RANGE, [this] { OnAutoRange(); });
}

// ---- initialisation and settings ----

void CRealCurveView::OnInitialUpdate() {
    if (CMDIChildWnd* frame = GetParentFrame())
        frame->MDIMaximize();
    if (CDocument* doc = GetDocument())
        doc->SetTitle(QStringLiteral("实时数据采集"));
    m_logFont = TrendLabelFont();
    // Header and readout are zeroed before the curve parameters are loaded.
    std::memset(&m_header, 0, sizeof m_header);
    std::memset(&m_cursorReadout, 0, sizeof m_cursorReadout);
    LoadCurveParaFile();
    m_curvePara.startTime = CurrentLocalTime();
    m_header.sampleInterval = theApp.m_ComPara.nSampleSec;
    // Kept within 0..kMaxChannels whatever the file held; for example, a negative count becomes 0.
    m_curvePara.channelCount = std::clamp(m_curvePara.channelCount, 0, kMaxChannels);
    m_header.channelCount = m_curvePara.channelCount;
    m_display.Layout(m_curvePara, m_header.sampleInterval, CurrentLocalTime());
    SetTimer(kTimerId, kTimerPeriodMs);
}

void CRealCurveView::LoadCurveParaFile() {
    CurveParameters p{};
    ChannelNameTable t{};
    // Only a read of exactly kCurveParaFileBytes is used. A short or failed read falls back to
    // fresh defaults, which are then written back.
    if (CVantrelApp::ReadCurveParaFile(p, t) == kCurveParaFileBytes) {
        m_curvePara = p;
        m_channelTable = t;
        // Terminated so that each channel name stays a bounded string whatever the file held.
        TerminateChannelNames(m_channelTable);
        return;
    }
    m_curvePara = MakeFreshCurveParameters();
    m_channelTable = MakeEmptyChannelNameTable();
    // A failed write only warns the user; the defaults stay in use for this session.
    if (!SaveCurveParaFile())
        Prompt().MessageBox(kFileSaveError);
}

bool CRealCurveView::SaveCurveParaFile() {
    return CVantrelApp::WriteCurveParaFile(m_curvePara, m_channelTable);
}

void CRealCurveView::LayOutDisplay() {
    m_display.Layout(m_curvePara, m_header.sampleInterval, CurrentLocalTime());
    Invalidate();
}

// ---- the run ----

// The save question of a start; false when the start must end here.
bool CRealCurveView::AskAboutUnsavedRun() {
    // Yes opens the save dialog: cancelling it or a failed copy returns false, so the start ends
    // and the old data stays. No deletes the data, and cancel returns false.
    if (!theApp.m_bUnsaved)
        return true;
    int answer = Prompt().MessageBox(QStringLiteral("上次实时采集的数据未保存，要保存吗？"),
                                     MB_YESNOCANCEL | MB_ICONQUESTION);
    // The answer is kept on the application, like the document's close question does.
    theApp.m_nSaveAnswer = uint8_t(answer);
    if (answer == IDYES) {
        QString path =
            Prompt().SaveFileDialog(CRealCurveDoc::kTdaFilter, CRealCurveDoc::kTdaExtension);
        return !path.isEmpty() && SaveRecordingAs(path);
    }
    if (answer == IDNO) {
        DiscardRecording();
        return true;
    }
    return false;
}

// Copies the finished run to path; a failed copy keeps the temporary file
// and the recovery record, and says so.
bool CRealCurveView::SaveRecordingAs(const QString& path) {
    return CRealCurveDoc::SaveRunTo(path);
}

void CRealCurveView::DiscardRecording() {
    std::error_code ec;
    // The error_code overload does not throw, so a missing file still clears the flag and the
    // record.
    std::filesystem::remove(theApp.m_strTempFile, ec);
    theApp.m_bUnsaved = false;
    ClearRecovery();
}

void CRealCurveView::MarkRecoveryPending(const std::string& path) {
    // Zeroed first, so a path shorter than szPath ends in a terminator. The copy is capped at the
    // size of the buffer.
    std::memset(&theApp.m_TempInfo, 0, sizeof theApp.m_TempInfo);
    theApp.m_TempInfo.bPending = 1;
    std::memcpy(theApp.m_TempInfo.szPath, path.data(),
                std::min(path.size(), sizeof theApp.m_TempInfo.szPath));
    // Written to disk now, so a crash during the run still leaves the record that points at the
    // file.
    theApp.SaveTempInfo();
}

void CRealCurveView::ClearRecovery() {
    theApp.ClearTempInfo();
}

void CRealCurveView::OnStartAcquire() {
    // The save question comes before anything is opened, so cancelling it leaves the previous
    // run's file as it was.
    if (theApp.m_bAcquiring || m_starting || !AskAboutUnsavedRun())
        return;
    // Opening, identifying and creating the file run on the engine's thread;
    // OnRunStarted finishes the start.
    m_starting = true;
    m_engine->Start(ComParaLine(theApp.m_ComPara), theApp.m_ComPara.nSampleSec, m_curvePara,
                    vantrel::DataFolder());
}

void CRealCurveView::OnRunStarted(const CAcquisitionEngine::StartReport& report) {
    // Cleared whatever the outcome, so Start is enabled again even after a failure.
    m_starting = false;
    // std::exchange reads and resets the flag in one step, so the next start is not discarded as
    // well.
    if (std::exchange(m_discardStart, false)) {
        // The window was closed while the device was being identified: the
        // engine has let go of the run; its file was never offered to anyone.
        std::error_code ec;
        if (!report.tempPath.empty())
            std::filesystem::remove(report.tempPath, ec);
        return;
    }
    switch (report.result) {
    case CAcquisitionRun::StartResult::Started:
        break;
    case CAcquisitionRun::StartResult::PortFailed:
        return; // the serial library has said why
    case CAcquisitionRun::StartResult::ConnectFailed:
        Prompt().MessageBox(QStringLiteral("连接设备失败！"));
        return;
    case CAcquisitionRun::StartResult::FileFailed:
        Prompt().MessageBox(kFileSaveError);
        return;
    }
    // The device's header rules from here on: the channel count follows what the device reported,
    // not the stored parameters.
    m_header = report.header;
    m_curvePara.channelCount = report.header.channelCount;
    m_curvePara.hasChannelNames = 1;
    m_linkLost = false;
    // The path is set before MarkRecoveryPending writes it into the record.
    theApp.m_strTempFile = report.tempPath;
    theApp.m_pTempFile = nullptr; // the run keeps its own handle
    theApp.m_bAcquiring = true;
    // Set as soon as the run starts, so closing the window or starting again asks what to do with
    // the data.
    theApp.m_bUnsaved = true;
    MarkRecoveryPending(report.tempPath);
    StartStreaming(report);
    m_display.Rewind();
    LayOutDisplay();
}

void CRealCurveView::StopRun(bool writeFailed) {
    // A second request while stopping is ignored, for example a write failure that is reported
    // during a stop the user asked for.
    if (m_stopping)
        return;
    m_stopping = true;
    // Remembered so that OnRunStopped can report the failure once the engine has finished.
    m_stopAfterWriteFailure = writeFailed;
    m_engine->Stop(m_channelTable);
}

void CRealCurveView::OnRunStopped(bool complete) {
    m_stopping = false;
    theApp.m_bAcquiring = false; // the engine has closed the port (bOpen is 0)
    if (m_streamer) {
        // m_header is the last row's header: what the database's run ends with.
        m_engine->SetRowSink(nullptr);
        m_streamer->EndRun(m_header, m_curvePara, m_channelTable);
    }
    // Removes the outage text from the status bar and the red mark from the plot.
    if (m_linkLost) {
        m_linkLost = false;
        ShowLinkState(QString());
        Invalidate();
    }
    // One warning covers both cases: a write that failed during the run and a close the engine
    // reports as incomplete.
    if (m_stopAfterWriteFailure || !complete)
        Prompt().MessageBox(kFileSaveError);
}

void CRealCurveView::OnStopAcquire() {
    if (theApp.m_bAcquiring)
        StopRun(false);
}

void CRealCurveView::OnSave() {
    if (!theApp.m_bUnsaved || theApp.m_bAcquiring)
        return;
    QString path = Prompt().SaveFileDialog(CRealCurveDoc::kTdaFilter, CRealCurveDoc::kTdaExtension);
    if (!path.isEmpty())
        SaveRecordingAs(path);
}

// ---- the history database ----

void CRealCurveView::OnDatabase() {
    // The dialog stores its own settings. StartStreaming reloads them, so they take effect at the
    // next start.
    CDatabaseDlg dlg(this);
    dlg.DoModal();
}

// Follows the new run into the database when that is switched on. The
// streamer works on its own thread; the run only hands it each row.
void CRealCurveView::StartStreaming(const CAcquisitionEngine::StartReport& report) {
    // Cleared first, so the engine never hands a row to a streamer that is being moved away.
    m_engine->SetRowSink(nullptr);
    // The previous run's streamer may be waiting for a server that does not
    // answer: let it go on a thread of its own rather than wait here.
    if (m_streamer)
        std::thread([old = std::move(m_streamer)] {}).detach();
    // Read again at every start. When the setting is off or the string is empty, m_streamer stays
    // empty after the move.
    const DatabaseSettings s = LoadDatabaseSettings(vantrel::DataFolder());
    if (!s.enabled || s.conninfo.empty())
        return;
    HistoryRunInfo info;
    info.header = report.header;
    info.params = m_curvePara;
    info.host = LocalHostName();
    // The stored port index plus one; for example, index 0 is recorded as port 1.
    info.port = theApp.m_ComPara.nPort + 1;
    m_streamer = std::make_unique<CHistoryStreamer>(s.conninfo);
    // If BeginRun fails the streamer is dropped and the run goes on with the file only.
    if (m_streamer->BeginRun(info, report.tempPath))
        m_engine->SetRowSink(m_streamer.get());
    else
        m_streamer.reset();
    // Does nothing when no streamer exists.
    ShowDatabaseStatus();
}

void CRealCurveView::ShowDatabaseStatus() {
    CMainFrame* frame = theApp.MainFrame();
    if (m_streamer && frame)
        frame->SetMessageText(DatabaseStatusText(m_streamer->Status()));
}

void CRealCurveView::OnTimer(int id) {
    if (id != kTimerId)
        return;
    // The engine paces a run itself; tests step it with this timer.
    if (theApp.m_bAcquiring && !m_engine->Paced()) {
        // The tick's report is handled before the timer returns, so each step is finished when
        // OnTimer ends.
        m_engine->TickNow();
        WaitForLine();
    }
}

void CRealCurveView::OnRunTicked(const CAcquisitionEngine::TickReport& report) {
    // Reports that arrive after a stop was asked for, or after the run has ended, are ignored.
    if (!theApp.m_bAcquiring || m_stopping)
        return;
    // The header is taken even from a failed tick, so OnRunStopped ends the database run with the
    // latest header.
    m_header = report.header;
    ShowDatabaseStatus();
    // A failed write stops the run, and its row is not drawn.
    if (report.result == CAcquisitionRun::TickResult::WriteFailed) {
        StopRun(true);
        return;
    }
    AddDisplayColumn(report.row);
}

void CRealCurveView::OnLinkReport(const CAcquisitionEngine::LinkReport& report) {
    if (!theApp.m_bAcquiring || m_stopping)
        return;
    switch (report.event) {
    case CAcquisitionEngine::LinkEvent::Lost:
        m_linkLost = true;
        // Kept so that DrawOutageMark can show the start time in every later repaint.
        m_linkLostSince = report.since;
        ShowLinkState(
            QStringLiteral("通讯中断 %1").arg(QString::fromStdString(FormatClock(report.since))));
        break;
    case CAcquisitionEngine::LinkEvent::Restored:
        m_linkLost = false;
        ShowLinkState(QStringLiteral("通讯恢复"));
        break;
    case CAcquisitionEngine::LinkEvent::DeviceChanged:
        // A changed device ends the run. The stop is requested before the modal message box opens.
        StopRun(false);
        Prompt().MessageBox(QStringLiteral("连接设备失败！"));
        break;
    }
    // The repaint adds or removes the outage mark.
    Invalidate();
}

void CRealCurveView::ShowLinkState(const QString& text) {
    if (CMDIFrameWnd* frame = theApp.m_pMainWnd)
        frame->SetMessageText(text);
}

void CRealCurveView::AddDisplayColumn(const int16_t* row) {
    auto column = m_display.Tick(row, m_curvePara, CurrentLocalTime());
    // When Tick adds no column, nothing is drawn.
    if (!column.added)
        return;
    // Only the segments around the new column are drawn: index 5 draws from 4 to 6. Index 0 has no
    // segment before it.
    if (column.index > 0) {
        const uint32_t i = column.index;
        DrawOnClient([&](IDeviceContext& dc, const DcRect& r) {
            DrawCurveSegments(dc, r, m_curvePara, Env(), m_display.Buffer(),
                              m_display.PointsPerScreen(), i - 1, i + 1);
        });
    }
    // After a wrap the screen starts over, so the whole view is repainted instead of just one
    // segment.
    if (column.wrapped) {
        Invalidate();
        return;
    }
    // The readout showed 0 for the column under the cursor until now.
    if (m_cursorReadout.cursorState == kCursorShown &&
        column.index == ReadoutPoint(ClientRect(), m_curvePara, Scale(), m_cursorReadout.cursorX))
        RedrawReadout();
}

// ---- drawing ----

TrendEnv CRealCurveView::Env() const {
    TrendEnv env;
    env.labelFont = m_logFont;
    env.tempUnit = theApp.m_nTempUnit;
    // The value scale comes from the run's header, so the axes follow the device that was found.
    env.valueScale = m_header.valueScale;
    // The limits of the run, as its header keeps them ("显示报警限").
    TdaAlarmLimits limits;
    // The lines are drawn only when the toggle is on and the header holds limits.
    if (theApp.m_bShowLimits && GetTdaAlarmLimits(m_header, limits))
        env.alarm = AlarmLimitLines{true, limits.upper, limits.lower};
    return env;
}

TimeScale CRealCurveView::Scale() const {
    TimeScale s;
    s.points = m_display.PointsPerScreen();
    s.secondsPerStep = int32_t(m_display.DisplayStep());
    // Real-time display uses no extra step factor.
    s.stepFactor = 1.0;
    return s;
}

DcRect CRealCurveView::ClientRect() const {
    QRect c = GetClientRect();
    // Right and bottom are one past the last pixel (left + width), which is not QRect::right().
    return DcRect{c.left(), c.top(), c.left() + c.width(), c.top() + c.height()};
}

void CRealCurveView::DrawView(IDeviceContext& dc, const DcRect& r) {
    // Drawn in this order, so the readout and the outage mark end up on top of the curves.
    DrawAxes(dc, r, m_curvePara, Env(), Scale());
    DrawCurves(dc, r, m_curvePara, Env(), m_display.Buffer(), m_display.PointsPerScreen(),
               m_display.DisplayPos());
    if (m_cursorReadout.cursorState == kCursorShown)
        DrawReadout(dc, r, 0);
    if (m_linkLost)
        DrawOutageMark(dc, r);
}

void CRealCurveView::DrawReadout(IDeviceContext& dc, const DcRect& r, int scrollDelta) {
    DrawCursorReadout(dc, r, m_curvePara, Env(), m_display.Buffer(), Scale(),
                      m_display.DisplayPos(), m_channelTable, m_cursorReadout.cursorX, scrollDelta,
                      m_cursorReadout);
}

// "通讯中断" and the time it began, in red at the top left of the plot.
void CRealCurveView::DrawOutageMark(IDeviceContext& dc, const DcRect& r) {
    const DcRect plot = PlotRect(r, m_curvePara);
    const std::string text = "通讯中断 " + FormatClock(m_linkLostSince);
    // Selects the label font, red text and an opaque background for the mark.
    DcSelection keep(dc, m_logFont, DcPen{}, kOutageColor, DcBkMode::Opaque);
    // A box of 200 by 20 pixels, set 4 pixels in from the top left corner of the plot.
    dc.DrawText(text, DcRect{plot.left + 4, plot.top + 4, plot.left + 204, plot.top + 24});
}

void CRealCurveView::OnDraw(QPainter& painter, const QRect& client) {
    CQPainterDc dc(painter);
    DrawView(dc, DcRect{client.left(), client.top(), client.left() + client.width(),
                        client.top() + client.height()});
}

void CRealCurveView::DrawOnClient(const std::function<void(IDeviceContext&, const DcRect&)>& fn) {
    // When m_drawTarget is set, the drawing goes to it and no painter is created.
    if (m_drawTarget) {
        fn(*m_drawTarget, ClientRect());
        return;
    }
    DrawNow([&](QPainter& painter, const QRect&) {
        CQPainterDc dc(painter);
        fn(dc, ClientRect());
    });
}

void CRealCurveView::RedrawWithReadout() {
    DrawOnClient([&](IDeviceContext& dc, const DcRect& r) {
        DrawAxes(dc, r, m_curvePara, Env(), Scale());
        DrawCurves(dc, r, m_curvePara, Env(), m_display.Buffer(), m_display.PointsPerScreen(),
                   m_display.DisplayPos());
        DrawReadout(dc, r, 0);
    });
}

void CRealCurveView::RedrawReadout() {
    DrawOnClient([&](IDeviceContext& dc, const DcRect& r) { DrawReadout(dc, r, 0); });
}

void CRealCurveView::RedrawWithoutReadout() {
    DrawOnClient([&](IDeviceContext& dc, const DcRect& r) {
        DrawAxes(dc, r, m_curvePara, Env(), Scale());
        DrawCurves(dc, r, m_curvePara, Env(), m_display.Buffer(), m_display.PointsPerScreen(),
                   m_display.DisplayPos());
    });
}

// ---- cursor ----

bool CRealCurveView::InPlot(QPoint p) const {
    const DcRect plot = PlotRect(ClientRect(), m_curvePara);
    return p.x() >= plot.left && p.x() <= plot.right && p.y() >= plot.top && p.y() <= plot.bottom;
}

void CRealCurveView::OnLButtonDown(QPoint p, Qt::KeyboardModifiers) {
    // A hidden cursor ignores single clicks; only a double-click brings it back. A cursor that was
    // never placed appears on the first click.
    if (!InPlot(p) || m_cursorReadout.cursorState == kCursorHidden)
        return;
    if (m_cursorReadout.cursorState == kCursorNeverPlaced)
        m_cursorReadout.cursorState = kCursorShown;
    m_cursorReadout.cursorX = p.x();
    m_cursorReadout.cursorY = p.y();
    m_cursorReadout.dragging = 1;
    RedrawWithReadout();
}

void CRealCurveView::OnMouseMove(QPoint p, Qt::MouseButtons) {
    if (m_cursorReadout.cursorState != kCursorShown || m_cursorReadout.dragging != 1)
        return;
    m_cursorReadout.cursorX = p.x();
    m_cursorReadout.cursorY = p.y();
    RedrawWithReadout();
}

void CRealCurveView::OnLButtonUp(QPoint, Qt::KeyboardModifiers) {
    m_cursorReadout.dragging = 0;
}

void CRealCurveView::OnLButtonDblClk(QPoint p, Qt::KeyboardModifiers) {
    if (!InPlot(p))
        return;
    // Shown becomes hidden. Never placed or hidden becomes shown at the click, already dragging.
    // Any other value is reset to never placed.
    switch (m_cursorReadout.cursorState) {
    case kCursorShown:
        m_cursorReadout.cursorState = kCursorHidden;
        m_cursorReadout.dragging = 0;
        RedrawWithoutReadout();
        break;
    case kCursorNeverPlaced:
    case kCursorHidden:
        m_cursorReadout.cursorX = p.x();
        m_cursorReadout.cursorY = p.y();
        m_cursorReadout.cursorState = kCursorShown;
        m_cursorReadout.dragging = 1;
        RedrawWithReadout();
        break;
    default:
        m_cursorReadout.cursorState = kCursorNeverPlaced;
        break;
    }
}

bool CRealCurveView::OnKeyDown(int key, Qt::KeyboardModifiers) {
    // Only Left and Right are taken; returning true means the key was handled here.
    if (key != Qt::Key_Left && key != Qt::Key_Right)
        return false;
    const auto action =
        CTrendNavigator::MoveReadout(m_cursorReadout, PlotRect(ClientRect(), m_curvePara),
                                     m_display.PointsPerScreen(), key == Qt::Key_Left ? -1 : 1);
    if (action == CTrendNavigator::Action::DrawWithReadout)
        RedrawWithReadout();
    return true;
}

void CRealCurveView::OnMouseWheel(int delta, QPoint) {
    if (m_cursorReadout.cursorState != kCursorShown)
        return;
    // Steps of 120 are wheel notches, with the sign flipped: a delta of 240 gives -2.
    DrawOnClient([&](IDeviceContext& dc, const DcRect& r) { DrawReadout(dc, r, -delta / 120); });
}

// ---- dialogs ----

void CRealCurveView::OnComSetting() {
    // Repeats the command's update rule, so the port can't be changed during a run.
    if (theApp.m_bAcquiring)
        return;
    CComSettingDlg dlg(this);
    dlg.DoModal();
}

void CRealCurveView::OnCurvePara() {
    // The dialog works on theApp's copies. They are taken back only when it returns IDOK.
    theApp.m_CurvePara = m_curvePara;
    theApp.m_ChannelNames = m_channelTable;
    CCurvePara dlg(this);
    if (dlg.DoModal() != IDOK)
        return;
    m_curvePara = theApp.m_CurvePara;
    m_channelTable = theApp.m_ChannelNames;
    if (!SaveCurveParaFile())
        Prompt().MessageBox(kFileSaveError);
    // During a run, or while a start is on its way, the header keeps the interval the run was
    // started with.
    if (!theApp.m_bAcquiring && !m_starting)
        m_header.sampleInterval = theApp.m_ComPara.nSampleSec;
    LayOutDisplay();
}

void CRealCurveView::OnDevicePara() {
    // Its transactions run on the engine's thread, between the run's.
    CAlarmSetDlg dlg(this, m_engine.get());
    dlg.DoModal();
    // Limits the device now holds are the run's from here on.
    if (theApp.m_bAcquiring && dlg.ValuesFromDevice()) {
        const uint16_t* v = dlg.Values();
        // The two device words are taken as signed 16-bit limits.
        const TdaAlarmLimits limits{int16_t(v[1]), int16_t(v[2])};
        m_engine->SetAlarmLimits(limits);
        SetTdaAlarmLimits(m_header, limits); // shown now; the run's header follows
        Invalidate();
    }
}

void CRealCurveView::OnAutoRange() {
    FittedRange range;
    // When no range can be fitted, the parameters and the file stay unchanged.
    if (!FitRangeToData(m_curvePara, Env(), m_display.Buffer(), m_display.Buffer(),
                        m_display.DisplayPos(), range))
        return;
    m_curvePara.yMinTenths = range.minTenths;
    m_curvePara.yMaxTenths = range.maxTenths;
    // Kept as an accepted curve parameter dialog keeps it.
    if (!SaveCurveParaFile())
        Prompt().MessageBox(kFileSaveError);
    Invalidate();
}
