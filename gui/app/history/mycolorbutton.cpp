/*
 * Paints the colour button. The style first draws a push-button face with its text removed, then
 * DrawSwatch paints the stored colour through a device-context wrapper over the same QPainter.
 * SetColor only stores the colour and schedules this repaint.
 */
#include "mycolorbutton.h"

#include "qpainterdc.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

CMyColorButton::CMyColorButton(QWidget* parent) : QPushButton(parent) {
    setMinimumSize(40, 20);
}

void CMyColorButton::SetColor(COLORREF color) {
    m_color = color;
    update();
}

void CMyColorButton::DrawSwatch(IDeviceContext& dc, const DcRect& item, COLORREF color) {
    const DcRect r{item.left + 4, item.top + 4, item.right - 4, item.bottom - 4};
    // The caller's pen is restored at the end, so drawing a swatch leaves the context's pen
    // unchanged.
    const DcPen previous = dc.SelectPen(DcPen{color, 1});
    // A rectangle drawn with a pen and a brush of the same colour covers
    // left .. right - 1 and top .. bottom - 1.
    dc.FillSolidRect(r, color);
    dc.SelectPen(DcPen{RGB(0, 0, 0), 1});
    dc.MoveTo(r.left, r.top);
    dc.LineTo(r.right, r.top);
    dc.MoveTo(r.left, r.top);
    dc.LineTo(r.left, r.bottom);
    dc.SelectPen(DcPen{RGB(255, 255, 255), 1});
    dc.MoveTo(r.left, r.bottom);
    dc.LineTo(r.right, r.bottom);
    dc.LineTo(r.right, r.top);
    dc.SelectPen(previous);
}

void CMyColorButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    CQPainterDc dc(painter);
    const QRect r = rect();
    // QRect's right() and bottom() are the last pixel, so +1 gives the exclusive edges DrawSwatch
    // expects; a 40x20 button gives item 0,0,40,20 and swatch 4,4,36,16.
    DrawSwatch(dc, DcRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, m_color);
}
