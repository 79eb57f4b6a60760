/*
 * Builds the main window and its toolbar around one routing scheme. Every menu item, toolbar
 * button and accelerator carries a command id and calls SendCommand. SendCommand asks
 * QueryCommandUI whether the id is enabled, then offers it along view, document, child window,
 * frame and application until one target handles it. The menu bar is rebuilt from the active
 * child's menu resource whenever that differs from m_nCurrentMenuId. This is checked both on
 * activation and by a 250 ms idle timer, which also refreshes toolbar states. Each popup refreshes
 * its own enable and check states just before it opens.
 */
#include "mdiframewnd.h"

#include "bytepath.h"
#include "commandids.h"
#include "doctemplate.h"
#include "document.h"
#include "mdichildwnd.h"
#include "promptservice.h"
#include "resources.h"
#include "view.h"
#include "winapp.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace {
// Dynamic property holding an action's command id. Reading it from an action that has none gives
// 0, which every loop here treats as no command.
constexpr const char* kCommandId = "commandId";
// Keeps the unconverted resource text of a menu entry beside the display text made from it.
constexpr const char* kResourceText = "resourceText";
// Marks the actions UpdateWindowList adds, so the next refresh removes exactly those and nothing
// else.
constexpr const char* kWindowListItem = "windowListItem";

// Checks only this level of items, not nested popups. It is used to find the Window popup by its
// cascade command.
bool HasCommand(const std::vector<MenuItemDef>& items, int id) {
    return std::any_of(items.begin(), items.end(),
                       [id](const MenuItemDef& item) { return item.id == id; });
}
} // namespace

// ---- CToolBar ----

CToolBar::CToolBar(QWidget* parent) : QToolBar(parent) {
    setObjectName(QStringLiteral("MainToolBar"));
    setMovable(true);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

QAction* CToolBar::AddButton(int id, const QIcon& icon, const QString& tip) {
    // A zero id never becomes a command button.
    if (id == 0)
        return addSeparator();
    QAction* a = addAction(icon, tip);
    a->setToolTip(tip);
    a->setStatusTip(tip);
    // SetToolBar's actionTriggered handler reads this id to route the click.
    a->setProperty(kCommandId, id);
    return a;
}

QAction* CToolBar::Button(int id) const {
    for (QAction* a : actions())
        if (!a->isSeparator() && a->property(kCommandId).toInt() == id)
            return a;
    return nullptr;
}

int CToolBar::CommandToIndex(int id) const {
    const auto list = actions();
    for (int i = 0; i < list.size(); ++i)
        if (!list[i]->isSeparator() && list[i]->property(kCommandId).toInt() == id)
            return i;
    return -1;
}

void CToolBar::SetButtonChecked(int id, bool pressed) {
    if (QAction* a = Button(id)) {
        // The button is made checkable on first use, so a plain button can still show a pressed
        // state.
        a->setCheckable(true);
        a->setChecked(pressed);
    }
}

bool CToolBar::IsButtonChecked(int id) const {
    QAction* a = Button(id);
    return a && a->isCheckable() && a->isChecked();
}

// ---- CMDIFrameWnd ----

CMDIFrameWnd::CMDIFrameWnd() {
    m_pMdiArea = new QMdiArea(this);
    m_pMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pMdiArea->setBackground(QBrush(QColor(171, 171, 171)));
    setCentralWidget(m_pMdiArea);
    // Activation changes drive the views' activation callbacks, the menu bar swap and the title.
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this,
            [this](QMdiSubWindow* w) { OnSubWindowActivated(w); });
    setAcceptDrops(true);
    RegisterFrameCommands();
}

