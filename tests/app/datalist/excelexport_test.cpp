// The export dialog offscreen: pickers, refusals before anything starts, the
// worker with its progress, closing refused while it runs, cancel, and the
// writer's failure reported instead of success.

#include "bytepath.h"
#include "datalisttestutil.h"
#include "dialog.h"
#include "excelexport.h"
#include "scriptedpromptservice.h"
#include "timearith.h"
#include "vantrel.h"

#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimeEdit>

using namespace dltest;

namespace {

// Runs the dialog modally with script in place of the user.
void RunDialog(const std::function<void(CExcelExport&)>& script) {
    // The lambda holds script by reference. This stays valid because the hook is cleared before
    // RunDialog returns, and the inner block destroys the dialog before that.
    CDialog::SetModalScript([&](CDialog& d) { script(static_cast<CExcelExport&>(d)); });
    {
        CExcelExport dlg;
        dlg.DoModal();
    }
    CDialog::SetModalScript(nullptr);
}

// Combines a date picker and a time picker into one SYSTEMTIME that CompareTime can check.
SYSTEMTIME Pickers(CExcelExport& d, int dateId, int timeId) {
    QDate date = d.Control<QDateEdit>(dateId)->date();
    QTime time = d.Control<QTimeEdit>(timeId)->time();
    return Time(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
}

} // namespace

TEST(ExcelExportDialog, ExportsOnItsWorkerAndCannotBeClosedMeanwhile) {
    TempDir dir;
    Recording r;
    r.rows = 200;
    WriteRecording(dir.File("a.tda"), r);
    theApp.m_strCurrentFile = QString::fromStdString(dir.File("a.tda"));
    theApp.m_nTempUnit = 0;
    CScriptedPromptService prompts;
    prompts.AnswerSave(QString::fromStdString(dir.File("out.xls")));
    RunDialog([&](CExcelExport& d) {
        // On opening, the step field 1401 holds 1. The pickers 1301/1302 and 1303/1304 span the
        // recording, from r.start to 200 seconds later for 200 rows.
        EXPECT_EQ(d.GetDlgItemText(1401), "1");
        EXPECT_EQ(CompareTime(Pickers(d, 1301, 1302), r.start), 0);
        EXPECT_EQ(CompareTime(Pickers(d, 1303, 1304), AddSeconds(r.start, 200)), 0);
        // A start before the file is moved to its start.
        d.Control<QDateEdit>(1301)->setDate(QDate(2007, 5, 1));
        d.SetDlgItemText(1401, "10");
        // Button 1003 starts the worker. The start picker is pulled forward to r.start, and the
        // button stays disabled until the worker finishes.
        d.PressButton(1003);
        ASSERT_TRUE(d.IsExporting());
        EXPECT_EQ(CompareTime(Pickers(d, 1301, 1302), r.start), 0);
        EXPECT_FALSE(d.GetDlgItem(1003)->isEnabled());
        // While the worker runs, Cancel and OK each only show the stop-first message and leave the
        // dialog open. These are the first two messages checked below.
        d.OnCancel(); // Escape or the close box
        d.OnOK();     // Enter
        EXPECT_FALSE(d.IsEnded());
        ASSERT_TRUE(d.WaitForExport(30000));
        EXPECT_TRUE(d.GetDlgItem(1003)->isEnabled());
        // A finished export leaves the progress bar at its maximum, and only now does OnCancel end
        // the dialog.
        EXPECT_EQ(d.ProgressBar()->value(), d.ProgressBar()->maximum());
        d.OnCancel();
        EXPECT_TRUE(d.IsEnded());
    });
    EXPECT_EQ(prompts.Messages(),
              (QStringList{"请先停止Excel导出！", "请先停止Excel导出！", "导出Excel成功！"}));
    EXPECT_EQ(prompts.SaveFilters(), QStringList{"*.xls|*.xls|*.xlsx|*.xlsx|所有文件(*.*)|*.*|"});
    Workbook w = ReadWorkbook(dir.File("out.xls"), dir);
    // The 21 rows and the 8:30:25 in rows[2] show that the step of 10 thinned the 200 rows.
    ASSERT_EQ(w.rows.size(), 21u);
    EXPECT_EQ(w.rows[2][1], "2007-5-10 8:30:25");
}

TEST(ExcelExportDialog, AsksBeforeReplacingAnExistingXlsxWhole) {
    TempDir dir;
    Recording r;
    WriteRecording(dir.File("a.tda"), r);
    theApp.m_strCurrentFile = QString::fromStdString(dir.File("a.tda"));
    const std::string out = dir.File("old.xlsx");
    testsupport::WriteFileBytes(out, "kept");
    CScriptedPromptService prompts;
    prompts.AnswerSave(QString::fromStdString(out));
    // Answers are used in order. The first pick of old.xlsx gets No, so nothing is exported and
    // "kept" stays. The second pick gets Yes and the export replaces it.
    prompts.AnswerMessage(IDNO);
    prompts.AnswerSave(QString::fromStdString(out));
    prompts.AnswerMessage(IDYES);
    RunDialog([&](CExcelExport& d) {
        d.PressButton(1003);
        EXPECT_FALSE(d.IsExporting());
        EXPECT_EQ(ReadFileBytes(out), "kept");
        d.PressButton(1003);
        ASSERT_TRUE(d.WaitForExport(30000));
        d.OnCancel();
    });
    EXPECT_EQ(prompts.Messages(),
              (QStringList{"old.xlsx 已存在。\n要替换它吗？", "old.xlsx 已存在。\n要替换它吗？",
                           "导出Excel成功！"}));
    // A leading "PK" marks a zip archive, so the whole file was rewritten.
    EXPECT_EQ(ReadFileBytes(out).substr(0, 2), "PK"); // a zip: the new workbook
}

// Names from an older system are GBK bytes, not UTF-8: the recording, the
// target and their folders all keep their bytes through the dialog.
TEST(ExcelExportDialog, ExportsBetweenGbkNamedFilesAndFolders) {
    TempDir dir;
    const std::string source = dir.File("\xca\xfd\xbe\xdd/\xbc\xc7\xc2\xbc.tda"); // 数据/记录
    const std::string folder = dir.File("\xb5\xbc\xb3\xf6");                      // 导出
    std::filesystem::create_directory(dir.File("\xca\xfd\xbe\xdd"));
    std::filesystem::create_directory(folder);
    Recording r;
    r.rows = 30;
    WriteRecording(source, r);
    const std::string xls = folder + "/\xb2\xe2\xca\xd4.xls"; // 测试
    const std::string xlsx = folder + "/\xb2\xe2\xca\xd4.xlsx";
    testsupport::WriteFileBytes(xlsx, "kept");
    theApp.m_strCurrentFile = PathFromBytes(source);
    CScriptedPromptService prompts;
    // Picked in Qt's dialog, which shows the bytes as U+FFFD: both folders
    // look alike, only one holds the file.
    prompts.AnswerSave(QFile::decodeName(QByteArray::fromStdString(xlsx)));
    prompts.AnswerMessage(IDYES);
    prompts.AnswerSave(PathFromBytes(xls));
    RunDialog([&](CExcelExport& d) {
        EXPECT_EQ(CompareTime(Pickers(d, 1303, 1304), AddSeconds(r.start, 30)), 0);
        // Two exports in a row: first the .xlsx after Yes, then the .xls given by its bytes.
        for (int i = 0; i < 2; ++i) {
            d.PressButton(1003);
            ASSERT_TRUE(d.WaitForExport(30000));
        }
        d.OnCancel();
    });
    // The existing .xlsx was found under its own name and asked about.
    EXPECT_EQ(
        prompts.Messages(),
        (QStringList{
            QString(CExcelExport::kReplaceQuestion).arg(PathFromBytes("\xb2\xe2\xca\xd4.xlsx")),
            "导出Excel成功！", "导出Excel成功！"}));
    Workbook w = ReadWorkbook(xls, dir);
    ASSERT_EQ(w.rows.size(), 31u);
    EXPECT_EQ(w.rows[2][1], "2007-5-10 8:30:16");
    EXPECT_EQ(ReadFileBytes(xlsx).substr(0, 2), "PK");
    // The folder must hold exactly two entries, the .xls and the replaced .xlsx.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2)
        << "nothing written under another name";
}

TEST(ExcelExportDialog, RefusesBadRequestsBeforeAskingForAFile) {
    TempDir dir;
    Recording r;
    WriteRecording(dir.File("a.tda"), r);
    theApp.m_strCurrentFile = QString::fromStdString(dir.File("a.tda"));
    CScriptedPromptService prompts;
    RunDialog([&](CExcelExport& d) {
        // Each of these steps is refused with its own message before any file is asked for.
        for (const char* step : {"0", "-1", "abc"}) {
            d.SetDlgItemText(1401, step);
            d.PressButton(1003);
        }
        d.SetDlgItemText(1401, "1");
        // An end date a day earlier puts the end before the start, which gives the fourth message.
        d.Control<QDateEdit>(1303)->setDate(QDate(2007, 5, 9));
        d.PressButton(1003);
        d.PressButton(1002); // "—>|" puts the file's end back
        EXPECT_EQ(CompareTime(Pickers(d, 1303, 1304), AddSeconds(r.start, 10)), 0);
        EXPECT_FALSE(d.IsExporting());
    });
    // There are four messages, one per refused step and one for the end. No save filter was
    // requested, so no file dialog opened.
    ASSERT_EQ(prompts.Messages().size(), 4);
    EXPECT_TRUE(prompts.Messages()[0].contains("记录间隔"));
    EXPECT_EQ(prompts.Messages()[3], "结束时间要大于开始时间！");
    EXPECT_TRUE(prompts.SaveFilters().isEmpty());

    // A recording that cannot be opened is refused at the first press, which adds a fifth message.
    theApp.m_strCurrentFile = QString::fromStdString(dir.File("missing.tda"));
    RunDialog([&](CExcelExport& d) { d.PressButton(1003); });
    ASSERT_EQ(prompts.Messages().size(), 5);
    EXPECT_TRUE(prompts.Messages()[4].contains("无法打开数据文件"));
}

TEST(ExcelExportDialog, CancelStopsTheWorkerAndAFailedWriteIsNoSuccess) {
    TempDir dir;
    Recording r;
    // 60000 rows without names keep the worker busy long enough for 1017 to stop it mid-run.
    r.rows = 60000;
    r.withNames = false;
    WriteRecording(dir.File("a.tda"), r);
    theApp.m_strCurrentFile = QString::fromStdString(dir.File("a.tda"));
    CScriptedPromptService prompts;
    prompts.AnswerSave(QString::fromStdString(dir.File("big.xls")));
    prompts.AnswerSave(QString::fromStdString(dir.File("no/such/dir/out.xls")));
    RunDialog([&](CExcelExport& d) {
        d.PressButton(1003);
        ASSERT_TRUE(d.IsExporting());
        d.PressButton(1017);
        ASSERT_TRUE(d.WaitForExport(30000));
        // A cancelled export returns the progress bar to its minimum and leaves no big.xls.
        EXPECT_EQ(d.ProgressBar()->value(), d.ProgressBar()->minimum());

        // Step 1000 keeps the second export short. Its folder does not exist, so the write fails.
        d.SetDlgItemText(1401, "1000");
        d.PressButton(1003);
        ASSERT_TRUE(d.WaitForExport(30000));
        d.OnCancel();
        EXPECT_TRUE(d.IsEnded());
    });
    EXPECT_FALSE(std::filesystem::exists(dir.File("big.xls")));
    // Only the failure message appears: the cancel reported nothing, and the failed write reported
    // no success.
    ASSERT_EQ(prompts.Messages().size(), 1);
    EXPECT_TRUE(prompts.Messages()[0].startsWith("导出Excel失败"))
        << prompts.Messages()[0].toStdString();
}

// Every label shows its whole text beside its control, in the default font
// and in a larger one ("间        隔：" used to be cut off under its edit box).
TEST(ExcelExportDialog, LabelsAreNotCutOrCoveredByTheirControls) {
    const QFont original = QApplication::font();
    // Size 0 keeps the default font. 16 and 20 pixels enlarge it application-wide for that round.
    for (int pixels : {0, 16, 20}) {
        SCOPED_TRACE(pixels);
        if (pixels) {
            QFont bigger = original;
            bigger.setPixelSize(pixels);
            QApplication::setFont(bigger);
        }
        {
            CExcelExport dlg;
            const auto labels = dlg.findChildren<QLabel*>();
            ASSERT_GE(labels.size(), 4);
            for (QLabel* l : labels) {
                const QString text = l->text();
                EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(text))
                    << text.toStdString();
                EXPECT_LE(l->geometry().right(), dlg.width()) << text.toStdString();
                // Only other direct children are compared, because their geometry shares the
                // dialog's coordinates with the label's.
                for (QWidget* w : dlg.findChildren<QWidget*>()) {
                    if (w == l || qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w) ||
                        w->parentWidget() != &dlg)
                        continue;
                    // The rectangle spans only the drawn text, so a control may overlap the empty
                    // part of a wider label.
                    const QRect textRect(
                        l->pos(), QSize(l->fontMetrics().horizontalAdvance(text), l->height()));
                    EXPECT_FALSE(textRect.intersects(w->geometry()))
                        << text.toStdString() << " under " << w->metaObject()->className();
                }
            }
        }
        // Restoring the font keeps later rounds and tests from inheriting the enlarged one.
        QApplication::setFont(original);
    }
}
