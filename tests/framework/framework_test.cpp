// The framework layer: filters, recent files, command routing, window timers
// and drawing outside a repaint.

#include "bytepath.h"
#include "doctemplate.h"
#include "document.h"
#include "language.h"
#include "lastfolder.h"
#include "mdichildwnd.h"
#include "promptservice.h"
#include "qtpromptservice.h"
#include "recentfilelist.h"
#include "scriptedpromptservice.h"
#include "shellfixture.h"
#include "vantrelview.h"
#include "view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

TEST(PromptFilterTest, BarFiltersBecomeQtFilters) {
    const struct {
        const char* bars;
        const char* qt;
    } cases[] = {
        {"*.tda|*.tda|所有文件(*.*)|*.*|", "*.tda (*.tda);;所有文件(*.*) (*)"},
        {"*.xls|*.xls|所有文件(*.*)|*.*|", "*.xls (*.xls);;所有文件(*.*) (*)"},
        {"位图文件(*.bmp)||", "位图文件(*.bmp) (*.bmp)"},
        {"Vantrel Files (*.tda)|*.tda|", "Vantrel Files (*.tda) (*.tda)"},
        {"Text|*.txt;*.csv|", "Text (*.txt *.csv)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtFilterFromBars(QString::fromUtf8(c.bars)), QString::fromUtf8(c.qt)) << c.bars;
}

TEST(PromptFilterTest, DefaultExtensionOnlyWhenTheNameHasNone) {
    EXPECT_EQ(ApplyDefaultExtension("/tmp/a", "*.tda"), QStringLiteral("/tmp/a.tda"));
    EXPECT_EQ(ApplyDefaultExtension("/tmp/a.dat", "*.tda"), QStringLiteral("/tmp/a.dat"));
    EXPECT_EQ(ApplyDefaultExtension("/tmp/b", "bmp"), QStringLiteral("/tmp/b.bmp"));
    EXPECT_EQ(ApplyDefaultExtension("/tmp/x.y/b", ".xls"), QStringLiteral("/tmp/x.y/b.xls"));
    EXPECT_EQ(ApplyDefaultExtension("", "*.tda"), QString());
    EXPECT_EQ(ApplyDefaultExtension("/tmp/c.", "bmp"), QStringLiteral("/tmp/c.")); // as Qt does
}

namespace {

// Runs the Qt save dialog, typing name into it once it is up. Returns the
// dialog's result; asked tells whether an overwrite question came up (it is
// answered "no", and the dialog is then cancelled).
struct SaveDialogRun {
    QString result;
    QString suffix;
    bool asked = false;
};

SaveDialogRun TypeIntoSaveDialog(const QString& folder, const QString& name, bool overwritePrompt) {
    SaveDialogRun run;
    QObject scope; // drops a pending step when the run is over
    QTimer::singleShot(0, &scope, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        run.suffix = dialog->defaultSuffix();
        QTimer::singleShot(0, &scope, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box) {
                run.asked = true;
                // Qt's own question has a standard "No"; ours answers Esc with it.
                QAbstractButton* no = box->button(QMessageBox::No);
                (no ? no : box->escapeButton())->click();
            }
        });
        dialog->setDirectory(folder);
        dialog->selectFile(name);
        static_cast<QDialog*>(dialog)->accept(); // as the Save button does
        if (dialog->isVisible())
            dialog->reject();
    });
    CQtPromptService qt;
    run.result = qt.SaveFileDialog(QStringLiteral("位图文件(*.bmp)||"), QStringLiteral("bmp"),
                                   overwritePrompt);
    return run;
}

} // namespace

