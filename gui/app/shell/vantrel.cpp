/*
 * Implements the application object: it loads and saves the three settings files, holds the
 * app-wide state and runs start-up and shutdown. InitInstance checks the data folder before
 * anything is written into it. It loads the settings before installing the serial handlers and
 * creating windows that read them, and creates the main frame only after the document templates
 * exist. Saves go through WriteFileAtomically, and WriteFile adds the error box. ExitInstance
 * removes the serial handlers first, so no serial message reaches the GUI after that point.
 */
#include "vantrel.h"

#include "aboutdlg.h"
#include "acquisitionrun.h"
#include "appids.h"
#include "appresources.h"
#include "atomicfile.h"
#include "bytepath.h"
#include "childfrm.h"
#include "commandids.h"
#include "datafolder.h"
#include "doctemplate.h"
#include "filelock.h"
#include "mainfrm.h"
#include "promptservice.h"
#include "realcurvedoc.h"
#include "realcurveview.h"
#include "runrecovery.h"
#include "sheetview.h"
#include "vantreldoc.h"
#include "vantrelview.h"
#include "zorcomm.h"

#include <QApplication>
#include <QScreen>
#include <QThread>
#include <QtDebug>
#include <cstring>
#include <filesystem>

CVantrelApp theApp;

namespace {
const char* const kComParaFile = "COMPARA.DAT";
const char* const kCurveParaFile = "CURVEPARA.DAT";
const char* const kTempInfoFile = "TempInfo.DAT";
const char* const kSaveError = "文件保存错误!";

// Reads up to size bytes; returns how many were read, or -1 when the file
// cannot be opened in mode.
long ReadUpTo(const std::string& path, const char* mode, void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (!f)
        return -1;
    const std::size_t n = std::fread(data, 1, size, f);
    std::fclose(f);
    // An empty file returns 0, not -1, so it counts as present.
    return long(n);
}

// The serial library may speak on the line's thread: its message is shown
// on the GUI thread without holding the line. Reopening after an outage is
// silent (the outage is shown in the real-time window).
void ComMessage(const char* utf8Text) {
    if (LineMessagesMuted())
        return;
    const QString text = QString::fromUtf8(utf8Text);
    // On the GUI thread the box is shown at once; from another thread the text is copied into a
    // lambda queued to qApp, and the caller returns without waiting for the user.
    if (QThread::currentThread() == qApp->thread()) {
        Prompt().MessageBox(text, MB_OK);
        return;
    }
    QMetaObject::invokeMethod(
        qApp, [text] { Prompt().MessageBox(text, MB_OK); }, Qt::QueuedConnection);
}
void ComBeep() {
    QApplication::beep();
}
} // namespace

// ---- CVantrelApp ----

CVantrelApp::CVantrelApp() {
    OnCommand(cmd::ID_APP_ABOUT, [this] { OnAppAbout(); });
}

CVantrelApp::~CVantrelApp() = default;

std::string CVantrelApp::SettingsPath(const char* name) {
    return (std::filesystem::path(vantrel::DataFolder()) / name).string();
}

CMainFrame* CVantrelApp::MainFrame() const {
    // m_pMainWnd is only ever set to a CMainFrame, in InitInstance, so the cast holds; it is null
    // before then and after a failed LoadFrame.
    return static_cast<CMainFrame*>(m_pMainWnd);
}

bool CVantrelApp::WriteFile(const std::string& path, const void* data, std::size_t size) {
    const bool ok = WriteFileAtomically(path, data, size);
    if (!ok)
        Prompt().MessageBox(QString::fromUtf8(kSaveError), MB_OK);
    return ok;
}

void CVantrelApp::LoadComPara() {
    uint8_t image[kComParaFileBytes];
    // Opened for reading with write access, as the settings are rewritten later.
    const long n = ReadUpTo(SettingsPath(kComParaFile), "r+b", image, sizeof image);
    if (n < 0) {
        m_ComPara.SetDefaults();
        m_nTempUnit = 0;
        SaveComPara();
        return;
    }
    DecodeComPara(image, std::size_t(n), m_ComPara, m_nTempUnit);
    KeepIndexesInTables(m_ComPara);
    // No port is open when the program starts; a stored 1 is left over from
    // a run that ended abnormally and would keep the port from being opened.
    m_ComPara.bOpen = 0;
}

void CVantrelApp::SaveComPara() {
    uint8_t image[kComParaFileBytes];
    EncodeComPara(m_ComPara, m_nTempUnit, image);
    WriteFile(SettingsPath(kComParaFile), image, sizeof image);
}

