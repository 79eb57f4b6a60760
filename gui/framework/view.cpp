/*
 * Implements the view base: a widget that paints through a backing image, passes Qt input events
 * to overridable On hooks, owns timers keyed by id and runs the print loop. OnDraw refills the
 * backing image only when it is marked dirty. paintEvent copies that image to the screen, and
 * DrawNow adds to it between full redraws. Printing, preview and PrintTo all end in RunPrintLoop,
 * which calls the printing hooks page by page.
 */
#include "view.h"

#include "document.h"
#include "mdichildwnd.h"
#include "promptservice.h"
#include "winapp.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

CView::CView(QWidget* parent) : QWidget(parent) {
    // Mouse tracking delivers moves with no button held to OnMouseMove. Strong focus lets the view
    // receive keys. The opaque flag holds because paintEvent covers the whole widget with the
    // backing image.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CView::~CView() {
    for (auto& [id, timer] : m_timers)
        delete timer;
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

CMDIChildWnd* CView::GetParentFrame() const {
    // All ancestors are searched, not only the direct parent, so a view nested inside other
    // widgets of its frame still finds the frame.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* f = qobject_cast<CMDIChildWnd*>(w))
            return f;
    return nullptr;
}

void CView::Invalidate() {
    // Marking the backing dirty is what makes the next paint call OnDraw. update() alone would
    // only copy the old image.
    m_bDirty = true;
    update();
}

void CView::UpdateWindow() {
    // Repaints synchronously, and only when a redraw is pending and the view is shown.
    if (m_bDirty && isVisible())
        repaint();
}

void CView::EnsureBacking() {
    const qreal dpr = devicePixelRatioF();
    // The backing is sized in device pixels, so a 400x300 view at ratio 1.5 needs 600x450.
    // expandedTo keeps a zero-sized view from producing a null image.
    const QSize want = size() * dpr;
    if (m_backing.size() != want) {
        m_backing = QImage(want.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        // With the ratio set, drawing on the image uses logical coordinates, and drawImage in
        // paintEvent maps the image back to the widget's size.
        m_backing.setDevicePixelRatio(dpr);
        m_bDirty = true;
    }
}

void CView::RedrawBacking() {
    EnsureBacking();
    // Each full redraw starts from white. OnPrepareDC gets nullptr, which tells a view it is
    // drawing on screen rather than printing.
    m_backing.fill(Qt::white);
    QPainter p(&m_backing);
    OnPrepareDC(p, nullptr);
    OnDraw(p, rect());
    m_bDirty = false;
}

void CView::DrawNow(const std::function<void(QPainter&, const QRect&)>& fn) {
    EnsureBacking();
    // A pending full redraw runs first, so fn draws on top of the current picture rather than a
    // stale or resized one. What fn adds lasts until the backing is marked dirty again.
    if (m_bDirty)
        RedrawBacking();
    {
        QPainter p(&m_backing);
        OnPrepareDC(p, nullptr);
        fn(p, rect());
    }
    update();
}

QImage CView::RenderClient() {
    // Drawn at logical size into a new image that ignores the device pixel ratio. The backing is
    // neither used nor changed.
    QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    OnDraw(p, rect());
    return image;
}

void CView::paintEvent(QPaintEvent*) {
    EnsureBacking();
    if (m_bDirty)
        RedrawBacking();
    QPainter p(this);
    p.drawImage(0, 0, m_backing);
}

void CView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The backing is redrawn on the next paint even when its device-pixel size stays the same.
    // OnSize runs after the base class has updated width() and height().
    m_bDirty = true;
    OnSize(width(), height());
}

void CView::mousePressEvent(QMouseEvent* e) {
    // Only left and right presses are forwarded, and other buttons are ignored.
    if (e->button() == Qt::LeftButton)
        OnLButtonDown(e->position().toPoint(), e->modifiers());
    else if (e->button() == Qt::RightButton)
        OnRButtonDown(e->position().toPoint(), e->modifiers());
}

void CView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        OnLButtonUp(e->position().toPoint(), e->modifiers());
}

void CView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        OnLButtonDblClk(e->position().toPoint(), e->modifiers());
}

void CView::mouseMoveEvent(QMouseEvent* e) {
    OnMouseMove(e->position().toPoint(), e->buttons());
}

void CView::wheelEvent(QWheelEvent* e) {
    // Only the vertical wheel is used, so a purely horizontal scroll has y 0 and is skipped. The
    // event is accepted either way, which keeps it from reaching parent widgets.
    const int delta = e->angleDelta().y();
    if (delta != 0)
        OnMouseWheel(delta, e->position().toPoint());
    e->accept();
}

void CView::keyPressEvent(QKeyEvent* e) {
    // Unhandled keys go to QWidget, which ignores them so they travel on to the parent.
    if (!OnKeyDown(e->key(), e->modifiers()))
        QWidget::keyPressEvent(e);
}

