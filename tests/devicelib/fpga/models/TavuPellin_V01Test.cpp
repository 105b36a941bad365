// The two nanopore models: the tables their records derive,
// the default image and the reset sequence with its start-up fields on the
// manual clock. Their command cases (gate and source codes, the filter each
// rate selects, the features the models lack, indexes beyond the tables)
// are in the shared table of FpgaModelCommandCasesTest.

#include "devicelib/fpga/models/TavuPellin_V01.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/DoubleOffsetBinaryCoder.h"
#include "devicelib/core/DoubleTwosCompCoder.h"
#include "devicelib/fpga/models/MapCoverageCheck.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuPellin_SR7p5kHz_V01.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using tavu_test::indexed;
using tavu_test::MapRow;
using OpenPellin = tavu_test::OpenPellinModel<TavuPellin_V01>;
using OpenPellin7p5 = tavu_test::OpenPellinModel<TavuPellin_SR7p5kHz_V01>;
using namespace std::chrono_literals;

constexpr int Channels = 384;
constexpr int Boards = 24;

// A measurement with exactly this value, prefix and unit.
::testing::AssertionResult isMeasurement(
    const Measurement_t& m, double value, int32_t prefix, const std::string& unit)
{
    if (m.value == value && m.prefix == prefix && m.unit == unit) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
        << m.value << " (prefix " << m.prefix << ") " << m.unit << " instead of " << value
        << " (prefix " << prefix << ") " << unit;
}

// The tables both classes share, as far as the record derives them (the
// record's own literals are seen at work in the command cases and the
// connection acceptance table); the 7.5 kHz class differs only in its rates
// and auxiliary frame, which the callers check.
template <typename Open> void expectCommonTables(Open& m)
{
    EXPECT_EQ(m.totalChannelsNum, 768);
    EXPECT_EQ(m.rxMaxPayloadBytes, 1536u);
    EXPECT_EQ(m.rxWordOffsets, (std::vector<uint16_t>{0, 0xFFFF, 0xFFFF, 0xFFFF, 768, 772, 773}));
    EXPECT_EQ(m.txMaxWords, m.txDataWords);
    EXPECT_EQ(m.txMaxRegisters, m.txDataWords / 2);

    // Current steps are max / 32767.
    ASSERT_EQ(m.vcCurrentRangesArray().size(), 2u);
    EXPECT_EQ(m.vcCurrentRangesArray()[0].step, 0.12207403790398877);
    EXPECT_EQ(m.vcCurrentRangesArray()[1].step, 0.0061037018951994385);
    ASSERT_EQ(m.liquidJunctionRangesArray().size(), 1u);
    EXPECT_EQ(m.liquidJunctionRangesArray()[0].min, -500.0);
    EXPECT_TRUE(m.vcVoltageFiltersArray().empty());
    EXPECT_TRUE(m.samplingRateVoltageFilterMap.empty());

    // Every board's gate and source voltage starts at 0 mV.
    ASSERT_EQ(m.selectedGateVoltageVector.size(), 24u);
    ASSERT_EQ(m.selectedSourceVoltageVector.size(), 24u);
    for (std::size_t b = 0; b < 24; ++b) {
        EXPECT_TRUE(isMeasurement(m.selectedGateVoltageVector[b], 0.0, PrefixMilli, "V")) << b;
        EXPECT_TRUE(isMeasurement(m.selectedSourceVoltageVector[b], 0.0, PrefixMilli, "V")) << b;
    }

    EXPECT_EQ(m.calibValues.ranges().calibVcCurrentGainRange.max, 31.9990234375);
    EXPECT_EQ(m.calibValues.ranges().calibVcVoltageGainRange.step, 0.0009765625);
    ASSERT_EQ(m.calibValues.ranges().calibVcCurrentOffsetRanges.size(), 2u);
    EXPECT_EQ(m.calibValues.ranges().calibVcCurrentOffsetRanges[1].step, 0.0061037018951994385);
    ASSERT_EQ(m.calibValues.ranges().calibShConductanceRanges.size(), 2u);
    EXPECT_EQ(m.calibValues.ranges().calibShConductanceRanges[0].min, -0.9765923032319102);
    EXPECT_EQ(m.calibValues.ranges().calibShConductanceRanges[0].max, 0.9765848524239326);
    EXPECT_EQ(m.calibValues.ranges().calibShConductanceRanges[0].step, 7.450807977538377e-06);
    EXPECT_EQ(m.calibValues.ranges().calibShConductanceRanges[1].min, -0.04882961516159551);
    EXPECT_EQ(m.calibValues.ranges().calibShConductanceRanges[1].max, 0.04882924262119663);
    EXPECT_EQ(m.calibValues.ranges().calibShConductanceRanges[1].step, 3.7254039887691885e-07);

    // The board starts on the 200 nA range and the 20 kHz filter.
    EXPECT_EQ(m.selectedVcCurrentRangeIdx(), 1u);
    EXPECT_EQ(m.selectedVcCurrentFilterIdx(), 1u);
    EXPECT_EQ(m.currentRange.max, 200.0);
    EXPECT_EQ(m.currentResolution, 0.0061037018951994385);
    EXPECT_EQ(m.voltageResolution, 1.0);
    EXPECT_EQ(m.selectedSamplingRateIdx(), 0u);

    // The default image: all 0 but word 2, with an empty changed window.
    for (std::size_t w = 0; w < m.txWords.size(); ++w) {
        ASSERT_EQ(m.txWords[w], w == 2 ? 112 : 0) << "word " << w;
    }
    EXPECT_GE(m.txModifiedStartingWord, m.txModifiedEndingWord);

    // What the models lack has no coder.
    EXPECT_EQ(m.coders.record().clampingModalityCoder, nullptr);
    EXPECT_EQ(m.coders.record().vcVoltageFilterCoder, nullptr);
    EXPECT_EQ(m.coders.record().ccCurrentRangeCoder, nullptr);
    EXPECT_EQ(m.protocolEncoder.coders().protocolResetCoder, nullptr);
    EXPECT_EQ(m.coders.record().zapDurationCoder, nullptr);
    EXPECT_TRUE(m.coders.record().vHalfTunerCoders.empty());
    EXPECT_TRUE(m.coders.record().cHoldTunerCoders.empty());
    EXPECT_TRUE(m.coders.record().calibResistorCoders.empty());
    EXPECT_TRUE(m.protocolEncoder.coders().protocolStimHalfCoders.empty());
    EXPECT_TRUE(m.protocolEncoder.coders().currentProtocolStim0Coders.empty());
    EXPECT_TRUE(m.coders.record().zapCoders.empty());
    EXPECT_TRUE(m.coders.record().pipetteCapEnCompensationCoders.empty());
}

