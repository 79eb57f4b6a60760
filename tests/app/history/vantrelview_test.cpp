// The history view on real files: first load, modes and clicks with their
// write-back, the parameter dialog path with its two messages, save as.

#include "appids.h"
#include "curvepara.h"
#include "recordingdc.h"
#include "scriptedpromptservice.h"
#include "statisticsdlg.h"
#include "tdafixture.h"
#include "vantrel.h"
#include "vantreldoc.h"
#include "vantrelview.h"

#include <QApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTimeEdit>

#include <memory>

namespace {

// Globals are reset per test because the view and its dialog read theApp. TearDown releases the
// view before the document it is attached to.
class HistoryViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        theApp.m_nTempUnit = 0;
        theApp.m_ChannelNames = MakeEmptyChannelNameTable();
        theApp.m_CurvePara = MakeFreshCurveParameters();
    }
    void TearDown() override {
        CDialog::SetModalScript(nullptr);
        view.reset();
        doc.reset();
    }

    // Open follows the view's usual start-up: path, attachment, then an 800x600 size before the
    // first update, which the plot rectangle (40, 30, 760, 570) depends on.
    void Open(const std::string& path) {
        doc = std::make_unique<CVantrelDoc>();
        doc->SetPathName(QString::fromStdString(path));
        view = std::make_unique<CVantrelView>();
        view->AttachDocument(doc.get());
        view->resize(800, 600);
        view->OnInitialUpdate();
    }
    // Only the button press is sent; tests that need the release send it themselves.
    void Click(int x, int y) { view->OnLButtonDown(QPoint(x, y), Qt::NoModifier); }

    TempDir tmp;
    CScriptedPromptService prompts;
    std::unique_ptr<CVantrelDoc> doc;
    std::unique_ptr<CVantrelView> view;
};

// An hour of one-second rows shown 600 seconds at a time: 601 points per screen, both ends
// included.
FixtureOptions Hour() {
    FixtureOptions s;
    s.rows = 3600;
    s.timeLength = 600;
    s.inSeconds = true;
    return s;
}

} // namespace

TEST_F(HistoryViewTest, OpensTheFirstWindowWithItsTitle) {
    const std::string path = tmp.File("a.tda");
    WriteFixture(path, Hour());
    Open(path);
    EXPECT_EQ(doc->GetTitle(), QString::fromStdString("历史趋势曲线[" + path + "]"));
    EXPECT_TRUE(view->Window().HasData());
    EXPECT_EQ(view->Window().m_pointsPerScreen, 601u);
    EXPECT_EQ(view->MouseMode(), MODE_NORMAL);
    EXPECT_EQ(view->PlotRectangle(), (DcRect{40, 30, 760, 570}));
    CCmdUI ui(cmd::ID_CURVEPARA);
    view->OnUpdateCmdMsg(ui);
    EXPECT_TRUE(ui.m_bEnabled);
}

TEST_F(HistoryViewTest, ARefusedFileShowsNothingAndOffersNothing) {
    const std::string path = tmp.File("bad.tda");
    WriteFixture(path, Hour());
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // Four bytes at offset 108 are overwritten so the file is refused on open; before is kept
        // to show that nothing is written back.
        f.seekp(108);
        const int32_t wrong = 12345;
        f.write(reinterpret_cast<const char*>(&wrong), 4);
    }
    const auto before = ReadFileBytes(path);
    Open(path);
    EXPECT_FALSE(view->Window().HasData());
    EXPECT_EQ(view->Window().m_pointsPerScreen, 0u);
    CRecordingDc dc;
    view->Window().Draw(dc, DcRect{0, 0, 800, 600}, view->Readout(), 0);
    EXPECT_TRUE(dc.Lines().empty());
    EXPECT_TRUE(dc.Texts().empty());
    // A refused file draws only the background fill: no lines, no text.
    EXPECT_EQ(dc.Fills().size(), 1u);

    // Zoom, click, double-click and the parameter dialog all do nothing. The command is disabled,
    // and even the direct call writes nothing and prompts nothing.
    view->OnCmdMsg(cmd::ID_ZOOM_IN);
    Click(400, 300);
    view->OnLButtonDblClk(QPoint(400, 300), Qt::NoModifier);
    CCmdUI ui(cmd::ID_CURVEPARA);
    view->OnUpdateCmdMsg(ui);
    EXPECT_FALSE(ui.m_bEnabled);
    view->OnCurveParameters();
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_TRUE(prompts.Messages().isEmpty());
}

