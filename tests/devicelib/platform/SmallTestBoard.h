#ifndef TAVU_TESTS_DEVICELIB_PLATFORM_SMALLTESTBOARD_H
#define TAVU_TESTS_DEVICELIB_PLATFORM_SMALLTESTBOARD_H

#include "devicelib/platform/simulated/SimulatedFpgaBoardModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavu_test {

// A small Opal Kelly amplifier for tests: 2 voltage and 2 current channels,
// one sample per frame, 16-bit sync 0x5AA5; data frames of type 0 with 4
// words, headers of type 4 with 4 words, tails of type 8 with 1 word and
// auxiliary frames of type 9 with 1 word. A 32-word register image: the
// sampling-rate index in word 0 bits 3-6 (1, 2, 5 and 10 kHz), the current
// range in word 10 bits 0-3 (0.30517578125 and 1.220703125 pA per code),
// holding voltages in words 16 + c as two's complement of 0.125 mV, voltage
// readings of 0.125 mV per code.
inline sim::SimulatedFpgaBoardModel smallTestBoardModel()
{
    sim::SimulatedFpgaBoardModel m;
    m.name = "SmallTestBoard";
    m.bitstreamFileName = "SmallTestBoard.bit";
    m.voltageChannels = 2;
    m.currentChannels = 2;
    m.syncWord = 0x5AA5;
    m.syncBytes = 2;
    m.samplesPerFrame = 1;
    m.kind(sim::SimulatedFrameKind::Data) = {0, 4};
    m.kind(sim::SimulatedFrameKind::Header) = {4, 4};
    m.kind(sim::SimulatedFrameKind::Tail) = {8, 1};
    m.kind(sim::SimulatedFrameKind::Auxiliary) = {9, 1};
    m.registerWords = 32;
    m.samplingRateField = {0, 3, 4};
    m.samplingRatesHz = {1000.0, 2000.0, 5000.0, 10000.0};
    m.holdingVoltages.firstWord = 16;
    m.holdingVoltages.wordStep = 1;
    m.holdingVoltages.signedCode = true;
    m.holdingVoltages.millivoltsPerCode = 0.125;
    m.voltageReadoutMillivoltsPerCode = 0.125;
    m.currentRangeField = {10, 0, 4};
    m.currentReadoutPicoampsPerCode = {0.30517578125, 1.220703125};
    return m;
}

// Bytes of one data frame of the small board: sync, type, length, 4 words.
constexpr std::size_t SmallFrameBytes = 2 + 2 + 2 + 4 * 2;

// One frame cut from a byte stream.
struct ParsedFrame {
    uint32_t sync = 0;
    uint16_t type = 0;
    uint16_t length = 0;
    std::vector<uint16_t> payload;
};

inline uint16_t bigEndianWord(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Cuts a stream that starts at a frame into frames (a trailing partial frame
// is left out); syncBytes is 2 or 4.
inline std::vector<ParsedFrame> parseFrames(
    const std::vector<uint8_t>& bytes, std::size_t syncBytes = 2)
{
    std::vector<ParsedFrame> frames;
    std::size_t pos = 0;
    while (pos + syncBytes + 4 <= bytes.size()) {
        ParsedFrame f;
        f.sync = bigEndianWord(&bytes[pos]);
        if (syncBytes == 4) {
            f.sync = (f.sync << 16) | bigEndianWord(&bytes[pos + 2]);
        }
        f.type = bigEndianWord(&bytes[pos + syncBytes]);
        f.length = bigEndianWord(&bytes[pos + syncBytes + 2]);
        const std::size_t end = pos + syncBytes + 4 + 2u * f.length;
        if (end > bytes.size()) {
            break;
        }
        for (std::size_t w = 0; w < f.length; ++w) {
            f.payload.push_back(bigEndianWord(&bytes[pos + syncBytes + 4 + 2 * w]));
        }
        frames.push_back(f);
        pos = end;
    }
    return frames;
}

} // namespace tavu_test

#endif