// Every sampling period is the inverse of its rate, and the rate starts at
// the first one.
template <typename Open> void expectRatesAndPeriods(Open& m, std::size_t rates)
{
    ASSERT_EQ(m.samplingRatesArray().size(), rates);
    ASSERT_EQ(m.realSamplingRatesArray.size(), rates);
    ASSERT_EQ(m.samplingRateCurrentFilterMap.size(), rates);
    for (std::size_t i = 0; i < rates; ++i) {
        EXPECT_NEAR(m.samplingRatesArray()[i].getNoPrefixValue()
                * m.realSamplingRatesArray[i].getNoPrefixValue(),
            1.0, 1e-12)
            << "rate " << i;
    }
    EXPECT_EQ(m.selectedSamplingRateIdx(), 0u);
    EXPECT_EQ(m.samplingRate.value, m.samplingRatesArray()[0].value);
    EXPECT_EQ(m.integrationStep.value, m.realSamplingRatesArray[0].value);
}

TEST(TavuPellin_V01Test, DerivedTablesHoldTheDocumentedValues)
{
    OpenPellin m;
    expectCommonTables(m);
    EXPECT_EQ(m.rxWordLengths, (std::vector<uint16_t>{768, 0, 0, 0, 4, 1, 2}));
    expectRatesAndPeriods(m, 6);
}

TEST(TavuPellin_V01Test, TheSevenPointFiveKilohertzBoardChangesOnlyItsRatesAndAuxiliaryFrame)
{
    OpenPellin7p5 m;
    expectCommonTables(m);
    EXPECT_EQ(m.rxWordLengths, (std::vector<uint16_t>{768, 0, 0, 0, 4, 1, 1}));
    expectRatesAndPeriods(m, 5);
}

// ---- register map -----------------------------------------------------------------------

