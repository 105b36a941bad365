// The 192-channel bilayer model: the tables its record derives, the default
// image and the timed reset sequence on the manual clock,
// which the ZQ chip boards share. Its command cases (its own liquid-junction
// range, the filter each rate selects, zap switches without a duration,
// indexes beyond the tables) are in the shared table of
// FpgaModelCommandCasesTest.

#include "devicelib/fpga/models/TavuQuarro_ZQ1c_prot_v01_fw_v01.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/DoubleOffsetBinaryCoder.h"
#include "devicelib/core/DoubleTwosCompCoder.h"
#include "devicelib/fpga/models/MapCoverageCheck.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuTimedReset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using OpenQuarro = tavu_test::OpenFpgaModel<TavuQuarro_ZQ1c_prot_v01_fw_v01>;
using tavu_test::indexed;
using tavu_test::MapRow;
using namespace std::chrono_literals;

constexpr int Channels = 192;

// The tables the record derives: the frame types, the steps from the
// ranges' ends, the offset ranges copied from the signal ranges, every
// sampling period the inverse of its rate, and the selections the device
// starts with. The record's own literals are seen at work in the command
// cases and the connection acceptance table.
TEST(TavuQuarro_ZQ1c_prot_v01_fw_v01Test, DerivedTablesHoldTheDocumentedValues)
{
    OpenQuarro m;
    EXPECT_EQ(m.totalChannelsNum, 384);
    EXPECT_EQ(m.rxMaxPayloadBytes, 768u);
    // A 6-word header and a 2-word auxiliary frame; no tail.
    EXPECT_EQ(
        m.rxWordOffsets, (std::vector<uint16_t>{0, 0xFFFF, 0xFFFF, 0xFFFF, 384, 0xFFFF, 390}));
    EXPECT_EQ(m.txMaxWords, m.txDataWords);
    EXPECT_EQ(m.txMaxRegisters, m.txDataWords / 2);

    // The same numbers in pA for range 0 and in nA for range 3.
    const double steps[] = {0.006103515625, 0.00006103515625, 0.0006103515625, 0.006103515625};
    ASSERT_EQ(m.vcCurrentRangesArray().size(), 4u);
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(m.vcCurrentRangesArray()[r].step, steps[r]) << r;
    }
    // Its own liquid-junction range, in 1024 steps.
    ASSERT_EQ(m.liquidJunctionRangesArray().size(), 1u);
    EXPECT_EQ(m.liquidJunctionRangesArray()[0].step, 0.09765625);

    ASSERT_EQ(m.samplingRatesArray().size(), 7u);
    ASSERT_EQ(m.realSamplingRatesArray.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_NEAR(m.samplingRatesArray()[i].getNoPrefixValue()
                * m.realSamplingRatesArray[i].getNoPrefixValue(),
            1.0, 1e-12)
            << "rate " << i;
    }
    EXPECT_TRUE(m.samplingRateVoltageFilterMap.empty());

    EXPECT_EQ(m.calibValues.ranges().calibVcCurrentGainRange.max, 31.9990234375);
    EXPECT_EQ(m.calibValues.ranges().calibVcVoltageGainRange.step,
        m.calibValues.ranges().calibVcCurrentGainRange.step);
    ASSERT_EQ(m.calibValues.ranges().calibVcCurrentOffsetRanges.size(), 4u);
    EXPECT_EQ(m.calibValues.ranges().calibVcCurrentOffsetRanges[0].prefix, PrefixPico);
    EXPECT_EQ(m.calibValues.ranges().calibVcCurrentOffsetRanges[3].prefix, PrefixNano);
    ASSERT_EQ(m.calibValues.ranges().calibVcVoltageOffsetRanges.size(), 1u);
    EXPECT_TRUE(m.calibValues.ranges().calibShConductanceRanges.empty());

    // Defaults: every index 0.
    EXPECT_EQ(m.selectedVcCurrentRangeIdx(), 0u);
    EXPECT_EQ(m.selectedVcCurrentFilterIdx(), 0u);
    EXPECT_EQ(m.currentResolution, 0.006103515625);
    EXPECT_EQ(m.currentRange.prefix, PrefixPico);
    EXPECT_EQ(m.voltageResolution, 0.125);
    EXPECT_EQ(m.samplingRate.value, m.samplingRatesArray()[0].value);
    EXPECT_EQ(m.integrationStep.value, m.realSamplingRatesArray[0].value);

    for (std::size_t w = 0; w < m.txWords.size(); ++w) {
        ASSERT_EQ(m.txWords[w], w == 2 ? 112 : 0) << "word " << w;
    }
    EXPECT_GE(m.txModifiedStartingWord, m.txModifiedEndingWord);

    // What the model lacks has no coder.
    EXPECT_EQ(m.coders.record().clampingModalityCoder, nullptr);
    EXPECT_EQ(m.coders.record().zapDurationCoder, nullptr);
    EXPECT_EQ(m.protocolEncoder.coders().protocolResetCoder, nullptr);
    EXPECT_TRUE(m.coders.record().channelOnOffCoders.empty());
    EXPECT_TRUE(m.coders.record().calibShConductanceCoders.empty());
    EXPECT_TRUE(m.protocolEncoder.coders().protocolStimHalfCoders.empty());
    EXPECT_TRUE(m.coders.record().vHalfTunerCoders.empty());
    EXPECT_TRUE(m.coders.record().gateVoltageCoders.empty());
    EXPECT_TRUE(m.coders.record().sourceVoltageCoders.empty());
    EXPECT_TRUE(m.compensationControls[0].empty());
}

