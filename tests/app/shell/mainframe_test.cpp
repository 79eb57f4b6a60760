// Start-up recovery, the exit question, the real-time window's close and the
// main frame's commands, driven through the scripted prompt service.

#include "appids.h"
#include "bytepath.h"
#include "doctemplate.h"
#include "document.h"
#include "lockholder.h"
#include "mdichildwnd.h"
#include "realcurvedoc.h"
#include "setunit.h"
#include "shellfixture.h"
#include "tdafixture.h"
#include "vantrelview.h"
#include "view.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QMdiArea>
#include <QShortcut>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

namespace {

// The exact start-up recovery question. Tests compare whole message lists against it, so any
// change to the program's wording must be made here as well.
const QString kRecoveryQuestion =
    QStringLiteral("由于非法退出程序，上次实时采集的数据还没保存，要保存吗？");
// Asked when the program or the real-time window is closed while acquiring. It is an OK/Cancel box
// with Cancel as the default button.
const QString kRunningQuestion = QStringLiteral("正在实时采集数据，退出数据会丢失，要退出吗？");
// Asked when the real-time window closes after a run that has stopped but was not saved. It offers
// Yes, No and Cancel.
const QString kUnsavedQuestion = QStringLiteral("上次实时采集的数据未保存，要保存吗？");
// The save filter in label|pattern pairs, ending with a pipe. The scripted prompt records it as
// given, and tests compare against it.
const QString kTdaFilter = QStringLiteral("*.tda|*.tda|所有文件(*.*)|*.*|");

// Lists the documents the real-time template still owns. The list is empty once the live window
// and its document are gone, which is how tests tell that a close really finished.
std::vector<CDocument*> RealTimeDocs() {
    return theApp.m_pRealTimeTemplate->Documents();
}

// Returns the frame around the first real-time document's first view. It returns null when there
// is no such document or the document has no view, and tests read null as "no live window".
CMDIChildWnd* RealTimeWindow() {
    const auto docs = RealTimeDocs();
    // Both checks come before GetParentFrame, so a document without a view yields null instead of
    // a call through a null view.
    if (docs.empty() || !docs.front()->GetFirstView())
        return nullptr;
    return docs.front()->GetFirstView()->GetParentFrame();
}

} // namespace

// ---- start-up recovery ----

