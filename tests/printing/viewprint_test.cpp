// The history view's print commands and "另存为位图..." in a started program,
// with scripted prompts, under Qt's offscreen platform.

#include "appids.h"
#include "bitmapexport.h"
#include "commandids.h"
#include "document.h"
#include "scriptedpromptservice.h"
#include "tdafile.h"
#include "testsupport.h"
#include "timearith.h"
#include "vantrel.h"
#include "vantrelview.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Returns the file's bytes, or an empty array when the file cannot be opened.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits up to 60 s and returns only standard output. A missing or failing tool yields an empty or
// partial string, which the callers' checks then reject.
QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Flushes deferred deletions before and after processing events, so objects scheduled for deletion
// during that processing are also gone before the test goes on.
void Settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Reads a little-endian 32-bit value. The top byte is widened to uint32_t before the 24-bit shift,
// so a byte of 0x80 or more does not shift into int's sign bit.
uint32_t U32At(const QByteArray& b, int at) {
    return uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8) | (uint8_t(b[at + 2]) << 16) |
           (uint32_t(uint8_t(b[at + 3])) << 24);
}

// The scripted prompts, also noting whether each save dialog was asked to
// confirm overwriting an existing file.
class PromptsWithOverwriteFlag : public CScriptedPromptService {
public:
    // One entry per save dialog, in the order the dialogs were shown.
    std::vector<bool> m_overwritePrompts;

protected:
    // Records the flag, then answers with the scripted reply.
    QString ShowSaveDialog(const QString& filter, const QString& defaultExt,
                           bool overwritePrompt) override {
        m_overwritePrompts.push_back(overwritePrompt);
        return CScriptedPromptService::ShowSaveDialog(filter, defaultExt, overwritePrompt);
    }
};

class ViewPrintTest : public ::testing::Test {
protected:
    // Points the data directory, the config home and QSettings at this test's temporary directory,
    // so each test starts with no files or settings left by another.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("VANTREL_DATA_DIR", m_dir.filePath("data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toLocal8Bit());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("config"));
        // Set before InitInstance, so every test starts the program with the same value.
        theApp.m_nTempUnit = 0;
        m_prompts = std::make_unique<PromptsWithOverwriteFlag>();
        ASSERT_TRUE(theApp.InitInstance());
        Settle();
    }

    // The prompts are released only after the program has exited and pending deletions have run.
    void TearDown() override {
        theApp.ExitInstance();
        Settle();
        m_prompts.reset();
    }

    // Two channels, 5 minutes at 1 s, shown whole.
    QString WriteRecording(const char* name) {
        // 301 samples at 1 s run from 10:0:0 to 10:5:0. Channel 0 swings 300 ± 200 and channel 1
        // climbs from 500 to 800; the values are interleaved row by row.
        const SYSTEMTIME start = testsupport::Time(2025, 1, 2, 10, 0, 0);
        // Interval 1 s, two channels.
        TdaHeader h = BeginTdaHeader(1, 2, start);
        std::vector<int16_t> values;
        for (int i = 0; i < 301; ++i) {
            AccountForSample(h, start);
            values.push_back(int16_t(300 + 200 * std::sin(i / 30.0)));
            values.push_back(int16_t(500 + i));
        }
        CurveParameters p = MakeFreshCurveParameters();
        p.channelCount = 2;
        p.timeLength = 5;
        p.yMinTenths = 0;
        p.yMaxTenths = 1000;
        const QString path = m_dir.filePath(name);
        // No name table is passed, so the file carries none.
        EXPECT_TRUE(WriteTdaFile(path.toStdString(), h, p, values, nullptr));
        return path;
    }

    // Returns null when no document opens or when its first view is not a CVantrelView.
    CVantrelView* Open(const QString& path) {
        CDocument* doc = theApp.OpenDocumentFile(path);
        Settle();
        return doc ? dynamic_cast<CVantrelView*>(doc->GetFirstView()) : nullptr;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<PromptsWithOverwriteFlag> m_prompts;
};

} // namespace

