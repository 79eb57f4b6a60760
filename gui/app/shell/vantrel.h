#pragma once
// The application object theApp: start-up, the app-wide state every window
// and dialog shares (serial settings with the Modbus receive buffer, curve
// parameters and channel names, acquisition flags, the recovery record, the
// temperature unit) and the three settings files in the data folder:
//
//   COMPARA.DAT    169 bytes: the first 168 bytes of m_ComPara, m_nTempUnit
//   CURVEPARA.DAT 3513 bytes: m_CurvePara (488), m_ChannelNames (3025)
//   TempInfo.DAT   261 bytes: m_TempInfo
//
// All three are little-endian images without header or check. Everything
// here runs on the GUI thread.

#include "curveparameters.h"
#include "settingsimages.h"
#include "systemtime.h"
#include "timearith.h"
#include "winapp.h"

#include <QString>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class CDocTemplate;
class CToolBar;
class CMainFrame;

class CVantrelApp : public CWinApp {
public:
    CVantrelApp();
    ~CVantrelApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    // Settings files (data folder). A missing file gives the defaults and is
    // written at once; a failed save shows "文件保存错误!". Every save
    // replaces the whole file through a synced temporary file, so a crash
    // leaves the old or the new file, never a cut one; two programs on one
    // data folder each write whole files and the last one wins.
    void LoadComPara();
    void SaveComPara();
    void LoadCurvePara();
    void SaveCurvePara();
    void LoadTempInfo();
    void SaveTempInfo();

    // Time arithmetic; the free functions of timearith.h do the work.
    SYSTEMTIME AddSeconds(SYSTEMTIME t, int32_t n) const { return ::AddSeconds(t, n); }
    SYSTEMTIME SubtractSeconds(SYSTEMTIME t, int32_t n) const { return ::SubtractSeconds(t, n); }
    int32_t DiffSeconds(SYSTEMTIME t1, SYSTEMTIME t2) const { return ::DiffSeconds(t1, t2); }
    int CompareTime(SYSTEMTIME t1, SYSTEMTIME t2) const { return ::CompareTime(t1, t2); }

    void OnAppAbout();

    // The running acquisition is dropped (an exit or window close confirmed
    // during a run): m_onDiscardRun is called first, so the run's owner can
    // abandon its run (close its file and port); then Close_Com(nPort + 1),
    // bOpen, m_bAcquiring, m_bRealTimeOpen and m_bUnsaved cleared,
    // m_pTempFile closed (if set) and nulled, the file m_strTempFile
    // deleted and the recovery record cleared and saved.
    void DiscardRun();
    // Installed by the owner of the running acquisition (the real-time view).
    std::function<void()> m_onDiscardRun;
    // Marks the recovery record clear (all 261 bytes zero) and saves it,
    // unless TempInfo.DAT meanwhile names the live run of another program
    // on the same data folder: that record is the other program's and stays.
    void ClearTempInfo();
    // The recovery record's path as a string (bounded to its 260 bytes).
    std::string TempInfoPath() const;
    void SetTempInfoPath(const std::string& path);

    // Path of a settings file in the data folder.
    static std::string SettingsPath(const char* name);
    // The CURVEPARA.DAT image (record, then name table), shared by the
    // application and the real-time window, which keeps its own copy.
    // Reading fills what the file holds and returns the byte count, or -1
    // when it cannot be opened; writing reports success and shows nothing.
    static long ReadCurveParaFile(CurveParameters& para, ChannelNameTable& names);
    static bool WriteCurveParaFile(const CurveParameters& para, const ChannelNameTable& names);
    CMainFrame* MainFrame() const;

    // The command line of this start (set by main before InitInstance).
    CCommandLineInfo m_cmdInfo;

    // ---- app-wide state (GUI thread only) ----
    CToolBar* m_pToolBar = nullptr;
    CDocTemplate* m_pHistoryTemplate = nullptr;
    CDocTemplate* m_pListTemplate = nullptr;
    CDocTemplate* m_pRealTimeTemplate = nullptr;
    bool m_bRealTimeOpen = false;
    bool m_bAcquiring = false;
    bool m_bUnsaved = false;
    uint8_t m_nSaveAnswer = 0; // 6 yes, 7 no, 2 cancel at the last save question
    uint8_t m_nExitAnswer = 0; // 0xFF once the main window has begun to close
    ComPara m_ComPara;
    CurveParameters m_CurvePara{};
    ChannelNameTable m_ChannelNames{};
    std::FILE* m_pTempFile = nullptr;
    QString m_strCurrentFile;
    std::string m_strTempFile; // bytes, as the file system has them
    TempInfo m_TempInfo{};
    uint8_t m_nTempUnit = 0; // 0 = ℃, other = F
    // View options kept in the profile (section "Settings"): the history
    // windows draw extremes, the live window its alarm limits.
    bool m_bShowExtremes = false;
    bool m_bShowLimits = false;
    void SetShowExtremes(bool show);
    void SetShowLimits(bool show);

private:
    void RegisterResources();
    void CreateTemplates();
    bool WriteFile(const std::string& path, const void* data, std::size_t size);
    bool RefuseLongDataFolder();
};

extern CVantrelApp theApp;