TEST_F(ShellTest, RecoveryYesCopiesTheRunAndClearsTheRecord) {
    // The bytes are kept so the saved copy can be compared with them byte for byte.
    const QByteArray content = RunFileBytes(77);
    const QString run = LeavePendingRun(content);
    const QString target = TempPath("saved.tda");
    // Scripted answers are used in order. The first message box gets Yes and the first save dialog
    // gets the target path.
    m_prompts->AnswerMessage(IDYES);
    m_prompts->AnswerSave(target);

    ASSERT_TRUE(Start());
    EXPECT_EQ(m_prompts->Messages(), QStringList{kRecoveryQuestion});
    // Only the first message's flags are checked: Yes/No with the question icon.
    EXPECT_EQ(m_prompts->MessageFlags().front(), MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(m_prompts->SaveFilters(), QStringList{kTdaFilter});
    EXPECT_EQ(ReadAll(target), content);
    EXPECT_FALSE(QFileInfo::exists(run));
    // A cleared record is 261 zero bytes. The file keeps its size; it is not deleted or truncated.
    EXPECT_EQ(ReadAll(DataFile("TempInfo.DAT")), QByteArray(261, '\0'));
    ASSERT_NE(Frame(), nullptr);
    EXPECT_TRUE(Frame()->isVisible());
}

TEST_F(ShellTest, RecoveryYesThenCancelEndsTheStartAndKeepsTheRecord) {
    const QString run = LeavePendingRun();
    const QByteArray record = ReadAll(DataFile("TempInfo.DAT"));
    m_prompts->AnswerMessage(IDYES);
    // Cancelling the save after answering Yes stops start-up altogether.
    m_prompts->AnswerSave(QString()); // cancel

    // There is no frame, and the run file and the record both stay for the next start.
    EXPECT_FALSE(Start());
    EXPECT_EQ(Frame(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(run));
    EXPECT_EQ(ReadAll(DataFile("TempInfo.DAT")), record);
}

TEST_F(ShellTest, RecoveryNoDeletesTheRunAndClearsTheRecord) {
    const QString run = LeavePendingRun();
    // No deletes the run and clears the record without ever opening a save dialog.
    m_prompts->AnswerMessage(IDNO);

    ASSERT_TRUE(Start());
    EXPECT_FALSE(QFileInfo::exists(run));
    EXPECT_EQ(ReadAll(DataFile("TempInfo.DAT")), QByteArray(261, '\0'));
    EXPECT_TRUE(m_prompts->SaveFilters().isEmpty());
}

TEST_F(ShellTest, RecoveryCopyThatFailsKeepsTheRunAndTheRecord) {
    const QString run = LeavePendingRun();
    const QByteArray record = ReadAll(DataFile("TempInfo.DAT"));
    m_prompts->AnswerMessage(IDYES);
    // A target inside a folder that does not exist makes the copy fail.
    m_prompts->AnswerSave(TempPath("no/such/folder/saved.tda"));

    ASSERT_TRUE(Start());
    // The second message is the save-error notice. Start-up still goes on, and because the copy
    // failed neither the run file nor the record is touched.
    ASSERT_EQ(m_prompts->Messages().size(), 2);
    EXPECT_EQ(m_prompts->Messages()[1], QStringLiteral("文件保存错误!"));
    EXPECT_TRUE(QFileInfo::exists(run));
    EXPECT_EQ(ReadAll(DataFile("TempInfo.DAT")), record);
}

TEST_F(ShellTest, RecoveryOverAnExistingFileThatFailsLeavesItWhole) {
    // The chosen target exists; the copy cannot complete (a file size
    // limit stands in for a full disk): the old target stays byte for byte.
    const QString run = LeavePendingRun(RunFileBytes(5000));
    const QString target = TempPath("kept.tda");
    const QByteArray old = RunFileBytes(12);
    WriteAll(target, old);
    m_prompts->AnswerMessage(IDYES);
    m_prompts->AnswerSave(target);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // The current limits are saved so the soft limit can be put back right after Start, before any
    // assertion can return early.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // The soft limit becomes 8192 bytes and the hard limit is unchanged, so the old soft limit can
    // be restored. The test relies on the run's content being larger than this.
    rlimit small{8192, saved.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    // Start's result is stored, not asserted, so that the limit is restored first.
    const bool started = Start();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(started);
    // value(1) gives an empty string when there is no second message, so a missing notice fails
    // the comparison instead of indexing out of range.
    EXPECT_EQ(m_prompts->Messages().value(1), QStringLiteral("文件保存错误!"));
    // The existing target must still hold its old bytes; the failed copy must not have truncated
    // it in place.
    EXPECT_EQ(ReadAll(target), old);
    EXPECT_TRUE(QFileInfo::exists(run));
}

TEST_F(ShellTest, RecoveryClearsARecordOfAFileThatIsNotOurs) {
    // Whatever the record names, a file that is not one of our run files is
    // never offered nor deleted; the record is cleared.
    QDir().mkpath(m_data);
    QDir().mkpath(TempPath("other"));
    const QByteArray run = RunFileBytes();
    // Each case is a file the record can name without it being a run: a wrong name, run content
    // outside the data folder, a run name over other content, and a run name with an extra suffix.
    struct Case {
        QString path;
        QByteArray content;
    } cases[] = {
        {DataFile("notes.txt"), "my notes"},
        {TempPath("other/TRC12.tmp"), run}, // outside the data folder
        {DataFile("TRC13.tmp"), "not a recording"},
        {DataFile("TRC14.tmp.tda"), run},
    };
    for (const Case& c : cases) {
        WriteAll(c.path, c.content);
        WriteRecord(c.path.toStdString());
        // A fresh prompt service for each start keeps Messages() limited to that start.
        m_prompts.reset();
        m_prompts = std::make_unique<CScriptedPromptService>();
        ASSERT_TRUE(Start()) << c.path.toStdString();
        EXPECT_TRUE(m_prompts->Messages().isEmpty()) << c.path.toStdString();
        EXPECT_EQ(ReadAll(c.path), c.content) << c.path.toStdString();
        EXPECT_EQ(ReadAll(DataFile("TempInfo.DAT")), QByteArray(261, '\0'));
        // ExitInstance and then ResetApp tear the application down, so the next case starts the
        // way a new program run would.
        theApp.ExitInstance();
        ResetApp();
    }
    // A link named like a run file, pointing at a recording elsewhere.
    QFile::link(TempPath("other/TRC12.tmp"), DataFile("TRC15.tmp"));
    WriteRecord(DataFile("TRC15.tmp").toStdString());
    m_prompts.reset();
    m_prompts = std::make_unique<CScriptedPromptService>();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_prompts->Messages().isEmpty());
    // The link's target must still hold its bytes after the start.
    EXPECT_EQ(ReadAll(TempPath("other/TRC12.tmp")), run);
}

TEST_F(ShellTest, ARunHeldByAnotherLiveProgramIsSkippedSilently) {
    // Two programs on one data folder: the first is recording into the
    // file the record names. The second asks nothing, deletes nothing and
    // leaves the first one's record alone, even when it clears its own.
    const QString run = LeavePendingRun();
    const QByteArray record = ReadAll(DataFile("TempInfo.DAT"));
    // The first program's hold on the run file. The ASSERT makes sure the lock really took before
    // Start checks for it.
    LockHolder first(run.toStdString());
    ASSERT_TRUE(first.Locked());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_prompts->Messages().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(run));
    EXPECT_EQ(ReadAll(DataFile("TempInfo.DAT")), record);
    // bPending stays 0 in this program, so the held run is not taken over as its own pending run.
    EXPECT_EQ(theApp.m_TempInfo.bPending, 0);
    theApp.ClearTempInfo(); // the second program's own save or discard
    EXPECT_EQ(ReadAll(DataFile("TempInfo.DAT")), record);
    // Once the first one dies its file is offered at the next start.
    first.Kill();
    // After Kill the lock is gone, and the next start treats the file as abandoned.
    theApp.ExitInstance();
    ResetApp();
    m_prompts.reset();
    m_prompts = std::make_unique<CScriptedPromptService>();
    // Answering No deletes the run, which proves it was offered.
    m_prompts->AnswerMessage(IDNO);
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_prompts->Messages(), QStringList{kRecoveryQuestion});
    EXPECT_FALSE(QFileInfo::exists(run));
}

