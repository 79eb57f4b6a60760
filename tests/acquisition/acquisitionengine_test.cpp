// The acquisition engine: the run on its own thread against the device
// simulator. Link loss and return are stepped tick by tick; pacing runs on the
// engine's own clock with assertions that hold on a loaded machine.

#include "acquisitionengine.h"
#include "acquisitionfixture.h"

#include "zormodbusrtu.h"

#include <chrono>
#include <mutex>
#include <thread>

using namespace acqtest;
using namespace std::chrono_literals;
using Engine = CAcquisitionEngine;
using RowSource = CAcquisitionRun::RowSource;
using StartResult = CAcquisitionRun::StartResult;

namespace {

// What the listener heard, gathered from the engine's thread.
struct Heard {
    std::mutex mutex;
    std::vector<Engine::TickReport> ticks;
    std::vector<Engine::LinkReport> links;
    std::vector<StartResult> starts;
    std::vector<bool> stops;

    Engine::Listener Listener() {
        Engine::Listener l;
        l.started = [this](const Engine::StartReport& r) {
            std::lock_guard lock(mutex);
            starts.push_back(r.result);
        };
        l.ticked = [this](const Engine::TickReport& r) {
            std::lock_guard lock(mutex);
            ticks.push_back(r);
        };
        l.link = [this](const Engine::LinkReport& r) {
            std::lock_guard lock(mutex);
            links.push_back(r);
        };
        l.stopped = [this](bool complete) {
            std::lock_guard lock(mutex);
            stops.push_back(complete);
        };
        return l;
    }
    std::vector<Engine::LinkEvent> LinkEvents() {
        std::lock_guard lock(mutex);
        std::vector<Engine::LinkEvent> out;
        for (auto& l : links)
            out.push_back(l.event);
        return out;
    }
    // Sources of the ticks that wrote a row.
    std::vector<RowSource> Rows() {
        std::lock_guard lock(mutex);
        std::vector<RowSource> out;
        for (auto& t : ticks)
            if (t.result == CAcquisitionRun::TickResult::Sampled)
                out.push_back(t.source);
        return out;
    }
};

class EngineTest : public AcquisitionTest {
protected:
    std::unique_ptr<Engine> MakeEngine(bool selfPaced) {
        return std::make_unique<Engine>(m_rxBuf, m_portOpen, heard.Listener(), selfPaced);
    }
    void StartOn(Engine& e) {
        e.Start(Line(), 1, MakeFreshCurveParameters(), m_folder.Path());
        e.Flush();
        ASSERT_EQ(heard.starts, std::vector<StartResult>{StartResult::Started});
    }
    void Step(Engine& e, int n) {
        for (int i = 0; i < n; ++i)
            e.TickNow();
        e.Flush();
    }
    // Ends the run and returns its file.
    std::string StopAndKeep(Engine& e) {
        e.Flush();
        std::string path = e.Run().TempPath();
        e.Stop(MakeEmptyChannelNameTable());
        e.Flush();
        return path;
    }

    Heard heard;
};

} // namespace

TEST_F(EngineTest, DeviceGoneAndBackResumesTheRunUnderTheHoldRule) {
    sim::SimulatorOptions o;
    o.channels = 4;
    o.course = sim::Course::Counter;
    StartSimulator(o);
    auto e = MakeEngine(false);
    StartOn(*e);
    Step(*e, 3);   // two good rows
    m_sim->Stop(); // killed: its terminal and link are gone
    Step(*e, 4);
    EXPECT_EQ(heard.LinkEvents(), std::vector<Engine::LinkEvent>{Engine::LinkEvent::Lost});
    EXPECT_EQ(m_portOpen, 0);
    StartSimulator(o); // started again on the same port link
    Step(*e, 2);
    EXPECT_EQ(heard.LinkEvents(), (std::vector<Engine::LinkEvent>{Engine::LinkEvent::Lost,
                                                                  Engine::LinkEvent::Restored}));
    EXPECT_EQ(m_portOpen, 1);
    const std::string path = StopAndKeep(*e);
    // One row per sampling tick throughout: polled, then the hold rule's two
    // repeats and zeros while the device is away, then polled again.
    const std::vector<RowSource> expected{RowSource::Polled, RowSource::Polled, RowSource::Held,
                                          RowSource::Held,   RowSource::Zeroed, RowSource::Zeroed,
                                          RowSource::Polled, RowSource::Polled};
    EXPECT_EQ(heard.Rows(), expected);
    CTdaFile f;
    ASSERT_EQ(f.Open(path), TdaError::None);
    EXPECT_EQ(f.RowCount(), 8);
    int16_t held[kMaxChannels], good[kMaxChannels], zero[kMaxChannels];
    ASSERT_TRUE(f.ReadRow(1, good) && f.ReadRow(3, held) && f.ReadRow(5, zero));
    EXPECT_EQ(held[2], good[2]);
    EXPECT_EQ(zero[2], 0);
}

