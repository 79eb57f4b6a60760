// The data list window on a real recording, offscreen: layout, paging by the
// scroll bars, the selected row in the edits, saving, and command 168.

#include "appids.h"
#include "datalisttestutil.h"
#include "dialog.h"
#include "document.h"
#include "excelexport.h"
#include "scriptedpromptservice.h"
#include "sheetview.h"
#include "statisticsdlg.h"
#include "vantrel.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QWheelEvent>

using namespace dltest;

namespace {

struct OpenList {
    CDocument doc;
    CSheetView view;
    explicit OpenList(const std::string& path) {
        doc.SetPathName(QString::fromStdString(path));
        view.AttachDocument(&doc);
        view.resize(800, 600);
        view.OnInitialUpdate();
    }
    // Each accessor looks up a child of the view by its numeric control id and casts it to the
    // widget type that id carries in these tests; 1500 is the list.
    QTableWidget* List() { return static_cast<QTableWidget*>(view.Control(1500)); }
    QLineEdit* Edit(int id) { return static_cast<QLineEdit*>(view.Control(id)); }
    QString Caption(int id) { return static_cast<QLabel*>(view.Control(id))->text(); }
    QScrollBar* Bar(int id) { return static_cast<QScrollBar*>(view.Control(id)); }
};

// A recording of rows rows in dir, shown in Celsius.
std::string WriteRows(TempDir& dir, int rows) {
    // The temperature unit is a global on theApp, so it has to be set before OpenList is
    // constructed for the first fill of the list to use it.
    Recording r;
    r.rows = rows;
    WriteRecording(dir.File("a.tda"), r);
    theApp.m_nTempUnit = 0;
    return dir.File("a.tda");
}

} // namespace

TEST(SheetView, LaysOutPagesAndScrollsAFile) {
    TempDir dir;
    OpenList w(WriteRows(dir, 250));
    ASSERT_TRUE(w.view.IsReady());
    // A 50-pixel band stays above the list, and 15-pixel bars take the right and bottom edges: 800
    // - 15 = 785 wide, 600 - 50 - 15 = 535 tall.
    EXPECT_EQ(w.List()->geometry(), QRect(0, 50, 785, 535));
    EXPECT_EQ(w.Bar(1802)->geometry(), QRect(0, 585, 785, 15));
    EXPECT_EQ(w.Bar(1801)->geometry(), QRect(785, 50, 15, 535));

    QTableWidget* list = w.List();
    // Only 100 of the 250 rows are loaded at a time; the columns are the index, the time, then one
    // per channel on the current page.
    ASSERT_EQ(list->rowCount(), 100);
    ASSERT_EQ(list->columnCount(), 10);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "序号");
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "时间");
    EXPECT_EQ(list->horizontalHeaderItem(2)->text(), "通道1:");
    EXPECT_EQ(list->columnWidth(0), 50);
    EXPECT_EQ(list->columnWidth(1), 130);
    EXPECT_EQ(list->columnWidth(2), 80);
    EXPECT_EQ(list->item(99, 0)->text(), "100");
    EXPECT_EQ(w.Edit(1401)->text(), "1"); // the first row counts as selected
    EXPECT_EQ(w.Edit(1406)->text(), "2007-5-10 8:30:15");
    EXPECT_EQ(w.Caption(1901), "通道1");

    // One bar value per row, so the maximum is rows - 1. A page step from 0 moves to 20, which
    // shows rows 21 to 120.
    EXPECT_EQ(w.Bar(1801)->maximum(), 249);
    w.Bar(1801)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(list->item(0, 0)->text(), "21");
    EXPECT_EQ(list->item(99, 0)->text(), "120");
    // At the last value only one row remains, and the list shrinks to it rather than keeping 100
    // rows.
    w.Bar(1801)->setValue(249);
    EXPECT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 0)->text(), "250");
    // Back to the top so the horizontal checks below see the first rows.
    w.Bar(1801)->setValue(0);

    // A horizontal page step moves the first channel from 0 to 4, leaving index, time and channels
    // 5 to 8: six columns.
    w.Bar(1802)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(w.view.Page().FirstChannel(), 4);
    ASSERT_EQ(list->columnCount(), 6);
    EXPECT_EQ(list->horizontalHeaderItem(2)->text(), "通道5:");
    EXPECT_EQ(w.Caption(1901), "通道5");
    // Edits 1409 onward follow the channels on the page. With four channels left, the last four
    // have no channel and stay disabled and blank.
    for (int id = 1413; id <= 1416; ++id) {
        EXPECT_FALSE(w.Edit(id)->isEnabled()) << id;
        EXPECT_TRUE(w.Edit(id)->text().isEmpty()) << id;
    }
}