TEST_F(ShellTest, OrphanRunFilesAreOfferedOneQuestionEach) {
    // Run files no record names: a killed command-line run, a record that
    // another program overwrote. Each gets the recovery question.
    QDir().mkpath(m_data);
    const QString older = DataFile("TRC21.tmp"), newer = DataFile("TRC22.tmp");
    WriteAll(older, RunFileBytes(10));
    // The older file is back-dated an hour so the two run files have different modification times.
    QFile(older).setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                             QFileDevice::FileModificationTime);
    const QByteArray newerBytes = RunFileBytes(20);
    WriteAll(newer, newerBytes);
    // A run name over content that is not a recording gets no question and is not deleted.
    WriteAll(DataFile("TRC23.tmp"), "garbage is not offered");
    const QString target = TempPath("orphan.tda");
    // The answers go to the questions in order. The older file is asked about first and gets No,
    // so it is deleted. The newer one comes second and gets Yes, so it is copied to the target.
    // Orphans are therefore offered oldest first.
    m_prompts->AnswerMessage(IDNO);
    m_prompts->AnswerMessage(IDYES);
    m_prompts->AnswerSave(target);
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_prompts->Messages(), (QStringList{kRecoveryQuestion, kRecoveryQuestion}));
    EXPECT_FALSE(QFileInfo::exists(older));
    EXPECT_FALSE(QFileInfo::exists(newer));
    EXPECT_EQ(ReadAll(target), newerBytes);
    EXPECT_TRUE(QFileInfo::exists(DataFile("TRC23.tmp")));
}

TEST_F(ShellTest, ADataFolderTooLongForTheRecordIsRefusedAtStart) {
    // A folder name of 250 letters makes the data path too long for the record, so start is
    // refused with a single message.
    const QString longFolder = m_dir.filePath(QString(250, QLatin1Char('d')));
    // The data folder is taken from this environment variable.
    qputenv("VANTREL_DATA_DIR", longFolder.toLocal8Bit());
    EXPECT_FALSE(Start());
    ASSERT_EQ(m_prompts->Messages().size(), 1);
    EXPECT_TRUE(m_prompts->Messages()[0].contains(QStringLiteral("数据文件夹的路径太长")));
}

TEST_F(ShellTest, RecoveryOfAFileThatIsGoneAsksNothing) {
    const QString run = LeavePendingRun();
    // The record still names the run file, but the file is gone, so nothing is asked and the
    // record is cleared.
    QFile::remove(run);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_prompts->Messages().isEmpty());
    EXPECT_EQ(ReadAll(DataFile("TempInfo.DAT")), QByteArray(261, '\0'));
}

