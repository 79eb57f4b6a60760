/*
 * Reads and writes 16-, 32- and 64-bit values least significant byte first, either in raw buffers
 * or appended to a std::string used as bytes. Going byte by byte, they give the same result
 * whatever the host's byte order or the pointer's alignment; GetDouble puts 8 such bytes together
 * into the bit pattern of a double.
 */
#pragma once
// Little-endian fields, the byte order of every file format in this folder
// (compound file, BIFF8, ZIP).

#include <cstdint>
#include <cstring>
#include <string>

inline uint16_t Get16(const uint8_t* p) {
    // Bytes are promoted to int before shifting, so p[1] << 8 keeps its high bits.
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline double GetDouble(const uint8_t* p) {
    const uint64_t bits = uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    Put16(p, uint16_t(v));
    Put16(p + 2, uint16_t(v >> 16));
}

// Appended to a byte string.
inline void Append16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
inline void Append32(std::string& s, uint32_t v) {
    Append16(s, uint16_t(v & 0xFFFF));
    Append16(s, uint16_t(v >> 16));
}
inline void Append64(std::string& s, uint64_t v) {
    Append32(s, uint32_t(v & 0xFFFFFFFF));
    Append32(s, uint32_t(v >> 32));
}
