// The eight Modbus operations against a scripted device on a pseudo-terminal:
// exact request bytes, replies, result codes and what reaches the out areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>

#include "linkfixture.h"
#include "zorcomm.h"
#include "zormodbusrtu.h"

namespace {

using linktest::Bytes;
using linktest::DelayedReply;
using linktest::WithCrc;
using namespace std::chrono_literals;

// The COM number shared by the scripted line, Open_Com in SetUp, Close_Com in TearDown and every
// operation call; they must agree, or the device never sees the request.
constexpr int kPort = 3;
// Filler for the byte area. The word area gets 0xEEEE, the same byte twice, so both areas show any
// write the operation was not due to make.
constexpr uint8_t kUntouched = 0xEE;

// Out areas of every operation, prefilled so writes beyond what is due show.
struct OutAreas {
    // Prefilling in the constructor means a fixture's first case starts untouched without calling
    // Reset.
    OutAreas() { Reset(); }
    void Reset() {
        std::memset(bytes.data(), kUntouched, bytes.size());
        words.fill(0xEEEE);
    }
    // True only while every byte and every word still holds its filler; used by the writes, which
    // copy nothing back, and by every failing call.
    bool Untouched() const {
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kUntouched; }) &&
               std::all_of(words.begin(), words.end(), [](uint16_t w) { return w == 0xEEEE; });
    }
    // Sized for the largest results below: device info copies up to 250 bytes with byte 250
    // checked, and the 80-register read fills words 0..79 with word 80 checked.
    std::array<uint8_t, 300> bytes;
    std::array<uint16_t, 130> words;
};

using Operation = std::function<uint16_t(CZorComBuf*, OutAreas&)>;

// One row per operation: run calls it with the fixture's buffer and out areas, request is the
// exact frame the device must receive, reply is what the scripted device sends back, and check
// inspects the out areas after RTU_OK.
struct OperationCase {
    const char* name;
    Operation run;
    Bytes request;
    Bytes reply;
    std::function<void(const OutAreas&)> check;
};

// Written at register 80, and also what the settings read returns; on the wire they are 00 08, 01
// 2C, 00 0A, since 300 is 0x012C. With 7 header bytes and 2 of CRC, the write request is 7 + 6 + 2
// = 15 bytes.
const uint16_t kSettings[3] = {8, 300, 10};