TEST_F(ShellTest, PlainStartShowsTheMainWindowWithoutDocuments) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_TRUE(Frame()->ChildWindows().empty());
    // The frame reports 151 when no child window is open. With a history window it reports 152,
    // with the data list 154, and with the live window 155.
    EXPECT_EQ(Frame()->CurrentMenuId(), 151);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Vantrel"));
    EXPECT_TRUE(m_prompts->Messages().isEmpty());
    // File > New is refused by the history document: still no window.
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_FILE_NEW));
    EXPECT_TRUE(Frame()->ChildWindows().empty());
}

TEST_F(ShellTest, CommandLineFileOpensAHistoryWindow) {
    const QString file = TempPath("run.tda");
    WriteAll(file, QByteArray(10, '\0'));
    // The file is set before Start so it is opened during start-up, as a command-line argument.
    theApp.m_cmdInfo.m_strFileName = file;
    ASSERT_TRUE(Start());
    ASSERT_EQ(Frame()->ChildWindows().size(), 1u);
    CDocument* doc = Frame()->GetActiveDocument();
    ASSERT_NE(doc, nullptr);
    // The document keeps the absolute path, and the same path heads the recent-file list.
    EXPECT_EQ(doc->GetPathName(), QFileInfo(file).absoluteFilePath());
    EXPECT_EQ(Frame()->CurrentMenuId(), 152);
    EXPECT_EQ(theApp.RecentFiles().Files().value(0), QFileInfo(file).absoluteFilePath());
}

TEST_F(ShellTest, CommandLineFileWithAGbkNameOpensWithItsData) {
    // The name's bytes are not UTF-8; main hands them over as PathFromBytes does.
    const std::string file = WriteGbkNamedRecording();
    theApp.m_cmdInfo.m_strFileName = PathFromBytes(file);
    ASSERT_TRUE(Start());
    ExpectGbkRecordingOpened(file);
}

// Qt's open dialog returns the GBK name with U+FFFD in place of its bytes.
TEST_F(ShellTest, GbkNamedFilePickedInTheOpenDialogOpensWithItsData) {
    const std::string file = WriteGbkNamedRecording();
    ASSERT_TRUE(Start());
    // decodeName gives what the dialog returns for these bytes, and the open command must still
    // reach the file.
    m_prompts->AnswerOpen(QFile::decodeName(QByteArray::fromStdString(file)));
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_FILE_OPEN));
    // Settle follows any command that opens or closes windows, before the windows are inspected.
    Settle();
    ExpectGbkRecordingOpened(file);
}

// ---- exit and the real-time window ----

class RunTest : public ShellTest {
protected:
    // Every RunTest begins with a started frame and one open live window. It also has a 3685-byte
    // run file in the data folder and a saved record marking that file pending. m_record keeps the
    // record's bytes so tests can tell whether the record was left alone.
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(Start());
        ASSERT_TRUE(Frame()->SendCommand(cmd::ID_REALTIME));
        Settle();
        ASSERT_NE(RealTimeWindow(), nullptr);
        // The run file is given a run-file name inside the data folder.
        m_run = DataFile("TRC00F1.tmp");
        WriteAll(m_run, QByteArray(3685, '\x11'));
        // The temp file, the record path and the pending flag are set together and then saved, as
        // for a run recorded into this file.
        theApp.m_strTempFile = m_run.toStdString();
        theApp.SetTempInfoPath(m_run.toStdString());
        theApp.m_TempInfo.bPending = 1;
        theApp.SaveTempInfo();
        m_record = ReadAll(DataFile("TempInfo.DAT"));
    }

    // These two flags choose what closing asks. Acquiring gives the running question; stopped but
    // unsaved gives the save question.
    void SetRun(bool acquiring, bool unsaved) {
        theApp.m_bAcquiring = acquiring;
        theApp.m_bUnsaved = unsaved;
    }

    QString m_run;
    QByteArray m_record;
};

