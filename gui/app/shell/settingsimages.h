#pragma once
// The byte images of the settings files in the data folder: the serial
// settings of COMPARA.DAT and the recovery record of TempInfo.DAT, with their
// little-endian encoders. CURVEPARA.DAT is the curve parameter record and the
// name table of curveparameters.h.

#include "zorcombuf.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Serial settings. The ten 32-bit fields and the reserved block (168 bytes)
// are stored in COMPARA.DAT; the receive buffer is not.
struct ComPara {
    int32_t nPort = 0;     // port index; the port number is nPort + 1
    int32_t bOpen = 0;     // 1 while the port is open
    int32_t nBaud = 0;     // index into kBaudRates
    int32_t nParity = 0;   // index into kParityCodes
    int32_t nByteSize = 0; // index into kDataBits
    int32_t nStopBits = 0; // index into kStopBitCodes
    int32_t reserved0 = 0;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    int32_t nSampleSec = 0; // sampling interval in seconds
    std::array<uint8_t, 128> reserved{};
    CZorComBuf m_RxBuf; // every Modbus call of the program uses this buffer

    // The settings of a first start: COM1, 9600 baud, no parity, 8 data
    // bits, 1 stop bit, 1 s. The receive buffer is left alone.
    void SetDefaults();
};

constexpr int kComParaStoredBytes = 168;
constexpr int kComParaFileBytes = 169;
constexpr int kCurveParaFileBytes = 488 + 3025;
constexpr int kTempInfoFileBytes = 261;

// Recovery record: a temporary acquisition file that holds unsaved data.
#pragma pack(push, 1)
struct TempInfo {
    uint8_t bPending; // 1 while szPath holds data never saved or discarded
    char szPath[260]; // zero-padded; 260 characters fill it without terminator
};
#pragma pack(pop)
static_assert(sizeof(TempInfo) == 261);

// Stored images (little-endian, explicit byte order).
void EncodeComPara(const ComPara& p, uint8_t unit, uint8_t out[kComParaFileBytes]);
// Fills the fields the first n bytes cover; the rest keep their values.
void DecodeComPara(const uint8_t* in, std::size_t n, ComPara& p, uint8_t& unit);

// A damaged or foreign COMPARA.DAT may hold indexes the tables do not have
// (or a port beyond COM255); those fields get their defaults, so every
// lookup with the stored indexes is safe.
void KeepIndexesInTables(ComPara& p);