CMDIFrameWnd::~CMDIFrameWnd() {
    // The MDI area reports activations while its windows go with it.
    disconnect(m_pMdiArea, nullptr, this, nullptr);
    if (m_pIdleTimer)
        m_pIdleTimer->stop();
    // The global dialog parent and the application's main-window pointer are cleared only if they
    // still point at this window.
    if (PromptParent() == this)
        SetPromptParent(nullptr);
    if (CWinApp* app = FrameworkApp(); app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
}

bool CMDIFrameWnd::LoadFrame(int resourceId) {
    m_nResourceId = resourceId;
    // Part 0 of the resource string is the title. When it is empty, a fixed name is used.
    const QString title = resources::DocStringPart(resources::String(resourceId), 0);
    setWindowTitle(title.isEmpty() ? QStringLiteral("Vantrel") : title);
    const QIcon icon = resources::Icon(resourceId);
    if (!icon.isNull())
        setWindowIcon(icon);
    // Accelerators are installed once, for the frame's own resource, and are not swapped with
    // child menus.
    InstallAccelerators(resourceId);
    RebuildMenuBar();
    m_pIdleTimer = new QTimer(this);
    // The idle tick rebuilds the menu bar when the active child's menu resource changed without an
    // activation signal reaching OnSubWindowActivated.
    connect(m_pIdleTimer, &QTimer::timeout, this, [this] {
        UpdateToolBarStates();
        const CMDIChildWnd* active = MDIGetActive();
        const int want = active ? active->MenuResourceId() : m_nResourceId;
        if (want != m_nCurrentMenuId)
            RebuildMenuBar();
    });
    m_pIdleTimer->start(250);
    // From here on, dialogs shown through Prompt() are parented to this window.
    SetPromptParent(this);
    if (!OnCreate())
        return false;
    UpdateToolBarStates();
    return true;
}

// The area can report no current window, for example while a dialog has focus. Then the last
// activated child is used, but only if it is still in the area's list. m_pLastActive reads null
// once that window is deleted.
CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const {
    if (auto* w = qobject_cast<CMDIChildWnd*>(m_pMdiArea->currentSubWindow()))
        return w;
    if (auto* w = qobject_cast<CMDIChildWnd*>(m_pMdiArea->activeSubWindow()))
        return w;
    const auto children = ChildWindows();
    for (CMDIChildWnd* c : children)
        if (c == m_pLastActive)
            return c;
    return nullptr;
}

CView* CMDIFrameWnd::GetActiveView() const {
    CMDIChildWnd* w = MDIGetActive();
    return w ? w->GetActiveView() : nullptr;
}

CDocument* CMDIFrameWnd::GetActiveDocument() const {
    CMDIChildWnd* w = MDIGetActive();
    return w ? w->GetActiveDocument() : nullptr;
}

std::vector<CMDIChildWnd*> CMDIFrameWnd::ChildWindows() const {
    std::vector<CMDIChildWnd*> out;
    for (QMdiSubWindow* w : m_pMdiArea->subWindowList())
        if (auto* c = qobject_cast<CMDIChildWnd*>(w))
            out.push_back(c);
    return out;
}

// ---- routing ----

namespace {
// Without an active child, the route starts at the frame. The const_cast lets the const
// QueryCommandUI build a route of non-const targets.
std::vector<CCmdTarget*> RouteOf(const CMDIFrameWnd* frame, CMDIChildWnd* child) {
    std::vector<CCmdTarget*> route;
    if (child) {
        if (CView* v = child->GetActiveView())
            route.push_back(v);
        if (CDocument* d = child->GetActiveDocument())
            route.push_back(d);
        route.push_back(child);
    }
    route.push_back(const_cast<CMDIFrameWnd*>(frame));
    if (CWinApp* app = FrameworkApp())
        route.push_back(app);
    return route;
}
} // namespace

CCmdUI CMDIFrameWnd::QueryCommandUI(int id) const {
    CCmdUI ui(id);
    bool found = false;
    for (CCmdTarget* t : RouteOf(this, MDIGetActive())) {
        if (t->OnUpdateCmdMsg(ui)) {
            found = true;
            break;
        }
    }
    // An id that no target claims is shown disabled.
    if (!found)
        ui.Enable(false);
    return ui;
}

bool CMDIFrameWnd::SendCommand(int id) {
    // A disabled id is not dispatched, even when it comes from an accelerator or a menu entry
    // whose state has not been refreshed yet.
    if (!QueryCommandUI(id).m_bEnabled)
        return false;
    for (CCmdTarget* t : RouteOf(this, MDIGetActive())) {
        if (t->OnCmdMsg(id)) {
            // A handled command can change what is enabled, so the buttons refresh at once rather
            // than at the next 250 ms tick.
            UpdateToolBarStates();
            return true;
        }
    }
    return false;
}

void CMDIFrameWnd::UpdateToolBarStates() {
    if (!m_pToolBar)
        return;
    for (QAction* a : m_pToolBar->actions()) {
        const int id = a->property(kCommandId).toInt();
        if (a->isSeparator() || id == 0)
            continue;
        const CCmdUI ui = QueryCommandUI(id);
        a->setEnabled(ui.m_bEnabled);
        // The check mark is touched only when the route reports the command as checkable.
        if (ui.m_bCheckable) {
            a->setCheckable(true);
            a->setChecked(ui.m_nCheck == 1);
        }
    }
}

void CMDIFrameWnd::UpdateMenuStates(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        const int id = a->property(kCommandId).toInt();
        // Submenus are skipped here, because each refreshes itself through its own aboutToShow
        // connection.
        if (a->isSeparator() || id == 0 || a->menu())
            continue;
        // Recent-file ids bypass the route. They are enabled when the application has any recent
        // file, or when there is no application.
        if (id >= cmd::ID_FILE_MRU_FILE1 && id <= cmd::ID_FILE_MRU_LAST) {
            a->setEnabled(!FrameworkApp() || !FrameworkApp()->RecentFiles().Files().isEmpty());
            continue;
        }
        const CCmdUI ui = QueryCommandUI(id);
        a->setEnabled(ui.m_bEnabled);
        a->setCheckable(ui.m_bCheckable);
        if (ui.m_bCheckable)
            a->setChecked(ui.m_nCheck == 1);
    }
}