// The register map as documented for both nanopore models.
std::vector<MapRow> documentedMap()
{
    using tavu_test::addBitArray;
    using tavu_test::addWordPerElement;
    std::vector<MapRow> map = {
        {{"deviceResetCoder"}, 0, 0, 1},
        {{"fpgaResetCoder"}, 0, 1, 1},
        {{"samplingRateCoder"}, 0, 3, 4},
        {{"startupStage2Coder"}, 2, 0, 2},
        {{"startupStage1Coder"}, 2, 2, 2},
        {{"vcCurrentRangeCoder"}, 10, 0, 4},
        {{"vcVoltageRangeCoder"}, 10, 4, 4},
        {{"vcCurrentFilterCoder"}, 11, 0, 4},
        {{"protocolIdCoder"}, 84, 0, 16},
        {{"protocolItemsNumberCoder"}, 85, 0, 16},
        {{"protocolSweepsNumberCoder"}, 86, 0, 16},
        {{"voltageProtocolRestCoders[0]"}, 87, 0, 16},
    };
    // Bit arrays: channel c at word W + c / 16, bit c % 16.
    addBitArray(map, {"digitalOffsetCompensationCoders"}, Channels, 12);
    addBitArray(map, {"stimulusOnOffCoders"}, Channels, 36);
    addBitArray(map, {"channelOnOffCoders"}, Channels, 60);

    // Item i from word 88 + 16 i.
    addVoltageProtocolItems(map, 15, 88);

    // One word per channel (c) or board (b): word W + c, W + b.
    addWordPerElement(map, {"vHoldTunerCoders[0]"}, Channels, 328);
    addWordPerElement(map, {"gateVoltageCoders"}, Boards, 712);
    addWordPerElement(map, {"sourceVoltageCoders"}, Boards, 736);
    addWordPerElement(
        map, {"calibShConductanceCoders[0]", "calibShConductanceCoders[1]"}, Channels, 760);
    addWordPerElement(map, {"calibVcVoltageGainCoders"}, Channels, 1144);
    addWordPerElement(map, {"calibVcVoltageOffsetCoders[0]"}, Channels, 1528);
    addWordPerElement(map, {"calibVcCurrentGainCoders"}, Channels, 1912);
    addWordPerElement(
        map, {"calibVcCurrentOffsetCoders[0]", "calibVcCurrentOffsetCoders[1]"}, Channels, 2296);
    addWordPerElement(map, {"liquidJunctionVoltageCoders[0]"}, Channels, 2680);
    return map;
}

template <typename Open> void expectDocumentedMap(const Open& model)
{
    // The words in use: 0, 2, 10, 11 and 12 to the image's end.
    tavu_test::checkMapCoverage(model, documentedMap(),
        tavu_test::wordSpans({{0, 0}, {2, 2}, {10, 3063}}),
        {{"startupStage1Coder", model.startupStage1Coder},
            {"startupStage2Coder", model.startupStage2Coder}});
}

TEST(TavuPellin_V01Test, CodersCoverExactlyTheDocumentedMap)
{
    const OpenPellin model;
    expectDocumentedMap(model);
}

TEST(TavuPellin_V01Test, TheSevenPointFiveKilohertzBoardKeepsTheMap)
{
    const OpenPellin7p5 model;
    expectDocumentedMap(model);
}

TEST(TavuPellin_V01Test, CoderKindsAndResolutions)
{
    const OpenPellin m;
    EXPECT_NE(dynamic_cast<const DoubleOffsetBinaryCoder*>(m.coders.record().gateVoltageCoders[23]),
        nullptr);
    EXPECT_NE(
        dynamic_cast<const DoubleOffsetBinaryCoder*>(m.coders.record().sourceVoltageCoders[23]),
        nullptr);
    EXPECT_NE(dynamic_cast<const DoubleOffsetBinaryCoder*>(
                  m.protocolEncoder.coders().protocolTime0Coders[14]),
        nullptr);
    EXPECT_NE(dynamic_cast<const DoubleTwosCompCoder*>(
                  m.protocolEncoder.coders().protocolTime0StepCoders[14]),
        nullptr);
    EXPECT_NE(dynamic_cast<const DoubleTwosCompCoder*>(m.coders.record().vHoldTunerCoders[0][383]),
        nullptr);

    // Resolutions and limits, seen through what the coders write.
    std::vector<uint16_t> image(3064, 0);
    uint16_t start = 3064;
    uint16_t end = 0;
    // The gate coder itself reaches down to -31744 mV, code 0.
    EXPECT_EQ(
        m.coders.record().gateVoltageCoders[0]->encode(-40000.0, image, start, end), -31744.0);
    EXPECT_EQ(image[712], 0);
    // Protocol voltages: 1 mV steps, clamped at 32767 steps.
    EXPECT_EQ(m.protocolEncoder.coders().voltageProtocolStim0Coders[0][14]->encode(
                  40000.0, image, start, end),
        32767.0);
    EXPECT_EQ(image[88 + 16 * 14], 0x7FFF);
    // The holding voltage stops at 500 mV.
    EXPECT_EQ(m.coders.record().vHoldTunerCoders[0][0]->encode(600.0, image, start, end), 500.0);
    // Shunt conductance of the 200 nA range: one step is code 1.
    EXPECT_EQ(m.coders.record().calibShConductanceCoders[1][0]->encode(
                  3.7254039887691885e-07, image, start, end),
        3.7254039887691885e-07);
    EXPECT_EQ(image[760], 1);
    // Current offsets in the steps of their range.
    EXPECT_EQ(
        m.coders.record().calibVcCurrentOffsetCoders[0][383]->encode(-4000.0, image, start, end),
        -4000.0);
    EXPECT_EQ(image[2679], static_cast<uint16_t>(-32767));
    // Gains in steps of 2^-10: 1.0 is code 1024.
    EXPECT_EQ(m.coders.record().calibVcCurrentGainCoders[0]->encode(1.0, image, start, end), 1.0);
    EXPECT_EQ(image[1912], 1024);
}

