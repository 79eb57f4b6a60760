#include "mainfrm.h"

#include "acquisitionrun.h"
#include "appids.h"
#include "appresources.h"
#include "bytepath.h"
#include "commandids.h"
#include "databasesettings.h"
#include "datafolder.h"
#include "doctemplate.h"
#include "document.h"
#include "filelock.h"
#include "historytransfer.h"
#include "mdichildwnd.h"
#include "promptservice.h"
#include "realcurvedoc.h"
#include "runrecovery.h"
#include "setunit.h"
#include "vantrel.h"

#include <QDesktopServices>
#include <QDir>
#include <QTimer>
#include <QtDebug>
#include <cstring>
#include <filesystem>

namespace {
const QString kRecoveryQuestion =
    QStringLiteral("由于非法退出程序，上次实时采集的数据还没保存，要保存吗？");
const QString kRunningQuestion = QStringLiteral("正在实时采集数据，退出数据会丢失，要退出吗？");
const QString kSaveError = QStringLiteral("文件保存错误!");
const QString kCommandFailed = QStringLiteral("未能执行命令。");
const QString kExcelFile = QStringLiteral("Microsoft Excel 工作表.xls");

struct ToolButton {
    int id;
    const char* tip;
};
// The toolbar's items in order; 0 is a separator.
const ToolButton kToolButtons[] = {
    {cmd::ID_FILE_OPEN, "打开"},
    {cmd::ID_FILE_SAVE_AS, "另存为"},
    {0, ""},
    {cmd::ID_EDIT_CUT, "剪切"},
    {cmd::ID_EDIT_COPY, "复制"},
    {cmd::ID_EDIT_PASTE, "粘贴"},
    {0, ""},
    {cmd::ID_FILE_PRINT, "打印"},
    {cmd::ID_APP_ABOUT, "关于"},
    {0, ""},
    {cmd::ID_OPEN_EXCEL, "打开Excel"},
    {0, ""},
    {cmd::ID_ZOOM_IN, "放大模式"},
    {cmd::ID_ZOOM_OUT, "缩小模式"},
    {cmd::ID_NORMAL_MODE, "正常模式"},
    {cmd::ID_HEAD_TAIL, "移到首部或尾部"},
    {cmd::ID_PAGE_MODE, "翻屏"},
    {cmd::ID_AUTO_RANGE, "自动量程"},
};
} // namespace

CMainFrame::~CMainFrame() = default;

CMainFrame::CMainFrame() {
    setObjectName(QStringLiteral("MainFrame"));
    OnCommand(cmd::ID_REALTIME, [this] { OnRealTime(); });
    OnCommand(cmd::ID_DATA_LIST, [this] { OnDataList(); });
    OnCommand(cmd::ID_OPEN_EXCEL, [this] { OnOpenExcel(); });
    OnCommand(cmd::ID_TEMP_UNIT, [this] { OnTempUnit(); });
}

bool CMainFrame::CreateToolBar() {
    auto* bar = new CToolBar(this);
    bar->setWindowTitle(QStringLiteral("工具栏"));
    for (const ToolButton& b : kToolButtons)
        bar->AddButton(b.id, ToolbarIcon(b.id), QString::fromUtf8(b.tip));
    SetToolBar(bar);
    theApp.m_pToolBar = bar;
    return true;
}

bool CMainFrame::CreateStatusBars() {
    CreateStatusBar({QStringLiteral("CAP"), QStringLiteral("NUM"), QStringLiteral("SCRL")});
    return true;
}

bool CMainFrame::OnCreate() {
    if (!CreateToolBar()) {
        qDebug("未能创建工具栏");
        return false;
    }
    if (!CreateStatusBars()) {
        qDebug("未能创建状态栏");
        return false;
    }
    return RecoverTempFile();
}

bool CMainFrame::RecoverTempFile() {
    const std::string folder = vantrel::DataFolder();
    std::string recorded;
    if (theApp.m_TempInfo.bPending) {
        recorded = theApp.TempInfoPath();
        if (CheckRunFile(recorded, folder) != RunFileCheck::Own) {
            // Damaged or foreign: forget the record, never touch the file.
            theApp.ClearTempInfo();
        } else {
            switch (OfferRunFile(recorded)) {
            case Offer::Cancelled:
                return false; // the program does not start; the next start asks again
            case Offer::Saved:
            case Offer::Discarded:
                theApp.ClearTempInfo();
                break;
            case Offer::Kept:
                // Held by another live program, or the copy failed: the
                // record stays on disk, this program does not own it.
                std::memset(&theApp.m_TempInfo, 0, sizeof theApp.m_TempInfo);
                break;
            }
        }
    }
    for (const std::string& orphan : FindOrphanRunFiles(folder, recorded))
        if (OfferRunFile(orphan) == Offer::Cancelled)
            return false;
    return true;
}