// ---- register map -----------------------------------------------------------------------

// The register map as documented for the model.
std::vector<MapRow> documentedMap()
{
    using tavu_test::addBitArray;
    using tavu_test::addWordPerElement;
    std::vector<MapRow> map = {
        {{"deviceResetCoder"}, 0, 0, 1},
        {{"fpgaResetCoder"}, 0, 1, 1},
        {{"samplingRateCoder"}, 0, 3, 4},
        {{"vcCurrentRangeCoder"}, 10, 0, 4},
        {{"vcVoltageRangeCoder"}, 10, 4, 4},
        {{"vcCurrentFilterCoder"}, 11, 0, 4},
        {{"vcVoltageFilterCoder"}, 11, 4, 4},
        {{"protocolIdCoder"}, 72, 0, 16},
        {{"protocolItemsNumberCoder"}, 73, 0, 16},
        {{"protocolSweepsNumberCoder"}, 74, 0, 16},
        {{"voltageProtocolRestCoders[0]"}, 75, 0, 16},
    };
    // Bit arrays of 12 words: channel c at word W + c / 16, bit c % 16.
    addBitArray(map, {"digitalOffsetCompensationCoders"}, Channels, 12);
    addBitArray(map, {"stimulusOnOffCoders"}, Channels, 24);
    addBitArray(map, {"zapCoders"}, Channels, 60);

    // Item i from word 76 + 16 i.
    addVoltageProtocolItems(map, 15, 76);

    // One word per channel: channel c at word W + c.
    addWordPerElement(map, {"vHoldTunerCoders[0]"}, Channels, 508);
    addWordPerElement(map, {"liquidJunctionVoltageCoders[0]"}, Channels, 700);
    addWordPerElement(map, {"calibVcVoltageGainCoders"}, Channels, 892);
    addWordPerElement(map, {"calibVcVoltageOffsetCoders[0]"}, Channels, 1084);
    addWordPerElement(map, {"calibVcCurrentGainCoders"}, Channels, 1276);
    addWordPerElement(map,
        {"calibVcCurrentOffsetCoders[0]", "calibVcCurrentOffsetCoders[1]",
            "calibVcCurrentOffsetCoders[2]", "calibVcCurrentOffsetCoders[3]"},
        Channels, 1468);
    return map;
}

TEST(TavuQuarro_ZQ1c_prot_v01_fw_v01Test, CodersCoverExactlyTheDocumentedMap)
{
    const OpenQuarro model;
    // The words in use: 0, 10, 11, 12-35, 60-315 and 508 to the image's
    // end; word 2 carries no field.
    tavu_test::checkMapCoverage(
        model, documentedMap(), tavu_test::wordSpans({{0, 0}, {10, 35}, {60, 315}, {508, 1659}}));
}

