// The acquisition run against the device simulator on a pseudo-terminal,
// the timer driven directly.

#include "acquisitionfixture.h"

#include "zorcomm.h"

#include <chrono>
#include <csignal>
#include <regex>
#include <sys/resource.h>
#include <thread>

using namespace acqtest;
using StartResult = CAcquisitionRun::StartResult;
using TickResult = CAcquisitionRun::TickResult;

namespace {

// Reads row i into a buffer sized for the widest file, then keeps only the file's channel count of
// values, so the result compares directly with one served read. When ReadRow fails, the
// expectation is recorded and the zero-filled row is still returned.
std::vector<int16_t> Row(CTdaFile& f, long long i) {
    int16_t row[kMaxChannels] = {};
    EXPECT_TRUE(f.ReadRow(i, row)) << "row " << i;
    return std::vector<int16_t>(row, row + f.ChannelCount());
}

// Converts the served values to int16_t, the element type of Row, so the two vectors can be
// compared with EXPECT_EQ.
std::vector<int16_t> Values(const sim::ServedRead& r) {
    return std::vector<int16_t>(r.values.begin(), r.values.end());
}

// The served reads of the readings (start 0), in order.
std::vector<sim::ServedRead> SampleReads(sim::CDeviceSimulator& s) {
    // Keeps reads with start 0, in serving order, and drops the rest, such as the parameter reads
    // at register 80 made during start.
    std::vector<sim::ServedRead> out;
    for (auto& r : s.ServedReads())
        if (r.start == 0)
            out.push_back(r);
    return out;
}

} // namespace

