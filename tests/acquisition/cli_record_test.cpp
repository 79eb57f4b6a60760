// vantrel-cli record against the simulator: a timed run and a run ended by
// a signal both leave a complete, valid recording.

#include "acquisitionfixture.h"
#include "testsupport.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

using namespace acqtest;

namespace {

// Forks, and in the child runs the CLI's record subcommand with args after it, ending argv with
// nullptr as execv requires. The parent gets the child's pid. If execv returns, the child leaves
// with _exit(127), so it runs none of the test process's exit handlers.
pid_t SpawnRecord(const std::vector<std::string>& args) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(VANTREL_CLI_PATH));
        argv.push_back(const_cast<char*>("record"));
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VANTREL_CLI_PATH, argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for the child and turns its status into one number: the exit code after a normal exit,
// otherwise 128 plus the signal. A child ended by SIGKILL (9) gives 137, so a clean exit with 0
// can be told apart from a kill.
int WaitExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Returns the first entry whose extension is .tmp and whose name starts with TRC, or an empty
// string if there is none. rfind at position 0 matches only a prefix.
std::string FindTempRun(const std::string& folder) {
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".tmp" && e.path().filename().string().rfind("TRC", 0) == 0)
            return e.path().string();
    return {};
}

// Fails on a truncated or padded file: the row count must equal the header's sample count, and the
// size must be exactly the two constants plus RowCount times RowBytes. The ASSERT on Open returns
// only from this helper.
void ExpectCompleteRecording(const std::string& path, int minRows) {
    CTdaFile f;
    ASSERT_EQ(f.Open(path), TdaError::None);
    EXPECT_TRUE(f.ChecksumValid());
    EXPECT_TRUE(f.NameTablePresent());
    EXPECT_GE(f.RowCount(), minRows);
    EXPECT_EQ(f.RowCount(), f.Header().sampleCount);
    EXPECT_EQ(f.FileSize(), 660 + f.RowCount() * f.RowBytes() + 3025);
}

} // namespace

TEST_F(AcquisitionTest, CliRecordsForTheGivenSeconds) {
    StartSimulator();
    const std::string out = m_folder / "logger.tda";
    pid_t pid = SpawnRecord(
        {"--port", std::to_string(kTestPort), "--seconds", "3", "--out", out, "--baud", "115200"});
    ASSERT_EQ(WaitExit(pid), 0);
    ExpectCompleteRecording(out, 2);
    EXPECT_EQ(FindTempRun(m_folder.Path()), ""); // no run file in the data folder
    EXPECT_FALSE(fs::exists(out + ".part"));     // renamed to the output
}

// The device behind a serial device server: COM<n> is a port file naming the
// simulator's loopback TCP endpoint, and every row holds its readings.
TEST_F(AcquisitionTest, CliRecordsFromADeviceServer) {
    sim::SimulatorOptions o;
    o.tcpHost = "127.0.0.1";
    o.course = sim::Course::Flat;
    o.baseCelsius = 20.0;
    StartSimulator(o);
    const std::string out = m_folder / "server.tda";
    pid_t pid = SpawnRecord({"--port", std::to_string(kTestPort), "--seconds", "3", "--out", out});
    ASSERT_EQ(WaitExit(pid), 0);
    ExpectCompleteRecording(out, 2);
    CTdaFile f;
    ASSERT_EQ(f.Open(out), TdaError::None);
    ASSERT_EQ(f.Header().channelCount, 8);
    for (long long row = 0; row < f.RowCount(); ++row) {
        int16_t values[kMaxChannels] = {};
        ASSERT_TRUE(f.ReadRow(row, values));
        for (int channel = 0; channel < 8; ++channel)
            EXPECT_EQ(values[channel], 200 + 10 * channel) << row << " " << channel;
    }
    // One connection shows the CLI opened the endpoint once for the whole run.
    EXPECT_EQ(m_sim->ConnectionCount(), 1u);
}

// Starts a recording into out and waits until two samples are in out.part.
static pid_t SpawnRecordingWithTwoSamples(const std::string& out) {
    // An hour-long run cannot end by itself during the test, so the caller decides how it stops.
    pid_t pid = SpawnRecord({"--port", std::to_string(kTestPort), "--seconds", "3600", "--out", out,
                             "--baud", "115200"});
    const std::string part = out + ".part";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 50 ms for up to 20 s. On a timeout the pid is still returned, and callers check
    // for out.part themselves. The size test comes before ReadHeaderBytes.
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(part) && fs::file_size(part) >= 172 &&
            ReadHeaderBytes(part).sampleCount >= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pid;
}

TEST_F(AcquisitionTest, CliStopsCleanlyOnSigintSigtermAndSighup) {
    StartSimulator();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string out = m_folder / ("signal" + std::to_string(sig) + ".tda");
        // The older file under the output name must end up replaced by a complete recording.
        testsupport::WriteFileBytes(out, "an older file of the same name");
        pid_t pid = SpawnRecordingWithTwoSamples(out);
        ASSERT_TRUE(fs::exists(out + ".part"));
        ::kill(pid, sig);
        // Exit status 0 rather than 128 plus sig shows the CLI caught the signal and finished the
        // file.
        ASSERT_EQ(WaitExit(pid), 0);
        ExpectCompleteRecording(out, 2);
        EXPECT_FALSE(fs::exists(out + ".part"));
    }
}

TEST_F(AcquisitionTest, CliKilledLeavesAValidPartThatIsNeverOverwritten) {
    StartSimulator();
    const std::string out = m_folder / "killed.tda";
    pid_t pid = SpawnRecordingWithTwoSamples(out);
    ::kill(pid, SIGKILL);
    WaitExit(pid);
    EXPECT_FALSE(fs::exists(out));
    CTdaFile f;
    ASSERT_EQ(f.Open(out + ".part"), TdaError::None);
    EXPECT_TRUE(f.ChecksumValid());
    EXPECT_GE(f.RowCount(), 2);
    EXPECT_TRUE(f.TrailerMissing());
    f.Close();
    // A new run under the same name must not clobber the interrupted one.
    const std::string before = testsupport::ReadFileBytes(out + ".part");
    // The second run must fail with exit code 1 and leave the earlier .part unchanged.
    EXPECT_EQ(WaitExit(SpawnRecord({"--port", std::to_string(kTestPort), "--seconds", "2", "--out",
                                    out, "--baud", "115200"})),
              1);
    EXPECT_EQ(testsupport::ReadFileBytes(out + ".part"), before);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(AcquisitionTest, CliRefusesBadArguments) {
    // Exit code 2 marks rejected arguments: missing --seconds and --out, or a port that is not a
    // number.
    EXPECT_EQ(WaitExit(SpawnRecord({"--port", "5"})), 2);
    EXPECT_EQ(WaitExit(SpawnRecord({"--port", "x", "--seconds", "1", "--out", "a.tda"})), 2);
    // No device: a clear failure, no file.
    const std::string out = m_folder / "none.tda";
    // A port with no device gives exit code 1 and creates neither the output nor its .part.
    EXPECT_EQ(WaitExit(SpawnRecord({"--port", "7", "--seconds", "1", "--out", out})), 1);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".part"));
}