TEST_F(ViewPrintTest, SavedBitmapOfA101PixelWideClientIsTheScreenPicture) {
    CVantrelView* view = Open(WriteRecording("run.tda"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->Window().HasData());
    // A width of 101 pixels makes 303 bytes per 24-bit row, which is not a multiple of 4, so the
    // saved rows need padding.
    view->resize(101, 93);
    const QString bmp = m_dir.filePath("shot.bmp");
    m_prompts->AnswerSave(bmp);
    ASSERT_TRUE(view->OnCmdMsg(cmd::ID_SAVE_BITMAP));

    EXPECT_EQ(m_prompts->SaveFilters(), QStringList{"位图文件(*.bmp)||"});
    EXPECT_EQ(m_prompts->SaveExtensions(), QStringList{"bmp"});
    EXPECT_EQ(m_prompts->m_overwritePrompts, std::vector<bool>{true}) << "asks before overwriting";
    EXPECT_TRUE(m_prompts->Messages().isEmpty());

    const QByteArray bytes = ReadAll(bmp);
    ASSERT_EQ(bytes.size(), 304 * 93 + 54); // rows of 303 bytes padded to 304
    EXPECT_EQ(bytes.left(2), "BM");
    // BMP header fields: width at offset 18, height at 22, image size at 34. The 54 header bytes
    // are the 14-byte file header plus the 40-byte info header.
    EXPECT_EQ(U32At(bytes, 18), 101u);
    EXPECT_EQ(U32At(bytes, 22), 93u);
    EXPECT_EQ(U32At(bytes, 34), 304u * 93);

    // Compares pixel for pixel with what the view renders on screen, with both images converted to
    // 32-bit RGB.
    const QImage screen = view->RenderClient().convertToFormat(QImage::Format_RGB32);
    QImageReader reader(bmp);
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    ASSERT_EQ(back.size(), screen.size());
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            ASSERT_EQ(back.pixel(x, y), screen.pixel(x, y)) << "pixel " << x << "," << y;
}

TEST_F(ViewPrintTest, BitmapShowsTheCursorReadoutWhenItIsShown) {
    CVantrelView* view = Open(WriteRecording("run.tda"));
    ASSERT_NE(view, nullptr);
    view->resize(500, 300);
    // Forces the cursor on, at x 150.
    view->Readout().cursorState = kCursorShown;
    view->Readout().cursorX = 150;
    const QString bmp = m_dir.filePath("cursor.bmp");
    m_prompts->AnswerSave(bmp);
    view->OnCmdMsg(cmd::ID_SAVE_BITMAP);
    const QImage back(bmp);
    ASSERT_EQ(back.size(), QSize(500, 300));
    // The red cursor line runs down the plot (margins 30 top and bottom).
    int red = 0;
    // Rows 31 to 269 lie inside the plot, between its 30-pixel margins; more than 200 red pixels
    // there show that the line was drawn.
    for (int y = 31; y < 270; ++y)
        red += back.pixel(150, y) == qRgb(255, 0, 0);
    EXPECT_GT(red, 200);
    // The readout box stands on the side opposite the cursor.
    EXPECT_EQ(back.pixel(262, 40), qRgb(245, 245, 245));
    EXPECT_NE(back.pixel(60, 40), qRgb(245, 245, 245));
}

TEST_F(ViewPrintTest, BitmapCancelledOrUncreatableWritesNothing) {
    CVantrelView* view = Open(WriteRecording("run.tda"));
    ASSERT_NE(view, nullptr);
    // An empty answer stands for cancel: no message and no file.
    m_prompts->AnswerSave(QString()); // cancel
    view->OnCmdMsg(cmd::ID_SAVE_BITMAP);
    EXPECT_TRUE(m_prompts->Messages().isEmpty());

    // A path in folders that do not exist cannot be created; the user gets exactly one message and
    // no file appears.
    const QString bad = m_dir.filePath("no/such/folder/x.bmp");
    m_prompts->AnswerSave(bad);
    view->OnCmdMsg(cmd::ID_SAVE_BITMAP);
    EXPECT_EQ(m_prompts->Messages(), QStringList{"图片保存失败！"});
    EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(ViewPrintTest, DirectPrintMakesOneLandscapeA4PageAndKeepsThatSetting) {
    CVantrelView* view = Open(WriteRecording("run.tda"));
    ASSERT_NE(view, nullptr);
    // The application's shared printer starts as Letter portrait, so the test can see the print
    // command change it.
    QPrinter& printer = theApp.GetPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageOrientation(QPageLayout::Portrait);

    // Printing twice checks that the second run, starting from the stored settings, still yields
    // one landscape A4 page.
    for (const char* name : {"first.pdf", "second.pdf"}) {
        const QString pdf = m_dir.filePath(name);
        printer.setOutputFileName(pdf);
        ASSERT_TRUE(view->OnCmdMsg(cmd::ID_FILE_PRINT_DIRECT));
        // The shared settings stay landscape A4 for every later dialog.
        EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
        EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A4);

        const QString info = RunTool("pdfinfo", {pdf});
        EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
        // 842 × 595 points is A4 landscape.
        EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+842 x 595 pts")));
        const QString text = RunTool("pdftotext", {"-layout", pdf, "-"});
        EXPECT_TRUE(text.contains("设备名称：总貌")) << text.toStdString();
        // The range comes from the 301 points at 1 s.
        EXPECT_TRUE(text.contains("时间范围：2025-1-2 10:0:0 => 2025-1-2 10:5:0"));
        EXPECT_TRUE(text.contains("通道2:"));
    }
    // The window's end was stored in the view's parameters.
    SYSTEMTIME end = view->Window().m_curvePara.endTime;
    EXPECT_EQ(end.wMinute, 5);
    EXPECT_EQ(end.wHour, 10);
}

TEST_F(ViewPrintTest, PreviewDrawsThePageOnLandscapeA4) {
    CVantrelView* view = Open(WriteRecording("run.tda"));
    ASSERT_NE(view, nullptr);
    QPrinter& printer = theApp.GetPrinter();
    printer.setPageOrientation(QPageLayout::Portrait);
    // Clearing the end time first lets a minute of 5 afterwards prove that the preview drew the
    // page.
    view->Window().m_curvePara.endTime = SYSTEMTIME{};

    // Close the modal preview once it is up and has drawn its page.
    bool seen = false;
    QSize shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<QPrintPreviewDialog*>(w); dlg && dlg->isVisible()) {
                seen = true;
                shown = dlg->size();
                dlg->reject();
            }
    });
    closer.start(50);
    ASSERT_TRUE(view->OnCmdMsg(cmd::ID_FILE_PRINT_PREVIEW));
    closer.stop();

    EXPECT_TRUE(seen);
    // Most of the screen, so the page can be read (Qt's own size was 679 x 503).
    const QRect screen = view->window()->screen()->availableGeometry();
    EXPECT_GE(shown.width(), screen.width() * 8 / 10);
    EXPECT_GE(shown.height(), screen.height() * 8 / 10);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_EQ(view->Window().m_curvePara.endTime.wMinute, 5) << "the page was drawn";
}

// A missing file may open no window at all; the test is then skipped, since there is nothing to
// print.
TEST_F(ViewPrintTest, AWindowWithoutDataPrintsABlankPage) {
    const QString missing = m_dir.filePath("missing.tda");
    CDocument* doc = theApp.OpenDocumentFile(missing);
    Settle();
    if (!doc)
        GTEST_SKIP() << "a missing file opens no window";
    auto* view = dynamic_cast<CVantrelView*>(doc->GetFirstView());
    ASSERT_NE(view, nullptr);
    // A separate printer writing PDF, not the application's shared one.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = m_dir.filePath("blank.pdf");
    printer.setOutputFileName(pdf);
    // PrintTo returns 1 here, and the resulting PDF holds no text.
    EXPECT_EQ(view->PrintTo(printer), 1);
    EXPECT_TRUE(RunTool("pdftotext", {pdf, "-"}).trimmed().isEmpty());
}
