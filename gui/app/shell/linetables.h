#pragma once
// The serial settings' stored indexes: the values given to Open_Com and the
// texts the serial settings dialog shows.

#include <cstdint>

// Lookup tables from the stored indexes to the values given to Open_Com.
inline constexpr uint32_t kBaudRates[13] = {110,   300,   600,   1200,  2400,   4800,  9600,
                                            14400, 19200, 38400, 56000, 128000, 256000};
inline constexpr uint8_t kDataBits[4] = {5, 6, 7, 8};
inline constexpr uint8_t kParityCodes[5] = {0, 2, 1, 3, 4}; // none, even, odd, mark, space
inline constexpr uint8_t kStopBitCodes[3] = {0, 1, 2};      // 1, 1.5, 2 bits

// The texts the serial settings dialog shows for the same indexes.
inline constexpr const char* kBaudTexts[13] = {"110",   "300",    "600",   "1200",  "2400",
                                               "4800",  "9600",   "14400", "19200", "38400",
                                               "56000", "128000", "256000"};
inline constexpr const char* kDataBitTexts[4] = {"5", "6", "7", "8"};
inline constexpr const char* kParityTexts[5] = {"NO", "EVEN", "ODD", "MARK", "SPACE"};
inline constexpr const char* kStopBitTexts[3] = {"1位", "1.5位", "2位"};
