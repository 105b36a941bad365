// The frame stream playing a started protocol: the voltage channels follow
// the programmed items from the first sample after the start, on top of
// their holding voltages.

#include "devicelib/platform/SmallTestBoard.h"
#include "devicelib/platform/simulated/SimulatedFrameStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using sim::SimulatedFpgaBoardModel;
using sim::SimulatedFrameStream;
using tavu_test::parseFrames;
using tavu_test::smallTestBoardModel;

namespace {

const Clock::time_point StreamStart = Clock::time_point(10s);

// The small test board with room for a protocol of two items: the item
// count, sweeps and rest value in words 20-22, a reset bit in word 23 when
// asked for, item j in the 4 words from 24 + 4 j (value as two's complement
// of 0.125 mV, duration in ms, next item and repetitions as two bytes, the
// type in bits 2-5), the clamping modality in word 0 bits 7-8.
SimulatedFpgaBoardModel protocolBoard(bool withReset)
{
    SimulatedFpgaBoardModel m = smallTestBoardModel();
    m.registerWords = 40;
    auto& p = m.protocol;
    p.maxItems = 2;
    p.itemsNum = {20, 0, 16};
    p.sweepsNum = {21, 0, 16};
    p.restValue = {22, 0, 16};
    p.firstItemWord = 24;
    p.itemWords = 4;
    p.value0 = {0, 0, 16};
    p.time0 = {1, 0, 16};
    p.nextItem = {2, 0, 8};
    p.repetitions = {2, 8, 8};
    p.itemType = {3, 2, 4};
    p.millivoltsPerCode = 0.125;
    p.millisecondsPerCode = 1.0;
    p.modalityField = {0, 7, 2};
    if (withReset) {
        p.resetField = {23, 0, 1};
    }
    return m;
}

// 1 kHz, +10 mV holding on voltage channel 0, and the protocol: -30 mV for
// 5 ms, +20 mV for 3 ms, the two looped twice; one sweep; rest -70 mV.
std::vector<uint16_t> programmedImage(const SimulatedFpgaBoardModel& m, uint16_t modality = 0)
{
    std::vector<uint16_t> image(m.registerWords, 0);
    image[0] = static_cast<uint16_t>(modality << 7);
    image[16] = 80;
    image[20] = 2;
    image[21] = 1;
    image[22] = static_cast<uint16_t>(-560);
    image[24] = static_cast<uint16_t>(-240);
    image[25] = 5;
    image[26] = 1 | (1 << 8);
    image[28] = 160;
    image[29] = 3;
    image[30] = 0 | (2 << 8);
    return image;
}

// Voltage channel 0 of every frame produced by `until`, in codes.
std::vector<int> voltages(SimulatedFrameStream& stream, Clock::time_point until)
{
    stream.produceUntil(until);
    std::vector<uint8_t> bytes(stream.available());
    bytes.resize(stream.take(bytes.data(), bytes.size()));
    std::vector<int> codes;
    for (const auto& frame : parseFrames(bytes)) {
        codes.push_back(static_cast<int16_t>(frame.payload.at(0)));
    }
    return codes;
}

// Runs of samples near the given levels (codes), as (level, samples); a
// sample near no level ends the runs.
std::vector<std::pair<int, int>> runs(const std::vector<int>& codes, const std::vector<int>& levels)
{
    std::vector<std::pair<int, int>> out;
    for (int code : codes) {
        int level = -100000;
        for (int l : levels) {
            if (std::abs(code - l) <= 2) {
                level = l;
            }
        }
        if (level == -100000) {
            out.push_back({code, 1});
            break;
        }
        if (!out.empty() && out.back().first == level) {
            ++out.back().second;
        } else {
            out.push_back({level, 1});
        }
    }
    return out;
}

using Runs = std::vector<std::pair<int, int>>;
// Holding +10 mV plus -30, +20 and the rest -70 mV, in codes of 0.125 mV.
const std::vector<int> Levels{80, -160, 240, -480};

TEST(SimulatedFrameStreamProtocol, TheVoltageChannelsFollowAStartedProtocolFromTheNextSample)
{
    const SimulatedFpgaBoardModel model = protocolBoard(false);
    SimulatedFrameStream stream(model, 1);
    stream.restart(StreamStart);
    const std::vector<uint16_t> image = programmedImage(model);
    stream.applyImage(image, StreamStart);
    stream.startProtocol(image, StreamStart + 100ms);
    EXPECT_TRUE(stream.protocolRunning());

    EXPECT_EQ(runs(voltages(stream, StreamStart + 150ms), Levels),
        (Runs{{80, 100}, {-160, 5}, {240, 3}, {-160, 5}, {240, 3}, {-480, 34}}));
    EXPECT_FALSE(stream.protocolRunning());

    // A new start plays it again; a restarted FPGA plays nothing.
    stream.startProtocol(image, StreamStart + 150ms);
    EXPECT_EQ(runs(voltages(stream, StreamStart + 155ms), Levels), (Runs{{-160, 5}}));
    stream.restart(StreamStart + 155ms);
    stream.applyImage(image, StreamStart + 155ms);
    EXPECT_EQ(runs(voltages(stream, StreamStart + 165ms), Levels), (Runs{{80, 10}}));
}

TEST(SimulatedFrameStreamProtocol, OutsideVoltageClampTheProtocolLeavesTheVoltagesAlone)
{
    const SimulatedFpgaBoardModel model = protocolBoard(false);
    SimulatedFrameStream stream(model, 1);
    stream.restart(StreamStart);
    const std::vector<uint16_t> image = programmedImage(model, 2);
    stream.applyImage(image, StreamStart);
    stream.startProtocol(image, StreamStart);
    EXPECT_EQ(runs(voltages(stream, StreamStart + 50ms), Levels), (Runs{{80, 50}}));
}

TEST(SimulatedFrameStreamProtocol, WithAResetBitTheProtocolRunsWhileTheBitIsClear)
{
    const SimulatedFpgaBoardModel model = protocolBoard(true);
    SimulatedFrameStream stream(model, 1);
    stream.restart(StreamStart);
    std::vector<uint16_t> image = programmedImage(model);
    stream.applyImage(image, StreamStart);

    // The trigger alone starts nothing.
    stream.startProtocol(image, StreamStart);
    EXPECT_EQ(runs(voltages(stream, StreamStart + 10ms), Levels), (Runs{{80, 10}}));

    // Set (stop), then cleared (start); set again mid-protocol: the rest.
    image[23] = 1;
    stream.applyImage(image, StreamStart + 10ms);
    image[23] = 0;
    stream.applyImage(image, StreamStart + 20ms);
    image[23] = 1;
    stream.applyImage(image, StreamStart + 26ms);
    EXPECT_EQ(runs(voltages(stream, StreamStart + 40ms), Levels),
        (Runs{{80, 10}, {-160, 5}, {240, 1}, {-480, 14}}));
}

} // namespace