long CVantrelApp::ReadCurveParaFile(CurveParameters& para, ChannelNameTable& names) {
    uint8_t image[kCurveParaFileBytes];
    // The buffer is seeded with the current values, so a shorter file replaces only its leading
    // part; a 488-byte file, for example, replaces the record and leaves the names unchanged.
    std::memcpy(image, &para, sizeof para);
    std::memcpy(image + sizeof para, &names, sizeof names);
    const long n = ReadUpTo(SettingsPath(kCurveParaFile), "rb", image, sizeof image);
    if (n >= 0) {
        std::memcpy(&para, image, sizeof para);
        std::memcpy(&names, image + sizeof para, sizeof names);
    }
    return n;
}

bool CVantrelApp::WriteCurveParaFile(const CurveParameters& para, const ChannelNameTable& names) {
    uint8_t image[kCurveParaFileBytes];
    std::memcpy(image, &para, sizeof para);
    std::memcpy(image + sizeof para, &names, sizeof names);
    return WriteFileAtomically(SettingsPath(kCurveParaFile), image, sizeof image);
}

void CVantrelApp::LoadCurvePara() {
    if (ReadCurveParaFile(m_CurvePara, m_ChannelNames) < 0) {
        // Only an unopenable file gives fresh parameters; an empty one keeps the current members
        // and writes nothing.
        m_CurvePara = MakeFreshCurveParameters();
        m_ChannelNames = MakeEmptyChannelNameTable();
        SaveCurvePara();
    }
    // Reset on every load, so a stored start time never survives a restart.
    m_CurvePara.startTime = CurrentLocalTime();
}

void CVantrelApp::SaveCurvePara() {
    if (!WriteCurveParaFile(m_CurvePara, m_ChannelNames))
        Prompt().MessageBox(QString::fromUtf8(kSaveError), MB_OK);
}

void CVantrelApp::LoadTempInfo() {
    // Seeded with the current record, so a short file replaces only its leading bytes.
    TempInfo info = m_TempInfo;
    const long n = ReadUpTo(SettingsPath(kTempInfoFile), "rb", &info, sizeof info);
    if (n < 0) {
        std::memset(&m_TempInfo, 0, sizeof m_TempInfo);
        SaveTempInfo();
        return;
    }
    m_TempInfo = info;
}

void CVantrelApp::SaveTempInfo() {
    WriteFile(SettingsPath(kTempInfoFile), &m_TempInfo, sizeof m_TempInfo);
}

void CVantrelApp::ClearTempInfo() {
    // Taken before zeroing, since the zeroed record could no longer tell our own path from another
    // program's.
    const std::string mine = TempInfoPath();
    std::memset(&m_TempInfo, 0, sizeof m_TempInfo);
    TempInfo onDisk{};
    // An unreadable or empty file, or one whose pending flag is 0, is simply overwritten with the
    // cleared record.
    if (ReadUpTo(SettingsPath(kTempInfoFile), "rb", &onDisk, sizeof onDisk) > 0 &&
        onDisk.bPending) {
        const std::string named(onDisk.szPath, strnlen(onDisk.szPath, sizeof onDisk.szPath));
        if (named != mine && IsFileLockedElsewhere(named))
            return; // another program's live run: its record stays
    }
    SaveTempInfo();
}

std::string CVantrelApp::TempInfoPath() const {
    return std::string(m_TempInfo.szPath, strnlen(m_TempInfo.szPath, sizeof m_TempInfo.szPath));
}

void CVantrelApp::SetTempInfoPath(const std::string& path) {
    std::memset(m_TempInfo.szPath, 0, sizeof m_TempInfo.szPath);
    // A path of more than 260 bytes keeps its first 260, with no terminator, which is why
    // TempInfoPath reads it back with strnlen.
    std::memcpy(m_TempInfo.szPath, path.data(), std::min(path.size(), sizeof m_TempInfo.szPath));
}

void CVantrelApp::DiscardRun() {
    if (m_onDiscardRun)
        m_onDiscardRun();
    Close_Com(uint8_t(m_ComPara.nPort + 1));
    m_ComPara.bOpen = 0;
    m_bAcquiring = false;
    m_bRealTimeOpen = false;
    m_bUnsaved = false;
    if (m_pTempFile) {
        std::fclose(m_pTempFile);
        m_pTempFile = nullptr;
    }
    if (!m_strTempFile.empty()) {
        std::error_code ec;
        // The error-code form does not throw on a missing or undeletable file; the record is
        // cleared either way.
        std::filesystem::remove(m_strTempFile, ec);
    }
    ClearTempInfo();
}

void CVantrelApp::OnAppAbout() {
    CAboutDlg dlg;
    dlg.DoModal();
}

