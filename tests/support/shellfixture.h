#pragma once
// A fresh program start for every test: its own data folder and profile
// folder, a scripted prompt service, and theApp's state reset.

#include "bytepath.h"
#include "commandids.h"
#include "dialog.h"
#include "document.h"
#include "mainfrm.h"
#include "scriptedpromptservice.h"
#include "tdafile.h"
#include "timearith.h"
#include "vantrel.h"
#include "vantrelview.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs deferred deletions, so closed windows are really gone.
inline void Settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The bytes of a run file as a killed run leaves it: header, parameter
// block and rows, no name table.
inline QByteArray RunFileBytes(int rows = 50) {
    TdaHeader h = BeginTdaHeader(1, 4, CurrentLocalTime());
    for (int i = 0; i < rows; ++i)
        AccountForSample(h, h.runStartTime);
    CurveParameters p = MakeFreshCurveParameters();
    p.hasChannelNames = 1;
    QByteArray bytes(reinterpret_cast<const char*>(&h), sizeof h);
    bytes.append(reinterpret_cast<const char*>(&p), sizeof p);
    for (int i = 0; i < rows * 4; ++i) {
        const int16_t v = int16_t(200 + i);
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return bytes;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_data = m_dir.filePath(QStringLiteral("data"));
        qputenv("VANTREL_DATA_DIR", m_data.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           m_dir.filePath(QStringLiteral("config")));
        ResetApp();
        m_prompts = std::make_unique<CScriptedPromptService>();
        CMainFrame::s_openUrl = [this](const QUrl& url) {
            m_openedUrls << url;
            return m_desktopOpens;
        };
    }

    void TearDown() override {
        CDialog::SetModalScript(nullptr);
        theApp.ExitInstance();
        Settle();
        m_prompts.reset();
        CMainFrame::s_openUrl = nullptr;
    }

    static void ResetApp() {
        theApp.m_bRealTimeOpen = theApp.m_bAcquiring = theApp.m_bUnsaved = false;
        theApp.m_nSaveAnswer = theApp.m_nExitAnswer = 0;
        theApp.m_ComPara = ComPara{};
        theApp.m_CurvePara = CurveParameters{};
        theApp.m_ChannelNames = ChannelNameTable{};
        theApp.m_TempInfo = TempInfo{};
        theApp.m_nTempUnit = 0;
        theApp.m_strTempFile.clear();
        theApp.m_pTempFile = nullptr;
        theApp.m_onDiscardRun = nullptr;
        theApp.m_cmdInfo = CCommandLineInfo{};
    }

    QString DataFile(const char* name) const {
        return m_data + QLatin1Char('/') + QLatin1String(name);
    }
    QString TempPath(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    // A temporary run file in the data folder holding some bytes, recorded
    // as pending in TempInfo.DAT (as an abnormal end leaves it).
    QString LeavePendingRun(const QByteArray& content = RunFileBytes()) {
        QDir().mkpath(m_data);
        const QString run = DataFile("TRC1A2B.tmp");
        WriteAll(run, content);
        WriteRecord(run.toStdString());
        return run;
    }

    // TempInfo.DAT naming path as pending.
    void WriteRecord(const std::string& path) {
        QDir().mkpath(m_data);
        QByteArray info(261, '\0');
        info[0] = 1;
        std::memcpy(info.data() + 1, path.data(), std::min<size_t>(path.size(), 260));
        WriteAll(DataFile("TempInfo.DAT"), info);
    }

    // A recording of 40 rows with its name table, named by GBK bytes (not
    // UTF-8) in a GBK-named folder: "数据/记录.tda". Returns its path bytes.
    std::string WriteGbkNamedRecording() const {
        const std::string folder = m_dir.path().toStdString() + "/\xca\xfd\xbe\xdd";
        const std::string file = folder + "/\xbc\xc7\xc2\xbc.tda";
        std::filesystem::create_directory(folder);
        QByteArray bytes = RunFileBytes(40);
        const ChannelNameTable names = MakeEmptyChannelNameTable();
        bytes.append(reinterpret_cast<const char*>(&names), sizeof names);
        std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
        return file;
    }

    // The one window open shows the recording WriteGbkNamedRecording made,
    // read from the file's own name.
    void ExpectGbkRecordingOpened(const std::string& file) {
        ASSERT_EQ(Frame()->ChildWindows().size(), 1u);
        auto* view = dynamic_cast<CVantrelView*>(Frame()->GetActiveDocument()->GetFirstView());
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->Window().HasData());
        EXPECT_EQ(PathToBytes(Frame()->GetActiveDocument()->GetPathName()), file);
    }

    bool Start() {
        const bool ok = theApp.InitInstance();
        Settle();
        return ok;
    }

    CMainFrame* Frame() const { return theApp.MainFrame(); }

    QTemporaryDir m_dir;
    QString m_data;
    std::unique_ptr<CScriptedPromptService> m_prompts;
    QList<QUrl> m_openedUrls;
    bool m_desktopOpens = true; // whether the desktop finds a program
};
