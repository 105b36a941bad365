#ifndef TAVU_TESTS_DEVICELIB_FPGA_FRAMEBYTES_H
#define TAVU_TESTS_DEVICELIB_FPGA_FRAMEBYTES_H

// Byte streams as an FPGA board sends them: sync word, type word, length
// word and payload, every field big-endian. Tests build the streams their
// parser cases need from these pieces.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tavu_test {

using Bytes = std::vector<uint8_t>;

inline void appendWord(Bytes& out, uint16_t word)
{
    out.push_back(static_cast<uint8_t>(word >> 8));
    out.push_back(static_cast<uint8_t>(word & 0xFF));
}

// The sync word alone: 2 bytes (0x5AA5) or 4 bytes (0x5AA55AA5).
inline Bytes syncBytes(uint32_t width = 2)
{
    Bytes out;
    if (width == 4) {
        appendWord(out, 0x5AA5);
    }
    appendWord(out, 0x5AA5);
    return out;
}

// One frame: sync, type, length (the payload's word count unless given),
// payload.
inline Bytes frameBytes(uint16_t type, const std::vector<int16_t>& payload, uint32_t syncWidth = 2,
    int32_t lengthField = -1)
{
    Bytes out = syncBytes(syncWidth);
    appendWord(out, type);
    appendWord(out,
        static_cast<uint16_t>(
            lengthField < 0 ? payload.size() : static_cast<uint32_t>(lengthField)));
    for (int16_t w : payload) {
        appendWord(out, static_cast<uint16_t>(w));
    }
    return out;
}

// The pieces one after the other.
inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

} // namespace tavu_test

#endif
