// The menu bar follows the active window: texts, ids and order of the four
// menus as the user sees them.

#include "appids.h"
#include "document.h"
#include "mdichildwnd.h"
#include "resources.h"
#include "shellfixture.h"

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>

namespace {

using Menu = std::vector<std::pair<QString, QStringList>>;

// "text=id" per item, "-" per separator.
Menu ShownMenu(QMenuBar* bar) {
    // Walks each top-level menu and writes each item as text=commandId. It prefers the
    // resourceText property over the shown text, so mnemonics and shortcuts compare in their
    // resource form. An item without a commandId shows 0, and a title without resourceText is
    // empty.
    Menu out;
    for (QAction* top : bar->actions()) {
        QStringList items;
        for (QAction* a : top->menu()->actions()) {
            if (a->isSeparator()) {
                items << QStringLiteral("-");
                continue;
            }
            const QString text = a->property("resourceText").isValid()
                                     ? a->property("resourceText").toString()
                                     : a->text();
            items << text + QLatin1Char('=') + QString::number(a->property("commandId").toInt());
        }
        out.emplace_back(top->property("resourceText").toString(), items);
    }
    return out;
}

// The Help menu, the same in every menu set.
const QStringList kHelp = {QStringLiteral("关于 Vantrel(&A)...=57664")};
// The two bar toggles at the head of every View menu.
const QStringList kBars = {QStringLiteral("工具栏(&T)=59392"), QStringLiteral("状态栏(&S)=59393")};

// The menu bar with no child window, menu id 151. Its recent-file item is a fixed entry, not the
// RECENT marker.
const Menu kMain = {
    {"文件(&F)",
     {"打开...\tCtrl+O(&O)=57601", "打开Excel=171", "实时数据采集=161", "-",
      "打印设置(&R)...=57606", "-", "最近的文件=57616", "-", "关闭(&C)=57602", "退出(&X)=57665"}},
    {"视图(&V)", kBars},
    {"帮助(&H)", kHelp},
};

// The menu bar for a history window, menu id 152. RECENT marks where the recent-file entries go.
const Menu kHistory = {
    {"文件(&F)",
     {"打开...\tCtrl+O(&O)=57601", "关闭(&C)=57602", "另存为(&A)...=57604", "另存为位图...=151",
      "打开Excel=171", "Excel 导出...=168", "实时数据采集=161", "历史数据列表=160", "-",
      "打印...\tCtrl+P(&P)=57607", "打印预览(&V)=57609", "打印设置(&R)...=57606", "-", "RECENT",
      "-", "退出(&X)=57665"}},
    {"视图(&V)", kBars + QStringList{"放大模式=32774", "缩小模式=32775", "正常模式=32776",
                                     "移到首部或尾部=32779", "翻屏=32778", "-", "显示极值=32780",
                                     "自动量程=32782", "统计...=32781"}},
    {"设置", {"曲线参数...=169", "温度单位...=172"}},
    {"窗口(&W)", {"新建窗口(&N)=57648", "层叠(&C)=57650", "平铺(&T)=57651", "排列图标(&A)=57649"}},
    {"帮助(&H)", kHelp},
};

// The menu bar for the data list, menu id 154. Its View menu keeps only the bars and statistics.
const Menu kList = {
    {"文件(&F)",
     {"打开...\tCtrl+O(&O)=57601", "关闭(&C)=57602", "打开Excel=171", "Excel 导出...=168",
      "实时数据采集=161", "-", "打印...\tCtrl+P(&P)=57607", "打印预览(&V)=57609",
      "打印设置(&R)...=57606", "-", "RECENT", "-", "退出(&X)=57665"}},
    {"视图(&V)", kBars + QStringList{"-", "统计...=32781"}},
    {"窗口(&W)", {"新建窗口(&N)=57648", "层叠(&C)=57650", "平铺(&T)=57651", "排列图标(&A)=57649"}},
    {"帮助(&H)", kHelp},
};

// The menu bar for the live window, menu id 155. It has serial and device settings, an operation
// menu for start and stop, and no new-window item.
const Menu kRealTime = {
    {"文件(&F)",
     {"打开...\tCtrl+O(&O)=57601", "关闭(&C)=57602", "保存\tCtrl+S(&S)=57604", "打开Excel=171", "-",
      "最近的文件=57616", "-", "退出(&X)=57665"}},
    {"视图(&V)", kBars + QStringList{"-", "显示报警限=32783", "自动量程=32782"}},
    {"设置",
     {"串口设置...=162", "曲线参数...=165", "设备参数...=170", "温度单位...=172", "数据库...=173"}},
    {"操作", {"开始实时采集=166", "停止实时采集=167"}},
    {"窗口(&W)", {"层叠(&C)=57650", "平铺(&T)=57651", "排列图标(&A)=57649"}},
    {"帮助(&H)", kHelp},
};

// Replaces "RECENT" by the recent-file entries the menu must show.
Menu WithRecent(Menu m, const QStringList& entries) {
    // Each RECENT marker is replaced in place. The entries are inserted from last to first at the
    // same index, so they end up in their given order. For [a, RECENT, b] with [x, y], inserting y
    // gives [a, y, b] and then x gives [a, x, y, b]. Menus without the marker are unchanged.
    for (auto& [title, items] : m) {
        const int i = items.indexOf(QStringLiteral("RECENT"));
        if (i >= 0) {
            items.removeAt(i);
            for (int k = entries.size() - 1; k >= 0; --k)
                items.insert(i, entries[k]);
        }
    }
    return m;
}

} // namespace