TEST_F(RunTest, ExitDuringARunAnsweredCancelKeepsRunning) {
    SetRun(true, true);
    m_prompts->AnswerMessage(IDCANCEL);
    // close() returns false because the Cancel answer vetoes the main window's close.
    EXPECT_FALSE(Frame()->close());
    EXPECT_EQ(m_prompts->Messages(), QStringList{kRunningQuestion});
    EXPECT_EQ(m_prompts->MessageFlags().front(), MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_TRUE(theApp.m_bAcquiring);
    EXPECT_TRUE(QFileInfo::exists(m_run));
    // The exit answer stays 0 after Cancel; after OK it becomes 0xFF.
    EXPECT_EQ(theApp.m_nExitAnswer, 0);
    EXPECT_NE(RealTimeWindow(), nullptr);
}

TEST_F(RunTest, ExitDuringARunAnsweredOkDiscardsWithoutAFurtherQuestion) {
    SetRun(true, true);
    // The port flag is set so the discard can be seen clearing it.
    theApp.m_ComPara.bOpen = 1;
    bool ownerTold = false;
    // This callback runs on discard. It captures the local flag by reference.
    theApp.m_onDiscardRun = [&] { ownerTold = true; };
    m_prompts->AnswerMessage(IDOK);
    EXPECT_TRUE(Frame()->close());
    Settle();
    EXPECT_EQ(m_prompts->Messages(), QStringList{kRunningQuestion});
    EXPECT_TRUE(ownerTold);
    // All three flags are cleared, the run file is deleted and the record's first byte is zeroed,
    // and only one question was asked.
    EXPECT_FALSE(theApp.m_bAcquiring || theApp.m_bUnsaved || theApp.m_bRealTimeOpen);
    EXPECT_EQ(theApp.m_ComPara.bOpen, 0);
    EXPECT_EQ(theApp.m_nExitAnswer, 0xFF);
    EXPECT_FALSE(QFileInfo::exists(m_run));
    EXPECT_EQ(ReadAll(DataFile("TempInfo.DAT")).at(0), '\0');
    EXPECT_TRUE(RealTimeDocs().empty());
}

TEST_F(RunTest, ClosingAfterAnUnsavedRunAnsweredNoDeletesTheFile) {
    SetRun(false, true);
    m_prompts->AnswerMessage(IDNO);
    RealTimeWindow()->close();
    Settle();
    EXPECT_EQ(m_prompts->Messages(), QStringList{kUnsavedQuestion});
    EXPECT_EQ(m_prompts->MessageFlags().front(), MB_YESNOCANCEL | MB_ICONQUESTION);
    // The No answer is kept in m_nSaveAnswer.
    EXPECT_EQ(theApp.m_nSaveAnswer, IDNO);
    EXPECT_FALSE(QFileInfo::exists(m_run));
    EXPECT_FALSE(theApp.m_bUnsaved || theApp.m_bRealTimeOpen);
    EXPECT_EQ(ReadAll(DataFile("TempInfo.DAT")).at(0), '\0');
    EXPECT_TRUE(RealTimeDocs().empty());
    // Once the live window is gone the frame shows the main menu again.
    EXPECT_EQ(Frame()->CurrentMenuId(), 151);
}

TEST_F(RunTest, ClosingAfterAnUnsavedRunYesThenCancelKeepsTheWindow) {
    SetRun(false, true);
    m_prompts->AnswerMessage(IDYES);
    // An empty path means the save dialog was cancelled.
    m_prompts->AnswerSave(QString());
    RealTimeWindow()->close();
    Settle();
    // A cancelled save vetoes the window's close. The flags, the run file and the record all stay
    // as they were.
    EXPECT_NE(RealTimeWindow(), nullptr);
    EXPECT_TRUE(theApp.m_bUnsaved && theApp.m_bRealTimeOpen);
    EXPECT_TRUE(QFileInfo::exists(m_run));
    EXPECT_EQ(ReadAll(DataFile("TempInfo.DAT")), m_record);
}

TEST_F(RunTest, ClosingAfterAnUnsavedRunYesWithAPathSavesIt) {
    SetRun(false, true);
    const QString target = TempPath("kept.tda");
    m_prompts->AnswerMessage(IDYES);
    m_prompts->AnswerSave(TempPath("kept")); // the default extension is added
    RealTimeWindow()->close();
    Settle();
    // The save dialog was given *.tda as its default extension, which turned "kept" into
    // "kept.tda".
    EXPECT_EQ(m_prompts->SaveExtensions(), QStringList{QStringLiteral("*.tda")});
    EXPECT_EQ(ReadAll(target), QByteArray(3685, '\x11'));
    EXPECT_FALSE(QFileInfo::exists(m_run));
    EXPECT_EQ(ReadAll(DataFile("TempInfo.DAT")).at(0), '\0');
    EXPECT_TRUE(RealTimeDocs().empty());
}

TEST_F(RunTest, ClosingTheWindowDuringARunAsksFirst) {
    SetRun(true, true);
    // The first close is refused with Cancel. The OK that follows is used by the second running
    // question.
    m_prompts->AnswerMessage(IDCANCEL);
    RealTimeWindow()->close();
    Settle();
    EXPECT_NE(RealTimeWindow(), nullptr);
    EXPECT_TRUE(theApp.m_bAcquiring);

    m_prompts->AnswerMessage(IDOK);
    RealTimeWindow()->close();
    Settle();
    EXPECT_EQ(RealTimeWindow(), nullptr);
    EXPECT_FALSE(theApp.m_bAcquiring || theApp.m_bRealTimeOpen);
    EXPECT_FALSE(QFileInfo::exists(m_run));
    EXPECT_EQ(m_prompts->Messages().size(), 2); // no save question after the discard
}

TEST_F(RunTest, CancelWhileTheProgramExitsKeepsTheFileForTheNextStart) {
    SetRun(false, true);
    m_prompts->AnswerMessage(IDCANCEL);
    // A Cancel to the save question does not stop the program's exit, since close returns true.
    // The run and its record stay for the next start's recovery.
    EXPECT_TRUE(Frame()->close());
    Settle();
    EXPECT_TRUE(QFileInfo::exists(m_run));
    EXPECT_EQ(ReadAll(DataFile("TempInfo.DAT")), m_record);
    EXPECT_EQ(RealTimeWindow(), nullptr); // the window went with the program
}

TEST_F(RunTest, SecondRealTimeCommandIsIgnoredUntilTheWindowCloses) {
    // The command is handled, but it opens no second window while one is open.
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_REALTIME));
    Settle();
    EXPECT_EQ(RealTimeDocs().size(), 1u);
    EXPECT_EQ(Frame()->ChildWindows().size(), 1u);
    EXPECT_EQ(Frame()->CurrentMenuId(), 155);

    RealTimeWindow()->close(); // idle: no question
    Settle();
    EXPECT_TRUE(m_prompts->Messages().isEmpty());
    EXPECT_FALSE(theApp.m_bRealTimeOpen);
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_REALTIME));
    Settle();
    // After the close the command opens a new window again, and there is still exactly one
    // document.
    EXPECT_EQ(RealTimeDocs().size(), 1u);
    EXPECT_EQ(RealTimeWindow()->windowTitle(), QStringLiteral("实时数据采集"));
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Vantrel - [实时数据采集]"));
}

