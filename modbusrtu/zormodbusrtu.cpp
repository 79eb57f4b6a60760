#include "zormodbusrtu.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "libtrace.h"
#include "rtuline.h"
#include "zorcomm.h"

VANTREL_LIBRARY_TRACE("ZorModbusRTU")

namespace zormodbus {
namespace {

void WaitOnPort(int32_t port, uint32_t microseconds) {
    if (WaitCommInput(port, microseconds) < 0) // port not open: nothing can arrive
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

int64_t SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

RtuLine& Line() {
    static RtuLine line{WriteCommBlock, ReadCommBlock, WaitOnPort, SteadyMicroseconds};
    return line;
}

} // namespace zormodbus

namespace {

constexpr int kFrameSize = 256;
constexpr uint16_t kMaxWriteCount = 123;

// The recogniser's state, shared by every port and caller (one transaction at a time).
int32_t RtuState = 0;
uint8_t RtuFrame[kFrameSize] = {};
int32_t RtuPos = 0;
int32_t RtuRemain = 0;

enum : uint8_t {
    kReadCoils = 0x01,
    kReadHolding = 0x03,
    kWriteCoil = 0x05,
    kWriteRegister = 0x06,
    kWriteMultiple = 0x10,
    kReportSlaveId = 0x11,
};

// The CRC a byte contributes, for each value of (crc ^ byte) & 0xFF: eight
// steps of the reflected polynomial 0xA001, done once here instead of per byte.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (int value = 0; value < 256; ++value) {
        uint16_t crc = static_cast<uint16_t>(value);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        table[value] = crc;
    }
    return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

bool CarriesByteCount(uint8_t function) {
    return function == 1 || function == 2 || function == 3 || function == 17;
}

bool IsFixedEcho(uint8_t function) {
    return function == 5 || function == 6 || function == 16;
}

// Composes a request in TxdBuf: slave, function, fields, CRC low byte first.
class Request {
public:
    Request(CZorComBuf* buffer, uint8_t slave, uint8_t function)
        : m_frame(reinterpret_cast<uint8_t*>(buffer->TxdBuf)), m_buffer(buffer) {
        Byte(slave);
        Byte(function);
    }
    Request& Byte(uint8_t value) {
        m_frame[m_length++] = value;
        return *this;
    }
    Request& Word(uint16_t value) {
        return Byte(static_cast<uint8_t>(value >> 8)).Byte(value & 0xFF);
    }
    void Finish() {
        uint16_t crc = crc_chk(m_frame, static_cast<uint8_t>(m_length));
        Byte(crc & 0xFF);
        Byte(static_cast<uint8_t>(crc >> 8));
        m_buffer->TxdCount = m_length;
    }

private:
    uint8_t* m_frame;
    CZorComBuf* m_buffer;
    int m_length = 0;
};

uint16_t DataWord(int i) {
    int high = 3 + 2 * i;
    if (high + 1 >= kFrameSize)
        return 0; // beyond any frame that can be received
    return static_cast<uint16_t>(RtuFrame[high] << 8 | RtuFrame[high + 1]);
}

// Moves everything the port has received into the receive ring.
void DrainPort(int32_t port, CZorComBuf* buffer) {
    char block[256];
    for (;;) {
        int32_t n = zormodbus::Line().read(block, sizeof block, port);
        if (n <= 0)
            return;
        buffer->WriteRxdBuf(n, block);
        if (n < static_cast<int32_t>(sizeof block))
            return; // the port's queue is empty now
    }
}

// Drops whatever an earlier transaction left in the port and in the ring: a
// reply that came after its own transaction gave up is no answer to this one.
void DiscardStaleInput(int32_t port, CZorComBuf* buffer) {
    char block[256];
    while (zormodbus::Line().read(block, sizeof block, port) > 0) {
    }
    buffer->RxdCount = 0;
    buffer->RxdReadPos = buffer->RxdWritePos;
}

// The receive ring seen as a sequence: byte i after the read position.
uint8_t Peek(const CZorComBuf* buffer, int i) {
    return static_cast<uint8_t>(buffer->RxdBuf[(buffer->RxdReadPos + i) % ZORCOMBUF_SIZE]);
}

void Consume(CZorComBuf* buffer, int n) {
    for (int i = 0; i < n; ++i)
        buffer->Tgetc();
}

constexpr int kNotAFrame = -1;
constexpr int kNeedMore = 0;

// Length of the frame the queued bytes from `at` would make, judged from its
// function code (and byte count): kNeedMore when too few bytes are here to
// tell, kNotAFrame when no reply starts with them.
int FrameLengthAt(const CZorComBuf* buffer, int at, int queued) {
    if (queued - at < 2)
        return kNeedMore;
    const uint8_t function = Peek(buffer, at + 1);
    if (function & 0x80)
        return 5; // exception: address, function, code, CRC
    if (CarriesByteCount(function) || function == 4) {
        if (queued - at < 3)
            return kNeedMore;
        return Peek(buffer, at + 2) + 5;
    }
    if (IsFixedEcho(function) || function == 15)
        return 8;
    return kNotAFrame;
}

bool CrcValidAt(const CZorComBuf* buffer, int at, int length) {
    uint8_t frame[kFrameSize + 8];
    for (int i = 0; i < length; ++i)
        frame[i] = Peek(buffer, at + i);
    const uint16_t crc = crc_chk(frame, static_cast<uint8_t>(length - 2));
    return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

// Whether a complete, CRC-valid frame of the request's slave answers the
// request in TxdBuf: same function, and the byte count the read asked for or
// the address and count (value) the write sent.
bool AnswersRequest(const CZorComBuf* buffer, int at, int length) {
    const auto* request = reinterpret_cast<const uint8_t*>(buffer->TxdBuf);
    const uint8_t function = request[1];
    if (Peek(buffer, at + 1) != function)
        return false;
    const uint16_t count = static_cast<uint16_t>(request[4] << 8 | request[5]);
    switch (function) {
    case kReadHolding:
        return Peek(buffer, at + 2) == 2 * count;
    case kReadCoils:
        return Peek(buffer, at + 2) == (count + 7) / 8;
    case kReportSlaveId:
        return true;
    default: // writes echo the address and the count or value
        for (int i = 2; i < 6; ++i)
            if (Peek(buffer, at + i) != request[i])
                return false;
        return length == 8;
    }
}

// Keeps the accepted frame where the recogniser keeps its frames.
void TakeFrame(CZorComBuf* buffer, int length) {
    for (int i = 0; i < length; ++i)
        RtuFrame[i] = static_cast<uint8_t>(buffer->Tgetc());
    RtuPos = length;
    RtuRemain = 0;
    RtuState = 3;
}

// Another slave's frame or garbage ahead of the answer is skipped; an
// incomplete frame of another slave is waited for unless the answer has
// already arrived behind it (then the start was not a frame after all).
int AnswerBehind(const CZorComBuf* buffer, uint8_t slave, int from, int queued) {
    for (int at = from; at < queued; ++at) {
        if (Peek(buffer, at) != slave)
            continue;
        const int length = FrameLengthAt(buffer, at, queued);
        if (length > 0 && length <= kFrameSize && at + length <= queued &&
            CrcValidAt(buffer, at, length) && AnswersRequest(buffer, at, length))
            return at;
    }
    return -1;
}

enum class Scan { Answer, CrcError, NeedMore };

// Looks for the answer in the receive ring, consuming everything before it:
// garbage byte by byte, a complete CRC-valid frame of another slave (or one of
// this slave that answers another request) as a whole, so no byte inside it
// can start a false frame.
Scan ScanForAnswer(CZorComBuf* buffer, uint8_t slave) {
    while (buffer->RxdCount > 0) {
        const int queued = buffer->RxdCount;
        const uint8_t address = Peek(buffer, 0);
        const int length = FrameLengthAt(buffer, 0, queued);
        if (length == kNotAFrame || (address == slave && length > kFrameSize)) {
            Consume(buffer, 1);
            continue;
        }
        if (length == kNeedMore || length > queued) {
            const int behind = AnswerBehind(buffer, slave, 1, queued);
            if (behind < 0)
                return Scan::NeedMore;
            Consume(buffer, behind);
            continue;
        }
        if (CrcValidAt(buffer, 0, length)) {
            if (address == slave && AnswersRequest(buffer, 0, length)) {
                TakeFrame(buffer, length);
                return Scan::Answer;
            }
            Consume(buffer, length);
            continue;
        }
        if (address == slave && Peek(buffer, 1) == static_cast<uint8_t>(buffer->TxdBuf[1])) {
            TakeFrame(buffer, length); // a damaged reply to this request
            return Scan::CrcError;
        }
        Consume(buffer, 1);
    }
    return Scan::NeedMore;
}

// Sends the composed request and waits for its answer from `slave`. Stale
// input is dropped first; the budget counts passes of RTU_PASS_MICROSECONDS;
// the wait sleeps on the port, so an answer is taken as soon as it arrives.
template <typename CopyOut>
uint16_t Transact(int32_t port, uint8_t slave, CZorComBuf* buffer, int64_t passes,
                  CopyOut copyOut) {
    zormodbus::RtuLine& line = zormodbus::Line();
    DiscardStaleInput(port, buffer);
    if (!line.write(buffer->TxdBuf, buffer->TxdCount, port))
        return RTU_SEND_FAILED;
    RtuState = 0;
    const int64_t deadline = line.nowMicroseconds() + passes * RTU_PASS_MICROSECONDS;
    for (;;) {
        switch (ScanForAnswer(buffer, slave)) {
        case Scan::Answer:
            copyOut();
            return RTU_OK;
        case Scan::CrcError:
            return RTU_CRC_ERROR;
        case Scan::NeedMore:
            break;
        }
        int64_t left = deadline - line.nowMicroseconds();
        if (left <= 0)
            return RTU_TIMEOUT;
        line.wait(port, static_cast<uint32_t>(std::min<int64_t>(left, UINT32_MAX)));
        DrainPort(port, buffer);
    }
}

void NoCopy() {}

} // namespace

extern "C" {

uint16_t crc_chk(const uint8_t* data, uint8_t length) {
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}

uint16_t RTURxd(uint8_t slave, CZorComBuf* buffer) {
    const uint8_t b = static_cast<uint8_t>(buffer->Tgetc() & 0xFF);
    switch (RtuState) {
    case 0:
        if (b == slave) {
            RtuFrame[0] = b;
            RtuState = 1;
        }
        return RTU_MORE;
    case 1:
        RtuFrame[1] = b;
        if (CarriesByteCount(b)) {
            RtuState = 2;
        } else if (IsFixedEcho(b)) {
            RtuPos = 2;
            RtuRemain = 6;
            RtuState = 3;
        } else {
            RtuState = 0; // unknown function or exception reply: hunt again
        }
        return RTU_MORE;
    case 2:
        RtuFrame[2] = b;
        RtuPos = 3;
        RtuRemain = b + 2;
        RtuState = 3;
        return RTU_MORE;
    default:
        if (RtuPos < kFrameSize && RtuRemain > 0) {
            RtuFrame[RtuPos++] = b;
            if (--RtuRemain == 0) {
                uint16_t crc = crc_chk(RtuFrame, static_cast<uint8_t>(RtuPos - 2));
                bool match =
                    RtuFrame[RtuPos - 2] == (crc & 0xFF) && RtuFrame[RtuPos - 1] == (crc >> 8);
                return match ? RTU_OK : RTU_CRC_ERROR;
            }
        }
        return RTU_MORE;
    }
}

uint16_t OnDeviceInfo(int32_t port, uint8_t slave, CZorComBuf* buffer, uint8_t* out) {
    Request(buffer, slave, kReportSlaveId).Finish();
    return Transact(port, slave, buffer, 30000, [&] {
        const int byteCount = RtuFrame[2];
        out[0] = static_cast<uint8_t>(byteCount - 2);
        if (byteCount > 2)
            std::memcpy(out + 1, RtuFrame + 3, byteCount - 2);
    });
}

uint16_t OnReadRegister(int32_t port, uint8_t slave, uint16_t address, CZorComBuf* buffer,
                        uint16_t* out) {
    Request(buffer, slave, kReadHolding).Word(address).Word(1).Finish();
    return Transact(port, slave, buffer, 21000, [&] { *out = DataWord(0); });
}

uint16_t OnReadMRegister(int32_t port, uint8_t slave, uint16_t start, uint16_t count,
                         CZorComBuf* buffer, uint16_t* out) {
    Request(buffer, slave, kReadHolding).Word(start).Word(count).Finish();
    const int64_t passes = (2 * static_cast<int64_t>(count) + 8) * 3000;
    return Transact(port, slave, buffer, passes, [&] {
        for (int i = 0; i < count; ++i)
            out[i] = DataWord(i);
    });
}

uint16_t OnReadBitStatus(int32_t port, uint8_t slave, uint16_t start, uint16_t count,
                         CZorComBuf* buffer, uint8_t* out) {
    Request(buffer, slave, kReadCoils).Word(start).Word(count).Finish();
    const int64_t passes = (count / 8 + 8) * int64_t{3000};
    return Transact(port, slave, buffer, passes,
                    [&] { std::memcpy(out, RtuFrame + 3, RtuFrame[2]); });
}

uint16_t OnWriteRegister(int32_t port, uint8_t slave, uint16_t address, CZorComBuf* buffer,
                         const uint16_t* value) {
    Request(buffer, slave, kWriteRegister).Word(address).Word(*value).Finish();
    return Transact(port, slave, buffer, 24000, NoCopy);
}

uint16_t OnWriteMRegister(int32_t port, uint8_t slave, uint16_t start, uint16_t count,
                          CZorComBuf* buffer, const uint16_t* values) {
    // More than 123 values cannot be framed (the CRC covers at most 255 bytes)
    // and would run past the transmit area: such a request is not sent.
    if (count > kMaxWriteCount)
        return RTU_SEND_FAILED;
    Request request(buffer, slave, kWriteMultiple);
    request.Word(start).Word(count).Byte(static_cast<uint8_t>(2 * count));
    for (int i = 0; i < count; ++i)
        request.Word(values[i]);
    request.Finish();
    return Transact(port, slave, buffer, 24000, NoCopy);
}

uint16_t OnSetBitStatus(int32_t port, uint8_t slave, uint16_t address, CZorComBuf* buffer) {
    Request(buffer, slave, kWriteCoil).Word(address).Word(0xFF00).Finish();
    return Transact(port, slave, buffer, 24000, NoCopy);
}

uint16_t OnClrBitStatus(int32_t port, uint8_t slave, uint16_t address, CZorComBuf* buffer) {
    Request(buffer, slave, kWriteCoil).Word(address).Word(0x0000).Finish();
    return Transact(port, slave, buffer, 24000, NoCopy);
}

} // extern "C"