// The run is started, ticked ten times, stopped with one channel name, and copied out. The saved
// rows must equal, one by one, the reads the simulator served.
TEST_F(AcquisitionTest, EndToEndRunSavesTheSimulatorsReadings) {
    sim::SimulatorOptions o;
    o.channels = 8;
    o.course = sim::Course::Counter;
    o.recordReads = true;
    auto& s = StartSimulator(o);

    ASSERT_EQ(StartRun(), StartResult::Started);
    EXPECT_EQ(m_portOpen, 1);
    const std::string temp = m_run.TempPath();
    // The temporary file is named TRC, then one to four upper-case hex digits, then .tmp, and it
    // lies directly in the run's folder.
    EXPECT_TRUE(
        std::regex_match(fs::path(temp).filename().string(), std::regex("TRC[0-9A-F]{1,4}\\.tmp")));
    EXPECT_EQ(fs::path(temp).parent_path(), fs::path(m_folder.Path()));
    EXPECT_EQ(m_para.channelCount, 8);
    EXPECT_EQ(m_para.hasChannelNames, 1);

    // Ticks returns the ticks that sampled: tick 1 never samples, so ten ticks give nine rows,
    // numbered 2 to 10.
    EXPECT_EQ(Ticks(10), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The header on disk always carries the rows written so far.
    EXPECT_EQ(ReadHeaderBytes(temp).sampleCount, 9);
    // 660 bytes come before the rows, and each row is 8 channels of 2 bytes: 660 + 9 × 16 = 804.
    EXPECT_EQ(FileSize(temp), 660 + 9 * 16);

    ChannelNameTable names = MakeEmptyChannelNameTable();
    SetChannelNameUtf8(names, 0, "炉温");
    ASSERT_TRUE(m_run.Stop(names));
    EXPECT_EQ(m_portOpen, 0);
    const std::string saved = m_folder / "run.tda";
    ASSERT_TRUE(CopyRecordingAndDelete(temp, saved));
    EXPECT_FALSE(fs::exists(temp));

    CTdaFile f;
    ASSERT_EQ(f.Open(saved), TdaError::None);
    EXPECT_TRUE(f.ChecksumValid());
    EXPECT_TRUE(f.NameTablePresent());
    EXPECT_EQ(ChannelNameUtf8(f.NameTable(), 0), "炉温");
    EXPECT_EQ(f.Header().sampleInterval, 1);
    EXPECT_EQ(f.Header().valueScale, 1);
    EXPECT_EQ(std::string(f.Header().makerName), "Brenvoltek");
    EXPECT_EQ(f.Parameters().channelCount, 8);
    ASSERT_EQ(f.RowCount(), 9);
    auto reads = SampleReads(s);
    ASSERT_EQ(reads.size(), 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Row(f, i), Values(reads[size_t(i)])) << "row " << i;
    // Stop appends 3025 bytes after the rows, and this file size counts them.
    EXPECT_EQ(f.FileSize(), 660 + 9 * 16 + 3025);
}

TEST_F(AcquisitionTest, IdentityMustMatchExactly) {
    auto& s = StartSimulator();
    // Each candidate differs from "VQX7306A" only by case, a trailing space, a missing character
    // or an extra character. Each must be refused, with the port closed again before the next
    // attempt.
    for (const char* identity : {"vqx7306a", "VQX7306A ", "VQX7306", "VQX7306AB"}) {
        SCOPED_TRACE(identity);
        s.SetIdentity(identity);
        EXPECT_EQ(StartRun(), StartResult::ConnectFailed);
        EXPECT_EQ(m_portOpen, 0);
        EXPECT_FALSE(m_run.IsActive());
    }
    // The port was closed again: the exact identity connects at once.
    s.SetIdentity("VQX7306A");
    EXPECT_EQ(StartRun(), StartResult::Started);
    m_run.Abandon();
    EXPECT_EQ(m_portOpen, 0);
}

TEST_F(AcquisitionTest, ALongIdentityReportCannotOverflow) {
    auto& s = StartSimulator();
    // A report far beyond the 20 bytes the run looks at.
    s.SetIdentity(std::string("VQX7306A") + std::string(1, '\0') + std::string(200, 'x'));
    EXPECT_EQ(StartRun(), StartResult::Started);
    m_run.Abandon();
    // A 240-byte identity is longer than the run looks at and must be refused without harm.
    s.SetIdentity(std::string(240, 'V'));
    EXPECT_EQ(StartRun(), StartResult::ConnectFailed);
}

TEST_F(AcquisitionTest, StartFailures) {
    // No device behind the port name at all.
    EXPECT_EQ(StartRun(), StartResult::PortFailed);
    EXPECT_EQ(m_portOpen, 0);

    auto& s = StartSimulator();
    // A single damaged reply is queued, and it falls on the identity request that StartRun makes.
    s.QueueFaults({sim::Fault::BadCrc});
    EXPECT_EQ(StartRun(), StartResult::ConnectFailed); // identity reply damaged
    EXPECT_EQ(m_portOpen, 0);

    // The temporary file cannot be made: the port is closed again.
    m_para = MakeFreshCurveParameters();
    // Start is called directly instead of through StartRun, so it can be given a folder that does
    // not exist.
    EXPECT_EQ(m_run.Start(Line(), 1, m_para, m_folder / "no/such/folder", CurrentLocalTime()),
              StartResult::FileFailed);
    EXPECT_EQ(m_portOpen, 0);
    EXPECT_FALSE(m_run.IsActive());
}

TEST_F(AcquisitionTest, ChannelCountIsClampedTo80AndZeroGivesEmptyRows) {
    sim::SimulatorOptions o;
    o.channels = 120;
    auto& s = StartSimulator(o);
    ASSERT_EQ(StartRun(), StartResult::Started);
    EXPECT_EQ(m_run.Header().channelCount, 80);
    EXPECT_EQ(m_para.channelCount, 80);
    Ticks(3);
    // Three ticks give two rows, each of 80 channels × 2 bytes = 160 bytes.
    EXPECT_EQ(FileSize(m_run.TempPath()), 660 + 2 * 160);
    m_run.Abandon();

    // Register 80 is where the run reads the channel count, so zero here gives a run with no
    // channels.
    s.SetRegister(80, 0);
    ASSERT_EQ(StartRun(), StartResult::Started);
    EXPECT_EQ(m_run.Header().channelCount, 0);
    Ticks(4);
    // The samples are counted even though the empty rows add no bytes, so the file stays at 660
    // bytes.
    EXPECT_EQ(m_run.Header().sampleCount, 3);
    EXPECT_EQ(FileSize(m_run.TempPath()), 660);
    EXPECT_EQ(ReadHeaderBytes(m_run.TempPath()).sampleCount, 3);
    m_run.Abandon();
}

TEST_F(AcquisitionTest, FiveSecondIntervalSamplesAtTicks6_11_16) {
    StartSimulator();
    ASSERT_EQ(StartRun(5), StartResult::Started);
    // With a 5-second interval, the first sample comes at tick 6 and then one every five ticks: 6,
    // 11 and 16 within 18 ticks.
    EXPECT_EQ(Ticks(18), (std::vector<int>{6, 11, 16}));
    EXPECT_EQ(m_run.Header().sampleCount, 3);
    EXPECT_TRUE(VerifyTdaHeader(ReadHeaderBytes(m_run.TempPath())));
    m_run.Abandon();
}

TEST_F(AcquisitionTest, IntervalBelowOneSecondIsRecordedAsOneSecond) {
    StartSimulator();
    // Zero and negative intervals are both stored as 1 and sample like a 1-second run.
    for (int32_t interval : {0, -3}) {
        ASSERT_EQ(StartRun(interval), StartResult::Started);
        EXPECT_EQ(m_run.Header().sampleInterval, 1);
        EXPECT_EQ(Ticks(3), (std::vector<int>{2, 3}));
        m_run.Abandon();
    }
}

TEST_F(AcquisitionTest, HoldRuleRepeatsTwiceThenRecordsZeros) {
    sim::SimulatorOptions o;
    o.channels = 4;
    o.course = sim::Course::Counter;
    o.recordReads = true;
    auto& s = StartSimulator(o);
    ASSERT_EQ(StartRun(), StartResult::Started);
    // This spends the first tick, which never samples, so every call of tick below samples.
    Ticks(1);

    auto tick = [&] {
        EXPECT_EQ(m_run.Tick(CurrentLocalTime()), TickResult::Sampled);
        return std::vector<int16_t>(m_run.CurrentRow(), m_run.CurrentRow() + 4);
    };
    auto good = tick();
    EXPECT_EQ(m_run.ReadFailures(), 0);
    const std::vector<int16_t> zeros(4, 0);

    // Damaged replies fail at once, so the test does not wait for a budget.
    s.QueueFaults({sim::Fault::BadCrc, sim::Fault::BadCrc, sim::Fault::BadCrc});
    EXPECT_EQ(tick(), good);
    EXPECT_EQ(m_run.ReadFailures(), 1);
    EXPECT_EQ(tick(), good);
    EXPECT_EQ(m_run.ReadFailures(), 2);
    EXPECT_EQ(tick(), zeros);
    EXPECT_EQ(std::vector<int16_t>(m_run.LastGoodRow(), m_run.LastGoodRow() + 4), zeros);
    EXPECT_EQ(m_run.ReadFailures(), 3);

    auto fresh = tick();
    EXPECT_EQ(m_run.ReadFailures(), 0);
    EXPECT_NE(fresh, zeros);
    auto reads = SampleReads(s);
    EXPECT_EQ(fresh, Values(reads.back()));

    // One failure after a success repeats the new good row; the counter
    // stops at 10 however long the device stays away.
    s.QueueFaults(std::vector<sim::Fault>(12, sim::Fault::BadCrc));
    EXPECT_EQ(tick(), fresh);
    for (int i = 0; i < 11; ++i)
        tick();
    EXPECT_EQ(m_run.ReadFailures(), 10);
    auto recovered = tick();
    EXPECT_EQ(recovered, Values(SampleReads(s).back()));
    EXPECT_EQ(m_run.ReadFailures(), 0);

    ASSERT_TRUE(m_run.Stop(MakeEmptyChannelNameTable()));
    CTdaFile f;
    ASSERT_EQ(f.Open(m_run.TempPath()), TdaError::None);
    // The rows are 1 good + 3 failed + 1 fresh + 12 failed + 1 recovered = 18.
    ASSERT_EQ(f.RowCount(), 18);
    EXPECT_EQ(Row(f, 0), good);
    EXPECT_EQ(Row(f, 1), good);
    EXPECT_EQ(Row(f, 2), good);
    EXPECT_EQ(Row(f, 3), zeros);
    EXPECT_EQ(Row(f, 4), fresh);
}

TEST_F(AcquisitionTest, ALateReplyIsNotTakenForTheNextPoll) {
    sim::SimulatorOptions o;
    o.channels = 4;
    o.course = sim::Course::Counter;
    o.recordReads = true;
    // The late reply arrives after the poll has already given up, while no transaction is waiting.
    o.lateDelayMs = 600; // after the poll's budget of 480 ms
    auto& s = StartSimulator(o);
    ASSERT_EQ(StartRun(), StartResult::Started);
    Ticks(2);
    s.QueueFaults({sim::Fault::Late});
    Ticks(1);
    EXPECT_EQ(m_run.ReadFailures(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the late reply is in
    Ticks(1);
    EXPECT_EQ(m_run.ReadFailures(), 0);
    auto reads = SampleReads(s);
    // Three reads were served: the first poll, the one answered late, and the poll after the
    // sleep. The current row must equal the last of these, not the late reply.
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(std::vector<int16_t>(m_run.CurrentRow(), m_run.CurrentRow() + 4),
              Values(reads.back()));
    m_run.Abandon();
}

TEST_F(AcquisitionTest, StopRightAfterStartGivesHeaderParametersAndNames) {
    StartSimulator();
    ASSERT_EQ(StartRun(), StartResult::Started);
    const std::string temp = m_run.TempPath();
    ASSERT_TRUE(m_run.Stop(MakeEmptyChannelNameTable()));
    // 172 + 488 = 660 bytes come before the first row; with no rows, only the 3025 bytes that Stop
    // appends follow them.
    EXPECT_EQ(FileSize(temp), 172 + 488 + 3025);
    TdaHeader h = ReadHeaderBytes(temp);
    EXPECT_EQ(h.sampleCount, 0);
    EXPECT_TRUE(VerifyTdaHeader(h));
    EXPECT_EQ(m_portOpen, 0);
    // Stop does not delete: the finished run can still be saved.
    EXPECT_TRUE(fs::exists(temp));
}

TEST_F(AcquisitionTest, AlarmLimitsOfTheRunAreKeptInTheHeader) {
    auto& s = StartSimulator();
    s.SetRegister(81, 300);
    // Registers 81 and 82 carry the upper and lower limits. The 16-bit pattern of −10 must read
    // back as a signed −10.
    s.SetRegister(82, uint16_t(-10));
    ASSERT_EQ(StartRun(), StartResult::Started);
    EXPECT_EQ(m_run.AlarmLimits().upper, 300);
    EXPECT_EQ(m_run.AlarmLimits().lower, -10);
    Ticks(2);
    TdaAlarmLimits stored;
    ASSERT_TRUE(GetTdaAlarmLimits(ReadHeaderBytes(m_run.TempPath()), stored));
    EXPECT_EQ(stored.upper, 300);
    EXPECT_EQ(stored.lower, -10);
    // Limits written to the device during the run go with the next row.
    m_run.SetAlarmLimits(TdaAlarmLimits{250, 0});
    Ticks(1);
    const TdaHeader h = ReadHeaderBytes(m_run.TempPath());
    ASSERT_TRUE(GetTdaAlarmLimits(h, stored));
    EXPECT_EQ(stored.upper, 250);
    EXPECT_TRUE(VerifyTdaHeader(h)) << "the limits are outside the integrity sum";
    m_run.Abandon();
}

// A full disk, made with a file size limit: the failed sample is not counted,
// no partial row stays behind, and the run can still be stopped.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored so that writing past the limit fails with an error instead of ending the
    // test process. Only the soft limit is lowered, and the old limit and handler are kept for
    // Lift.
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit l = m_old;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() { Lift(); }
    // The m_lifted flag makes a second call do nothing, so the destructor after an explicit Lift
    // restores nothing twice.
    void Lift() {
        if (m_lifted)
            return;
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
        m_lifted = true;
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_lifted = false;
};

TEST_F(AcquisitionTest, FailedWriteIsNotCountedAndStopsCleanly) {
    for (bool diskStaysFull : {true, false}) {
        SCOPED_TRACE(diskStaysFull ? "disk stays full" : "disk freed before the stop");
        StartSimulator();
        ASSERT_EQ(StartRun(), StartResult::Started);
        const std::string temp = m_run.TempPath();
        Ticks(4); // three rows of 16 bytes
        const long long before = FileSize(temp);
        ASSERT_EQ(before, 660 + 3 * 16);
        {
            // The limit leaves room for only 7 of the next row's 16 bytes, so the sample's write
            // fails partway.
            FileSizeLimit full(rlim_t(before + 7)); // half a row fits
            EXPECT_EQ(m_run.Tick(CurrentLocalTime()), TickResult::WriteFailed);
            EXPECT_EQ(m_run.Header().sampleCount, 3);
            EXPECT_EQ(ReadHeaderBytes(temp).sampleCount, 3);
            EXPECT_TRUE(VerifyTdaHeader(ReadHeaderBytes(temp)));
            EXPECT_EQ(FileSize(temp), before);
            if (!diskStaysFull)
                full.Lift();
            // Stop reports failure only when the 3025 bytes it appends cannot be written, which
            // happens while the limit is still in force.
            EXPECT_EQ(m_run.Stop(MakeEmptyChannelNameTable()), !diskStaysFull);
        }
        EXPECT_EQ(m_portOpen, 0);
        CTdaFile f;
        ASSERT_EQ(f.Open(temp), TdaError::None);
        EXPECT_TRUE(f.ChecksumValid());
        EXPECT_EQ(f.RowCount(), 3);
        EXPECT_EQ(f.NameTablePresent(), !diskStaysFull);
        EXPECT_EQ(FileSize(temp), before + (diskStaysFull ? 0 : 3025));
        // The simulator is stopped so the next pass starts a fresh one.
        m_sim->Stop();
    }
}

TEST(RunTempFile, UniqueExclusiveNamesInTheFolder) {
    TempFolder folder;
    std::string a = CreateRunTempFile(folder.Path());
    std::string b = CreateRunTempFile(folder.Path());
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(FileSize(a), 0);
    // A folder that does not exist yields an empty path instead of a file.
    EXPECT_TRUE(CreateRunTempFile(folder / "missing").empty());
}

TEST(RunTempFile, FailedCopyKeepsTheSource) {
    TempFolder folder;
    const std::string src = folder / "TRC1.tmp";
    {
        FILE* f = std::fopen(src.c_str(), "wb");
        std::fputs("recorded", f);
        std::fclose(f);
    }
    // The destination's folder is missing, so the copy fails and the source must survive. The next
    // copy succeeds and removes the source.
    EXPECT_FALSE(CopyRecordingAndDelete(src, folder / "no/dir/out.tda"));
    EXPECT_TRUE(fs::exists(src));
    EXPECT_TRUE(CopyRecordingAndDelete(src, folder / "out.tda"));
    EXPECT_FALSE(fs::exists(src));
    // The copy holds the 8 bytes of "recorded" that were written.
    EXPECT_EQ(FileSize(folder / "out.tda"), 8);
}