TEST(QtPromptTest, SaveDialogAsksAboutTheNameWithItsDefaultExtension) {
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("shot.bmp"));
    QFile(shot).open(QIODevice::WriteOnly);

    SaveDialogRun run = TypeIntoSaveDialog(dir.path(), QStringLiteral("shot"), true);
    EXPECT_EQ(run.suffix, QStringLiteral("bmp"));
    EXPECT_TRUE(run.asked) << "typing \"shot\" would replace shot.bmp";
    EXPECT_EQ(run.result, QString());

    // Without the question (the .tda copies) the completed name comes back.
    run = TypeIntoSaveDialog(dir.path(), QStringLiteral("shot"), false);
    EXPECT_FALSE(run.asked);
    EXPECT_EQ(run.result, shot);

    run = TypeIntoSaveDialog(dir.path(), QStringLiteral("fresh"), true);
    EXPECT_FALSE(run.asked);
    EXPECT_EQ(run.result, dir.filePath(QStringLiteral("fresh.bmp")));
}

// Qt's dialog sees a GBK-named file only as U+FFFD characters, so it neither
// names it nor asks before replacing it: both happen here.
TEST(QtPromptTest, SaveDialogReplacesAGbkNamedFileByItsBytesAfterAsking) {
    QTemporaryDir dir;
    const std::string gbk = dir.path().toStdString() + "/\xb2\xe2\xca\xd4.bmp";
    std::ofstream(gbk) << "old";
    const QString shown = QFile::decodeName(QByteArray::fromStdString(gbk));

    SaveDialogRun run = TypeIntoSaveDialog(dir.path(), QFileInfo(shown).fileName(), true);
    EXPECT_TRUE(run.asked);
    EXPECT_EQ(run.result, QString());

    run = TypeIntoSaveDialog(dir.path(), QFileInfo(shown).fileName(), false);
    EXPECT_EQ(PathToBytes(run.result), gbk);
}

namespace {

// Shows a real message box and presses Enter in it.
int AnswerWithEnter(unsigned flags) {
    QObject scope;
    QTimer::singleShot(0, &scope, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box, &enter);
        }
    });
    CQtPromptService qt;
    return qt.MessageBox(QStringLiteral("问题"), flags);
}

} // namespace

TEST(QtPromptTest, EnterAnswersTheDefaultButton) {
    EXPECT_EQ(AnswerWithEnter(MB_OKCANCEL | MB_ICONQUESTION), IDOK);
    EXPECT_EQ(AnswerWithEnter(MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(AnswerWithEnter(MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(AnswerWithEnter(MB_OK | MB_DEFBUTTON2), IDOK); // only one button
}

// Qt's own dialogs speak Chinese, and dates follow the Chinese locale.
TEST(LanguageTest, QtTextsAndDatesAreChinese) {
    const QLocale before;
    ASSERT_TRUE(InstallChineseLanguage()) << "qt6-translations-l10n is not installed";
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("保存"));
    const QString date = QLocale().toString(QDate(2026, 12, 12), QLocale::LongFormat);
    EXPECT_TRUE(date.contains(QStringLiteral("2026年12月12日"))) << date.toStdString();
    QLocale::setDefault(before);
}

// File dialogs start where the user last opened or saved a file, also in a
// later run (the folder is kept in the profile).
TEST(LastFolderTest, DialogsStartInTheFolderOfTheLastFile) {
    QTemporaryDir profile, a, b;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profile.path());
    EXPECT_EQ(CLastFolder::Get(), QDir::homePath()); // nothing remembered yet
    CLastFolder::Remember(a.filePath(QStringLiteral("run.tda")));
    EXPECT_EQ(CLastFolder::Get(), QFileInfo(a.path()).absoluteFilePath());

    // The save dialog opens there; a file saved in b makes b the next start.
    QString startedIn;
    QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        startedIn = dialog->directory().absolutePath();
        dialog->setDirectory(b.path());
        dialog->selectFile(QStringLiteral("copy.tda"));
        static_cast<QDialog*>(dialog)->accept();
    });
    CQtPromptService qt;
    const QString saved = qt.SaveFileDialog(QStringLiteral("*.tda|*.tda|"), QStringLiteral("tda"));
    EXPECT_EQ(startedIn, QFileInfo(a.path()).absoluteFilePath());
    EXPECT_EQ(saved, QDir(b.path()).filePath(QStringLiteral("copy.tda")));
    EXPECT_EQ(CLastFolder::Get(), QFileInfo(b.path()).absoluteFilePath());

    // A folder that is gone falls back to the home folder.
    const QString gone = b.path();
    b.remove();
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_EQ(CLastFolder::Get(), QDir::homePath());
}

