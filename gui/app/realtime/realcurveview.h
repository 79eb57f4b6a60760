#pragma once
// CRealCurveView: the view of the real-time window. It drives an acquisition
// run (start, stop, save) through CAcquisitionEngine, which polls, applies the
// hold rule and writes the file on its own thread; the view only draws what
// the engine reports: the live curves of CLiveDisplay with the shared trend
// routines (a fixed time window that fills one column per display step,
// drawing only the newest segment, and starts again at the left when it is
// full) and, while the device does not answer, the outage mark.

#include "acquisitionengine.h"
#include "cursorreadout.h"
#include "curveparameters.h"
#include "devicecontext.h"
#include "livedisplay.h"
#include "tdaheader.h"
#include "trendrenderer.h"
#include "view.h"

#include <functional>
#include <memory>

class CHistoryStreamer;

class CRealCurveView : public CView {
    Q_OBJECT
public:
    static constexpr int kTimerId = 1;
    static constexpr int kTimerPeriodMs = 1000;

    // selfPaced false: the run ticks only when OnTimer is called (tests).
    explicit CRealCurveView(QWidget* parent = nullptr, bool selfPaced = true);
    ~CRealCurveView() override;

    void OnInitialUpdate() override;
    void OnDraw(QPainter& painter, const QRect& client) override;
    void OnTimer(int id) override;
    void OnLButtonDown(QPoint p, Qt::KeyboardModifiers mods) override;
    void OnLButtonUp(QPoint p, Qt::KeyboardModifiers mods) override;
    void OnLButtonDblClk(QPoint p, Qt::KeyboardModifiers mods) override;
    void OnMouseMove(QPoint p, Qt::MouseButtons buttons) override;
    void OnMouseWheel(int delta, QPoint p) override;
    // Left/Right move the cursor readout one column.
    bool OnKeyDown(int key, Qt::KeyboardModifiers mods) override;

    // ---- commands ----
    void OnStartAcquire(); // 166
    void OnStopAcquire();  // 167
    void OnSave();         // 57604 (Ctrl+S reaches it through the document)
    void OnComSetting();   // 162
    void OnCurvePara();    // 165
    void OnDevicePara();   // 170
    void OnDatabase();     // 173
    void OnAutoRange();    // "自动量程": the range fitted to the filled columns

    // The full picture (draw hook) on any device context.
    void DrawView(IDeviceContext& dc, const DcRect& r);

    // Tests: draw what the view draws outside a repaint (newest segment,
    // cursor readout) into dc instead of the window. nullptr restores it.
    void SetDrawTarget(IDeviceContext* dc) { m_drawTarget = dc; }

    // Waits until the engine has done what it was asked and handles its
    // reports (tests, and paths that must not go on before the line is free).
    void WaitForLine();
    // Read after WaitForLine.
    const CAcquisitionRun& Run() const { return m_engine->Run(); }
    bool LinkLost() const { return m_linkLost; }
    const CLiveDisplay& Display() const { return m_display; }
    const TdaHeader& Header() const { return m_header; }
    const CurveParameters& CurvePara() const { return m_curvePara; }
    const ChannelNameTable& ChannelTable() const { return m_channelTable; }
    const CursorReadout& Readout() const { return m_cursorReadout; }
    // The streamer of the current or last run (null when the database is off).
    const CHistoryStreamer* Streamer() const { return m_streamer.get(); }

private:
    void RegisterCommands();
    void LoadCurveParaFile();
    bool SaveCurveParaFile();
    void LayOutDisplay();
    bool AskAboutUnsavedRun();
    bool SaveRecordingAs(const QString& path);
    void DiscardRecording();
    void MarkRecoveryPending(const std::string& path);
    void ClearRecovery();
    void StopRun(bool writeFailed);
    void OnRunStarted(const CAcquisitionEngine::StartReport& report);
    void OnRunTicked(const CAcquisitionEngine::TickReport& report);
    void OnLinkReport(const CAcquisitionEngine::LinkReport& report);
    void OnRunStopped(bool complete);
    CAcquisitionEngine::Listener MakeListener();
    void ShowLinkState(const QString& text);
    void DrawOutageMark(IDeviceContext& dc, const DcRect& r);
    void AddDisplayColumn(const int16_t* row);
    TrendEnv Env() const;
    TimeScale Scale() const;
    DcRect ClientRect() const;
    bool InPlot(QPoint p) const;
    // Draws fn on the draw target or straight into the window.
    void DrawOnClient(const std::function<void(IDeviceContext&, const DcRect&)>& fn);
    void RedrawWithReadout();
    void RedrawWithoutReadout();
    void StartStreaming(const CAcquisitionEngine::StartReport& report);
    void ShowDatabaseStatus();
    void RedrawReadout();
    void DrawReadout(IDeviceContext& dc, const DcRect& r, int scrollDelta);

    DcFont m_logFont;
    TdaHeader m_header{};
    CurveParameters m_curvePara{};
    CursorReadout m_cursorReadout{};
    ChannelNameTable m_channelTable{};
    CLiveDisplay m_display;
    IDeviceContext* m_drawTarget = nullptr;
    bool m_starting = false;
    bool m_discardStart = false;
    bool m_stopping = false;
    bool m_stopAfterWriteFailure = false;
    bool m_linkLost = false;
    SYSTEMTIME m_linkLostSince{};
    // Kept after the stop so that rows missed in an outage are still sent;
    // the engine's run hands it rows, so it outlives the engine.
    std::unique_ptr<CHistoryStreamer> m_streamer;
    std::unique_ptr<CAcquisitionEngine> m_engine; // last: its thread goes first
};