// Built afresh on each call, so every test walks the same eight operations in the same order.
std::vector<OperationCase> Cases() {
    return {
        {"DeviceInfo",
         [](CZorComBuf* b, OutAreas& o) { return OnDeviceInfo(kPort, 1, b, o.bytes.data()); },
         WithCrc({0x01, 0x11}),
         WithCrc({0x01, 0x11, 0x0A, 'V', 'Q', 'X', '7', '3', '0', '6', 'A', 0x01, 0xFF}),
         [](const OutAreas& o) {
             // The reply's byte count is 10 (0x0A); the out area receives a count of 8 and then
             // the first eight data bytes.
             EXPECT_EQ(o.bytes[0], 8);
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(&o.bytes[1]), 8), "VQX7306A");
             EXPECT_EQ(o.bytes[9], kUntouched); // the last two data bytes are not copied
         }},
        {"ReadRegister",
         [](CZorComBuf* b, OutAreas& o) {
             // The address goes out high byte first as 01 05, followed by a count of one register.
             return OnReadRegister(kPort, 1, 0x0105, b, o.words.data());
         },
         WithCrc({0x01, 0x03, 0x01, 0x05, 0x00, 0x01}), WithCrc({0x01, 0x03, 0x02, 0x12, 0x34}),
         [](const OutAreas& o) {
             // The reply's data 12 34 is stored high byte first as one word; word 1 still holding
             // the filler shows that only one word was written.
             EXPECT_EQ(o.words[0], 0x1234);
             EXPECT_EQ(o.words[1], 0xEEEE);
         }},
        {"ReadMRegisterOfTheDeviceSettings",
         [](CZorComBuf* b, OutAreas& o) {
             // The request is given literally so its CRC bytes, 05 DA, are pinned: crc_chk yields
             // 0xDA05 for these six bytes, and the low byte is sent first.
             return OnReadMRegister(kPort, 1, 80, 3, b, o.words.data());
         },
         Bytes{0x01, 0x03, 0x00, 0x50, 0x00, 0x03, 0x05, 0xDA},
         WithCrc({0x01, 0x03, 0x06, 0x00, 0x08, 0x01, 0x2C, 0x00, 0x0A}),
         [](const OutAreas& o) {
             EXPECT_EQ(o.words[0], 8);
             EXPECT_EQ(o.words[1], 300);
             EXPECT_EQ(o.words[2], 10);
             EXPECT_EQ(o.words[3], 0xEEEE);
         }},
        {"ReadBitStatus",
         [](CZorComBuf* b, OutAreas& o) {
             // Ten coils from address 3 take two data bytes, 55 02; both are copied and the third
             // out byte stays untouched.
             return OnReadBitStatus(kPort, 1, 3, 10, b, o.bytes.data());
         },
         WithCrc({0x01, 0x01, 0x00, 0x03, 0x00, 0x0A}), WithCrc({0x01, 0x01, 0x02, 0x55, 0x02}),
         [](const OutAreas& o) {
             EXPECT_EQ(o.bytes[0], 0x55);
             EXPECT_EQ(o.bytes[1], 0x02);
             EXPECT_EQ(o.bytes[2], kUntouched);
         }},
        {"WriteRegisterTakesItsValueByPointer",
         [](CZorComBuf* b, OutAreas&) {
             const uint16_t value = 0xFFF6; // -10
             // The value is read through the pointer and sent as FF F6; the device answers with an
             // exact echo of the request.
             return OnWriteRegister(kPort, 1, 0x0052, b, &value);
         },
         WithCrc({0x01, 0x06, 0x00, 0x52, 0xFF, 0xF6}),
         WithCrc({0x01, 0x06, 0x00, 0x52, 0xFF, 0xF6}),
         [](const OutAreas& o) { EXPECT_TRUE(o.Untouched()); }},
        {"WriteMRegisterSendsFifteenBytes",
         [](CZorComBuf* b, OutAreas&) { return OnWriteMRegister(kPort, 1, 80, 3, b, kSettings); },
         WithCrc({0x01, 0x10, 0x00, 0x50, 0x00, 0x03, 0x06, 0x00, 0x08, 0x01, 0x2C, 0x00, 0x0A}),
         WithCrc({0x01, 0x10, 0x00, 0x50, 0x00, 0x03}),
         [](const OutAreas& o) { EXPECT_TRUE(o.Untouched()); }},
        {"SetBitStatusSendsFF00",
         [](CZorComBuf* b, OutAreas&) { return OnSetBitStatus(kPort, 1, 7, b); },
         WithCrc({0x01, 0x05, 0x00, 0x07, 0xFF, 0x00}),
         WithCrc({0x01, 0x05, 0x00, 0x07, 0xFF, 0x00}),
         [](const OutAreas& o) { EXPECT_TRUE(o.Untouched()); }},
        {"ClrBitStatusSends0000",
         [](CZorComBuf* b, OutAreas&) { return OnClrBitStatus(kPort, 1, 7, b); },
         WithCrc({0x01, 0x05, 0x00, 0x07, 0x00, 0x00}),
         WithCrc({0x01, 0x05, 0x00, 0x07, 0x00, 0x00}),
         [](const OutAreas& o) { EXPECT_TRUE(o.Untouched()); }},
    };
}