bool CView::SetTimer(int id, int ms) {
    // operator[] adds an empty slot for a new id. One timer is created per id and then reused, so
    // calling SetTimer again only restarts it with the new interval.
    QTimer*& t = m_timers[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { FireTimer(id); });
    }
    t->start(ms);
    return true;
}

bool CView::KillTimer(int id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    // Deleting the QTimer stops it and drops its connection, so no tick for this id fires
    // afterwards.
    delete it->second;
    m_timers.erase(it);
    return true;
}

void CView::FireTimer(int id) {
    if (m_bInTimer)
        return; // a modal loop inside OnTimer: drop the tick, never nest
    m_bInTimer = true;
    OnTimer(id);
    m_bInTimer = false;
}

// ---- printing ----

bool CView::OnPreparePrinting(CPrintInfo& info) {
    return DoPreparePrinting(info);
}

void CView::OnPrint(QPainter& painter, CPrintInfo& info) {
    OnDraw(painter, info.m_rectDraw);
}

bool CView::DoPreparePrinting(CPrintInfo& info) {
    // Preview and direct printing skip the dialog. Otherwise the dialog edits the printer passed
    // in, so its choices are the ones the loop uses.
    if (info.m_bPreview || info.m_bDirect)
        return true;
    QPrintDialog dialog(info.m_pPrinter, window());
    return dialog.exec() == QDialog::Accepted;
}

int CView::RunPrintLoop(QPrinter& printer, CPrintInfo& info) {
    QPainter painter;
    if (!painter.begin(&printer)) {
        // No printer, or an output file that cannot be written.
        Prompt().MessageBox(QStringLiteral("打印失败！"), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    // This is the printable area in device pixels. It is moved to the origin because the painter's
    // coordinates start at that area's top-left corner.
    info.m_rectDraw = printer.pageLayout().paintRectPixels(printer.resolution());
    info.m_rectDraw.moveTo(0, 0);
    OnBeginPrinting(painter, info);
    int pages = 0;
    // With m_nMaxPage 0, only page 1 is printed. With m_nMaxPage 3, pages 1 to 3 are printed
    // unless a hook clears m_bContinuePrinting.
    const int last = info.m_nMaxPage > 0 ? info.m_nMaxPage : 1;
    for (info.m_nCurPage = 1; info.m_nCurPage <= last && info.m_bContinuePrinting;
         ++info.m_nCurPage) {
        // newPage is called only between pages, so no blank sheet comes before the first page.
        if (pages > 0)
            printer.newPage();
        // save and restore give each page a fresh painter state, so transforms set by OnPrepareDC
        // do not pile up across pages.
        painter.save();
        OnPrepareDC(painter, &info);
        // OnPrepareDC can stop the job at this page, and the page is then neither printed nor
        // counted.
        if (!info.m_bContinuePrinting) {
            painter.restore();
            break;
        }
        OnPrint(painter, info);
        painter.restore();
        ++pages;
    }
    OnEndPrinting(painter, info);
    painter.end();
    return pages;
}

int CView::PrintTo(QPrinter& printer, bool preview) {
    CPrintInfo info;
    info.m_pPrinter = &printer;
    info.m_bPreview = preview;
    // Marked direct so the print dialog is never involved. OnPreparePrinting is not called on this
    // path at all.
    info.m_bDirect = true;
    return RunPrintLoop(printer, info);
}

void CView::DoFilePrint(bool direct) {
    QPrinter& printer = FrameworkApp()->GetPrinter();
    CPrintInfo info;
    info.m_pPrinter = &printer;
    info.m_bDirect = direct;
    if (!OnPreparePrinting(info))
        return;
    RunPrintLoop(printer, info);
}

QRect PrintPreviewGeometry(const QRect& available) {
    // A 1920x1040 area at (0,0) gives a 1728x936 rectangle placed at (96,52).
    const QSize size = available.size() * 9 / 10;
    return QRect(available.topLeft() + QPoint((available.width() - size.width()) / 2,
                                              (available.height() - size.height()) / 2),
                 size);
}

void CView::DoFilePrintPreview() {
    QPrinter& printer = FrameworkApp()->GetPrinter();
    CPrintInfo prepare;
    prepare.m_pPrinter = &printer;
    prepare.m_bPreview = true;
    // The preview flag is set, so the default preparation shows no dialog and only an override can
    // cancel the preview.
    if (!OnPreparePrinting(prepare))
        return;
    QPrintPreviewDialog preview(&printer, window());
    preview.setWindowTitle(QStringLiteral("打印预览"));
    // Qt's own size shows a landscape page too small to read.
    if (const QScreen* screen = window()->screen())
        preview.setGeometry(PrintPreviewGeometry(screen->availableGeometry()));
    // The dialog asks for pages whenever it needs them, such as after a page setup change. Each
    // request runs the whole loop with a fresh CPrintInfo.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
        CPrintInfo info;
        info.m_pPrinter = p;
        info.m_bPreview = true;
        RunPrintLoop(*p, info);
    });
    preview.exec();
}
