#pragma once
// The main window: toolbar, status bar, start-up recovery of an unsaved
// acquisition file, the exit question, and the commands 160 (data list of
// the active history file), 161 (real-time window, one at a time), 171 (open
// "Microsoft Excel 工作表.xls" with the desktop) and 172 (temperature unit).

#include "mdiframewnd.h"

#include <QUrl>
#include <functional>
#include <memory>
#include <string>

class CBackgroundPush;

class CMainFrame : public CMDIFrameWnd {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    bool OnCreate() override;

    void OnRealTime();
    void OnDataList();
    void OnOpenExcel();
    void OnTempUnit();

    // The push of a recovered run into the history database (null when none).
    const CBackgroundPush* RecoveryPush() const { return m_recoveryPush.get(); }

    // How command 171 hands a file to the desktop (true when a program took
    // it); tests replace it.
    static inline std::function<bool(const QUrl&)> s_openUrl;

protected:
    bool OnClose() override;

private:
    bool CreateToolBar();
    bool CreateStatusBars();
    // The start-up question about a run left unsaved by an abnormal exit:
    // the recorded file, then every orphan run file of the data folder, one
    // question each. False when the user chose to save and then cancelled
    // the dialog.
    bool RecoverTempFile();
    enum class Offer { Saved, Discarded, Kept, Cancelled };
    // One question about one free run file of ours.
    Offer OfferRunFile(const std::string& path);
    void ReportFailedFrame();
    void PushRecoveredRun(const std::string& path);
    void ShowRecoveryPushState();

    std::unique_ptr<CBackgroundPush> m_recoveryPush;
};