// line plays the device side of the port: DelayedReply scripts its answer and Receive collects
// what an operation sent.
class Operations : public ::testing::Test {
protected:
    // Failing to open stops the test before any case runs; a test may close the port itself, as
    // PortNotOpenGivesSendFailedAtOnce does, and TearDown still calls Close_Com.
    void SetUp() override { ASSERT_TRUE(Open_Com(kPort, 9600, 8, 0, 0)); }
    void TearDown() override { Close_Com(kPort); }

    linktest::TempDataDir dir;
    linktest::ScriptedLine line{kPort};
    CZorComBuf buffer;
    OutAreas out;
};

// Per case: reset the out areas, script the reply and expect RTU_OK. Then compare the expected
// frame both with the request the device saw and with what the transmit buffer still holds after
// the call.
TEST_F(Operations, RequestsRepliesAndCopiedResults) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        out.Reset();
        // Scoped to one iteration, so each case has its own device, and it is gone before the next
        // case starts.
        DelayedReply device(line, c.reply);
        EXPECT_EQ(c.run(&buffer, out), RTU_OK);
        EXPECT_EQ(device.Request(), c.request);
        EXPECT_EQ(buffer.TxdCount, static_cast<int>(c.request.size()));
        EXPECT_EQ(Bytes(buffer.TxdBuf, buffer.TxdBuf + c.request.size()), c.request);
        c.check(out);
    }
}

// With no DelayedReply the line stays silent. Each call must report RTU_TIMEOUT, use under 0.05 s
// of thread CPU, leave the out areas alone, and still have sent its request.
TEST_F(Operations, WithoutADeviceEveryOperationTimesOutAndLeavesTheOutAreas) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        out.Reset();
        double cpuBefore = linktest::ThreadCpuSeconds();
        EXPECT_EQ(c.run(&buffer, out), RTU_TIMEOUT);
        // The budget is spent asleep on the port, not spinning.
        EXPECT_LT(linktest::ThreadCpuSeconds() - cpuBefore, 0.05);
        EXPECT_TRUE(out.Untouched());
        // Receive waits up to 100 ms; the whole request must have reached the line even though
        // nothing answered.
        EXPECT_EQ(line.Receive(100ms), c.request);
    }
}

// With the port closed, every call must fail with RTU_SEND_FAILED within 100 ms rather than wait
// out a reply budget, and must write nothing.
TEST_F(Operations, PortNotOpenGivesSendFailedAtOnce) {
    Close_Com(kPort);
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.run(&buffer, out), RTU_SEND_FAILED);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
        EXPECT_TRUE(out.Untouched());
    }
}

TEST_F(Operations, ExceptionReplyEndsAsTimeout) {
    // Function 0x83 is function 3 with the top bit set, the Modbus exception form, here with code
    // 02. It is not taken as the answer, so the read waits out its budget.
    DelayedReply device(line, WithCrc({0x01, 0x83, 0x02}));
    EXPECT_EQ(OnReadMRegister(kPort, 1, 80, 3, &buffer, out.words.data()), RTU_TIMEOUT);
    EXPECT_TRUE(out.Untouched());
}

TEST_F(Operations, CorruptedReplyGivesCrcErrorWithoutCopying) {
    Bytes reply = WithCrc({0x01, 0x03, 0x06, 0x00, 0x08, 0x01, 0x2C, 0x00, 0x0A});
    // Flipping one bit of the data keeps the frame's length, so the frame completes and only the
    // CRC check rejects it.
    reply[5] ^= 0x40;
    DelayedReply device(line, reply);
    EXPECT_EQ(OnReadMRegister(kPort, 1, 80, 3, &buffer, out.words.data()), RTU_CRC_ERROR);
    EXPECT_TRUE(out.Untouched());
}

