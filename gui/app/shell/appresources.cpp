/*
 * Builds the menu trees for the four window kinds, registers them under their resource ids
 * together with the document strings, one shared program icon and the main accelerator table, and
 * paints the toolbar images at run time. Each menu builder returns a MenuDef made of popups,
 * commands and separators from the small helpers below and ends with the shared Help popup.
 * Toolbar images are painted with QPainter onto transparent 16-pixel pixmaps, except open and
 * save, which come from the current Qt style. RegisterAppResources fills the registry in one call,
 * while ToolbarIcon is asked separately, one id at a time, by the code that builds the toolbar.
 */
#include "appresources.h"

#include "appids.h"
#include "commandids.h"
#include "resources.h"
#include "vantrel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QSvgRenderer>

namespace {

using namespace cmd;

// The Help popup that closes every one of the four menus; it holds just the About command.
MenuItemDef HelpMenu() {
    return MenuPopup(QStringLiteral("帮助(&H)"),
                     {MenuCommand(QStringLiteral("关于 Vantrel(&A)..."), ID_APP_ABOUT)});
}
// The menu texts are UTF-8 char literals, so they are converted with fromUtf8 to keep the Chinese
// characters intact in the QString.
MenuItemDef Item(const char* text, int id) {
    return MenuCommand(QString::fromUtf8(text), id);
}
MenuItemDef Sep() {
    return MenuSeparator();
}
// A single entry under ID_FILE_MRU_FILE1; each File popup that has a recent-files section places
// it between two separators.
MenuItemDef Recent() {
    return MenuCommand(QStringLiteral("最近的文件"), ID_FILE_MRU_FILE1);
}

// Labels shared by several File popups, kept as char pointers so that they go through Item like
// every other text.
const char* const kOpen = "打开...\tCtrl+O(&O)";
const char* const kClose = "关闭(&C)";
const char* const kExit = "退出(&X)";
const char* const kPrint = "打印...\tCtrl+P(&P)";
const char* const kPreview = "打印预览(&V)";
const char* const kPrintSetup = "打印设置(&R)...";

// The toolbar and status bar toggles always come first and the extra items follow in the order
// given; with the default empty list the popup holds just those two. The extras are moved out of
// the by-value vector.
MenuItemDef ViewMenu(std::vector<MenuItemDef> extra = {}) {
    std::vector<MenuItemDef> items{Item("工具栏(&T)", ID_VIEW_TOOLBAR),
                                   Item("状态栏(&S)", ID_VIEW_STATUS_BAR)};
    for (auto& e : extra)
        items.push_back(std::move(e));
    return MenuPopup(QStringLiteral("视图(&V)"), std::move(items));
}

// The new-window command is added at the top only when withNewWindow is true; the real-time menu
// passes false, the history and list menus pass true.
MenuItemDef WindowMenu(bool withNewWindow) {
    std::vector<MenuItemDef> items;
    if (withNewWindow)
        items.push_back(Item("新建窗口(&N)", ID_WINDOW_NEW));
    items.push_back(Item("层叠(&C)", ID_WINDOW_CASCADE));
    items.push_back(Item("平铺(&T)", ID_WINDOW_TILE_HORZ));
    items.push_back(Item("排列图标(&A)", ID_WINDOW_ARRANGE));
    return MenuPopup(QStringLiteral("窗口(&W)"), std::move(items));
}

// The menu registered under IDR_MAINFRAME: File, View and Help only, with no Window popup and no
// view extras.
MenuDef MainMenu() {
    return {
        MenuPopup(QStringLiteral("文件(&F)"),
                  {Item(kOpen, ID_FILE_OPEN), Item("打开Excel", ID_OPEN_EXCEL),
                   Item("实时数据采集", ID_REALTIME), Sep(), Item(kPrintSetup, ID_FILE_PRINT_SETUP),
                   Sep(), Recent(), Sep(), Item(kClose, ID_FILE_CLOSE), Item(kExit, ID_APP_EXIT)}),
        ViewMenu(), HelpMenu()};
}

// The history menu's View popup adds the zoom, head/tail, page, extremes, auto-range and
// statistics commands, and its Settings popup holds the curve parameters and the temperature unit.
MenuDef HistoryMenu() {
    return {
        MenuPopup(QStringLiteral("文件(&F)"),
                  {Item(kOpen, ID_FILE_OPEN), Item(kClose, ID_FILE_CLOSE),
                   Item("另存为(&A)...", ID_FILE_SAVE_AS), Item("另存为位图...", ID_SAVE_BITMAP),
                   Item("打开Excel", ID_OPEN_EXCEL), Item("Excel 导出...", ID_EXCEL_EXPORT),
                   Item("实时数据采集", ID_REALTIME), Item("历史数据列表", ID_DATA_LIST), Sep(),
                   Item(kPrint, ID_FILE_PRINT), Item(kPreview, ID_FILE_PRINT_PREVIEW),
                   Item(kPrintSetup, ID_FILE_PRINT_SETUP), Sep(), Recent(), Sep(),
                   Item(kExit, ID_APP_EXIT)}),
        ViewMenu({Item("放大模式", ID_ZOOM_IN), Item("缩小模式", ID_ZOOM_OUT),
                  Item("正常模式", ID_NORMAL_MODE), Item("移到首部或尾部", ID_HEAD_TAIL),
                  Item("翻屏", ID_PAGE_MODE), Sep(), Item("显示极值", ID_SHOW_EXTREMES),
                  Item("自动量程", ID_AUTO_RANGE), Item("统计...", ID_STATISTICS)}),
        MenuPopup(QStringLiteral("设置"),
                  {Item("曲线参数...", ID_CURVEPARA), Item("温度单位...", ID_TEMP_UNIT)}),
        WindowMenu(true), HelpMenu()};
}

// The list menu's View popup adds only a separator and the statistics command.
MenuDef ListMenu() {
    return {
        MenuPopup(QStringLiteral("文件(&F)"),
                  {Item(kOpen, ID_FILE_OPEN), Item(kClose, ID_FILE_CLOSE),
                   Item("打开Excel", ID_OPEN_EXCEL), Item("Excel 导出...", ID_EXCEL_EXPORT),
                   Item("实时数据采集", ID_REALTIME), Sep(), Item(kPrint, ID_FILE_PRINT),
                   Item(kPreview, ID_FILE_PRINT_PREVIEW), Item(kPrintSetup, ID_FILE_PRINT_SETUP),
                   Sep(), Recent(), Sep(), Item(kExit, ID_APP_EXIT)}),
        ViewMenu({Sep(), Item("统计...", ID_STATISTICS)}), WindowMenu(true), HelpMenu()};
}

// The real-time save entry uses ID_FILE_SAVE_AS; its Settings popup adds the serial, device and
// database commands, and the start and stop commands sit in their own popup.
MenuDef RealTimeMenu() {
    return {
        MenuPopup(QStringLiteral("文件(&F)"),
                  {Item(kOpen, ID_FILE_OPEN), Item(kClose, ID_FILE_CLOSE),
                   Item("保存\tCtrl+S(&S)", ID_FILE_SAVE_AS), Item("打开Excel", ID_OPEN_EXCEL),
                   Sep(), Recent(), Sep(), Item(kExit, ID_APP_EXIT)}),
        ViewMenu({Sep(), Item("显示报警限", ID_SHOW_LIMITS), Item("自动量程", ID_AUTO_RANGE)}),
        MenuPopup(QStringLiteral("设置"),
                  {Item("串口设置...", ID_COM_SETTING), Item("曲线参数...", ID_REALTIME_CURVEPARA),
                   Item("设备参数...", ID_DEVICE_PARA), Item("温度单位...", ID_TEMP_UNIT),
                   Item("数据库...", ID_DATABASE)}),
        MenuPopup(QStringLiteral("操作"),
                  {Item("开始实时采集", ID_START_ACQUIRE), Item("停止实时采集", ID_STOP_ACQUIRE)}),
        WindowMenu(false),
        HelpMenu()};
}

// Pairs of key sequence and command id. Undo, cut, copy and paste each have two keys that map to
// the same command.
std::vector<AcceleratorDef> MainAccelerators() {
    return {
        {QKeySequence(Qt::CTRL | Qt::Key_N), ID_FILE_NEW},
        {QKeySequence(Qt::CTRL | Qt::Key_O), ID_FILE_OPEN},
        {QKeySequence(Qt::CTRL | Qt::Key_S), ID_FILE_SAVE},
        {QKeySequence(Qt::CTRL | Qt::Key_P), ID_FILE_PRINT},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), ID_EDIT_UNDO},
        {QKeySequence(Qt::ALT | Qt::Key_Backspace), ID_EDIT_UNDO},
        {QKeySequence(Qt::CTRL | Qt::Key_X), ID_EDIT_CUT},
        {QKeySequence(Qt::SHIFT | Qt::Key_Delete), ID_EDIT_CUT},
        {QKeySequence(Qt::CTRL | Qt::Key_C), ID_EDIT_COPY},
        {QKeySequence(Qt::CTRL | Qt::Key_Insert), ID_EDIT_COPY},
        {QKeySequence(Qt::CTRL | Qt::Key_V), ID_EDIT_PASTE},
        {QKeySequence(Qt::SHIFT | Qt::Key_Insert), ID_EDIT_PASTE},
        {QKeySequence(Qt::Key_F6), ID_NEXT_PANE},
        {QKeySequence(Qt::SHIFT | Qt::Key_F6), ID_PREV_PANE},
    };
}

