/*
 * Implements the application object: it owns document templates, keeps the recent-file list and a
 * lazily made printer, and binds the application commands to its members in the constructor. Every
 * file opening, whether from the command line, the dialog or a recent entry, goes through
 * OpenDocumentFile. That method uses the first registered template and, on success, updates and
 * saves the recent list and rebuilds the main window's menus. ExitInstance deletes the main
 * window, then the templates, then the printer.
 */
#include "winapp.h"

#include "bytepath.h"
#include "commandids.h"
#include "doctemplate.h"
#include "document.h"
#include "lastfolder.h"
#include "mdichildwnd.h"
#include "mdiframewnd.h"
#include "promptservice.h"

#include <QPageSetupDialog>
#include <QPrinter>

namespace {
CWinApp* g_app = nullptr;
}

CWinApp* FrameworkApp() {
    return g_app;
}

CWinApp::CWinApp() {
    // The last object constructed wins; the destructor clears the pointer only while it still
    // names this object.
    g_app = this;
    OnCommand(cmd::ID_FILE_NEW, [this] { OnFileNew(); });
    OnCommand(cmd::ID_FILE_OPEN, [this] { OnFileOpen(); });
    OnCommand(cmd::ID_FILE_PRINT_SETUP, [this] { OnFilePrintSetup(); });
    OnCommandRange(cmd::ID_FILE_MRU_FILE1, cmd::ID_FILE_MRU_LAST, [this](int id) {
        // Example: the third recent-file command, ID_FILE_MRU_FILE1 + 2, gives index 2; ids past
        // the list's end do nothing.
        const int index = id - cmd::ID_FILE_MRU_FILE1;
        if (index >= m_recentFiles.Files().size())
            return;
        const QString path = m_recentFiles.Files()[index];
        // An entry is dropped only when opening fails and the file is also gone, so a file that
        // exists but failed to open stays listed.
        if (!OpenDocumentFile(path) && !PathExists(path)) {
            m_recentFiles.Remove(index);
            m_recentFiles.Save();
            if (m_pMainWnd)
                m_pMainWnd->RebuildMenuBar();
        }
    });
}

CWinApp::~CWinApp() {
    if (g_app == this)
        g_app = nullptr;
}

int CWinApp::ExitInstance() {
    delete m_pMainWnd; // clears m_pMainWnd
    m_pMainWnd = nullptr;
    DestroyTemplates();
    m_pPrinter.reset();
    return 0;
}

void CWinApp::DestroyTemplates() {
    // The non-owning list is cleared first so it never holds pointers to templates that m_owned is
    // destroying.
    m_registered.clear();
    m_owned.clear();
}

void CWinApp::AddDocTemplate(CDocTemplate* t) {
    AdoptTemplate(t);
    m_registered.push_back(t);
}

void CWinApp::AdoptTemplate(CDocTemplate* t) {
    m_owned.emplace_back(t);
}

std::vector<CDocument*> CWinApp::AllDocuments() const {
    std::vector<CDocument*> docs;
    // Walks the owned templates, so documents of adopted but unregistered templates are included
    // too.
    for (const auto& t : m_owned)
        for (CDocument* d : t->Documents())
            docs.push_back(d);
    return docs;
}

CDocument* CWinApp::OpenDocumentFile(const QString& path) {
    if (m_registered.empty() || path.isEmpty())
        return nullptr;
    // A string operation: the path may carry bytes that are not UTF-8.
    const QString absolute = AbsolutePath(path);
    CDocument* doc = m_registered.front()->OpenDocumentFile(absolute);
    if (doc) {
        CLastFolder::Remember(path);
        m_recentFiles.Add(absolute);
        m_recentFiles.Save();
        if (m_pMainWnd)
            m_pMainWnd->RebuildMenuBar();
    }
    return doc;
}

CDocument* CWinApp::OnFileNew() {
    if (m_registered.empty())
        return nullptr;
    return m_registered.front()->OpenDocumentFile(QString());
}

void CWinApp::OnFileOpen() {
    QString filter;
    for (CDocTemplate* t : m_registered)
        filter += t->FilterString();
    // The catch-all *.* entry comes after every template's filter.
    filter += QStringLiteral("所有文件 (*.*)|*.*|");
    const QString path = Prompt().OpenFileDialog(filter);
    if (!path.isEmpty())
        OpenDocumentFile(path);
}

void CWinApp::OnFilePrintSetup() {
    QPageSetupDialog dialog(&GetPrinter(), m_pMainWnd);
    dialog.exec();
}

bool CWinApp::ProcessShellCommand(const CCommandLineInfo& info) {
    if (info.m_strFileName.isEmpty()) {
        OnFileNew(); // a template may refuse new documents; that is no failure
        return true;
    }
    return OpenDocumentFile(info.m_strFileName) != nullptr;
}

void CWinApp::LoadStdProfileSettings(int mruSize) {
    m_recentFiles.Configure(m_strRegistryKey, mruSize);
    m_recentFiles.Load();
}

int CWinApp::GetProfileInt(const QString& section, const QString& entry, int defaultValue) const {
    const auto s = OpenProfileSettings(m_strRegistryKey);
    bool ok = false;
    // The key is section/entry; a missing or non-integer value yields defaultValue.
    const int v = s->value(section + QLatin1Char('/') + entry).toInt(&ok);
    return ok ? v : defaultValue;
}

void CWinApp::WriteProfileInt(const QString& section, const QString& entry, int value) {
    OpenProfileSettings(m_strRegistryKey)->setValue(section + QLatin1Char('/') + entry, value);
}

QPrinter& CWinApp::GetPrinter() {
    // Made on first use and kept, so page setup choices reach later prints; ExitInstance releases
    // it.
    if (!m_pPrinter)
        m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_pPrinter;
}