// ---- menus ----

void CMDIFrameWnd::AddRecentFileItems(QMenu* into) {
    CWinApp* app = FrameworkApp();
    const QStringList files = app ? app->RecentFiles().Files() : QStringList();
    // With no recent files, a single disabled placeholder fills the slot. It carries the first
    // recent-file id, so UpdateMenuStates keeps it disabled.
    if (files.isEmpty()) {
        QAction* a = into->addAction(QStringLiteral("最近的文件"));
        a->setProperty(kCommandId, cmd::ID_FILE_MRU_FILE1);
        a->setEnabled(false);
        return;
    }
    for (int i = 0; i < files.size(); ++i) {
        QAction* a = into->addAction(app->RecentFiles().MenuText(i));
        // Entry i gets ID_FILE_MRU_FILE1 + i, so the third file (i = 2) sends FILE1 + 2.
        a->setProperty(kCommandId, cmd::ID_FILE_MRU_FILE1 + i);
        a->setToolTip(files[i]);
        const int id = cmd::ID_FILE_MRU_FILE1 + i;
        connect(a, &QAction::triggered, this, [this, id] { SendCommand(id); });
    }
}

void CMDIFrameWnd::BuildMenu(QMenu* into, const std::vector<MenuItemDef>& items) {
    for (const MenuItemDef& item : items) {
        if (item.IsSeparator()) {
            into->addSeparator();
        } else if (item.IsPopup()) {
            QMenu* sub = into->addMenu(resources::DisplayText(item.text));
            sub->menuAction()->setProperty(kResourceText, item.text);
            BuildMenu(sub, item.items);
            connect(sub, &QMenu::aboutToShow, this, [this, sub] { UpdateMenuStates(sub); });
        } else if (item.id == cmd::ID_FILE_MRU_FILE1) {
            AddRecentFileItems(into);
        } else {
            QAction* a = into->addAction(resources::DisplayText(item.text));
            a->setProperty(kCommandId, item.id);
            a->setProperty(kResourceText, item.text);
            const int id = item.id;
            connect(a, &QAction::triggered, this, [this, id] { SendCommand(id); });
        }
    }
}