TEST_F(EngineTest, AnotherDeviceAfterAnOutageHaltsTheRunAndKeepsTheFile) {
    sim::SimulatorOptions o;
    o.channels = 4;
    StartSimulator(o);
    auto e = MakeEngine(false);
    StartOn(*e);
    Step(*e, 2);
    m_sim->Stop();
    Step(*e, 1);
    o.channels = 6;
    StartSimulator(o);
    Step(*e, 3);
    EXPECT_EQ(heard.LinkEvents(), (std::vector<Engine::LinkEvent>{
                                      Engine::LinkEvent::Lost, Engine::LinkEvent::DeviceChanged}));
    EXPECT_EQ(heard.Rows().size(), 2u); // nothing after the other device answered
    const std::string path = StopAndKeep(*e);
    EXPECT_EQ(heard.stops, std::vector<bool>{true});
    CTdaFile f;
    ASSERT_EQ(f.Open(path), TdaError::None);
    EXPECT_EQ(f.RowCount(), 2);
}

TEST_F(EngineTest, ALateDialogReplyNeverBecomesReadings) {
    sim::SimulatorOptions o;
    o.channels = 8;
    o.course = sim::Course::Flat;
    o.baseCelsius = 50.0;
    o.spreadCelsius = 0.0;
    o.lateDelayMs = 500; // after the dialog's budget of 0.42 s
    auto& s = StartSimulator(o);
    auto e = MakeEngine(false);
    StartOn(*e);
    Step(*e, 2);
    s.QueueFaults({sim::Fault::Late});
    uint16_t result = 0;
    e->Post([&] {
        uint16_t params[3] = {};
        result = OnReadMRegister(kTestPort, 1, 80, 3, &m_rxBuf, params);
    });
    // The next poll runs while the late reply (8, 300, 10) is on its way.
    Step(*e, 3);
    EXPECT_EQ(result, RTU_TIMEOUT);
    s.QueueFaults({sim::Fault::OtherSlaveFirst, sim::Fault::LeadingGarbage});
    Step(*e, 2);
    std::lock_guard lock(heard.mutex);
    for (auto& t : heard.ticks) {
        if (t.result != CAcquisitionRun::TickResult::Sampled)
            continue;
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(t.row[c], 500) << c;
    }
}

TEST_F(EngineTest, OverrunTicksAreRecordedSoRowsKeepPace) {
    // Each reply takes 1.6 s: every poll overruns its second.
    sim::SimulatorOptions o;
    o.channels = 80;
    o.replyDelayMs = 1600;
    auto& s = StartSimulator(o);
    auto e = MakeEngine(true);
    s.SetReplyDelayMs(0); // the start answers at once
    const auto begin = std::chrono::steady_clock::now();
    StartOn(*e);
    s.SetReplyDelayMs(1600);
    std::this_thread::sleep_for(6s);
    const std::string path = StopAndKeep(*e);
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    const long long ticks = elapsed / Engine::kTickPeriod;
    CTdaFile f;
    ASSERT_EQ(f.Open(path), TdaError::None);
    // The first row comes at tick 2, then one per tick, however late the
    // engine's thread got to them.
    EXPECT_GE(f.RowCount(), ticks - 2);
    EXPECT_LE(f.RowCount(), ticks);
    std::lock_guard lock(heard.mutex);
    long long late = 0;
    for (auto& t : heard.ticks)
        late += t.late;
    EXPECT_GT(late, 0);
}