// ---- the default configuration -----------------------------------------------------------

// The model with its buffers, channel data and default configuration, no
// threads: commands encode into the image and queue.
template <typename Open> std::unique_ptr<Open> configuredModel(ManualClock& clock)
{
    auto m = std::make_unique<Open>();
    EXPECT_EQ(m->allocateBuffers(), Success);
    m->createChannelData();
    clock.runDriven([&] { m->applyDefaultConfiguration(); });
    m->takeMessages();
    return m;
}

TEST(TavuPellin_V01Test, DefaultConfigurationStartsEveryBoardAtZeroVolts)
{
    ScopedManualClock clock;
    std::unique_ptr<OpenPellin> m = configuredModel<OpenPellin>(clock.clock());
    EXPECT_EQ(m->field(0, 3, 4), 0u) << "6.25 kHz";
    EXPECT_EQ(m->field(10, 0, 4), 1u) << "the 200 nA range";
    EXPECT_EQ(m->field(11, 0, 4), 1u) << "the 20 kHz filter";
    for (uint16_t b = 0; b < 24; ++b) {
        EXPECT_EQ(m->txWords[712 + b], 0x7C00) << "gate of board " << b;
        EXPECT_EQ(m->txWords[736 + b], 0x8000) << "source of board " << b;
    }
    RangedMeasurement_t range;
    ASSERT_EQ(m->getGateVoltagesFeatures(range), Success);
    EXPECT_EQ(range.max, 24000.0);
    ASSERT_EQ(m->getSourceVoltagesFeatures(range), Success);
    EXPECT_EQ(range.step, 0.0625);
    m->freeBuffers();
}

// ---- reset sequence ----------------------------------------------------------------------

template <typename Open> void expectNanoporeReset(ManualClock& clock, Open& m)
{
    ASSERT_EQ(m.allocateBuffers(), Success);
    ErrorCodes_t result = ErrorUnknown;
    clock.clearSleepLog();
    const Clock::duration took = clock.runDriven([&] { result = m.runResetSequence(); });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(took, 23100ms);
    EXPECT_EQ(clock.sleepLog(), (std::vector<Clock::duration>{1s, 21s, 1s, 100ms}));

    // Word 2 gains bits 2-3, then bits 0-1, each in a message of its own;
    // then the firmware reset is set and cleared, and the hardware reset.
    const auto sent = m.takeMessages();
    ASSERT_EQ(sent.size(), 6u);
    const uint16_t word2[] = {112 | 0xC, 112 | 0xF};
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(sent[i].offsetWord, 2u) << i;
        EXPECT_EQ(sent[i].words[0], word2[i]) << i;
    }
    const uint16_t resets[] = {0x2, 0x0, 0x1, 0x0};
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(sent[2 + i].offsetWord, 0u) << i;
        EXPECT_EQ(sent[2 + i].words[0] & 0x3, resets[i]) << i;
        EXPECT_EQ(sent[2 + i].type, 0) << i;
    }
    EXPECT_EQ(m.txWords[2], 127) << "the start-up fields stay set";
    m.freeBuffers();
}

TEST(TavuPellin_V01Test, ResetSequenceSetsTheStartupFieldsThenPulses)
{
    ScopedManualClock clock;
    OpenPellin m;
    expectNanoporeReset(clock.clock(), m);

    // The start-up fields are their own coders, each of two bits.
    std::vector<uint16_t> image(3064, 0);
    uint16_t start = 3064;
    uint16_t end = 0;
    m.startupStage1Coder->encodeUint(0xFFFFFFFFu, image, start, end);
    EXPECT_EQ(image[2], 0xC);
    image[2] = 0;
    m.startupStage2Coder->encodeUint(0xFFFFFFFFu, image, start, end);
    EXPECT_EQ(image[2], 0x3);

    // Without a boot wait the pulses follow the second field at once.
    OpenPellin quick;
    quick.bootWaitSeconds = 0;
    ASSERT_EQ(quick.allocateBuffers(), Success);
    clock->clearSleepLog();
    EXPECT_EQ(clock->runDriven([&] { quick.runResetSequence(); }), 2100ms);
    EXPECT_EQ(clock->sleepLog(), (std::vector<Clock::duration>{1s, 1s, 100ms}));
    quick.freeBuffers();
}

TEST(TavuPellin_V01Test, TheSevenPointFiveKilohertzBoardResetsTheSameWay)
{
    ScopedManualClock clock;
    OpenPellin7p5 m;
    expectNanoporeReset(clock.clock(), m);
}

} // namespace
