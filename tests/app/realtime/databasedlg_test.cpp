// The "数据库..." dialog and the real-time window streaming a run, offscreen,
// against the simulator and the private PostgreSQL server of
// scripts/with-postgres (the tests that need the server skip without it).

#include "realtimefixture.h"

#include "appids.h"
#include "commandids.h"
#include "databasedlg.h"
#include "historystreamer.h"
#include "historytransfer.h"
#include "pgtestdatabase.h"
#include "realcurveview.h"
#include "scriptedpromptservice.h"
#include "shellfixture.h"
#include "tdafixture.h"
#include "testsupport.h"
#include "vantrel.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>

using namespace acqtest;

namespace {

class DatabaseUiTest : public RealtimeUiTest {
protected:
    void TearDown() override {
        CDialog::SetModalScript(nullptr);
        RealtimeUiTest::TearDown();
    }

    // Runs the dialog with a script that types conninfo, sets the switch and
    // presses button.
    int RunDialog(const QString& conninfo, bool enabled, int button) {
        CDialog::SetModalScript([=](CDialog& d) {
            d.Control<QLineEdit>(CDatabaseDlg::IDC_CONNINFO)->setText(conninfo);
            d.Control<QCheckBox>(CDatabaseDlg::IDC_ENABLED)->setChecked(enabled);
            d.PressButton(button);
        });
        CDatabaseDlg dlg;
        return dlg.DoModal();
    }

    // The result the test button shows once its thread has answered.
    static QString TestConnection(const QString& conninfo) {
        CDatabaseDlg dlg;
        dlg.OnInitDialog();
        dlg.Control<QLineEdit>(CDatabaseDlg::IDC_CONNINFO)->setText(conninfo);
        dlg.PressButton(CDatabaseDlg::IDC_TEST);
        QElapsedTimer t;
        t.start();
        while (dlg.TestRunning() && t.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        return dlg.TestResult();
    }

    CScriptedPromptService m_prompts;
};

} // namespace

TEST_F(DatabaseUiTest, SettingsAreStoredWithoutAPassword) {
    EXPECT_EQ(RunDialog("host=db1 user=lab password=secret", true, CDialog::IDOK_RESULT),
              CDialog::IDCANCEL_RESULT); // refused: the dialog stays open
    ASSERT_EQ(m_prompts.Messages().size(), 1);
    EXPECT_TRUE(m_prompts.Messages()[0].contains("~/.pgpass"));
    EXPECT_FALSE(fs::exists(m_folder / "database.conf"));
    RunDialog("postgresql://lab:secret@db1/vantrel", true, CDialog::IDOK_RESULT);
    EXPECT_FALSE(fs::exists(m_folder / "database.conf"));

    EXPECT_EQ(RunDialog("host=db1 dbname=vantrel sslmode=require", true, CDialog::IDOK_RESULT),
              CDialog::IDOK_RESULT);
    DatabaseSettings s = LoadDatabaseSettings(m_folder.Path());
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.conninfo, "host=db1 dbname=vantrel sslmode=require");
    // Cancel keeps what was stored.
    RunDialog("host=other", false, CDialog::IDCANCEL_RESULT);
    EXPECT_TRUE(LoadDatabaseSettings(m_folder.Path()).enabled);
}

TEST_F(DatabaseUiTest, TestButtonSaysWhatItFound) {
    QString r = TestConnection("host=127.0.0.1 port=1 dbname=x connect_timeout=5");
    EXPECT_TRUE(r.startsWith("失败：the database server cannot be reached")) << r.toStdString();
    r = TestConnection("port=abc");
    EXPECT_TRUE(r.startsWith("失败：the connection string is not valid")) << r.toStdString();
    if (!pgtest::ServerConninfo())
        GTEST_SKIP() << "no PostgreSQL test server: run under scripts/with-postgres";
    pgtest::TestDatabase db;
    r = TestConnection(QString::fromStdString(db.Conninfo()));
    EXPECT_TRUE(r.startsWith("成功：PostgreSQL 15")) << r.toStdString();
    EXPECT_TRUE(r.contains("created with the first run")) << r.toStdString();
}

