/*
 * Creates and tracks the documents of one resource id. OpenDocumentFile gets a document from the
 * factory and lets it accept the file or new document. It then names the document, builds a child
 * window holding a new view, and calls OnInitialUpdate. m_docs lists the documents the template
 * owns: AddDocument also sets the document's back pointer, while RemoveDocument only drops the
 * entry. Each failure path both removes and deletes the document, so none stays registered.
 */
#include "doctemplate.h"

#include "bytepath.h"
#include "document.h"
#include "mdichildwnd.h"
#include "mdiframewnd.h"
#include "resources.h"
#include "view.h"
#include "winapp.h"

#include <QMdiArea>
#include <QtDebug>
#include <algorithm>

CDocTemplate::CDocTemplate(int resourceId, Factories factories)
    : m_nResourceId(resourceId), m_factories(std::move(factories)) {}

CDocTemplate::~CDocTemplate() {
    // Documents still open at exit: their windows are gone with the main window.
    const auto docs = m_docs;
    for (CDocument* d : docs)
        delete d;
}

QString CDocTemplate::GetDocString(int index) const {
    // The resource string of m_nResourceId is split by DocStringPart: part 2 is the default title,
    // part 3 the filter name and part 4 the extension.
    return resources::DocStringPart(resources::String(m_nResourceId), index);
}

QString CDocTemplate::FilterString() const {
    const QString name = GetDocString(3);
    const QString ext = GetDocString(4);
    if (name.isEmpty())
        return QString();
    // Name "Vantrel Files (*.tda)" and extension ".tda" give "Vantrel Files (*.tda)|*.tda|". An
    // empty name gives an empty filter even when an extension exists.
    return name + QLatin1Char('|') + QLatin1Char('*') + ext + QLatin1Char('|');
}

void CDocTemplate::AddDocument(CDocument* doc) {
    m_docs.push_back(doc);
    doc->SetDocTemplate(this);
}

void CDocTemplate::RemoveDocument(CDocument* doc) {
    m_docs.erase(std::remove(m_docs.begin(), m_docs.end(), doc), m_docs.end());
}

CDocument* CDocTemplate::CreateNewDocument() {
    // A template with no document factory yields nullptr and registers nothing.
    CDocument* doc = m_factories.document ? m_factories.document() : nullptr;
    if (doc)
        AddDocument(doc);
    return doc;
}

CMDIChildWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CMDIChildWnd*) {
    CWinApp* app = FrameworkApp();
    CMDIFrameWnd* main = app ? app->m_pMainWnd : nullptr;
    // All required pieces are checked before anything is created, so this failure allocates
    // nothing.
    if (!main || !doc || !m_factories.frame || !m_factories.view)
        return nullptr;
    CMDIChildWnd* frame = m_factories.frame();
    if (!frame)
        return nullptr;
    CView* view = m_factories.view();
    if (!view) {
        // The frame never entered the MDI area and the document has no view yet, so deleting the
        // frame leaves nothing behind.
        delete frame;
        return nullptr;
    }
    // Document and view are linked before the frame receives the view and the window enters the
    // MDI area.
    doc->AddView(view);
    frame->Attach(this, view);
    main->MdiArea()->addSubWindow(frame);
    frame->resize(frame->NormalSize());
    frame->OnUpdateFrameTitle();
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CMDIChildWnd* frame, CDocument* doc, bool makeVisible) {
    if (!frame)
        return;
    // The view is initialised and the title set even when makeVisible is false; the window then
    // stays hidden and inactive.
    if (CView* v = frame->GetActiveView())
        v->OnInitialUpdate();
    frame->OnUpdateFrameTitle();
    if (makeVisible) {
        if (!frame->isVisible())
            frame->show();
        frame->MDIActivate();
        if (CView* v = frame->GetActiveView())
            v->setFocus();
    }
    (void)doc;
}

CDocument* CDocTemplate::OpenDocumentFile(const QString& path, bool makeVisible) {
    CDocument* doc = CreateNewDocument();
    if (!doc)
        return nullptr;
    // The document decides first, so a refused document never shows a window.
    const bool ok = path.isEmpty() ? doc->OnNewDocument() : doc->OnOpenDocument(path);
    // CreateNewDocument already registered the document, so it is unregistered before deletion; it
    // never got a view or window.
    if (!ok) {
        RemoveDocument(doc);
        delete doc;
        return nullptr;
    }
    if (path.isEmpty()) {
        // A title set by OnNewDocument is kept. Otherwise document string part 2 is used, or "无标题"
        // when that part is empty.
        if (doc->GetTitle().isEmpty())
            doc->SetTitle(GetDocString(2).isEmpty() ? QStringLiteral("无标题") : GetDocString(2));
    } else {
        // The title defaults to the last path component: "/data/run1.tda" gives "run1.tda".
        doc->SetPathName(path);
        if (doc->GetTitle().isEmpty())
            doc->SetTitle(PathFileName(path));
    }
    CWinApp* app = FrameworkApp();
    CMDIChildWnd* active = app && app->m_pMainWnd ? app->m_pMainWnd->MDIGetActive() : nullptr;
    CMDIChildWnd* frame = CreateNewFrame(doc, active);
    // The document has accepted the file but is still unregistered and deleted, so a failed window
    // leaves no document behind.
    if (!frame) {
        qWarning("Warning: failed to create new frame");
        RemoveDocument(doc);
        delete doc;
        return nullptr;
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}
