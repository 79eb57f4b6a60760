#pragma once
// An acquisition run against the device simulator whose rows a history
// streamer sends to a fresh test database.

#include "acquisitionfixture.h"
#include "historystreamer.h"
#include "historytransfer.h"
#include "pgtestdatabase.h"
#include "testsupport.h"

#include <chrono>
#include <thread>

namespace streamtest {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sim = vantrel::devsim;

class StreamingTest : public acqtest::AcquisitionTest {
protected:
    void SetUp() override {
        SKIP_WITHOUT_SERVER();
        acqtest::AcquisitionTest::SetUp();
        m_db = std::make_unique<pgtest::TestDatabase>();
        ASSERT_TRUE(m_db->Created());
    }

    // Starts the simulator, the run and a streamer to conninfo.
    void StartStreamedRun(const std::string& conninfo) {
        StartSimulator();
        ASSERT_EQ(StartRun(), CAcquisitionRun::StartResult::Started);
        m_streamer = std::make_unique<CHistoryStreamer>(conninfo);
        m_streamer->SetRetryInterval(200ms);
        HistoryRunInfo info;
        info.header = m_run.Header();
        info.params = m_para;
        info.host = "test-pc";
        info.port = acqtest::kTestPort;
        ASSERT_TRUE(m_streamer->BeginRun(info, m_run.TempPath()));
        m_run.SetRowSink(m_streamer.get());
    }

    // Ticks until n more rows are recorded.
    void Record(int n) {
        const int target = m_run.Header().sampleCount + n;
        while (m_run.Header().sampleCount < target)
            ASSERT_NE(m_run.Tick(CurrentLocalTime()), CAcquisitionRun::TickResult::WriteFailed);
    }

    // Stops the run and hands its end to the streamer.
    void StopRun() {
        const TdaHeader h = m_run.Header();
        ChannelNameTable names = MakeEmptyChannelNameTable();
        ASSERT_TRUE(m_run.Stop(names));
        m_streamer->EndRun(h, m_para, names);
    }

    bool WaitForState(StreamState s, std::chrono::seconds limit = 60s) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (m_streamer->Status().state == s)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The stored run pulled back as a file.
    std::string Pulled(long long runId = 1) {
        CPgConnection c;
        long long rows = 0;
        std::string error;
        const std::string out = m_folder / "pulled.tda";
        EXPECT_TRUE(c.Open(m_db->Conninfo()) && PullRunToTda(c, runId, out, rows, error))
            << error << c.Error();
        return testsupport::ReadFileBytes(out);
    }

    // 'r' for a row whose values were all read, 'h' for one held, '?' unknown.
    std::string HeldPattern() {
        return m_db->Scalar("SELECT string_agg(CASE WHEN held IS NULL THEN '?' "
                            "WHEN held = repeat('0', length(held))::bit varying THEN 'r' "
                            "ELSE 'h' END, '' ORDER BY row_index) FROM vantrel_samples");
    }

    std::unique_ptr<pgtest::TestDatabase> m_db;
    std::unique_ptr<CHistoryStreamer> m_streamer;
};

} // namespace streamtest
