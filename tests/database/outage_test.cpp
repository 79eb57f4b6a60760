// The real server stopped and started during a run, and a recording process
// killed while the server was down: the rows it missed come from the file,
// each exactly once. These tests run alone (they stop the shared server).

#include "streamfixture.h"

#include <csignal>
#include <sys/wait.h>

using namespace streamtest;
using streamtest::fs::directory_iterator;

namespace {

// Makes sure the server runs again whatever a test did.
struct ServerRestarter {
    ~ServerRestarter() { pgtest::ControlServer("start"); }
};

pid_t Spawn(const std::vector<std::string>& args) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(VANTREL_CLI_PATH)};
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VANTREL_CLI_PATH, argv.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace

TEST_F(StreamingTest, ServerStoppedAndStartedDuringARun) {
    ServerRestarter restart;
    StartStreamedRun(m_db->Conninfo());
    Record(3);
    ASSERT_TRUE(m_streamer->WaitStored(60s)) << m_streamer->Status().message;

    ASSERT_TRUE(pgtest::ControlServer("stop"));
    Record(4);
    ASSERT_TRUE(WaitForState(StreamState::Down));
    // First the lost connection, then each retry: the server is not there.
    for (int i = 0;
         i < 300 && m_streamer->Status().message.find("cannot be reached") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_NE(m_streamer->Status().message.find("cannot be reached"), std::string::npos)
        << m_streamer->Status().message;
    m_sim->QueueFaults({sim::Fault::NoReply}); // a held row while the database is away
    Record(3);

    ASSERT_TRUE(pgtest::ControlServer("start"));
    Record(2);
    StopRun();
    ASSERT_TRUE(m_streamer->WaitStored(120s)) << m_streamer->Status().message;
    EXPECT_EQ(m_db->Scalar("SELECT count(*) || ' ' || count(DISTINCT row_index) || ' ' || "
                           "max(row_index) FROM vantrel_samples"),
              "12 12 11");
    EXPECT_EQ(HeldPattern(), "rrrrrrrhrrrr");
    EXPECT_TRUE(Pulled() == testsupport::ReadFileBytes(m_run.TempPath()));
}

TEST_F(StreamingTest, KilledWhileTheServerWasDownThenRecovered) {
    ServerRestarter restart;
    StartSimulator();
    const std::string out = m_folder / "never.tda";
    pid_t pid = Spawn({"record", "--port", std::to_string(acqtest::kTestPort), "--seconds", "600",
                       "--out", out, "--baud", "115200", "--db", m_db->Conninfo()});
    // Wait for some rows to arrive, then take the server away and kill the
    // recorder while it holds rows it could not send.
    auto stored = [&] {
        const std::string n = m_db->Scalar("SELECT count(*) FROM vantrel_samples");
        return n.empty() || n[0] == '<' ? -1LL : std::stoll(n);
    };
    for (int i = 0; i < 600 && stored() < 2; ++i)
        std::this_thread::sleep_for(100ms);
    const long long before = stored();
    ASSERT_GE(before, 2);
    ASSERT_TRUE(pgtest::ControlServer("stop"));
    std::this_thread::sleep_for(3s);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(pgtest::ControlServer("start"));

    // The killed recorder leaves its rows in <out>.part, which is pushed.
    const std::string temp = out + ".part";
    ASSERT_TRUE(std::filesystem::exists(temp));
    CTdaFile f;
    ASSERT_EQ(f.Open(temp), TdaError::None);
    const long long rows = f.RowCount();
    EXPECT_GT(rows, before);
    CPgConnection c;
    ASSERT_TRUE(c.Open(m_db->Conninfo())) << c.Error();
    PushReport report;
    std::string error;
    ASSERT_TRUE(PushTdaFile(c, temp, "test-pc", nullptr, report, error)) << error;
    EXPECT_EQ(m_db->Scalar("SELECT count(*) FROM vantrel_runs"), "1");
    EXPECT_EQ(m_db->Scalar("SELECT count(*) = count(DISTINCT row_index) AND "
                           "max(row_index) + 1 = count(*) FROM vantrel_samples"),
              "t");
    EXPECT_EQ(m_db->Scalar("SELECT count(*) FROM vantrel_samples"), std::to_string(rows));
    // Rows streamed before the outage know what was held; the file does not.
    const std::string pattern = HeldPattern();
    const size_t known = pattern.find_first_not_of('r');
    EXPECT_GE((long long)known, before) << pattern;
    EXPECT_EQ(pattern.find_first_not_of('?', known), std::string::npos) << pattern;
    EXPECT_EQ(report.rowsAdded, rows - (long long)known);
}