TEST_F(Operations, GarbageAndAnotherSlavesReplyBeforeTheAnswerAreSkipped) {
    Bytes reply;
    // Three stray bytes, then a whole valid frame from slave 2, then slave 1's answer carrying
    // 0x0064, which is the 100 expected below.
    for (const Bytes& part : {Bytes{0x00, 0x7F, 0xFE}, WithCrc({0x02, 0x03, 0x02, 0x00, 0x20}),
                              WithCrc({0x01, 0x03, 0x02, 0x00, 0x64})})
        reply.insert(reply.end(), part.begin(), part.end());
    DelayedReply device(line, reply);
    EXPECT_EQ(OnReadRegister(kPort, 1, 0, &buffer, out.words.data()), RTU_OK);
    EXPECT_EQ(out.words[0], 100);
}

TEST_F(Operations, ALateReplyIsNoAnswerToTheNextTransaction) {
    {
        // The reply is scripted 400 ms after the request, past the budget, so the first read times
        // out with the areas untouched.
        DelayedReply late(line, WithCrc({0x01, 0x03, 0x02, 0x00, 0x2A}), 400ms); // budget 0.21 s
        EXPECT_EQ(OnReadRegister(kPort, 1, 0, &buffer, out.words.data()), RTU_TIMEOUT);
        EXPECT_TRUE(out.Untouched());
    }
    // The device stays silent now: the late reply waiting in the port is dropped.
    EXPECT_EQ(OnReadRegister(kPort, 1, 0, &buffer, out.words.data()), RTU_TIMEOUT);
    EXPECT_TRUE(out.Untouched());
}

// Replies that reach a transaction while it waits but do not answer it.
TEST_F(Operations, OnlyTheMatchingAnswerIsTaken) {
    struct Case {
        const char* name;
        Bytes before; // arrives ahead of the real answer
    };
    const Case cases[] = {
        // A late echo of the write, a read of three registers (the dialog's),
        // and an exception: all of slave 1, none answers one register.
        {"LateEcho", WithCrc({0x01, 0x10, 0x00, 0x50, 0x00, 0x03})},
        {"OtherByteCount", WithCrc({0x01, 0x03, 0x06, 0x00, 0x08, 0x01, 0x2C, 0x00, 0x0A})},
        {"Exception", WithCrc({0x01, 0x83, 0x02})},
        // Slave 2's reply holds 01 03 02 00 63: a false frame start for slave 1
        // unless the frame is skipped whole (its CRC is what keeps it apart).
        {"AnotherSlaveWithAFalseStartInside",
         WithCrc({0x02, 0x03, 0x08, 0x01, 0x03, 0x02, 0x00, 0x63, 0x00, 0x00, 0x00})},
    };
    // Each case puts a frame ahead of slave 1's one-register answer 01 02. RTU_OK with 0x0102
    // shows that the earlier frame was passed over, neither taken nor counted as a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out.Reset();
        Bytes reply = c.before;
        Bytes answer = WithCrc({0x01, 0x03, 0x02, 0x01, 0x02});
        reply.insert(reply.end(), answer.begin(), answer.end());
        DelayedReply device(line, reply);
        EXPECT_EQ(OnReadRegister(kPort, 1, 0, &buffer, out.words.data()), RTU_OK);
        EXPECT_EQ(out.words[0], 0x0102);
    }
}

TEST_F(Operations, AWriteEchoMustRepeatTheAddressAndCount) {
    // The echo names register 0x51 while the write went to 0x50. It is refused and, with nothing
    // else arriving, the write times out.
    DelayedReply device(line, WithCrc({0x01, 0x10, 0x00, 0x51, 0x00, 0x03}));
    EXPECT_EQ(OnWriteMRegister(kPort, 1, 80, 3, &buffer, kSettings), RTU_TIMEOUT);
}