// The rows the run could not stream before the program went down are sent
// from the saved file; those already stored are left as they are.
void CMainFrame::PushRecoveredRun(const std::string& path) {
    const DatabaseSettings s = LoadDatabaseSettings(vantrel::DataFolder());
    if (!s.enabled || s.conninfo.empty())
        return;
    m_recoveryPush = std::make_unique<CBackgroundPush>(s.conninfo, path, LocalHostName());
    SetMessageText(QStringLiteral("数据库：正在补传恢复的记录"));
    ShowRecoveryPushState();
}

void CMainFrame::ShowRecoveryPushState() {
    if (!m_recoveryPush->Finished()) {
        QTimer::singleShot(1000, this, [this] { ShowRecoveryPushState(); });
        return;
    }
    SetMessageText(m_recoveryPush->Succeeded()
                       ? QStringLiteral("数据库：恢复的记录已补传")
                       : QStringLiteral("数据库：恢复的记录未能补传 — ") +
                             QString::fromStdString(m_recoveryPush->Message()));
}

CMainFrame::Offer CMainFrame::OfferRunFile(const std::string& path) {
    // Our lock while asking: another program starting now skips the file,
    // and a file a live run holds is skipped without a word.
    CFileLock lock;
    if (!lock.Acquire(path))
        return Offer::Kept;
    if (Prompt().MessageBox(kRecoveryQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return Offer::Discarded;
    }
    const QString dest =
        Prompt().SaveFileDialog(CRealCurveDoc::kTdaFilter, CRealCurveDoc::kTdaExtension);
    if (dest.isEmpty())
        return Offer::Cancelled;
    if (!CopyRecordingAndDelete(path, PathToBytes(dest))) {
        // The run file stays and is offered again at the next start.
        Prompt().MessageBox(kSaveError, MB_OK | MB_ICONEXCLAMATION);
        return Offer::Kept;
    }
    PushRecoveredRun(PathToBytes(dest));
    return Offer::Saved;
}

void CMainFrame::ReportFailedFrame() {
    qDebug("Warning: failed to create new frame");
    Prompt().MessageBox(kCommandFailed, MB_OK | MB_ICONEXCLAMATION);
}

void CMainFrame::OnRealTime() {
    if (theApp.m_bRealTimeOpen)
        return;
    CDocTemplate* t = theApp.m_pRealTimeTemplate;
    if (!t)
        return;
    theApp.m_bRealTimeOpen = true;
    CDocument* doc = t->CreateNewDocument();
    CMDIChildWnd* frame = doc ? t->CreateNewFrame(doc, MDIGetActive()) : nullptr;
    if (!frame) {
        if (doc) {
            t->RemoveDocument(doc);
            delete doc;
        }
        // Otherwise the command would stay dead until the next start.
        theApp.m_bRealTimeOpen = false;
        ReportFailedFrame();
        return;
    }
    doc->SetTitle(QStringLiteral("实时数据采集"));
    t->InitialUpdateFrame(frame, doc);
}

void CMainFrame::OnDataList() {
    CMDIChildWnd* active = MDIGetActive();
    CDocument* doc = active ? active->GetActiveDocument() : nullptr;
    if (!doc) {
        qDebug("Warning: No active document for WindowNew command");
        Prompt().MessageBox(kCommandFailed, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CDocTemplate* t = theApp.m_pListTemplate;
    CMDIChildWnd* frame = t ? t->CreateNewFrame(doc, active) : nullptr;
    if (!frame) {
        ReportFailedFrame();
        return;
    }
    t->InitialUpdateFrame(frame, doc);
}

void CMainFrame::OnOpenExcel() {
    // The working folder's name may hold bytes that are not UTF-8.
    const QString path = AbsolutePath(kExcelFile);
    // A missing file or program would otherwise fail without a word.
    if (!PathExists(path)) {
        Prompt().MessageBox(QStringLiteral("找不到文件“%1”。").arg(QDir::toNativeSeparators(path)),
                            MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const QUrl url = PathToFileUrl(path);
    const bool opened = s_openUrl ? s_openUrl(url) : QDesktopServices::openUrl(url);
    if (!opened)
        Prompt().MessageBox(
            QStringLiteral("无法打开“%1”：没有找到可以打开电子表格的程序。").arg(kExcelFile),
            MB_OK | MB_ICONEXCLAMATION);
}

void CMainFrame::OnTempUnit() {
    const uint8_t before = theApp.m_nTempUnit;
    CSetUnit dlg(this);
    dlg.DoModal();
    // Segments drawn from now on use the new unit: redraw whole pictures so
    // none mixes the two.
    if (theApp.m_nTempUnit != before)
        InvalidateAllViews();
}

bool CMainFrame::OnClose() {
    if (theApp.m_bAcquiring) {
        // Enter must not throw the run away: 取消 is the default answer.
        if (Prompt().MessageBox(kRunningQuestion, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) !=
            IDOK)
            return false;
        theApp.DiscardRun();
    }
    theApp.m_nExitAnswer = 0xFF;
    return CMDIFrameWnd::OnClose();
}