TEST_F(DatabaseUiTest, WindowStreamsItsRunAndShowsTheState) {
    SKIP_WITHOUT_SERVER();
    pgtest::TestDatabase db;
    ASSERT_TRUE(SaveDatabaseSettings(m_folder.Path(), {true, db.Conninfo()}));
    StartSimulator();
    auto v = std::make_unique<CRealCurveView>(nullptr, false); // stepped by OnTimer
    v->OnInitialUpdate();
    v->OnCmdMsg(cmd::ID_START_ACQUIRE);
    v->WaitForLine();
    ASSERT_TRUE(theApp.m_bAcquiring);
    ASSERT_NE(v->Streamer(), nullptr);
    for (int i = 0; i < 5; ++i)
        v->OnTimer(1);
    v->OnCmdMsg(cmd::ID_STOP_ACQUIRE);
    v->WaitForLine();
    const std::string temp = theApp.m_strTempFile;
    const std::string recorded = testsupport::ReadFileBytes(temp);
    const std::string saved = m_folder / "saved.tda";
    m_prompts.AnswerSave(QString::fromStdString(saved));
    v->OnCmdMsg(cmd::ID_FILE_SAVE_AS); // the temporary file goes; the streamer keeps it open
    ASSERT_FALSE(fs::exists(temp));

    auto* streamer = const_cast<CHistoryStreamer*>(v->Streamer());
    ASSERT_TRUE(streamer->WaitStored(std::chrono::seconds(60))) << streamer->Status().message;
    EXPECT_EQ(DatabaseStatusText(streamer->Status()), "数据库：已连接（已存 4/4 行）");
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM vantrel_samples"), "4");
    EXPECT_EQ(db.Scalar("SELECT port FROM vantrel_runs"), std::to_string(kTestPort));
    EXPECT_TRUE(recorded == testsupport::ReadFileBytes(saved));
}

// A run left by an abnormal exit and saved at the next start is pushed.
using RecoveryPushTest = ShellTest;

TEST_F(RecoveryPushTest, RecoveredRunIsSentToTheDatabase) {
    SKIP_WITHOUT_SERVER();
    pgtest::TestDatabase db;
    const std::string made = TempPath("made.tda").toStdString();
    WriteFixture(made, {.rows = 1200, .channels = 8, .nameTable = false, .flagWithoutTable = true});
    const QString run = LeavePendingRun(QByteArray::fromStdString(ReadFileBytes(made)));
    ASSERT_TRUE(SaveDatabaseSettings(m_data.toStdString(), {true, db.Conninfo()}));
    m_prompts->AnswerMessage(IDYES);
    m_prompts->AnswerSave(TempPath("recovered.tda"));
    ASSERT_TRUE(Start());
    ASSERT_NE(Frame()->RecoveryPush(), nullptr);
    QElapsedTimer t;
    t.start();
    while (!Frame()->RecoveryPush()->Finished() && t.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(Frame()->RecoveryPush()->Succeeded()) << Frame()->RecoveryPush()->Message();
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM vantrel_samples"), "1200");
}

TEST(DatabaseStatusText, NamesTheStateAndTheCause) {
    EXPECT_EQ(DatabaseStatusText({StreamState::Connecting, "", 0, 0}), "数据库：正在连接");
    EXPECT_EQ(DatabaseStatusText({StreamState::CatchingUp, "", 3600, 1200}),
              "数据库：正在补传（已存 1200/3600 行）");
    EXPECT_EQ(
        DatabaseStatusText({StreamState::Down, "the database server cannot be reached: x", 10, 4}),
        "数据库：不可用，数据照常记录在文件中，恢复后补传（已存 4/10 行） — the database "
        "server cannot be reached: x");
    EXPECT_EQ(DatabaseStatusText({StreamState::Idle, "", 0, 0}), "");
}