TEST_F(HistoryViewTest, ModesChooseWhatAClickDoes) {
    const std::string path = tmp.File("m.tda");
    WriteFixture(path, Hour());
    Open(path);
    Click(220, 300); // normal: the cursor
    EXPECT_EQ(view->Readout().cursorState, 1);
    EXPECT_EQ(view->Readout().cursorX, 220);
    view->OnLButtonUp(QPoint(220, 300), Qt::NoModifier);

    view->OnCmdMsg(cmd::ID_ZOOM_IN);
    EXPECT_EQ(view->MouseMode(), MODE_ZOOM_IN);
    // y = 300 is the plot's middle ((30 + 570) / 2), so zooming halves the 0 to 3000 tenths range
    // around 1500 to 750 to 2250, and the length from 600 to 300 seconds. The new parameters are
    // written into the file.
    Click(220, 300);
    EXPECT_EQ(view->Window().m_curvePara.timeLength, 300);
    EXPECT_EQ(view->Window().m_pointsPerScreen, 301u);
    EXPECT_EQ(StoredParameters(path).timeLength, 300);
    EXPECT_EQ(StoredParameters(path).yMinTenths, 750);
    EXPECT_EQ(view->Readout().cursorState, 1); // a reload keeps the readout

    view->OnCmdMsg(cmd::ID_HEAD_TAIL);
    // The recording runs 10:00:00 to 10:59:59. A click in the right half goes to the tail, 300
    // seconds before the end: 10:54:59.
    Click(700, 300);
    EXPECT_EQ(CompareTime(view->Window().m_curvePara.startTime, Time(2007, 5, 10, 10, 54, 59)), 0);
    view->OnCmdMsg(cmd::ID_PAGE_MODE);
    // A page-mode click in the left half moves back one 300-second window: 10:49:59.
    Click(100, 300);
    EXPECT_EQ(CompareTime(view->Window().m_curvePara.startTime, Time(2007, 5, 10, 10, 49, 59)), 0);
    view->OnCmdMsg(cmd::ID_ZOOM_OUT);
    Click(400, 300);
    EXPECT_EQ(view->Window().m_curvePara.timeLength, 600);
    view->OnCmdMsg(cmd::ID_NORMAL_MODE);
    EXPECT_EQ(view->MouseMode(), MODE_NORMAL);
    EXPECT_TRUE(prompts.Messages().isEmpty());
}