// ---- toolbar images, drawn so that the program needs no image files ----

QPixmap Canvas(int size) {
    // A QPixmap created with only a size holds undefined pixels, so it is filled transparent
    // before anything is drawn on it.
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    return pm;
}

// The painter is ended before the pixmap is wrapped in a QIcon, so the icon gets the finished
// picture.
QIcon Drawn(int size, const std::function<void(QPainter&)>& draw) {
    QPixmap pm = Canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    return QIcon(pm);
}

// Coordinates are in pixels of the 16-pixel canvas; the .5 offsets put one-pixel lines on pixel
// centres. The lens spans 1.5 to 10.5 and the handle runs from 9.5 to 14.5. The minus bar is
// always drawn, and plus adds the vertical bar across it.
QIcon Magnifier(bool plus) {
    return Drawn(16, [plus](QPainter& p) {
        p.setPen(QPen(QColor(40, 40, 40), 1.6));
        p.setBrush(QColor(220, 235, 255));
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        p.setPen(QPen(QColor(40, 40, 40), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
        p.setPen(QPen(QColor(0, 0, 160), 1.4));
        p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
        if (plus)
            p.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
    });
}

QIcon Arrow() {
    return Drawn(16, [](QPainter& p) {
        QPainterPath path;
        path.moveTo(4, 1);
        path.lineTo(4, 13);
        path.lineTo(7, 10);
        path.lineTo(9.5, 15);
        path.lineTo(11.5, 14);
        path.lineTo(9, 9);
        path.lineTo(13, 9);
        path.closeSubpath();
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawPath(path);
    });
}

// Two bars at the edges, each with a filled triangle pointing at it: the apex of the left triangle
// lies at x 3, next to the bar at 1.5.
QIcon HeadTail() {
    return Drawn(16, [](QPainter& p) {
        p.setPen(QPen(QColor(0, 90, 0), 1.5));
        p.drawLine(QPointF(1.5, 2), QPointF(1.5, 14));
        p.drawLine(QPointF(14.5, 2), QPointF(14.5, 14));
        p.setBrush(QColor(0, 140, 0));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(3, 8), QPointF(7, 4), QPointF(7, 12)}));
        p.drawPolygon(QPolygonF({QPointF(13, 8), QPointF(9, 4), QPointF(9, 12)}));
    });
}