TEST_F(ShellTest, RealTimeWindowThatCannotBeCreatedLeavesTheCommandUsable) {
    ASSERT_TRUE(Start());
    // A factory that returns null makes creating the window fail.
    theApp.m_pRealTimeTemplate->SetFrameFactory([]() -> CMDIChildWnd* { return nullptr; });
    Frame()->SendCommand(cmd::ID_REALTIME);
    EXPECT_FALSE(theApp.m_bRealTimeOpen);
    // One message tells the user. No document is left behind and the open flag stays false, so the
    // command can be used again.
    EXPECT_EQ(m_prompts->Messages().size(), 1);
    EXPECT_TRUE(RealTimeDocs().empty());
}

TEST_F(ShellTest, DataListOpensASecondWindowOnTheActiveDocument) {
    ASSERT_TRUE(Start());
    Frame()->SendCommand(cmd::ID_DATA_LIST); // nothing active
    EXPECT_EQ(m_prompts->Messages().size(), 1);
    EXPECT_TRUE(Frame()->ChildWindows().empty());

    const QString file = TempPath("list.tda");
    WriteAll(file, QByteArray(10, '\0'));
    CDocument* doc = theApp.OpenDocumentFile(file);
    ASSERT_NE(doc, nullptr);
    Settle();
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_DATA_LIST));
    Settle();
    // The command opens a second view on the same document, in a second child frame with menu id
    // 154.
    EXPECT_EQ(doc->Views().size(), 2u);
    EXPECT_EQ(Frame()->ChildWindows().size(), 2u);
    EXPECT_EQ(Frame()->CurrentMenuId(), 154);
}