TEST_F(ShellTest, MenusFollowTheActiveWindow) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(ShownMenu(Frame()->menuBar()), kMain);

    Frame()->SendCommand(cmd::ID_REALTIME);
    Settle();
    EXPECT_EQ(Frame()->CurrentMenuId(), 155);
    EXPECT_EQ(ShownMenu(Frame()->menuBar()), kRealTime);

    const QString file = TempPath("menu.tda");
    WriteAll(file, QByteArray(10, '\0'));
    ASSERT_NE(theApp.OpenDocumentFile(file), nullptr);
    Settle();
    // The expected item's text is taken from the recent list itself, so it matches however the
    // list formats the entry.
    const QString recent = theApp.RecentFiles().MenuText(0) + QStringLiteral("=57616");
    EXPECT_EQ(Frame()->CurrentMenuId(), 152);
    EXPECT_EQ(ShownMenu(Frame()->menuBar()), WithRecent(kHistory, {recent}));

    Frame()->SendCommand(cmd::ID_DATA_LIST);
    Settle();
    EXPECT_EQ(Frame()->CurrentMenuId(), 154);
    EXPECT_EQ(ShownMenu(Frame()->menuBar()), WithRecent(kList, {recent}));
}

TEST(MenuTextTest, MnemonicMovesBeforeTheShortcut) {
    // DisplayText moves a trailing mnemonic ahead of the tab and shortcut. Text without a tab is
    // returned as it is.
    EXPECT_EQ(resources::DisplayText(QStringLiteral("打开...\tCtrl+O(&O)")),
              QStringLiteral("打开...(&O)\tCtrl+O"));
    EXPECT_EQ(resources::DisplayText(QStringLiteral("保存\tCtrl+S(&S)")),
              QStringLiteral("保存(&S)\tCtrl+S"));
    EXPECT_EQ(resources::DisplayText(QStringLiteral("退出(&X)")), QStringLiteral("退出(&X)"));
}

TEST_F(ShellTest, MenuStatesComeFromTheRoute) {
    ASSERT_TRUE(Start());
    // Always enabled commands of the main frame and the application.
    for (int id : {cmd::ID_OPEN_EXCEL, cmd::ID_REALTIME, cmd::ID_FILE_OPEN, cmd::ID_APP_ABOUT,
                   cmd::ID_APP_EXIT})
        EXPECT_TRUE(Frame()->QueryCommandUI(id).m_bEnabled) << id;
    // Nothing to close, no handler for cut: disabled.
    EXPECT_FALSE(Frame()->QueryCommandUI(cmd::ID_FILE_CLOSE).m_bEnabled);
    // No handler exists for cut, so the command is disabled.
    EXPECT_FALSE(Frame()->QueryCommandUI(cmd::ID_EDIT_CUT).m_bEnabled);
    // The status-bar item is checkable and checked at start. Sending its command toggles the check
    // to 0.
    const CCmdUI bars = Frame()->QueryCommandUI(cmd::ID_VIEW_STATUS_BAR);
    EXPECT_TRUE(bars.m_bCheckable);
    EXPECT_EQ(bars.m_nCheck, 1);
    Frame()->SendCommand(cmd::ID_VIEW_STATUS_BAR);
    EXPECT_EQ(Frame()->QueryCommandUI(cmd::ID_VIEW_STATUS_BAR).m_nCheck, 0);
}

TEST_F(ShellTest, ToolbarHasTheButtonsAndTipsInOrder) {
    ASSERT_TRUE(Start());
    CToolBar* bar = Frame()->ToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(theApp.m_pToolBar, bar);
    QStringList shown;
    // Each button is written as tooltip=commandId, and each separator as "-".
    for (QAction* a : bar->actions())
        shown << (a->isSeparator() ? QStringLiteral("-")
                                   : a->toolTip() + QLatin1Char('=') +
                                         QString::number(a->property("commandId").toInt()));
    EXPECT_EQ(shown,
              (QStringList{"打开=57601", "另存为=57604", "-", "剪切=57635", "复制=57634",
                           "粘贴=57637", "-", "打印=57607", "关于=57664", "-", "打开Excel=171", "-",
                           "放大模式=32774", "缩小模式=32775", "正常模式=32776",
                           "移到首部或尾部=32779", "翻屏=32778", "自动量程=32782"}));
    // Indexes 12 to 17 are the six buttons after the last separator, and each must have an icon.
    for (int i = 12; i <= 17; ++i)
        EXPECT_FALSE(bar->actions()[i]->icon().isNull());
    // CommandToIndex counts separators as well: zoom in is at 12 and page mode at 16.
    EXPECT_EQ(bar->CommandToIndex(cmd::ID_ZOOM_IN), 12);
    EXPECT_EQ(bar->CommandToIndex(cmd::ID_PAGE_MODE), 16);
}

// The program's icon is the SVG the desktop installs, built into the program.
TEST_F(ShellTest, ProgramIconIsTheInstalledSvg) {
    ASSERT_TRUE(Start());
    QFile embedded(QStringLiteral(":/vantrel.svg"));
    ASSERT_TRUE(embedded.open(QIODevice::ReadOnly));
    QFile installed(QStringLiteral(VANTREL_SOURCE_DIR "/gui/app/resources/vantrel.svg"));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    // The built-in resource and the file in the source tree must match byte for byte.
    EXPECT_EQ(embedded.readAll(), installed.readAll());

    const QIcon icon = Frame()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 48, 64}) {
        const QImage image = icon.pixmap(size).toImage();
        EXPECT_EQ(image.width(), size);
        // The dark blue plot of the picture, not an empty square.
        const QColor inside = image.pixelColor(size * 10 / 64, size * 20 / 64);
        EXPECT_EQ(inside.alpha(), 255) << size;
        EXPECT_LT(inside.red(), 60) << size;
        EXPECT_GT(inside.blue(), inside.red()) << size;
    }
}
