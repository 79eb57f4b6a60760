// What the conformance slaves (libmodbus and pymodbus) hold and how they behave.
#pragma once

#include <cstdint>

namespace linktest {

inline uint16_t ConformancePattern(int address) {
    return static_cast<uint16_t>(address * 0x0123 + 0x8001);
}

// A 0x03 read starting here is answered only after this delay, well after the
// budget of a three-register read (0.42 s) and well within that of a 60-register read.
constexpr int kLateAddress = 77;
constexpr int kLateDelayMs = 900;

} // namespace linktest
