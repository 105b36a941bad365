// The ZQ3c and ZQ3d test benches: their register maps against the
// documented one, what the benches change in the ZQ3c model's tables, the
// start image, the Harvel line's reset after a 2 s boot wait, and the ZQ3d
// bench as the ZQ3c bench with another bitstream.

#include "devicelib/fpga/models/TavuTestBoardZq3c.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuHarvel_ZQ3c_prot_v06_fw_v01.h"
#include "devicelib/fpga/models/TavuTestBoardZq3d.h"
#include "devicelib/fpga/models/Zq3cDocumentedMap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using OpenBench = tavu_test::OpenZq3cModel<TavuTestBoardZq3c>;
using OpenBenchD = tavu_test::OpenZq3cModel<TavuTestBoardZq3d>;
using OpenZq3c = tavu_test::OpenZq3cModel<TavuHarvel_ZQ3c_prot_v06_fw_v01>;
using namespace std::chrono_literals;

TEST(TavuTestBoardZq3cTest, BothBenchesCoverExactlyTheDocumentedMap)
{
    {
        SCOPED_TRACE("ZQ3c");
        tavu_test::checkZq3cMap<TavuTestBoardZq3c>(tavu_test::zq3cTestBoardWords());
    }
    {
        SCOPED_TRACE("ZQ3d");
        tavu_test::checkZq3cMap<TavuTestBoardZq3d>(tavu_test::zq3cTestBoardWords());
    }
}

TEST(TavuTestBoardZq3cTest, BenchChangesOnlyItsListedTablesOfTheZq3cModel)
{
    // The bench's own literals (identity, framing, its sixth rate) are seen
    // at work in the command cases and the connection acceptance table;
    // here, what it derives and what it takes of the ZQ3c model.
    OpenBench b;
    const OpenZq3c m;
    EXPECT_EQ(b.totalChannelsNum, 16);
    EXPECT_EQ(b.rxMaxPayloadBytes, 32u);
    EXPECT_EQ(b.txMaxRegisters, b.txDataWords / 2);
    ASSERT_EQ(b.samplingRatesArray().size(), b.realSamplingRatesArray.size());
    for (std::size_t i = 0; i < b.samplingRatesArray().size(); ++i) {
        EXPECT_NEAR(b.samplingRatesArray()[i].getNoPrefixValue()
                * b.realSamplingRatesArray[i].getNoPrefixValue(),
            1.0, 1e-12)
            << "rate " << i;
    }
    EXPECT_EQ(b.samplingRateVoltageFilterMap, b.samplingRateCurrentFilterMap);

    // The chip's tables are the ZQ3c model's.
    EXPECT_EQ(b.pipetteCapacitanceRanges.size(), m.pipetteCapacitanceRanges.size());
    for (std::size_t r = 0; r < m.membraneCapacitanceRanges.size(); ++r) {
        EXPECT_EQ(b.membraneCapacitanceRanges.at(r).max, m.membraneCapacitanceRanges[r].max);
    }
    EXPECT_EQ(b.ccCurrentRangesArray().at(1).step, 0.48828125);
    EXPECT_EQ(b.rsCorrBwArray.size(), 4u);
    EXPECT_EQ(b.customDoublesNames, m.customDoublesNames);
    EXPECT_EQ(b.compValueMatrix.size(), 8u);
    EXPECT_EQ(b.compValueMatrix[7], m.compValueMatrix[0]);
    // The compensation descriptors of the documentation's table.
    const CompensationControl_t& cm = b.compensationControls[U_Cm].at(7);
    EXPECT_EQ(cm.steps, 12899.0);
    EXPECT_EQ(cm.decimals, 3);
    EXPECT_EQ(b.compensationControls[U_CpVc].at(0).steps, 2368.0);
    EXPECT_EQ(b.compensationControls[U_RsPg].at(0).compensableMax, -0.75);
}

TEST(TavuTestBoardZq3cTest, StartImageHasEveryReadoutSelectBitAndBandwidthOne)
{
    const OpenBench b;
    ASSERT_EQ(b.txWords.size(), 370u);
    for (std::size_t w = 0; w < b.txWords.size(); ++w) {
        uint16_t expected = 0;
        if (w == 17) {
            expected = 0x00FF;
        } else if (w == 350 || w == 351) {
            expected = 0x1111;
        }
        ASSERT_EQ(b.txWords[w], expected) << "word " << w;
    }
}

// The current-clamp current range 1 has its own rest coder on the rest
// word, spanning -16000 .. 15999.51171875 pA.
TEST(TavuTestBoardZq3cTest, SecondCurrentRangeHasItsOwnProtocolCoders)
{
    const OpenBench b;
    ASSERT_EQ(b.protocolEncoder.coders().currentProtocolRestCoders.size(), 2u);
    std::vector<uint16_t> image(370, 0);
    uint16_t start = 370;
    uint16_t end = 0;
    EXPECT_EQ(
        b.protocolEncoder.coders().currentProtocolRestCoders[1]->encode(20000.0, image, start, end),
        15999.51171875);
    EXPECT_EQ(image[27], 0x7FFF);
    EXPECT_EQ(b.protocolEncoder.coders().currentProtocolRestCoders[1]->encode(
                  -20000.0, image, start, end),
        -16000.0);
    EXPECT_EQ(image[27], 0x8000);
    ASSERT_EQ(b.coders.record().cHoldTunerCoders.size(), 2u);
    EXPECT_EQ(b.coders.record().cHoldTunerCoders[1].size(), 8u);
}

// The Harvel line's reset after 2 s: firmware pulse, 1 s, hardware reset
// held 100 ms.
TEST(TavuTestBoardZq3cTest, ResetIsTheHarvelSequenceAfterTwoSeconds)
{
    ScopedManualClock clock;
    OpenBenchD b;
    b.configure(clock.clock());
    clock->clearSleepLog();
    ErrorCodes_t result = ErrorUnknown;
    clock->runDriven([&] { result = b.runResetSequence(); });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(clock->sleepLog(), (std::vector<Clock::duration>{2s, 1s, 100ms}));
    b.release();
}

TEST(TavuTestBoardZq3cTest, Zq3dBenchIsTheZq3cBenchWithItsOwnBitstream)
{
    OpenBenchD d;
    OpenBench c;
    EXPECT_EQ(d.bitstreamFileName, "TB_ZQ3d_V01.bit");
    EXPECT_EQ(d.getDeviceName(), "TestBoardZQ3cd");
    EXPECT_EQ(d.txWords, c.txWords);
    EXPECT_EQ(d.coders.owned().size(), c.coders.owned().size());
    EXPECT_EQ(d.compValueMatrix, c.compValueMatrix);
    EXPECT_EQ(d.samplingRatesArray().size(), c.samplingRatesArray().size());
}

} // namespace