namespace {
// Runs a test in another working folder (command 171 looks there).
// The working folder changed by its bytes, for the time of a test.
struct WorkingFolder {
    // Changes the process's working folder and puts the previous one back on destruction, so a
    // failing assertion still restores it.
    explicit WorkingFolder(const std::filesystem::path& path)
        : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    // The QString is converted to UTF-8 with toStdString before it becomes a path.
    explicit WorkingFolder(const QString& path) : WorkingFolder(path.toStdString()) {}
    ~WorkingFolder() { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
};
// The fixed file name the open-Excel command looks for in the working folder.
const QString kExcelName = QStringLiteral("Microsoft Excel 工作表.xls");
} // namespace

TEST_F(ShellTest, OpenExcelHandsTheFixedFileToTheDesktop) {
    // The working folder is set before Start, and the command looks there.
    WorkingFolder here(m_dir.path());
    const QString xls = m_dir.filePath(kExcelName);
    WriteAll(xls, QByteArray("x"));
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Frame()->QueryCommandUI(cmd::ID_OPEN_EXCEL).m_bEnabled);
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_OPEN_EXCEL));
    // The fixture's list of URLs handed to the desktop.
    ASSERT_EQ(m_openedUrls.size(), 1);
    EXPECT_EQ(m_openedUrls[0].toLocalFile(), QFileInfo(xls).absoluteFilePath());
    EXPECT_TRUE(m_prompts->Messages().isEmpty());

    // No program for it: the user is told, not only the debug output.
    m_desktopOpens = false;
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_OPEN_EXCEL));
    ASSERT_EQ(m_prompts->Messages().size(), 1);
    EXPECT_EQ(m_prompts->Messages()[0],
              QStringLiteral("无法打开“%1”：没有找到可以打开电子表格的程序。").arg(kExcelName));
    EXPECT_EQ(m_prompts->MessageFlags()[0], MB_OK | MB_ICONEXCLAMATION);
}

// A working folder named by GBK bytes (not UTF-8): the file is found there and
// the desktop gets a URL with the folder's bytes.
TEST_F(ShellTest, OpenExcelFindsTheFileInAGbkNamedWorkingFolder) {
    // The folder name is raw non-UTF-8 bytes, built with std::string and std::filesystem so the
    // bytes reach the file system unchanged.
    const std::string folder = m_dir.path().toStdString() + "/\xca\xfd\xbe\xdd";
    std::filesystem::create_directory(folder);
    const std::string xls = folder + "/" + kExcelName.toStdString();
    std::ofstream(xls) << "x";
    WorkingFolder here(folder);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_OPEN_EXCEL));
    EXPECT_TRUE(m_prompts->Messages().isEmpty()) << m_prompts->Messages().join(' ').toStdString();
    ASSERT_EQ(m_openedUrls.size(), 1);
    // The URL is turned back into bytes and compared with the path as created, so no byte of the
    // folder name was lost.
    EXPECT_EQ(PathToBytes(PathFromFileUrl(m_openedUrls[0])), xls);
}

TEST_F(ShellTest, OpenExcelWithoutTheFileSaysItIsMissing) {
    WorkingFolder here(m_dir.path());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_OPEN_EXCEL));
    EXPECT_TRUE(m_openedUrls.isEmpty());
    ASSERT_EQ(m_prompts->Messages().size(), 1);
    EXPECT_TRUE(m_prompts->Messages()[0].startsWith(QStringLiteral("找不到文件“")));
    EXPECT_TRUE(m_prompts->Messages()[0].contains(kExcelName));
}

TEST_F(ShellTest, TemperatureUnitCommandRunsTheUnitDialog) {
    ASSERT_TRUE(Start());
    int shown = 0;
    // The modal script runs in place of the dialog's loop. It checks the title, picks index 1 and
    // presses OK.
    CDialog::SetModalScript([&](CDialog& dlg) {
        ++shown;
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("设置温度单位"));
        dlg.Control<QComboBox>(CSetUnit::IDC_UNIT)->setCurrentIndex(1);
        dlg.PressButton(IDOK);
    });
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_TEMP_UNIT));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(theApp.m_nTempUnit, 1);
    // The unit is stored: byte 168 of COMPARA.DAT becomes 1.
    EXPECT_EQ(ReadAll(DataFile("COMPARA.DAT")).at(168), '\1');
}

// Switching the unit redraws every window at once, so no picture keeps
// segments of the old unit under a caption of the new one.
TEST_F(ShellTest, UnitSwitchRepaintsTheHistoryAndTheLiveWindow) {
    const QString file = TempPath("unit.tda");
    WriteFixture(file.toStdString(), FixtureOptions{});
    theApp.m_cmdInfo.m_strFileName = file;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Frame()->SendCommand(cmd::ID_REALTIME));
    Settle();
    // Two child windows are open: the history window from the command line and the live window.
    const auto windows = Frame()->ChildWindows();
    ASSERT_EQ(windows.size(), 2u);
    // One snapshot is taken per window before the switch, in the same order as the windows.
    std::vector<QImage> before;
    for (CMDIChildWnd* w : windows)
        before.push_back(w->GetActiveView()->grab().toImage());

    CDialog::SetModalScript([](CDialog& dlg) {
        dlg.Control<QComboBox>(CSetUnit::IDC_UNIT)->setCurrentIndex(1);
        dlg.PressButton(IDOK);
    });
    EXPECT_TRUE(Frame()->SendCommand(cmd::ID_TEMP_UNIT));
    ASSERT_EQ(theApp.m_nTempUnit, 1);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // There is no Settle before this grab, so each picture must already differ right after the
        // command.
        const QImage after = windows[i]->GetActiveView()->grab().toImage();
        EXPECT_NE(after, before[i]) << windows[i]->windowTitle().toStdString();
    }
}

