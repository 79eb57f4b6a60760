// Our eight operations against two independent implementations acting as the
// slave, libmodbus and pymodbus: reads and writes of registers and coils must
// agree, and a reply that comes too late must never be taken as the answer to
// the next request.
#include <gtest/gtest.h>

#include <cstring>
#include <modbus/modbus-version.h>

#include "conformance.h"
#include "datafolder.h"
#include "linkfixture.h"
#include "peerprocess.h"
#include "zorcomm.h"
#include "zormodbusrtu.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPort = 5;

struct Peer {
    const char* name;
    std::vector<std::string> (*command)();
    // The data bytes the peer sends to 0x11, after the byte count.
    std::string (*slaveIdData)();
};

const Peer kLibmodbus{
    "libmodbus",
    [] {
        return std::vector<std::string>{LINK_LIBMODBUS_SLAVE, "--port", std::to_string(kPort)};
    },
    // slave id byte 0xB4, run indicator 0xFF, "LMB" and the library's version
    [] { return std::string("\xB4\xFF") + "LMB" + LIBMODBUS_VERSION_STRING; },
};

const Peer kPymodbus{
    "pymodbus",
    [] {
        return std::vector<std::string>{LINK_PYTHON3,      LINK_PYMODBUS_SLAVE,
                                        "--link",          vantrel::PortLinkPath(kPort),
                                        "--late-address",  std::to_string(linktest::kLateAddress),
                                        "--late-delay-ms", std::to_string(linktest::kLateDelayMs)};
    },
    // the identifier the script sets, then the run indicator
    [] { return std::string("pymodbus-peer\xFF"); },
};

// Names the peer in test listings.
void PrintTo(const Peer& peer, std::ostream* out) {
    *out << peer.name;
}

