// Streaming a run while it is recorded: every row once, with what was held,
// and an unusable database that leaves the run alone.

#include "streamfixture.h"

using pgtest::TestDatabase;

using namespace streamtest;

TEST_F(StreamingTest, EveryRowIsStoredWithWhatTheHoldRuleSupplied) {
    StartStreamedRun(m_db->Conninfo());
    Record(4);
    // Three failed polls: the last good row twice, then zeros.
    m_sim->QueueFaults({sim::Fault::NoReply, sim::Fault::NoReply, sim::Fault::NoReply});
    Record(5);
    StopRun();
    ASSERT_TRUE(m_streamer->WaitStored(60s)) << m_streamer->Status().message;

    EXPECT_EQ(HeldPattern(), "rrrrhhhrr");
    EXPECT_EQ(m_db->Scalar("SELECT count(*) FROM vantrel_readings WHERE held"), "24"); // 3 x 8
    EXPECT_EQ(m_db->Scalar("SELECT host || ' COM' || port || ' ' || device FROM vantrel_runs"),
              "test-pc COM5 VQX7306A");
    // The database holds the run exactly as the file: pulled back, it is the file.
    EXPECT_TRUE(Pulled() == testsupport::ReadFileBytes(m_run.TempPath()));
    StreamStatus st = m_streamer->Status();
    EXPECT_EQ(st.state, StreamState::Streaming);
    EXPECT_EQ(st.stored, 9);
}

TEST_F(StreamingTest, UnusableDatabaseLeavesTheRunAlone) {
    TestDatabase::EnsureRole("vantrel_reader");
    struct Case {
        std::string conninfo;
        const char* cause;
    } cases[] = {
        {"host=127.0.0.1 port=1 dbname=x", "cannot be reached"},
        {m_db->Conninfo("user=vantrel_reader"), "no right to create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conninfo);
        StartStreamedRun(c.conninfo);
        Record(3);
        ASSERT_TRUE(WaitForState(StreamState::Down));
        Record(2);
        StopRun();
        EXPECT_FALSE(m_streamer->WaitStored(300ms));
        StreamStatus st = m_streamer->Status();
        EXPECT_NE(st.message.find(c.cause), std::string::npos) << st.message;
        EXPECT_EQ(st.recorded, 5);
        EXPECT_EQ(st.stored, 0);
        CTdaFile f;
        ASSERT_EQ(f.Open(m_run.TempPath()), TdaError::None);
        EXPECT_EQ(f.RowCount(), 5);
        EXPECT_TRUE(f.NameTablePresent());
        m_streamer.reset();
        m_sim->Stop();
    }
}