// Zoom and paging act on a history window only: without one their buttons
// are greyed, with one they are live.
TEST_F(ShellTest, ZoomAndPagingButtonsNeedAnActiveHistoryWindow) {
    // The five view-mode commands that are enabled only for a history window.
    const int modes[] = {cmd::ID_ZOOM_IN, cmd::ID_ZOOM_OUT, cmd::ID_NORMAL_MODE, cmd::ID_HEAD_TAIL,
                         cmd::ID_PAGE_MODE};
    ASSERT_TRUE(Start());
    // The toolbar states are updated before each read, so a button reflects the window that is
    // active now.
    auto enabled = [&](int id) {
        Frame()->UpdateToolBarStates();
        return Frame()->ToolBar()->Button(id)->isEnabled();
    };
    for (int id : modes)
        EXPECT_FALSE(enabled(id)) << id;
    ASSERT_TRUE(Frame()->SendCommand(cmd::ID_REALTIME));
    Settle();
    // An active live window is not enough to enable these buttons.
    for (int id : modes)
        EXPECT_FALSE(enabled(id)) << "live window " << id;

    const QString file = TempPath("modes.tda");
    WriteFixture(file.toStdString(), FixtureOptions{});
    ASSERT_NE(theApp.OpenDocumentFile(file), nullptr);
    Settle();
    // The file just opened is the active window now, so every button is enabled.
    for (int id : modes)
        EXPECT_TRUE(enabled(id)) << "history window " << id;
}

namespace {
// Fires the main window's accelerator for key, as pressing it does.
bool PressAccelerator(CMainFrame* frame, const QKeySequence& key) {
    // Finds the shortcut with this key among the frame's children and emits activated, which runs
    // the same slot a key press would without needing focus. It returns false when no shortcut has
    // the key, so the caller's ASSERT fails.
    for (QShortcut* sc : frame->findChildren<QShortcut*>()) {
        if (sc->key() == key) {
            emit sc->activated();
            return true;
        }
    }
    return false;
}
} // namespace

TEST_F(ShellTest, CtrlOAsksForAFileOfTheHistoryType) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PressAccelerator(Frame(), QKeySequence(Qt::CTRL | Qt::Key_O)));
    // The open filter is for the history file type. The dialog's empty answer cancels the open.
    EXPECT_EQ(m_prompts->OpenFilters(),
              QStringList{QStringLiteral("Vantrel Files (*.tda)|*.tda|所有文件 (*.*)|*.*|")});
    EXPECT_TRUE(Frame()->ChildWindows().empty()); // cancelled
}

TEST_F(RunTest, CtrlSSavesTheRunOnlyWhenSaveIsEnabled) {
    SetRun(true, true); // acquiring: save disabled
    // While acquiring, save is disabled. The shortcut still exists but opens no save dialog.
    EXPECT_FALSE(Frame()->QueryCommandUI(cmd::ID_FILE_SAVE).m_bEnabled);
    ASSERT_TRUE(PressAccelerator(Frame(), QKeySequence(Qt::CTRL | Qt::Key_S)));
    EXPECT_TRUE(m_prompts->SaveFilters().isEmpty());

    SetRun(false, true); // stopped, unsaved
    EXPECT_TRUE(Frame()->QueryCommandUI(cmd::ID_FILE_SAVE).m_bEnabled);
    // Once the run has stopped, the answered path receives the run's 3685 bytes and m_bUnsaved is
    // cleared.
    m_prompts->AnswerSave(TempPath("ctrl-s.tda"));
    ASSERT_TRUE(PressAccelerator(Frame(), QKeySequence(Qt::CTRL | Qt::Key_S)));
    EXPECT_EQ(m_prompts->SaveFilters(), QStringList{kTdaFilter});
    EXPECT_EQ(ReadAll(TempPath("ctrl-s.tda")), QByteArray(3685, '\x11'));
    EXPECT_FALSE(theApp.m_bUnsaved);
}