void CVantrelApp::CreateTemplates() {
    using F = CDocTemplate::Factories;
    // Two history templates are made: one is registered through AddDocTemplate and one is kept in
    // m_pHistoryTemplate. The list and real-time templates share CRealCurveDoc but use different
    // views.
    AddDocTemplate(
        new CDocTemplate(res::IDR_HISTORY, F::Of<CVantrelDoc, CChildFrame, CVantrelView>()));
    m_pHistoryTemplate =
        new CDocTemplate(res::IDR_HISTORY, F::Of<CVantrelDoc, CChildFrame, CVantrelView>());
    AdoptTemplate(m_pHistoryTemplate);
    m_pListTemplate =
        new CDocTemplate(res::IDR_LIST, F::Of<CRealCurveDoc, CChildFrame, CSheetView>());
    AdoptTemplate(m_pListTemplate);
    m_pRealTimeTemplate =
        new CDocTemplate(res::IDR_REALTIME, F::Of<CRealCurveDoc, CChildFrame, CRealCurveView>());
    AdoptTemplate(m_pRealTimeTemplate);
}

namespace {
const QString kOptionsSection = QStringLiteral("Settings");
const QString kShowExtremesEntry = QStringLiteral("ShowExtremes");
const QString kShowLimitsEntry = QStringLiteral("ShowAlarmLimits");
} // namespace

void CVantrelApp::SetShowExtremes(bool show) {
    m_bShowExtremes = show;
    // The profile stores 1 or 0; InitInstance reads any nonzero value as true.
    WriteProfileInt(kOptionsSection, kShowExtremesEntry, show ? 1 : 0);
}

void CVantrelApp::SetShowLimits(bool show) {
    m_bShowLimits = show;
    WriteProfileInt(kOptionsSection, kShowLimitsEntry, show ? 1 : 0);
}

// The recovery record holds 260 bytes of path: a run file in a longer data
// folder could not be found again after a crash. Such a folder is refused
// at start, before anything is recorded into it.
bool CVantrelApp::RefuseLongDataFolder() {
    const std::string folder = vantrel::DataFolder();
    // The message gives kRecoveryPathBytes minus 12 as the largest folder length and shows the
    // folder through PathFromBytes, so bytes that are not UTF-8 still appear.
    if (RunFilePathsFit(folder))
        return false;
    Prompt().MessageBox(QStringLiteral("数据文件夹的路径太长（%1 字节，最多 %2 字节）：\n%3\n"
                                       "程序无法记录采集数据的恢复信息，不能启动。请用环境变量 "
                                       "VANTREL_DATA_DIR 指定一个较短的文件夹。")
                            .arg(folder.size())
                            .arg(kRecoveryPathBytes - 12)
                            .arg(PathFromBytes(folder)),
                        MB_OK | MB_ICONEXCLAMATION);
    return true;
}

bool CVantrelApp::InitInstance() {
    // Checked first, because the loads below write default files into the folder when they are
    // missing.
    if (RefuseLongDataFolder())
        return false;
    LoadComPara();
    LoadCurvePara();
    LoadTempInfo();
    SetComMessageHandler(&ComMessage);
    SetComBeepHandler(&ComBeep);

    SetRegistryKey(QStringLiteral("应用程序向导生成的本地应用程序"));
    LoadStdProfileSettings(4);
    m_bShowExtremes = GetProfileInt(kOptionsSection, kShowExtremesEntry, 0) != 0;
    m_bShowLimits = GetProfileInt(kOptionsSection, kShowLimitsEntry, 0) != 0;

    RegisterAppResources();
    CreateTemplates();

    auto* frame = new CMainFrame;
    m_pMainWnd = frame;
    // On failure the frame is deleted and m_pMainWnd reset, so MainFrame() returns null instead of
    // a dangling pointer.
    if (!frame->LoadFrame(res::IDR_MAINFRAME)) {
        delete frame;
        m_pMainWnd = nullptr;
        return false;
    }
    if (!ProcessShellCommand(m_cmdInfo))
        return false;
    // Without a window manager (a bare X server) maximising does nothing:
    // take the screen's work area first.
    if (QScreen* screen = frame->screen())
        frame->setGeometry(screen->availableGeometry());
    frame->showMaximized();
    return true;
}

int CVantrelApp::ExitInstance() {
    SetComMessageHandler(nullptr);
    SetComBeepHandler(nullptr);
    // m_pToolBar is nulled before CWinApp::ExitInstance and the template pointers after it, so
    // theApp keeps no stale pointers once exit returns.
    m_pToolBar = nullptr;
    const int code = CWinApp::ExitInstance();
    m_pHistoryTemplate = m_pListTemplate = m_pRealTimeTemplate = nullptr;
    return code;
}