TEST_F(Operations, BytesLeftFromAnEarlierTransactionAreDropped) {
    // Two complete answers, 1 and then 2, are sent in one burst.
    Bytes reply = WithCrc({0x01, 0x03, 0x02, 0x00, 0x01});
    Bytes second = WithCrc({0x01, 0x03, 0x02, 0x00, 0x02});
    reply.insert(reply.end(), second.begin(), second.end());
    {
        DelayedReply device(line, reply);
        EXPECT_EQ(OnReadRegister(kPort, 1, 0, &buffer, out.words.data()), RTU_OK);
        EXPECT_EQ(out.words[0], 1);
    }
    // The device is gone now. Taking the queued second answer would give 2, but the read times
    // out, keeps word 0 at 1 and leaves RxdCount at 0.
    EXPECT_EQ(OnReadRegister(kPort, 1, 0, &buffer, out.words.data()), RTU_TIMEOUT);
    EXPECT_EQ(out.words[0], 1);
    EXPECT_EQ(buffer.RxdCount, 0);
}

TEST_F(Operations, DeviceInfoCopiesWhatTheByteCountSays) {
    struct Case {
        Bytes data;
        uint8_t first;
        size_t copied;
    };
    // The stored count is the byte count minus two, wrapped to a byte: 0 gives 0xFE and 1 gives
    // 0xFF, yet neither copies anything; 2 gives 0, and 3 gives 1 with one byte, 'A', copied.
    for (const Case& c : {Case{{}, 0xFE, 0}, Case{{'X'}, 0xFF, 0}, Case{{'A', 'B'}, 0, 0},
                          Case{{'A', 'B', 'C'}, 1, 1}}) {
        out.Reset();
        Bytes frame = c.data;
        // The header 01 11 and the byte count go in front of the data before the CRC is added.
        frame.insert(frame.begin(), {0x01, 0x11, static_cast<uint8_t>(c.data.size())});
        DelayedReply device(line, WithCrc(frame));
        ASSERT_EQ(OnDeviceInfo(kPort, 1, &buffer, out.bytes.data()), RTU_OK);
        EXPECT_EQ(out.bytes[0], c.first);
        EXPECT_EQ(out.bytes[1], c.copied ? 'A' : kUntouched);
        EXPECT_EQ(out.bytes[1 + c.copied], kUntouched);
    }
}

TEST_F(Operations, LongestDeviceInfoStaysWithinTheOutArea) {
    Bytes frame{0x01, 0x11, 251}; // the longest report that fits the frame buffer
    for (int i = 0; i < 251; ++i)
        frame.push_back(static_cast<uint8_t>(i));
    DelayedReply device(line, WithCrc(frame));
    ASSERT_EQ(OnDeviceInfo(kPort, 1, &buffer, out.bytes.data()), RTU_OK);
    // 251 data bytes give a count of 249. Data byte i lands at out index i + 1, so index 249 holds
    // 248, and index 250, the first past the copy, stays untouched.
    EXPECT_EQ(out.bytes[0], 249);
    EXPECT_EQ(out.bytes[249], 248);
    EXPECT_EQ(out.bytes[250], kUntouched);
}

TEST_F(Operations, OversizedWriteIsNotSent) {
    // 124 registers are 248 data bytes: 7 header bytes plus 248 plus 2 of CRC make a 257-byte
    // request. The call returns RTU_SEND_FAILED and the line receives nothing.
    std::vector<uint16_t> values(124, 0x1111);
    EXPECT_EQ(OnWriteMRegister(kPort, 1, 0, 124, &buffer, values.data()), RTU_SEND_FAILED);
    EXPECT_TRUE(line.Receive(100ms).empty());
}

TEST_F(Operations, AReplyIsTakenAsSoonAsItArrives) {
    // 80 registers: a budget of 504,000 passes, about 5 s.
    Bytes frame{0x01, 0x03, 160};
    frame.resize(3 + 160, 0x00);
    // The answer arrives after 100 ms. Returning within 2 s, far below the budget, shows the call
    // ends once the frame is complete; 160 data bytes fill words 0..79 and word 80 stays
    // untouched.
    DelayedReply device(line, WithCrc(frame), 100ms);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OnReadMRegister(kPort, 1, 0, 80, &buffer, out.words.data()), RTU_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(out.words[79], 0);
    EXPECT_EQ(out.words[80], 0xEEEE);
}

} // namespace