TEST(RecentFileListTest, KeepsFourMostRecentFirstAndPersists) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("profile.ini"));
    CRecentFileList list;
    list.Configure(QStringLiteral("test"), 4, ini);
    for (const char* f : {"/a.tda", "/b.tda", "/c.tda", "/d.tda", "/e.tda", "/c.tda"})
        list.Add(QString::fromUtf8(f));
    const QStringList expected = {"/c.tda", "/e.tda", "/d.tda", "/b.tda"};
    EXPECT_EQ(list.Files(), expected);
    list.Save();

    CRecentFileList again;
    again.Configure(QStringLiteral("test"), 4, ini);
    again.Load();
    EXPECT_EQ(again.Files(), expected);
    EXPECT_EQ(again.MenuText(0), QStringLiteral("&1 /c.tda"));
}

// A name that is not UTF-8 (GBK bytes) survives the profile, which is UTF-8
// text; entries written by older versions still read.
TEST(RecentFileListTest, GbkNamesSurviveTheProfile) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("profile.ini"));
    const QString gbk = PathFromBytes("/\xca\xfd\xbe\xdd/\xb2\xe2\xca\xd4.tda");
    CRecentFileList list;
    list.Configure(QStringLiteral("test"), 4, ini);
    list.Add(QStringLiteral("/数据/a.tda"));
    list.Add(gbk);
    list.Save();
    // Read from another file name: QSettings keeps what it wrote in memory.
    const QString copy = dir.filePath(QStringLiteral("copy.ini"));
    ASSERT_TRUE(QFile::copy(ini, copy));
    CRecentFileList again;
    again.Configure(QStringLiteral("test"), 4, copy);
    again.Load();
    ASSERT_EQ(again.Files().size(), 2);
    EXPECT_EQ(PathToBytes(again.Files()[0]), "/\xca\xfd\xbe\xdd/\xb2\xe2\xca\xd4.tda");
    EXPECT_EQ(again.Files()[1], QStringLiteral("/数据/a.tda"));
    // The file stays valid UTF-8, and a UTF-8 name is stored as before.
    const QByteArray text = ReadAll(ini);
    EXPECT_EQ(QString::fromUtf8(text).toUtf8(), text);
    EXPECT_TRUE(text.contains("File2=/数据/a.tda\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("File2Bytes"));

    // A profile as older versions wrote it.
    const QString oldIni = dir.filePath(QStringLiteral("old.ini"));
    WriteAll(oldIni, "[Recent%20File%20List]\nFile1=/\xe8\xae\xb0\xe5\xbd\x95.tda\n");
    CRecentFileList old;
    old.Configure(QStringLiteral("test"), 4, oldIni);
    old.Load();
    EXPECT_EQ(old.Files(), QStringList{QStringLiteral("/记录.tda")});
}

namespace {

class TestDoc : public CDocument {
public:
    TestDoc() {
        OnCommand(500, [this] { ++docHits; });
        OnCommand(501, [this] { ++docHits; });
    }
    int docHits = 0;
};

class TestView : public CView {
public:
    TestView() {
        OnCommand(501, [this] { ++viewHits; });
        OnCommand(502, [this] { ++viewHits; });
        OnUpdateCommand(502, [this](CCmdUI& ui) { ui.Enable(enabled502); });
        OnUpdateCommand(503, [](CCmdUI& ui) { ui.SetCheck(1); });
    }
    void OnInitialUpdate() override { ++initialUpdates; }
    void OnDraw(QPainter& p, const QRect& r) override {
        ++draws;
        p.fillRect(r, Qt::white);
    }
    void OnTimer(int id) override {
        ++ticks;
        lastTimer = id;
        if (nestLoop) {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            QEventLoop loop; // a modal loop inside the tick (a message box)
            QTimer::singleShot(120, &loop, &QEventLoop::quit);
            loop.exec();
            --depth;
        }
    }
    int viewHits = 0, initialUpdates = 0, draws = 0, ticks = 0, lastTimer = 0;
    bool enabled502 = true, nestLoop = false;
    int depth = 0, maxDepth = 0;
};

class FrameworkTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(Start());
        m_template =
            new CDocTemplate(152, CDocTemplate::Factories::Of<TestDoc, CMDIChildWnd, TestView>());
        theApp.AdoptTemplate(m_template);
        m_doc = static_cast<TestDoc*>(m_template->OpenDocumentFile(QString()));
        ASSERT_NE(m_doc, nullptr);
        m_view = static_cast<TestView*>(m_doc->GetFirstView());
        Settle();
    }
    CDocTemplate* m_template = nullptr;
    TestDoc* m_doc = nullptr;
    TestView* m_view = nullptr;
};

} // namespace