void CMDIFrameWnd::RebuildMenuBar() {
    const CMDIChildWnd* active = MDIGetActive();
    int id = active ? active->MenuResourceId() : m_nResourceId;
    // A child whose template id has no menu resource falls back to the frame's menu.
    if (!resources::Menu(id))
        id = m_nResourceId;
    // The id is recorded before building, so the idle timer and the activation handler compare
    // against the menu actually shown.
    m_nCurrentMenuId = id;
    QMenuBar* bar = menuBar();
    bar->clear();
    // Reset because the new bar may have no Window popup.
    m_pWindowMenu = nullptr;
    if (const MenuDef* def = resources::Menu(id)) {
        for (const MenuItemDef& popup : *def) {
            QMenu* m = bar->addMenu(resources::DisplayText(popup.text));
            m->menuAction()->setProperty(kResourceText, popup.text);
            BuildMenu(m, popup.items);
            connect(m, &QMenu::aboutToShow, this, [this, m] { UpdateMenuStates(m); });
            // The popup holding the cascade command is taken as the Window menu. Each time it
            // opens, its states refresh first and then the window list is appended.
            if (HasCommand(popup.items, cmd::ID_WINDOW_CASCADE)) {
                m_pWindowMenu = m;
                connect(m, &QMenu::aboutToShow, this, [this, m] { UpdateWindowList(m); });
            }
        }
    }
    UpdateTitle();
}

void CMDIFrameWnd::UpdateWindowList(QMenu* windowMenu) {
    // Removes the entries from the previous opening, including the separator added before them.
    for (QAction* a : windowMenu->actions())
        if (a->property(kWindowListItem).toBool()) {
            windowMenu->removeAction(a);
            a->deleteLater();
        }
    const auto children = ChildWindows();
    if (children.empty())
        return;
    windowMenu->addSeparator()->setProperty(kWindowListItem, true);
    const CMDIChildWnd* active = MDIGetActive();
    int n = 0;
    for (CMDIChildWnd* c : children) {
        ++n;
        QString caption = c->windowTitle();
        // A "&" in a caption is doubled, so "A&B" is shown literally instead of making B a
        // mnemonic.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // Only the first nine windows get a mnemonic digit. The tenth reads "10 caption".
        QAction* a = windowMenu->addAction(n <= 9 ? QStringLiteral("&%1 %2").arg(n).arg(caption)
                                                  : QStringLiteral("%1 %2").arg(n).arg(caption));
        a->setProperty(kWindowListItem, true);
        a->setCheckable(true);
        a->setChecked(c == active);
        // A guarded pointer, so choosing an entry whose window has since closed does nothing.
        QPointer<CMDIChildWnd> target(c);
        connect(a, &QAction::triggered, this, [target] {
            if (target)
                target->MDIActivate();
        });
    }
}

void CMDIFrameWnd::InstallAccelerators(int resourceId) {
    const auto* table = resources::Accelerators(resourceId);
    if (!table)
        return;
    for (const AcceleratorDef& acc : *table) {
        auto* sc = new QShortcut(acc.key, this);
        // A window shortcut fires while focus is anywhere inside the main window, including its
        // child windows.
        sc->setContext(Qt::WindowShortcut);
        const int id = acc.id;
        connect(sc, &QShortcut::activated, this, [this, id] { SendCommand(id); });
    }
}