TEST(TavuQuarro_ZQ1c_prot_v01_fw_v01Test, CoderKindsAndResolutions)
{
    const OpenQuarro m;
    EXPECT_NE(dynamic_cast<const DoubleOffsetBinaryCoder*>(
                  m.protocolEncoder.coders().protocolTime0Coders[14]),
        nullptr);
    EXPECT_NE(dynamic_cast<const DoubleTwosCompCoder*>(
                  m.protocolEncoder.coders().protocolTime0StepCoders[14]),
        nullptr);
    EXPECT_NE(dynamic_cast<const DoubleTwosCompCoder*>(
                  m.coders.record().liquidJunctionVoltageCoders[0][191]),
        nullptr);

    std::vector<uint16_t> image(1660, 0);
    uint16_t start = 1660;
    uint16_t end = 0;
    // Protocol voltages: 0.125 mV steps, clamped at 32767 steps.
    EXPECT_EQ(
        m.protocolEncoder.coders().voltageProtocolRestCoders[0]->encode(-5000.0, image, start, end),
        -4096.0);
    EXPECT_EQ(image[75], 0x8000);
    // Holding voltages stop at the range's 512 mV.
    EXPECT_EQ(m.coders.record().vHoldTunerCoders[0][191]->encode(600.0, image, start, end), 512.0);
    EXPECT_EQ(image[699], 4096);
    // Current offsets in the steps of their range: -2 nA is code -32768 of
    // range 1.
    EXPECT_EQ(
        m.coders.record().calibVcCurrentOffsetCoders[1][0]->encode(-2.0, image, start, end), -2.0);
    EXPECT_EQ(image[1468], 0x8000);
    // Gains in steps of 2^-10.
    EXPECT_EQ(m.coders.record().calibVcVoltageGainCoders[191]->encode(1.0, image, start, end), 1.0);
    EXPECT_EQ(image[1083], 1024);
}

// ---- the timed reset ---------------------------------------------------------------------

// The four reset messages: firmware reset set and cleared, hardware reset
// set and cleared, each the register holding word 0.
template <typename Messages> void expectResetPulses(const Messages& sent)
{
    ASSERT_EQ(sent.size(), 4u);
    const uint16_t resets[] = {0x2, 0x0, 0x1, 0x0};
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(sent[i].offsetWord, 0u) << i;
        EXPECT_EQ(sent[i].words[0] & 0x3, resets[i]) << i;
        EXPECT_EQ(sent[i].type, 0) << i;
    }
}

TEST(TavuQuarro_ZQ1c_prot_v01_fw_v01Test, ResetSequenceWaitsForTheBootThenPulsesBriefly)
{
    ScopedManualClock clock;
    OpenQuarro m;
    ASSERT_EQ(m.allocateBuffers(), Success);
    ErrorCodes_t result = ErrorUnknown;
    clock->clearSleepLog();
    EXPECT_EQ(clock->runDriven([&] { result = m.runResetSequence(); }), 17011ms);
    EXPECT_EQ(result, Success);
    EXPECT_EQ(clock->sleepLog(), (std::vector<Clock::duration>{16s, 1s, 1ms, 10ms}));
    expectResetPulses(m.takeMessages());
    m.freeBuffers();
}

TEST(TavuQuarro_ZQ1c_prot_v01_fw_v01Test, TheTimedResetTakesAnyBootWait)
{
    // The shared operation on its own, as the ZQ3c boards call it with
    // their 23 s, and without a boot wait.
    ScopedManualClock clock;
    OpenQuarro m;
    ASSERT_EQ(m.allocateBuffers(), Success);
    const struct {
        int32_t bootWait;
        std::vector<Clock::duration> waits;
    } cases[] = {
        {23, {23s, 1s, 1ms, 10ms}},
        {0, {1s, 1ms, 10ms}},
        {-5, {1s, 1ms, 10ms}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bootWait);
        clock->clearSleepLog();
        ErrorCodes_t result = ErrorUnknown;
        clock->runDriven([&] { result = TavuTimedReset::run(m, c.bootWait); });
        EXPECT_EQ(result, Success);
        EXPECT_EQ(clock->sleepLog(), c.waits);
        expectResetPulses(m.takeMessages());
    }
    m.freeBuffers();
}

} // namespace
