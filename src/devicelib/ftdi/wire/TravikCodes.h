#ifndef TAVU_DEVICELIB_FTDI_WIRE_TRAVIKCODES_H
#define TAVU_DEVICELIB_FTDI_WIRE_TRAVIKCODES_H

// How the FTDI amplifiers take a value: as a signed integer code, the value
// in steps of its range rounded half away from zero, sent as 16-bit words.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// x / step rounded half away from zero, held within int32 (a value at the
// edge of a wide range may round one step beyond it); NaN codes as 0.
inline int32_t travikCode(double x, double step)
{
    const double code = std::round(x / step);
    if (std::isnan(code)) {
        return 0;
    }
    if (code >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (code <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(code);
}

// The low and the high 16 bits of a code (two's complement).
inline uint16_t travikLowWord(int32_t code)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(code) & 0xFFFF);
}

inline uint16_t travikHighWord(int32_t code)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(code) >> 16);
}

// A code as two words, low word first.
inline void appendTravikCode(std::vector<uint16_t>& words, int32_t code)
{
    words.push_back(travikLowWord(code));
    words.push_back(travikHighWord(code));
}

#endif