TEST_F(HistoryViewTest, TheParameterDialogReachesBothMessages) {
    const std::string path = tmp.File("p.tda");
    WriteFixture(path, Hour());
    Open(path);
    // A sample from the current window, to show that refused starts leave the curves in place.
    const int16_t shown = view->Window().m_displayBuffer[0][5];
    struct Case {
        QDate date;
        QTime time;
        const char* message;
    } cases[] = {
        {QDate(2007, 5, 10), QTime(9, 0, 0), "起始时间小于采样的开始时间！"},
        {QDate(2007, 5, 11), QTime(10, 0, 0), "起始时间大于采样的结束时间！"},
    };
    for (const auto& c : cases) {
        CScriptedPromptService local;
        CDialog::SetModalScript([&](CDialog& d) {
            d.Control<QDateEdit>(CCurvePara::IDC_START_DATE)->setDate(c.date);
            d.Control<QTimeEdit>(CCurvePara::IDC_START_TIME)->setTime(c.time);
            d.PressButton(CCurvePara::IDC_ACCEPT);
        });
        view->OnCmdMsg(cmd::ID_CURVEPARA);
        EXPECT_EQ(local.Messages(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(view->Window().m_displayBuffer[0][5], shown); // old curves stay
        // Even a refused start is written to the file's stored parameters.
        EXPECT_EQ(StoredParameters(path).startTime.wHour, c.time.hour());
    }

    // An accepted start inside the recording loads from there.
    CDialog::SetModalScript([&](CDialog& d) {
        d.Control<QTimeEdit>(CCurvePara::IDC_START_TIME)->setTime(QTime(10, 30, 0));
        d.Control<QDateEdit>(CCurvePara::IDC_START_DATE)->setDate(QDate(2007, 5, 10));
        d.SetDlgItemText(CCurvePara::IDC_Y_MAX, "250");
        d.PressButton(CCurvePara::IDC_ACCEPT);
    });
    view->OnCurveParameters();
    // 10:30:00 is 1800 seconds after the start, so the first shown point is row 1800. The Y max of
    // 250 is stored as 2500 tenths.
    EXPECT_EQ(view->Window().m_displayBuffer[0][0], FixtureValue(1800, 0));
    EXPECT_EQ(view->Window().m_curvePara.yMaxTenths, 2500);

    // Cancel leaves the view alone, while the application's copy keeps the
    // edits made before the cancel.
    CDialog::SetModalScript([&](CDialog& d) {
        d.Control<QRadioButton>(CCurvePara::IDC_X_LONG)->click();
        d.PressButton(CCurvePara::IDC_CANCEL_BUTTON);
    });
    view->OnCurveParameters();
    EXPECT_EQ(view->Window().m_curvePara.xAxisLongTime, 0);
    EXPECT_EQ(theApp.m_CurvePara.xAxisLongTime, 1);
}

TEST_F(HistoryViewTest, SaveAsCopiesTheFileAndOverwritesWithoutAsking) {
    const std::string path = tmp.File("s.tda");
    WriteFixture(path, Hour());
    Open(path);
    const std::string dest = tmp.File("copy.tda");
    { std::ofstream(dest) << "old"; }
    prompts.AnswerSave(QString::fromStdString(dest));
    view->OnCmdMsg(cmd::ID_FILE_SAVE_AS);
    EXPECT_EQ(ReadFileBytes(dest), ReadFileBytes(path));
    EXPECT_EQ(prompts.SaveFilters(), QStringList{"*.tda|*.tda|所有文件(*.*)|*.*|"});
    EXPECT_EQ(prompts.SaveExtensions(), QStringList{"*.tda"});

    // Saving onto the file's own path leaves its bytes as they were.
    prompts.AnswerSave(QString::fromStdString(path)); // onto itself
    view->OnFileSaveAs();
    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(dest));

    // An empty answer is a cancel and shows nothing. Only the missing folder yields a message, so
    // exactly one is expected.
    prompts.AnswerSave(QString()); // cancelled
    view->OnFileSaveAs();
    prompts.AnswerSave(QString::fromStdString(tmp.File("no/such/folder/x.tda")));
    view->OnFileSaveAs();
    EXPECT_EQ(prompts.Messages(), QStringList{"文件保存错误!"});
}

TEST_F(HistoryViewTest, DoubleClickAndWheelRedrawTheReadout) {
    const std::string path = tmp.File("d.tda");
    FixtureOptions s = Hour();
    s.channels = 80;
    WriteFixture(path, s);
    Open(path);
    // 80 channels, all visible, give the legend enough rows to scroll.
    view->Window().m_curvePara.channelCount = 80;
    std::fill(std::begin(view->Window().m_curvePara.visibleChannels),
              std::end(view->Window().m_curvePara.visibleChannels), 0xFF);
    view->OnLButtonDblClk(QPoint(100, 100), Qt::NoModifier);
    EXPECT_EQ(view->Readout().cursorState, 1);
    // Three notches down scroll the legend by 3 while the readout is in state 1. In state 2 the
    // wheel leaves the legend where it was.
    view->OnMouseWheel(-120 * 3, QPoint(100, 100));
    EXPECT_EQ(view->Readout().legendScroll, 3);
    view->OnLButtonDblClk(QPoint(100, 100), Qt::NoModifier);
    EXPECT_EQ(view->Readout().cursorState, 2);
    view->OnMouseWheel(-120, QPoint(100, 100));
    EXPECT_EQ(view->Readout().legendScroll, 3);
    const QImage picture = view->RenderClient();
    EXPECT_EQ(picture.size(), QSize(800, 600));
}

namespace {
void Press(QWidget& w, int key) {
    // The event is sent straight to the widget, so it needs no focus or shown window.
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}
} // namespace

// Each key does exactly what a click in its toolbar mode does.
TEST_F(HistoryViewTest, KeysAreTheToolbarModesFromTheKeyboard) {
    const std::string path = tmp.File("keys.tda");
    WriteFixture(path, Hour());
    Open(path);
    const struct {
        int key;
        uint8_t mode;
        int x, y; // the equivalent click
    } cases[] = {
        {Qt::Key_End, MODE_HEAD_TAIL, 700, 300}, {Qt::Key_PageUp, MODE_PAGE, 100, 300},
        {Qt::Key_PageDown, MODE_PAGE, 700, 300}, {Qt::Key_Home, MODE_HEAD_TAIL, 100, 300},
        {Qt::Key_Plus, MODE_ZOOM_IN, 400, 300},  {Qt::Key_Minus, MODE_ZOOM_OUT, 400, 300},
        {Qt::Key_Equal, MODE_ZOOM_IN, 400, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Each key is compared with a click made from the same starting window. That window is
        // restored and reloaded for the click, and the key's result is put back afterward so the
        // next key starts from it.
        const CurveParameters before = view->Window().m_curvePara;
        Press(*view, c.key);
        const CurveParameters byKey = view->Window().m_curvePara;
        EXPECT_EQ(view->MouseMode(), MODE_NORMAL); // the mode is not changed
        // The same step by the mouse from the same window.
        view->Window().m_curvePara = before;
        view->ReloadWindow();
        CursorReadout r{};
        CurveParameters byClick = before;
        // The click is computed on copies with an empty readout, so the view itself is not moved
        // by it.
        CTrendNavigator::LeftButtonDown(c.mode, r, byClick, view->Window().m_header,
                                        view->PlotRectangle(), c.x, c.y);
        EXPECT_EQ(CompareTime(byKey.startTime, byClick.startTime), 0);
        EXPECT_EQ(byKey.timeLength, byClick.timeLength);
        EXPECT_EQ(byKey.yMinTenths, byClick.yMinTenths);
        EXPECT_EQ(byKey.yMaxTenths, byClick.yMaxTenths);
        view->Window().m_curvePara = byKey;
        view->ReloadWindow();
    }
    EXPECT_TRUE(prompts.Messages().isEmpty());

    // With the readout shown, zoom acts at the readout as a click there does.
    Press(*view, Qt::Key_Home);
    Click(200, 500); // normal mode: places the readout
    const CurveParameters before = view->Window().m_curvePara;
    Press(*view, Qt::Key_Plus);
    CursorReadout r{};
    CurveParameters byClick = before;
    CTrendNavigator::LeftButtonDown(MODE_ZOOM_IN, r, byClick, view->Window().m_header,
                                    view->PlotRectangle(), 200, 500);
    EXPECT_EQ(CompareTime(view->Window().m_curvePara.startTime, byClick.startTime), 0);
    EXPECT_EQ(view->Window().m_curvePara.yMinTenths, byClick.yMinTenths);
    EXPECT_EQ(view->Window().m_curvePara.yMaxTenths, byClick.yMaxTenths);
    // The readout moved with the zoomed point: near the head, the window
    // starts at the recording, so the point is left of the middle. Zooming
    // again stays at that point instead of drifting past the recording.
    view->grab(); // the readout's time is read when it is drawn
    const SYSTEMTIME shown = view->Readout().cursorTime;
    EXPECT_LT(view->Readout().cursorX,
              view->PlotRectangle().left + view->PlotRectangle().Width() / 2);
    // Four more zooms should keep the readout's point in place; its time is compared within 5
    // seconds.
    for (int i = 0; i < 4; ++i)
        Press(*view, Qt::Key_Plus);
    EXPECT_TRUE(prompts.Messages().isEmpty());
    view->grab(); // the readout's time is read when it is drawn
    EXPECT_LE(std::abs(DiffSeconds(view->Readout().cursorTime, shown)), 5); // point rounding
}

TEST_F(HistoryViewTest, ArrowKeysStepTheReadoutOnePoint) {
    const std::string path = tmp.File("arrows.tda");
    // 601 points across the 720-pixel width from 40 to 760.
    WriteFixture(path, Hour()); // 601 points over 720 units
    Open(path);
    const DcRect p = view->PlotRectangle();
    const uint32_t n = view->Window().Scale().points;
    auto point = [&] {
        return ReadoutPoint(DcRect{0, 0, 800, 600}, view->Window().m_curvePara,
                            view->Window().Scale(), view->Readout().cursorX);
    };
    // The first arrow only shows the readout at the middle, 40 + 720 / 2 = 400. Later presses step
    // one point each.
    Press(*view, Qt::Key_Right); // not shown yet: placed in the middle
    EXPECT_EQ(view->Readout().cursorState, kCursorShown);
    EXPECT_EQ(view->Readout().cursorX, p.left + p.Width() / 2);
    const uint32_t k = point();
    Press(*view, Qt::Key_Right);
    EXPECT_EQ(point(), k + 1);
    Press(*view, Qt::Key_Left);
    Press(*view, Qt::Key_Left);
    EXPECT_EQ(point(), k - 1);
    // More presses than points clamp at the first point, on the plot's left edge, and at the last
    // point, inside its right edge.
    for (uint32_t i = 0; i < n + 5; ++i)
        Press(*view, Qt::Key_Left);
    EXPECT_EQ(point(), 0u);
    EXPECT_EQ(view->Readout().cursorX, p.left);
    for (uint32_t i = 0; i < n + 5; ++i)
        Press(*view, Qt::Key_Right);
    EXPECT_EQ(point(), n - 1);
    EXPECT_LE(view->Readout().cursorX, p.right);
}

TEST_F(HistoryViewTest, AutoRangeFitsTheShownPointsAndIsWrittenBack) {
    const std::string path = tmp.File("r.tda");
    WriteFixture(path, Hour()); // points of rows 0 .. 599 shown
    Open(path);
    // Channel 7 reaches 600.0 + 59.9; channels 1 and 8 start at 0.0: ten
    // rows of 100 degrees.
    view->OnCmdMsg(cmd::ID_AUTO_RANGE);
    EXPECT_EQ(view->Window().m_curvePara.yMinTenths, 0);
    EXPECT_EQ(view->Window().m_curvePara.yMaxTenths, 10000);
    // The fitted range is also written to the file's stored parameters.
    EXPECT_EQ(StoredParameters(path).yMaxTenths, 10000);
}

TEST_F(HistoryViewTest, StatisticsOfTheShownSpanExportAsCsv) {
    const std::string path = tmp.File("st.tda");
    WriteFixture(path, Hour());
    Open(path);
    const std::string csv = tmp.File("stats.csv");
    prompts.AnswerSave(QString::fromStdString(csv));
    SpanStatistics seen;
    // The script reads the statistics and then presses export, which takes the queued save path
    // and writes the CSV.
    CDialog::SetModalScript([&](CDialog& d) {
        auto& dlg = static_cast<CStatisticsDlg&>(d);
        seen = dlg.Statistics();
        d.PressButton(CStatisticsDlg::IDC_EXPORT);
    });
    view->OnCmdMsg(cmd::ID_STATISTICS);
    // The window: 601 rows from the start, channels 1-8.
    EXPECT_EQ(seen.rows, 601);
    ASSERT_EQ(seen.channels.size(), 8u);
    EXPECT_DOUBLE_EQ(seen.channels[0].min, 0.0);
    // Channel 1 peaks at the window's last row, 600 seconds in (minute 10), and its mean over 0 to
    // 60.0 is 30.0.
    EXPECT_DOUBLE_EQ(seen.channels[0].max, 60.0);
    EXPECT_EQ(seen.channels[0].maxTime.wMinute, 10);
    EXPECT_DOUBLE_EQ(seen.channels[0].mean, 30.0);
    EXPECT_EQ(ReadFileBytes(csv), CTrendStatistics::Csv(seen));
    EXPECT_TRUE(prompts.Messages().isEmpty());
}