TEST_F(FrameworkTest, CommandsGoToTheFirstHandlerOnTheRoute) {
    EXPECT_EQ(m_view->initialUpdates, 1);
    EXPECT_TRUE(Frame()->SendCommand(500)); // document only
    EXPECT_EQ(m_doc->docHits, 1);
    EXPECT_TRUE(Frame()->SendCommand(501)); // view before document
    EXPECT_EQ(m_view->viewHits, 1);
    EXPECT_EQ(m_doc->docHits, 1);
    EXPECT_FALSE(Frame()->SendCommand(599)); // nobody
    EXPECT_FALSE(Frame()->QueryCommandUI(599).m_bEnabled);

    m_view->enabled502 = false; // a disabled command does not run
    EXPECT_FALSE(Frame()->QueryCommandUI(502).m_bEnabled);
    EXPECT_FALSE(Frame()->SendCommand(502));
    EXPECT_EQ(m_view->viewHits, 1);
    m_view->enabled502 = true;
    EXPECT_TRUE(Frame()->SendCommand(502));
    EXPECT_EQ(m_view->viewHits, 2);

    const CCmdUI checked = Frame()->QueryCommandUI(503);
    EXPECT_TRUE(checked.m_bCheckable);
    EXPECT_EQ(checked.m_nCheck, 1);
    // The frame's close command applies to the active document.
    EXPECT_TRUE(Frame()->QueryCommandUI(cmd::ID_FILE_CLOSE).m_bEnabled);
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_FILE_CLOSE));
    Settle();
    EXPECT_TRUE(m_template->Documents().empty());
}

TEST_F(FrameworkTest, NewWindowShowsTheSameDocumentTwice) {
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_WINDOW_NEW));
    Settle();
    ASSERT_EQ(m_doc->Views().size(), 2u);
    EXPECT_EQ(m_doc->Views()[1]->GetParentFrame()->windowTitle(), m_doc->GetTitle() + ":2");
    // Closing one window keeps the document; closing the last closes it.
    m_doc->Views()[1]->GetParentFrame()->close();
    Settle();
    EXPECT_EQ(m_doc->Views().size(), 1u);
    EXPECT_EQ(m_template->Documents().size(), 1u);
    m_view->GetParentFrame()->close();
    Settle();
    EXPECT_TRUE(m_template->Documents().empty());
}