class Conformance : public ::testing::TestWithParam<Peer> {
protected:
    void SetUp() override {
        vantrel::PortsFolder();
        ASSERT_TRUE(slave.Start(GetParam().command())) << GetParam().name;
        // A loaded machine may take long to start an interpreter: wait generously.
        const std::optional<std::string> line = slave.ReadLine(60s);
        ASSERT_TRUE(line.has_value()) << GetParam().name << " slave did not start (no READY)";
        ASSERT_EQ(line->rfind("READY", 0), 0u) << GetParam().name << " slave: " << *line;
        ASSERT_TRUE(Open_Com(kPort, 9600, 8, 0, 0));
    }
    void TearDown() override {
        Close_Com(kPort);
        slave.Stop();
    }
    uint16_t Read(uint16_t address) {
        uint16_t value = 0;
        EXPECT_EQ(OnReadRegister(kPort, 1, address, &buffer, &value), RTU_OK);
        return value;
    }
    std::vector<uint8_t> Coils(uint16_t start, uint16_t count) {
        std::vector<uint8_t> bytes((count + 7) / 8 + 1, 0xEE);
        EXPECT_EQ(OnReadBitStatus(kPort, 1, start, count, &buffer, bytes.data()), RTU_OK);
        EXPECT_EQ(bytes.back(), 0xEE); // exactly the reply's byte count was copied
        bytes.pop_back();
        return bytes;
    }
    static std::vector<uint8_t> Packed(uint16_t start, uint16_t count, bool (*on)(int)) {
        std::vector<uint8_t> bytes((count + 7) / 8, 0);
        for (int i = 0; i < count; ++i)
            if (on(start + i))
                bytes[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
        return bytes;
    }

    linktest::TempDataDir dir;
    linktest::PeerProcess slave;
    CZorComBuf buffer;
};

TEST_P(Conformance, RegisterReadsAgree) {
    std::vector<uint16_t> values(125);
    ASSERT_EQ(OnReadMRegister(kPort, 1, 0, 125, &buffer, values.data()), RTU_OK);
    for (int i = 0; i < 125; ++i)
        EXPECT_EQ(values[i], linktest::ConformancePattern(i)) << i;
    ASSERT_EQ(OnReadMRegister(kPort, 1, 150, 50, &buffer, values.data()), RTU_OK);
    EXPECT_EQ(values[49], linktest::ConformancePattern(199));
    EXPECT_EQ(Read(80), linktest::ConformancePattern(80));
}

TEST_P(Conformance, RegisterWritesAgree) {
    const uint16_t single = 0xBEEF;
    ASSERT_EQ(OnWriteRegister(kPort, 1, 10, &buffer, &single), RTU_OK);
    EXPECT_EQ(Read(10), 0xBEEF);
    std::vector<uint16_t> written(123);
    for (int i = 0; i < 123; ++i)
        written[i] = static_cast<uint16_t>(0xF00D ^ (i * 0x0101));
    ASSERT_EQ(OnWriteMRegister(kPort, 1, 20, 123, &buffer, written.data()), RTU_OK);
    std::vector<uint16_t> back(125);
    ASSERT_EQ(OnReadMRegister(kPort, 1, 19, 125, &buffer, back.data()), RTU_OK);
    EXPECT_EQ(back[0], linktest::ConformancePattern(19));
    EXPECT_EQ(std::vector<uint16_t>(back.begin() + 1, back.begin() + 124), written);
    EXPECT_EQ(back[124], linktest::ConformancePattern(143));
    const uint16_t settings[3] = {8, 300, 10};
    ASSERT_EQ(OnWriteMRegister(kPort, 1, 80, 3, &buffer, settings), RTU_OK);
    EXPECT_EQ(Read(81), 300);
}

TEST_P(Conformance, CoilReadsAndForcesAgree) {
    auto everyThird = [](int a) { return a % 3 == 0; };
    EXPECT_EQ(Coils(0, 64), Packed(0, 64, everyThird));
    EXPECT_EQ(Coils(5, 13), Packed(5, 13, everyThird));
    ASSERT_EQ(OnSetBitStatus(kPort, 1, 1, &buffer), RTU_OK);
    ASSERT_EQ(OnClrBitStatus(kPort, 1, 3, &buffer), RTU_OK);
    auto changed = [](int a) { return a == 1 || (a % 3 == 0 && a != 3); };
    EXPECT_EQ(Coils(0, 16), Packed(0, 16, changed));
}

TEST_P(Conformance, ReportSlaveIdCopiesAllButTheLastTwoBytes) {
    uint8_t out[64];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(OnDeviceInfo(kPort, 1, &buffer, out), RTU_OK);
    const std::string data = GetParam().slaveIdData();
    ASSERT_LT(data.size(), sizeof out);
    EXPECT_EQ(out[0], data.size() - 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), data.size() - 2),
              data.substr(0, data.size() - 2));
    EXPECT_EQ(out[1 + data.size() - 2], 0xEE);
}

TEST_P(Conformance, AnExceptionReplyEndsAsTimeout) {
    uint16_t values[20];
    std::memset(values, 0xEE, sizeof values);
    EXPECT_EQ(OnReadMRegister(kPort, 1, 190, 20, &buffer, values), RTU_TIMEOUT);
    EXPECT_EQ(values[0], 0xEEEE);
    // The line is in step again for the next request.
    EXPECT_EQ(Read(0), linktest::ConformancePattern(0));
}

TEST_P(Conformance, ALateReplyIsNotTakenAsTheNextAnswer) {
    uint16_t late[3];
    std::memset(late, 0xEE, sizeof late);
    EXPECT_EQ(OnReadMRegister(kPort, 1, linktest::kLateAddress, 3, &buffer, late), RTU_TIMEOUT);
    EXPECT_EQ(late[0], 0xEEEE);
    // The late reply arrives while this read waits for its own answer.
    std::vector<uint16_t> values(60);
    ASSERT_EQ(OnReadMRegister(kPort, 1, 0, 60, &buffer, values.data()), RTU_OK);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(values[i], linktest::ConformancePattern(i)) << i;
    // A read of the late read's size gets its own registers: the line is in step.
    uint16_t settings[3] = {};
    ASSERT_EQ(OnReadMRegister(kPort, 1, 80, 3, &buffer, settings), RTU_OK);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(settings[i], linktest::ConformancePattern(80 + i)) << i;
}

INSTANTIATE_TEST_SUITE_P(Peers, Conformance, ::testing::Values(kLibmodbus, kPymodbus),
                         [](const ::testing::TestParamInfo<Peer>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