// A page with a horizontal arrow that has heads at both ends.
QIcon PageFlip() {
    return Drawn(16, [](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 1.5, 11, 13));
        p.setPen(QPen(QColor(0, 0, 170), 1.5));
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        p.drawLine(QPointF(4.5, 8), QPointF(7, 5.5));
        p.drawLine(QPointF(4.5, 8), QPointF(7, 10.5));
        p.drawLine(QPointF(11.5, 8), QPointF(9, 5.5));
        p.drawLine(QPointF(11.5, 8), QPointF(9, 10.5));
    });
}

// A curve between two bars that close in on it: the range fitted to the data.
QIcon FitRange() {
    return Drawn(16, [](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.drawLine(QPointF(1.5, 2.5), QPointF(14.5, 2.5));
        p.drawLine(QPointF(1.5, 13.5), QPointF(14.5, 13.5));
        p.setPen(QPen(QColor(200, 0, 0), 1.5));
        const QPointF curve[] = {{1.5, 10}, {5, 4.5}, {8.5, 9}, {11.5, 5}, {14.5, 11.5}};
        p.drawPolyline(curve, 5);
    });
}

// The loop draws rows at y 5.5, 8.5 and 11.5, since 14.5 fails y < 14. The filled header band is
// drawn last and covers the top of the grid.
QIcon Sheet() {
    return Drawn(16, [](QPainter& p) {
        p.setPen(QPen(QColor(0, 100, 40), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        for (double y = 5.5; y < 14; y += 3)
            p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
        p.drawLine(QPointF(6.5, 1.5), QPointF(6.5, 14.5));
        p.setBrush(QColor(0, 130, 60));
        p.drawRect(QRectF(1.5, 1.5, 13, 4));
    });
}

QIcon Scissors() {
    return Drawn(16, [](QPainter& p) {
        p.setPen(QPen(QColor(50, 50, 50), 1.3));
        p.drawLine(QPointF(4, 1), QPointF(10, 11));
        p.drawLine(QPointF(12, 1), QPointF(6, 11));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 10.5, 4.5, 4.5));
        p.drawEllipse(QRectF(9.5, 10.5, 4.5, 4.5));
    });
}