// Child windows are shown maximised from the start; cascading them used to
// leave 100 x 22 title-bar stubs because they never had a normal size.
TEST_F(FrameworkTest, CascadeGivesEveryWindowARealNormalSize) {
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_WINDOW_NEW));
    Settle();
    const auto windows = Frame()->ChildWindows();
    ASSERT_EQ(windows.size(), 2u);
    for (CMDIChildWnd* w : windows)
        w->MDIMaximize();
    Settle();
    const QSize area = Frame()->MdiArea()->viewport()->size();
    ASSERT_GT(area.width(), 300);

    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_WINDOW_CASCADE));
    Settle();
    for (CMDIChildWnd* w : windows) {
        EXPECT_FALSE(w->isMaximized());
        EXPECT_GE(w->width(), area.width() / 2) << w->windowTitle().toStdString();
        EXPECT_GE(w->height(), area.height() / 2);
        EXPECT_LE(w->width(), area.width());
        EXPECT_LE(w->height(), area.height());
    }
    EXPECT_NE(windows[0]->pos(), windows[1]->pos()); // one behind the other

    // Restoring a window that was only ever maximised gives the same size.
    windows[0]->showMaximized();
    windows[0]->showNormal();
    Settle();
    EXPECT_GE(windows[0]->height(), area.height() / 2);

    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_WINDOW_TILE_HORZ));
    Settle();
    EXPECT_GE(windows[0]->width() + windows[1]->width(), area.width() - 2);
}

namespace {
// The window entries of the Window menu: text and check state.
std::vector<std::pair<QString, bool>> WindowEntries(CMDIFrameWnd* frame) {
    QMenu* menu = frame->WindowMenu();
    std::vector<std::pair<QString, bool>> out;
    if (!menu)
        return out;
    emit menu->aboutToShow();
    for (QAction* a : menu->actions())
        if (a->isCheckable() && !a->isSeparator() && a->property("commandId").toInt() == 0)
            out.emplace_back(a->text(), a->isChecked());
    return out;
}
} // namespace

TEST_F(FrameworkTest, WindowMenuListsTheOpenWindowsWithTheActiveOneChecked) {
    ASSERT_NE(Frame()->WindowMenu(), nullptr);
    const QString title = m_doc->GetTitle();
    auto entries = WindowEntries(Frame());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], std::make_pair(QStringLiteral("&1 ") + title, true));

    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_WINDOW_NEW));
    Settle();
    entries = WindowEntries(Frame()); // rebuilt, not appended
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], std::make_pair(QStringLiteral("&1 ") + title + ":1", false));
    EXPECT_EQ(entries[1], std::make_pair(QStringLiteral("&2 ") + title + ":2", true));

    // Choosing an entry activates its window.
    for (QAction* a : Frame()->WindowMenu()->actions())
        if (a->text() == QStringLiteral("&1 ") + title + ":1")
            a->trigger();
    Settle();
    EXPECT_EQ(Frame()->MDIGetActive(), m_view->GetParentFrame());
    entries = WindowEntries(Frame());
    EXPECT_TRUE(entries[0].second);
    EXPECT_FALSE(entries[1].second);
}

TEST_F(FrameworkTest, TimerTicksAreNeverNested) {
    m_view->nestLoop = true;
    ASSERT_TRUE(m_view->SetTimer(1, 20));
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GE(m_view->ticks, 1);
    EXPECT_EQ(m_view->maxDepth, 1);
    EXPECT_EQ(m_view->lastTimer, 1);
    EXPECT_TRUE(m_view->KillTimer(1));
    EXPECT_FALSE(m_view->KillTimer(1));
}

