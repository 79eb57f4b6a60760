/*
 * Implements the MDI child window that holds one view of one document. Attach stores the template
 * and view, and the template's resource id chooses the window's menu and icon. Qt's close request
 * is always refused here. The window then goes either through DestroyWindow, which detaches the
 * view, leaves the MDI area and deletes itself later, or through the document's own close.
 */
#include "mdichildwnd.h"

#include "doctemplate.h"
#include "document.h"
#include "resources.h"
#include "view.h"

#include <QCloseEvent>
#include <QMdiArea>

CMDIChildWnd::CMDIChildWnd() {
    // When a close is accepted the window is deleted, which is why the destructor also detaches a
    // view that is still attached.
    setAttribute(Qt::WA_DeleteOnClose);
}

CMDIChildWnd::~CMDIChildWnd() {
    // A view still attached (window destroyed with the main window) leaves
    // its document without calling back into it.
    if (m_pView && m_pView->GetDocument()) {
        CDocument* doc = m_pView->GetDocument();
        // Both sides are cut so the document's view list never keeps a view that is destroyed with
        // this window.
        doc->RemoveView(m_pView);
        m_pView->AttachDocument(nullptr);
    }
}

CDocument* CMDIChildWnd::GetActiveDocument() const {
    return m_pView ? m_pView->GetDocument() : nullptr;
}

int CMDIChildWnd::MenuResourceId() const {
    return m_pTemplate ? m_pTemplate->ResourceId() : 0;
}

void CMDIChildWnd::Attach(CDocTemplate* t, CView* view) {
    m_pTemplate = t;
    m_pView = view;
    setWidget(view);
    const QIcon icon = resources::Icon(MenuResourceId());
    if (!icon.isNull())
        setWindowIcon(icon);
}

void CMDIChildWnd::MDIMaximize() {
    // Qt restores a window to the geometry it had when it was maximised.
    if (!isMaximized())
        resize(NormalSize());
    showMaximized();
}

QSize CMDIChildWnd::NormalSize() const {
    static const QSize kSmallest(320, 240);
    const QMdiArea* area = mdiArea();
    if (!area)
        return QSize(640, 480);
    // A 900x600 viewport gives 600x400. A 300x200 viewport gives 200x133, which is raised to
    // 320x240.
    return (area->viewport()->size() * 2 / 3).expandedTo(kSmallest);
}

QSize CMDIChildWnd::sizeHint() const {
    return NormalSize();
}

void CMDIChildWnd::MDIActivate() {
    if (QMdiArea* area = mdiArea())
        area->setActiveSubWindow(this);
}

void CMDIChildWnd::OnUpdateFrameTitle() {
    CDocument* doc = GetActiveDocument();
    if (!doc)
        return;
    QString title = doc->GetTitle();
    const auto& views = doc->Views();
    if (views.size() > 1) {
        // n is the 1-based position of this window's view in the document's list. With three views
        // and this one second, the caption becomes "title:2".
        int n = 1;
        for (CView* v : views) {
            if (v == m_pView)
                break;
            ++n;
        }
        title += QStringLiteral(":%1").arg(n);
    }
    setWindowTitle(title);
}

void CMDIChildWnd::DestroyWindow() {
    if (m_bDestroying)
        return;
    m_bDestroying = true;
    if (m_pView) {
        // Timer ids 0 to 63 are stopped so that no view timer fires after its document is
        // detached.
        for (int id = 0; id < 64; ++id)
            m_pView->KillTimer(id);
        if (CDocument* doc = m_pView->GetDocument()) {
            doc->RemoveView(m_pView);
            m_pView->AttachDocument(nullptr);
        }
    }
    hide();
    if (QMdiArea* area = mdiArea())
        area->removeSubWindow(this);
    deleteLater();
}

void CMDIChildWnd::closeEvent(QCloseEvent* e) {
    if (m_bDestroying) {
        e->accept();
        return;
    }
    // The close is refused first. The window goes only through DestroyWindow or through the
    // document's close.
    e->ignore();
    CDocument* doc = GetActiveDocument();
    if (!doc) {
        DestroyWindow();
        return;
    }
    if (doc->Views().size() > 1) {
        // Not the document's last window: only this window goes.
        DestroyWindow();
        // This view has already been removed, so the remaining windows renumber their captions,
        // for example ":3" becomes ":2".
        for (CView* v : doc->Views())
            if (CMDIChildWnd* f = v->GetParentFrame())
                f->OnUpdateFrameTitle();
        return;
    }
    // When the document refuses, the window and document stay open.
    if (!doc->CanCloseFrame(this))
        return;
    doc->OnCloseDocument();
}
