#ifndef TAVU_DEVICELIB_FTDI_TRAVIKFRAME_H
#define TAVU_DEVICELIB_FTDI_TRAVIKFRAME_H

// The frame of the FTDI amplifiers' link, the same in both directions, every
// multi-byte field little-endian:
//
//   offset 0    sync bytes 0xA5 0x5A
//          2    message id (uint16)
//          4    opcode (uint16)
//          6    payload length N in 16-bit words (uint16)
//          8    header CRC over bytes 2-7
//         10    N payload words
//     10 + 2N   payload CRC
//
// Both CRCs are the CRC-16 of polynomial 0x1021, most significant bit first,
// no reflection, no final XOR, started at the sync word 0x5AA5. The payload
// CRC is not restarted: it continues from the header CRC's value over the
// payload bytes (so with no payload it equals the header CRC).
//
// These are pure functions of bytes, shared by the device's transport and by
// the simulated amplifier.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::array<uint8_t, 2> TravikSyncBytes{{0xA5, 0x5A}};
// The sync bytes read as a little-endian word; the CRCs start from it.
constexpr uint16_t TravikSyncWord = 0x5AA5;
// Bytes before the payload, and the bytes a frame adds to its payload.
constexpr uint32_t TravikFrameHeaderBytes = 10;
constexpr uint32_t TravikFrameOverheadBytes = 12;

class TravikCrc {
public:
    // One byte more of a running CRC.
    static uint16_t update(uint16_t crc, uint8_t byte)
    {
        return static_cast<uint16_t>((crc << 8) ^ table()[((crc >> 8) ^ byte) & 0xFF]);
    }
    static uint16_t compute(const uint8_t* bytes, std::size_t n, uint16_t crc = TravikSyncWord);

private:
    static const std::array<uint16_t, 256>& table();
};

class TravikFrameBuilder {
public:
    static constexpr std::size_t frameBytes(std::size_t words)
    {
        return 2 * words + TravikFrameOverheadBytes;
    }

    // Writes the frame of words payload words into dst (frameBytes(words)
    // bytes); payload word i is ring[(start + i) & ringMask], so the payload
    // may come from a ring. Answers the bytes written.
    static std::size_t build(uint8_t* dst, uint16_t msgId, uint16_t opcode, const uint16_t* ring,
        uint32_t ringMask, uint32_t start, uint16_t words,
        const std::array<uint8_t, 2>& syncBytes = TravikSyncBytes,
        uint16_t crcInit = TravikSyncWord);
    // The frame of a payload held in a vector (at most 65,535 words).
    static std::vector<uint8_t> build(uint16_t msgId, uint16_t opcode,
        const std::vector<uint16_t>& payload,
        const std::array<uint8_t, 2>& syncBytes = TravikSyncBytes,
        uint16_t crcInit = TravikSyncWord);
};

// The little-endian word at ring position pos (positions are masked, so a
// word may straddle the end of the ring).
inline uint16_t readLittleEndian16(const uint8_t* ring, uint32_t mask, uint32_t pos)
{
    return static_cast<uint16_t>(ring[pos & mask] | (ring[(pos + 1) & mask] << 8));
}

#endif
