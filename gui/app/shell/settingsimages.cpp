/*
 * Converts the serial settings between ComPara and the 169-byte COMPARA.DAT image, one byte at a
 * time in little-endian order, so the image does not depend on the host's struct layout or byte
 * order. The encoder writes ten 4-byte fields at offsets 0–39, the reserved block at 40–167 and
 * the unit at 168. The decoder reads the same layout back from a possibly short buffer, and
 * KeepIndexesInTables then resets indexes that fall outside their tables.
 */
#include "settingsimages.h"

#include <algorithm>
#include <cstring>

namespace {
void PutLE32(uint8_t* p, int32_t v) {
    const uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}
int32_t GetLE32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                   (uint32_t(p[3]) << 24));
}
} // namespace

void ComPara::SetDefaults() {
    nPort = 0;
    bOpen = 0;
    nBaud = 6;
    nParity = 0;
    nByteSize = 3;
    nStopBits = 0;
    reserved0 = 0;
    reserved1 = 0;
    reserved2 = 255;
    nSampleSec = 1;
    reserved.fill(0);
}

void EncodeComPara(const ComPara& p, uint8_t unit, uint8_t out[kComParaFileBytes]) {
    const int32_t fields[10] = {p.nPort,     p.bOpen,     p.nBaud,     p.nParity,   p.nByteSize,
                                p.nStopBits, p.reserved0, p.reserved1, p.reserved2, p.nSampleSec};
    for (int i = 0; i < 10; ++i)
        PutLE32(out + 4 * i, fields[i]);
    std::memcpy(out + 40, p.reserved.data(), 128);
    out[168] = unit;
}

void DecodeComPara(const uint8_t* in, std::size_t n, ComPara& p, uint8_t& unit) {
    int32_t* fields[10] = {&p.nPort,     &p.bOpen,     &p.nBaud,     &p.nParity,   &p.nByteSize,
                           &p.nStopBits, &p.reserved0, &p.reserved1, &p.reserved2, &p.nSampleSec};
    for (int i = 0; i < 10; ++i) {
        if (n >= std::size_t(4 * i + 4)) {
            *fields[i] = GetLE32(in + 4 * i);
        } else if (n > std::size_t(4 * i)) {
            // A field cut short: its first bytes replace the old ones.
            uint8_t bytes[4];
            // With n = 6, field 0 is read whole and field 1 keeps its upper two bytes but takes
            // bytes 4 and 5 as its lower two; fields 2 to 9 keep their values.
            PutLE32(bytes, *fields[i]);
            std::memcpy(bytes, in + 4 * i, n - 4 * i);
            *fields[i] = GetLE32(bytes);
        }
    }
    if (n > 40)
        std::memcpy(p.reserved.data(), in + 40, std::min<std::size_t>(n - 40, 128));
    // The unit is taken only from a full 169-byte image, so a 168-byte file leaves it as it was.
    if (n >= 169)
        unit = in[168];
}

void KeepIndexesInTables(ComPara& p) {
    // A count of 13 accepts 0 to 12, so an nBaud of 13 or -1 becomes 6.
    auto within = [](int32_t v, int count) { return v >= 0 && v < count; };
    if (!within(p.nPort, 255))
        p.nPort = 0;
    if (!within(p.nBaud, 13))
        p.nBaud = 6;
    if (!within(p.nParity, 5))
        p.nParity = 0;
    if (!within(p.nByteSize, 4))
        p.nByteSize = 3;
    if (!within(p.nStopBits, 3))
        p.nStopBits = 0;
}