void CMDIFrameWnd::OnSubWindowActivated(QMdiSubWindow* w) {
    if (auto* c = qobject_cast<CMDIChildWnd*>(w)) {
        if (c != m_pLastActive) {
            // The previous child's view is told it lost activation before the new one is told it
            // gained it. Repeated signals for the same child change nothing.
            if (m_pLastActive && m_pLastActive->GetActiveView())
                m_pLastActive->GetActiveView()->OnActivateView(false);
            m_pLastActive = c;
            if (c->GetActiveView())
                c->GetActiveView()->OnActivateView(true);
        }
    } else if (w == nullptr && m_pMdiArea->currentSubWindow()) {
        // When w is null and no child is current, the last child has closed. That case falls
        // through and switches to the frame's own menu.
        return; // the main window lost focus (a dialog); the child stays current
    }
    const CMDIChildWnd* active = MDIGetActive();
    const int want = active ? active->MenuResourceId() : m_nResourceId;
    if (want != m_nCurrentMenuId)
        RebuildMenuBar();
    else
        UpdateTitle();
    UpdateToolBarStates();
}

void CMDIFrameWnd::UpdateTitle() {
    // A maximised child adds " - [its caption]" to the title itself.
    for (CMDIChildWnd* c : ChildWindows())
        if (c->isMaximized())
            return;
    QString title = resources::DocStringPart(resources::String(m_nResourceId), 0);
    setWindowTitle(title.isEmpty() ? QStringLiteral("Vantrel") : title);
}

// ---- bars ----

void CMDIFrameWnd::SetToolBar(CToolBar* bar) {
    m_pToolBar = bar;
    // The single actionTriggered connection covers every button, so AddButton needs no connection
    // of its own. Actions with id 0 are ignored.
    addToolBar(Qt::TopToolBarArea, bar);
    connect(bar, &QToolBar::actionTriggered, this, [this](QAction* a) {
        if (const int id = a->property(kCommandId).toInt())
            SendCommand(id);
    });
}

void CMDIFrameWnd::CreateStatusBar(const QStringList& indicators) {
    QStatusBar* bar = statusBar();
    // The message pane takes all the stretch. The indicators are permanent widgets placed to its
    // right.
    m_pMessagePane = new QLabel(QStringLiteral("就绪"), bar);
    bar->addWidget(m_pMessagePane, 1);
    for (const QString& text : indicators) {
        auto* pane = new QLabel(text, bar);
        // Naming a pane after its text lets findChild locate it by that name.
        pane->setObjectName(text);
        pane->setAlignment(Qt::AlignCenter);
        // The minimum width is the text width plus 12 pixels, so the sunken frame does not clip
        // the name.
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(text) + 12);
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        // Lock key states are not reported to the program on every desktop;
        // the panes show their names greyed, as when the lock is off.
        pane->setEnabled(false);
        bar->addPermanentWidget(pane);
    }
}

void CMDIFrameWnd::SetMessageText(const QString& text) {
    if (m_pMessagePane)
        m_pMessagePane->setText(text);
}

// ---- frame commands ----

