// The device simulator against pymodbus acting as the master, an
// implementation independent of ours: its frames must decode to what the
// simulator was configured with, and what it does not serve must get exception 1.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "devicesimulator.h"
#include "linkfixture.h"
#include "peerprocess.h"

namespace {

using namespace std::chrono_literals;
using vantrel::devsim::CDeviceSimulator;
using vantrel::devsim::Course;
using vantrel::devsim::SimulatorOptions;

constexpr int kPort = 6;

struct Device {
    const char* name;
    int channels;
    const char* identity;
    double baseCelsius;
    double spreadCelsius;
    int16_t alarmHigh;
    int16_t alarmLow;
};

const Device kDevices[] = {
    {"EightChannels", 8, "VQX7306A", 25.0, 1.0, 300, 10},
    {"EightyChannelsBelowZero", 80, "VQX7380B", -20.5, 0.5, 450, -50},
};

// Names the device in test listings.
void PrintTo(const Device& device, std::ostream* out) {
    *out << device.name;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string Words(const std::vector<uint16_t>& words) {
    std::ostringstream text;
    for (size_t i = 0; i < words.size(); ++i)
        text << (i ? " " : "") << words[i];
    return text.str();
}

// Register contents as the device keeps them: signed tenths of a degree.
uint16_t Tenths(double celsius) {
    return static_cast<uint16_t>(static_cast<int16_t>(std::lround(celsius * 10)));
}

class PymodbusMaster : public ::testing::TestWithParam<Device> {
protected:
    void SetUp() override {
        const Device& device = GetParam();
        SimulatorOptions options;
        options.port = kPort;
        options.channels = device.channels;
        options.identity = device.identity;
        options.course = Course::Flat;
        options.baseCelsius = device.baseCelsius;
        options.spreadCelsius = device.spreadCelsius;
        options.alarmHigh = device.alarmHigh;
        options.alarmLow = device.alarmLow;
        simulator = std::make_unique<CDeviceSimulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(&error)) << error;
    }
    void TearDown() override {
        master.Stop();
        if (simulator)
            simulator->Stop();
    }
    // Each operation's result line, as pymodbus_master.py prints it.
    std::vector<std::string> Run(const std::vector<std::string>& operations) {
        std::vector<std::string> argv{LINK_PYTHON3, LINK_PYMODBUS_MASTER, "--port",
                                      simulator->LinkPath()};
        argv.insert(argv.end(), operations.begin(), operations.end());
        EXPECT_TRUE(master.Start(argv));
        // Generous: an interpreter on a loaded machine, pymodbus's own 3 s time-outs.
        std::vector<std::string> lines = master.ReadAll(120s);
        EXPECT_EQ(master.Wait(30s), 0) << "pymodbus_master.py did not end cleanly";
        return lines;
    }
    std::vector<uint16_t> Readings() const {
        std::vector<uint16_t> readings;
        for (int ch = 0; ch < GetParam().channels; ++ch)
            readings.push_back(Tenths(GetParam().baseCelsius + ch * GetParam().spreadCelsius));
        return readings;
    }

    linktest::TempDataDir dir;
    std::unique_ptr<CDeviceSimulator> simulator;
    linktest::PeerProcess master;
};

TEST_P(PymodbusMaster, FramesDecodeToTheConfiguredDevice) {
    const Device& device = GetParam();
    const std::string channels = std::to_string(device.channels);
    const std::string settings =
        Words({static_cast<uint16_t>(device.channels), static_cast<uint16_t>(device.alarmHigh),
               static_cast<uint16_t>(device.alarmLow)});
    // Operation, then what pymodbus must make of the simulator's answer.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"read-holding:0:" + channels, "ok " + Words(Readings())},
        {"read-holding:80:3", "ok " + settings},
        // identity, slave id, run indicator
        {"report-slave-id", "ok " + Hex(std::string(device.identity) + "\x01\xFF")},
        {"read-coils:0:10", "ok 0 0 0 0 0 0 0 0 0 0"},
        {"write-coil:2:1", "ok"},
        {"write-coil:9:1", "ok"},
        {"write-coil:9:0", "ok"},
        {"read-coils:0:10", "ok 0 0 1 0 0 0 0 0 0 0"},
        {"write-register:81:555", "ok"},
        {"write-registers:81:600,65526", "ok"},
        {"broadcast-register:82:7", "ok"},
        {"read-holding:80:3", "ok " + channels + " 600 7"},
        // functions the device does not serve: exception 1, illegal function
        {"read-input:0:2", "exception 1"},
        {"diagnostic", "exception 1"},
        {"mask-write:81", "exception 1"},
        {"read-write:0:2", "exception 1"},
        {"device-id", "exception 1"},
        // the line is in step after them
        {"read-holding:0:" + channels, "ok " + Words(Readings())},
    };
    std::vector<std::string> operations;
    for (const auto& [operation, result] : cases)
        operations.push_back(operation);
    const std::vector<std::string> lines = Run(operations);
    ASSERT_FALSE(lines.empty()) << "pymodbus_master.py printed nothing";
    ASSERT_EQ(lines.size(), cases.size()) << "pymodbus_master.py: " << lines.front();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lines[i], cases[i].first + " " + cases[i].second);
    // The writes reached the simulator's own state.
    EXPECT_TRUE(simulator->Coil(2));
    EXPECT_FALSE(simulator->Coil(9));
    EXPECT_EQ(simulator->Register(81), 600);
    EXPECT_EQ(simulator->Register(82), 7);
}

INSTANTIATE_TEST_SUITE_P(Devices, PymodbusMaster, ::testing::ValuesIn(kDevices),
                         [](const ::testing::TestParamInfo<Device>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