TEST_F(FrameworkTest, DrawingOutsideARepaintStaysUntilInvalidated) {
    m_view->resize(200, 100);
    QImage before = m_view->grab().toImage();
    EXPECT_EQ(before.pixelColor(10, 10), QColor(Qt::white));
    const int draws = m_view->draws;
    m_view->DrawNow([](QPainter& p, const QRect&) { p.fillRect(QRect(5, 5, 20, 20), Qt::red); });
    EXPECT_EQ(m_view->grab().toImage().pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(m_view->draws, draws); // no full repaint for the segment
    m_view->Invalidate();
    EXPECT_EQ(m_view->grab().toImage().pixelColor(10, 10), QColor(Qt::white));
    EXPECT_GT(m_view->draws, draws);
    // The bitmap picture is the plain screen drawing.
    EXPECT_EQ(m_view->RenderClient().size(), QSize(200, 100));
}

namespace {

class PrintView : public TestView {
public:
    void OnPrepareDC(QPainter& p, CPrintInfo* info) override {
        if (info)
            ++prepared;
        (void)p;
    }
    void OnPrint(QPainter& p, CPrintInfo& info) override {
        ++pages;
        page = info.m_rectDraw;
        p.drawRect(info.m_rectDraw.adjusted(10, 10, -10, -10));
    }
    int prepared = 0, pages = 0;
    QRect page;
};

} // namespace

TEST(PrintLoopTest, PrintsOnePageWithTheHooks) {
    QTemporaryDir dir;
    PrintView view;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("page.pdf")));
    printer.setPageOrientation(QPageLayout::Landscape);
    EXPECT_EQ(view.PrintTo(printer), 1);
    EXPECT_EQ(view.pages, 1);
    EXPECT_EQ(view.prepared, 1);
    EXPECT_GT(view.page.width(), view.page.height()); // landscape
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("page.pdf"))).size(), 0);
}

TEST(PrintLoopTest, APrinterThatCannotStartIsReported) {
    QTemporaryDir dir;
    CScriptedPromptService prompts;
    PrintView view;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("no/such/folder/page.pdf"));
    printer.setOutputFileName(pdf);
    EXPECT_EQ(view.PrintTo(printer), 0);
    EXPECT_EQ(view.pages, 0);
    EXPECT_EQ(prompts.Messages(), QStringList{QStringLiteral("打印失败！")});
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

TEST_F(ShellTest, DroppedFilesOpenAsHistoryWindows) {
    ASSERT_TRUE(Start());
    const QString file = TempPath("dropped.tda");
    WriteAll(file, QByteArray(10, '\0'));
    EXPECT_TRUE(Frame()->acceptDrops());
    EXPECT_EQ(
        Frame()->OpenDroppedFiles({QUrl::fromLocalFile(file), QUrl("http://example.org/x.tda")}),
        1);
    Settle();
    ASSERT_EQ(Frame()->ChildWindows().size(), 1u);
    EXPECT_EQ(Frame()->GetActiveDocument()->GetPathName(), QFileInfo(file).absoluteFilePath());
}

// A file manager drops a GBK-named file as file:///...%BC%C7...: the name's
// bytes, which QUrl::toLocalFile would decode as UTF-8 and lose.
TEST_F(ShellTest, ADroppedFileWithAGbkNameOpensWithItsData) {
    const std::string file = WriteGbkNamedRecording();
    ASSERT_TRUE(Start());

    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"),
                 "file://" + QByteArray::fromStdString(file).toPercentEncoding("/") + "\r\n");
    // As the platform delivers a drag: to the window, which finds its target.
    QWindow* window = Frame()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPointF at(Frame()->width() / 2, Frame()->height() / 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    Settle();
    ExpectGbkRecordingOpened(file);
}

TEST_F(ShellTest, AboutDialog) {
    ASSERT_TRUE(Start());
    QString title, text;
    CDialog::SetModalScript([&](CDialog& d) {
        title = d.windowTitle();
        for (QLabel* l : d.findChildren<QLabel*>())
            text += l->text();
        EXPECT_EQ(d.GetDlgItemText(IDOK), QStringLiteral("确定"));
        d.PressButton(IDOK);
    });
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_APP_ABOUT));
    EXPECT_EQ(title, QStringLiteral("关于 Vantrel"));
    EXPECT_EQ(text, QStringLiteral("Vantrel 1.0 版"));
}