void CMDIFrameWnd::RegisterFrameCommands() {
    // Frame-level handlers run only when no view, document or child handles the id first.
    OnCommand(cmd::ID_APP_EXIT, [this] { close(); });
    OnCommand(cmd::ID_WINDOW_CASCADE, [this] { m_pMdiArea->cascadeSubWindows(); });
    OnCommand(cmd::ID_WINDOW_TILE_HORZ, [this] { m_pMdiArea->tileSubWindows(); });
    OnCommand(cmd::ID_WINDOW_ARRANGE, [this] {
        for (CMDIChildWnd* c : ChildWindows())
            if (c->isMinimized())
                c->showMinimized();
    });
    OnCommand(cmd::ID_WINDOW_NEW, [this] {
        CMDIChildWnd* active = MDIGetActive();
        CDocument* doc = active ? active->GetActiveDocument() : nullptr;
        CDocTemplate* t = active ? active->GetDocTemplate() : nullptr;
        if (!doc || !t)
            return;
        // The new frame shows the same document. Afterwards every window of that document updates
        // its caption, so they read ":1", ":2" and so on.
        if (CMDIChildWnd* f = t->CreateNewFrame(doc, active)) {
            t->InitialUpdateFrame(f, doc);
            for (CView* v : doc->Views())
                if (CMDIChildWnd* pf = v->GetParentFrame())
                    pf->OnUpdateFrameTitle();
        }
    });
    OnUpdateCommand(cmd::ID_WINDOW_NEW,
                    [this](CCmdUI& ui) { ui.Enable(MDIGetActive() != nullptr); });
    OnCommand(cmd::ID_FILE_CLOSE, [this] {
        CMDIChildWnd* active = MDIGetActive();
        CDocument* doc = active ? active->GetActiveDocument() : nullptr;
        // This asks the same question as closing the document's last window through its close box.
        if (doc && doc->CanCloseFrame(active))
            doc->OnCloseDocument();
    });
    OnUpdateCommand(cmd::ID_FILE_CLOSE,
                    [this](CCmdUI& ui) { ui.Enable(GetActiveDocument() != nullptr); });
    OnCommand(cmd::ID_VIEW_TOOLBAR, [this] {
        if (m_pToolBar)
            m_pToolBar->setVisible(!m_pToolBar->isVisible());
    });
    OnUpdateCommand(cmd::ID_VIEW_TOOLBAR, [this](CCmdUI& ui) {
        ui.Enable(m_pToolBar != nullptr);
        ui.SetCheck(m_pToolBar && !m_pToolBar->isHidden());
    });
    OnCommand(cmd::ID_VIEW_STATUS_BAR,
              [this] { statusBar()->setVisible(statusBar()->isHidden()); });
    OnUpdateCommand(cmd::ID_VIEW_STATUS_BAR,
                    [this](CCmdUI& ui) { ui.SetCheck(!statusBar()->isHidden()); });
}

void CMDIFrameWnd::InvalidateAllViews() {
    for (CMDIChildWnd* c : ChildWindows())
        if (CView* v = c->GetActiveView())
            v->Invalidate();
}

void CMDIFrameWnd::CloseAllDocuments() {
    // Documents close through OnCloseDocument without a CanCloseFrame question. Any child window
    // still present afterwards is destroyed directly.
    if (CWinApp* app = FrameworkApp())
        for (CDocument* doc : app->AllDocuments())
            doc->OnCloseDocument();
    // Whatever a document kept open goes with the main window.
    for (CMDIChildWnd* c : ChildWindows())
        c->DestroyWindow();
}

bool CMDIFrameWnd::OnClose() {
    // The default never refuses. A derived frame can override this to ask first.
    CloseAllDocuments();
    return true;
}

void CMDIFrameWnd::closeEvent(QCloseEvent* e) {
    if (OnClose()) {
        // The idle timer stops, so it no longer queries the route while the window is going away.
        if (m_pIdleTimer)
            m_pIdleTimer->stop();
        e->accept();
    } else {
        e->ignore();
    }
}

void CMDIFrameWnd::dragEnterEvent(QDragEnterEvent* e) {
    // Only drags that carry URLs are accepted, so no other drop reaches dropEvent.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void CMDIFrameWnd::dropEvent(QDropEvent* e) {
    OpenDroppedFiles(e->mimeData()->urls());
    e->acceptProposedAction();
}

int CMDIFrameWnd::OpenDroppedFiles(const QList<QUrl>& urls) {
    CWinApp* app = FrameworkApp();
    int opened = 0;
    for (const QUrl& url : urls) {
        // An empty path is skipped. Only files the application reports as opened are counted.
        const QString path = PathFromFileUrl(url);
        if (app && !path.isEmpty() && app->OpenDocumentFile(path))
            ++opened;
    }
    return opened;
}