TEST(SheetView, SavesTheSelectedRowAndRefusesBadTexts) {
    TempDir dir;
    Recording r;
    const std::string path = dir.File("a.tda");
    WriteRecording(path, r);
    // Fahrenheit: raw 40 tenths is 4.0 ℃, shown as 4.0 * 1.8 + 32 = 39.2, and 77.0 F is saved as
    // (77 - 32) / 1.8 = 25.0 ℃, raw 250.
    theApp.m_nTempUnit = 1;
    OpenList w(path);
    CScriptedPromptService prompts;
    // Selecting row index 4 loads row 5 into the edits, and 1401 shows the 1-based number.
    w.List()->selectRow(4);
    EXPECT_EQ(w.Edit(1401)->text(), "5");
    EXPECT_EQ(w.Edit(1409)->text(), " 39.2"); // raw 40: 4.0 ℃
    w.Edit(1410)->setText("77.0");
    static_cast<QPushButton*>(w.view.Control(1005))->click();
    EXPECT_TRUE(prompts.Messages().isEmpty());
    // Rows start at byte 660, 16 bytes each, 2 bytes per channel: edit 1410 is the second channel,
    // at offset +2 of row 4.
    EXPECT_EQ(RawAt(path, 660 + 4 * 16 + 2), 250);
    EXPECT_EQ(RawAt(path, 660 + 4 * 16), 40); // untouched
    // The saved value is written back into the list cell in the same padded format the edits show.
    EXPECT_EQ(w.List()->item(4, 3)->text(), " 77.0");

    // The file is snapshotted so the refused save can be shown to write nothing, not even the
    // valid 1409 edit.
    const std::string before = ReadFileBytes(path);
    w.Edit(1409)->setText("1.0");
    w.Edit(1411)->setText("x1");
    static_cast<QPushButton*>(w.view.Control(1005))->click();
    ASSERT_EQ(prompts.Messages().size(), 1);
    // The refusal names the channel of the bad edit: 1411 is the third channel edit.
    EXPECT_TRUE(prompts.Messages()[0].contains("通道3")) << prompts.Messages()[0].toStdString();
    EXPECT_EQ(ReadFileBytes(path), before);
    // Reset, since the unit is global and later tests read it.
    theApp.m_nTempUnit = 0;
}

TEST(SheetView, Command168OpensTheExportOnThisFile) {
    TempDir dir;
    Recording r;
    WriteRecording(dir.File("a.tda"), r);
    OpenList w(dir.File("a.tda"));
    QString title;
    // The script runs in place of the modal loop, so the dialog only reports its title and returns
    // at once.
    CDialog::SetModalScript([&](CDialog& d) { title = d.windowTitle(); });
    EXPECT_TRUE(w.view.OnCmdMsg(cmd::ID_EXCEL_EXPORT));
    CDialog::SetModalScript(nullptr);
    EXPECT_EQ(title, "Excel 导出");
    // The export dialog is pointed at the open file through theApp.m_strCurrentFile.
    EXPECT_EQ(theApp.m_strCurrentFile.toStdString(), dir.File("a.tda"));
}

// One vertical scroll bar: the file's. The list's own bar stays off, and the
// wheel over the list moves through the file as the bar does.
TEST(SheetView, OneVerticalScrollBarForTheWholeFile) {
    TempDir dir;
    OpenList w(WriteRows(dir, 250));
    // The view must be shown and events processed, since isVisible() is false for widgets never
    // shown.
    w.view.show();
    QCoreApplication::processEvents();
    int vertical = 0;
    // Every descendant bar is counted, including the list's own internal vertical bar.
    for (QScrollBar* bar : w.view.findChildren<QScrollBar*>())
        if (bar->orientation() == Qt::Vertical && bar->isVisible())
            ++vertical;
    EXPECT_EQ(vertical, 1);
    EXPECT_EQ(w.List()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    QWidget* viewport = w.List()->viewport();
    const QPointF at(100, 100);
    // An angle delta of -120 is one wheel notch downward.
    QWheelEvent down(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &down);
    EXPECT_GT(w.Bar(1801)->value(), 0);
    // The list follows the bar, so its first row is the bar value plus one.
    EXPECT_EQ(w.List()->item(0, 0)->text(), QString::number(w.Bar(1801)->value() + 1));
}

TEST(SheetView, StatisticsCoverEveryChannelOfTheWholeFile) {
    TempDir dir;
    Recording r;
    r.channels = 12; // beyond the 8 the parameter block shows
    r.rows = 250;
    WriteRecording(dir.File("s.tda"), r);
    theApp.m_nTempUnit = 0;
    OpenList w(dir.File("s.tda"));
    // The statistics are taken from the dialog while its modal script runs, before it closes.
    SpanStatistics seen;
    CDialog::SetModalScript(
        [&](CDialog& d) { seen = static_cast<CStatisticsDlg&>(d).Statistics(); });
    w.view.OnCmdMsg(cmd::ID_STATISTICS);
    CDialog::SetModalScript(nullptr);
    EXPECT_EQ(seen.rows, 250);
    ASSERT_EQ(seen.channels.size(), 12u);
    // Row i holds i * 10 + channel tenths: channel 12 runs 1.1 .. 250.1.
    EXPECT_DOUBLE_EQ(seen.channels[11].min, 1.1);
    EXPECT_DOUBLE_EQ(seen.channels[11].max, 250.1);
    EXPECT_NEAR(seen.channels[11].mean, (1.1 + 250.1) / 2, 1e-9);
    // Values rise with the row, so the maximum is at the last row, 249 one-second steps after a
    // start at second 15: (15 + 249) % 60 = 24.
    EXPECT_EQ(seen.channels[11].maxTime.wSecond, (15 + 249) % 60);
}
