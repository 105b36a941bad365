/*
 * Serializes 16-bit words into byte frames closed by a CRC, with multi-byte fields low byte first.
 * The pointer overload of build does the work, reading its payload from a ring; the vector
 * overload allocates the frame and passes it a flat payload. The payload CRC carries on from the
 * header CRC, so the header has to be complete first.
 */
#include "devicelib/ftdi/wire/TravikFrame.h"

#include <algorithm>

namespace {

std::array<uint16_t, 256> makeCrcTable()
{
    constexpr uint16_t polynomial = 0x1021;
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < table.size(); ++i) {
        // The index enters as the high byte: 1 starts as 0x0100, reaches 0x8000 after seven
        // shifts, and the eighth yields 0x1021.
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ polynomial)
                                      : static_cast<uint16_t>(crc << 1);
        }
        table[i] = crc;
    }
    return table;
}

void putLittleEndian16(uint8_t* dst, uint16_t value)
{
    dst[0] = static_cast<uint8_t>(value & 0xFF);
    dst[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

const std::array<uint16_t, 256>& TravikCrc::table()
{
    static const std::array<uint16_t, 256> crcTable = makeCrcTable();
    return crcTable;
}

uint16_t TravikCrc::compute(const uint8_t* bytes, std::size_t n, uint16_t crc)
{
    for (std::size_t i = 0; i < n; ++i) {
        crc = update(crc, bytes[i]);
    }
    return crc;
}

std::size_t TravikFrameBuilder::build(uint8_t* dst, uint16_t msgId, uint16_t opcode,
    const uint16_t* ring, uint32_t ringMask, uint32_t start, uint16_t words,
    const std::array<uint8_t, 2>& syncBytes, uint16_t crcInit)
{
    dst[0] = syncBytes[0];
    dst[1] = syncBytes[1];
    putLittleEndian16(dst + 2, msgId);
    putLittleEndian16(dst + 4, opcode);
    putLittleEndian16(dst + 6, words);
    // Covers id, opcode and word count; the sync bytes stay outside.
    const uint16_t headerCrc = TravikCrc::compute(dst + 2, 6, crcInit);
    putLittleEndian16(dst + 8, headerCrc);
    // With zero words the closing CRC equals the header CRC.
    uint16_t crc = headerCrc;
    uint8_t* p = dst + TravikFrameHeaderBytes;
    for (uint32_t i = 0; i < words; ++i) {
        // The mask wraps the index: start 6 with mask 7 reads 6, 7, 0, 1.
        putLittleEndian16(p, ring[(start + i) & ringMask]);
        crc = TravikCrc::update(crc, p[0]);
        crc = TravikCrc::update(crc, p[1]);
        p += 2;
    }
    putLittleEndian16(p, crc);
    return frameBytes(words);
}

std::vector<uint8_t> TravikFrameBuilder::build(uint16_t msgId, uint16_t opcode,
    const std::vector<uint16_t>& payload, const std::array<uint8_t, 2>& syncBytes, uint16_t crcInit)
{
    // The count field has 16 bits, so words past 65535 are dropped.
    const uint16_t words = static_cast<uint16_t>(std::min<std::size_t>(payload.size(), 0xFFFF));
    std::vector<uint8_t> frame(frameBytes(words));
    // A whole-vector "ring": no position reaches the mask.
    build(frame.data(), msgId, opcode, payload.data(), 0xFFFFFFFFu, 0, words, syncBytes, crcInit);
    return frame;
}
