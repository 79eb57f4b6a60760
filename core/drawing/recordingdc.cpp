/*
 * Each drawing call appends an entry that carries the pen, font, colour or mode in force, and adds
 * its kind to m_order. Each select or set call swaps the stored state and returns the old one.
 */
#include "recordingdc.h"

void CRecordingDc::FillSolidRect(const DcRect& r, DcColor color) {
    m_fills.push_back({r, color});
    m_order.push_back(Kind::Fill);
}

void CRecordingDc::MoveTo(int x, int y) {
    // MoveTo records nothing; it only sets where the next LineTo starts.
    m_x = x;
    m_y = y;
}

void CRecordingDc::LineTo(int x, int y) {
    m_lines.push_back({m_x, m_y, x, y, m_pen});
    m_order.push_back(Kind::Line);
    m_x = x;
    m_y = y;
}

void CRecordingDc::DrawText(std::string_view utf8, const DcRect& r) {
    m_texts.push_back({std::string(utf8), r, m_textColor, m_font, m_bkMode});
    m_order.push_back(Kind::Text);
}

DcPen CRecordingDc::SelectPen(const DcPen& pen) {
    DcPen old = m_pen;
    m_pen = pen;
    return old;
}

DcFont CRecordingDc::SelectFont(const DcFont& font) {
    DcFont old = m_font;
    m_font = font;
    return old;
}

DcColor CRecordingDc::SetTextColor(DcColor color) {
    DcColor old = m_textColor;
    m_textColor = color;
    return old;
}

DcBkMode CRecordingDc::SetBkMode(DcBkMode mode) {
    DcBkMode old = m_bkMode;
    m_bkMode = mode;
    return old;
}

std::vector<CRecordingDc::Line> CRecordingDc::LinesOfColor(DcColor color) const {
    std::vector<Line> out;
    for (const Line& l : m_lines)
        if (l.pen.color == color)
            out.push_back(l);
    return out;
}

const CRecordingDc::Text* CRecordingDc::FindText(std::string_view utf8) const {
    for (const Text& t : m_texts)
        if (t.text == utf8)
            return &t;
    return nullptr;
}

// The records are emptied, but the current pen, font, colours, mode and position are kept.
void CRecordingDc::Clear() {
    m_fills.clear();
    m_lines.clear();
    m_texts.clear();
    m_order.clear();
}