// The second page is drawn after the first and covers its lower-right corner.
QIcon Copy() {
    return Drawn(16, [](QPainter& p) {
        p.setPen(QPen(QColor(50, 50, 50), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 8, 10));
        p.drawRect(QRectF(6.5, 4.5, 8, 10));
    });
}

// The white sheet is painted after the brown board so it lies on top of it.
QIcon Paste() {
    return Drawn(16, [](QPainter& p) {
        p.setPen(QPen(QColor(90, 60, 20), 1));
        p.setBrush(QColor(200, 160, 90));
        p.drawRect(QRectF(1.5, 2.5, 10, 12));
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(50, 50, 50), 1));
        p.drawRect(QRectF(6.5, 6.5, 8, 8));
    });
}

// The paper at the bottom is drawn after the body and overlaps its lower edge.
QIcon Printer() {
    return Drawn(16, [](QPainter& p) {
        p.setPen(QPen(QColor(50, 50, 50), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(190, 190, 190));
        p.drawRect(QRectF(1.5, 6.5, 13, 6));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
    });
}

// The pixel size is fixed at 11 so the glyph fits the 14-pixel circle whatever the default font
// is.
QIcon Question() {
    return Drawn(16, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 90, 200));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(11);
        p.setFont(f);
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
    });
}

} // namespace

// The same SVG is rendered once per size, and render scales it to fill the whole pixmap. QIcon
// then picks the closest of the 16, 32, 48 and 64 pixel versions for each use.
QIcon ProgramIcon() {
    // The same picture the desktop shows: vantrel.svg, built into the program.
    QSvgRenderer svg(QStringLiteral(":/vantrel.svg"));
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pm = Canvas(size);
        QPainter p(&pm);
        svg.render(&p);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// Open and save follow the platform style; the rest are the drawn images. Any id without a case,
// such as the 0 the toolbar table uses for separators, gets a null QIcon.
QIcon ToolbarIcon(int id) {
    QStyle* style = QApplication::style();
    switch (id) {
    case ID_FILE_OPEN:
        return style->standardIcon(QStyle::SP_DialogOpenButton);
    case ID_FILE_SAVE_AS:
        return style->standardIcon(QStyle::SP_DialogSaveButton);
    case ID_EDIT_CUT:
        return Scissors();
    case ID_EDIT_COPY:
        return Copy();
    case ID_EDIT_PASTE:
        return Paste();
    case ID_FILE_PRINT:
        return Printer();
    case ID_APP_ABOUT:
        return Question();
    case cmd::ID_OPEN_EXCEL:
        return Sheet();
    case cmd::ID_ZOOM_IN:
        return Magnifier(true);
    case cmd::ID_ZOOM_OUT:
        return Magnifier(false);
    case cmd::ID_NORMAL_MODE:
        return Arrow();
    case cmd::ID_HEAD_TAIL:
        return HeadTail();
    case cmd::ID_PAGE_MODE:
        return PageFlip();
    case cmd::ID_AUTO_RANGE:
        return FitRange();
    default:
        return {};
    }
}

// Menus are registered first, then the document strings, the icons and the accelerators.
void RegisterAppResources() {
    resources::RegisterMenu(res::IDR_MAINFRAME, MainMenu());
    resources::RegisterMenu(res::IDR_HISTORY, HistoryMenu());
    resources::RegisterMenu(res::IDR_LIST, ListMenu());
    resources::RegisterMenu(res::IDR_REALTIME, RealTimeMenu());

    // Only IDR_MAINFRAME gets a bare name; the other three strings are lists of fields separated
    // by newlines.
    resources::RegisterString(res::IDR_MAINFRAME, QStringLiteral("Vantrel"));
    resources::RegisterString(
        res::IDR_HISTORY,
        QStringLiteral(
            "\nVantrel\nVantrel\nVantrel Files (*.tda)\n.tda\nVantrel.Document\nVantrel.Document"));
    resources::RegisterString(
        res::IDR_LIST,
        QStringLiteral(
            "\nVantrel\nVantrel\nVantrel Files (*.tls)\n.tda\nVantrel.Document\nVantrel.Document"));
    resources::RegisterString(res::IDR_REALTIME, QStringLiteral("\n实时数据采集"));

    // The icon is rendered once, set as the application-wide window icon and shared by all four
    // resource ids.
    const QIcon icon = ProgramIcon();
    QApplication::setWindowIcon(icon);
    for (int id : {res::IDR_MAINFRAME, res::IDR_HISTORY, res::IDR_LIST, res::IDR_REALTIME})
        resources::RegisterIcon(id, icon);

    // Only the main frame gets an accelerator table.
    resources::RegisterAccelerators(res::IDR_MAINFRAME, MainAccelerators());
}
