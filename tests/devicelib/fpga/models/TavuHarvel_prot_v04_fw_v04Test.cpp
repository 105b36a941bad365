// The 384-channel reference model's data: its register map against the map
// of its documentation (written out here on its own), its tables with the
// exact doubles they state, its default image and the compensation state
// every channel starts with.

#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"
#include "devicelib/core/BoolArrayCoder.h"
#include "devicelib/core/BoolRandomArrayCoder.h"
#include "devicelib/core/DoubleOffsetBinaryCoder.h"
#include "devicelib/core/DoubleTwosCompCoder.h"
#include "devicelib/fpga/models/HarvelReferenceMap.h"
#include "devicelib/fpga/models/MapCoverageCheck.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using OpenHarvel = tavu_test::OpenHarvelModel<TavuHarvel_prot_v04_fw_v04>;

// Stated here as a literal instead of being read from the model, so that the size check can fail;
// the expected word spans and the scratch image below are built on it.
constexpr uint16_t ImageWords = 4888;

TEST(TavuHarvel_prot_v04_fw_v04Test, CodersCoverExactlyTheDocumentedMapWithoutOverlaps)
{
    const OpenHarvel model;
    // Fatal on mismatch, because the last span ends at ImageWords - 1 and a coverage result
    // against a wrong size would mean nothing.
    ASSERT_EQ(model.txDataWords, ImageWords);
    // The words in use: all of the image but words 1, 2 and 4-9.
    tavu_test::checkMapCoverage(model, tavu_test::harvelReferenceMap(),
        tavu_test::wordSpans({{0, 0}, {3, 3}, {10, ImageWords - 1}}));
}

// Three views of the same coders: their class through dynamic_cast, which gives null for another
// kind, their range thresholds through getConfig, and their resolution and clamping through the
// bits that encode leaves in an image.
TEST(TavuHarvel_prot_v04_fw_v04Test, CoderKindsResolutionsAndThresholds)
{
    const OpenHarvel m;
    // Kinds: the stimulus filters write options through a pattern table.
    EXPECT_NE(
        dynamic_cast<const BoolRandomArrayCoder*>(m.coders.record().vcVoltageFilterCoder), nullptr);
    EXPECT_NE(
        dynamic_cast<const BoolRandomArrayCoder*>(m.coders.record().ccCurrentFilterCoder), nullptr);
    EXPECT_NE(dynamic_cast<const BoolArrayCoder*>(m.coders.record().vcCurrentFilterCoder), nullptr);
    // The two time fields use different codings. In offset binary, code 0 stands for the low end
    // of the range, while in two's complement it stands for zero, so swapping the kinds would
    // change the bits written for the same value.
    EXPECT_NE(dynamic_cast<const DoubleOffsetBinaryCoder*>(
                  m.protocolEncoder.coders().protocolTime0Coders[14]),
        nullptr);
    EXPECT_NE(dynamic_cast<const DoubleTwosCompCoder*>(
                  m.protocolEncoder.coders().protocolTime0StepCoders[14]),
        nullptr);
    EXPECT_NE(dynamic_cast<const DoubleOffsetBinaryCoder*>(
                  m.coders.record().rsPredTauCompensationCoders[383]),
        nullptr);

    // The thresholds between the capacitance ranges and of the time constant.
    MultiRangeCoder::MultiRangeConfig_t config;
    // Each capacitance threshold lies midway between one range's maximum and the next range's
    // minimum: (6.25 + 6.34765625) / 2 = 6.298828125 here, and (15 + 15.46875) / 2 = 15.234375 for
    // the membrane.
    m.coders.record().pipetteCapValCompensationMultiCoders[383]->getConfig(config);
    EXPECT_EQ(config.thresholds, (std::vector<double>{6.298828125, 12.59765625, 25.1953125}));
    m.coders.record().pipetteCapCcValCompensationMultiCoders[0]->getConfig(config);
    EXPECT_EQ(config.thresholds, (std::vector<double>{6.298828125, 12.59765625, 25.1953125}));
    m.coders.record().membraneCapValCompensationMultiCoders[7]->getConfig(config);
    EXPECT_EQ(config.thresholds, (std::vector<double>{15.234375, 45.703125, 137.109375}));
    m.coders.record().membraneCapTauValCompensationMultiCoders[0]->getConfig(config);
    ASSERT_EQ(config.thresholds.size(), 1u);
    // The time constant ranges overlap, range 1 starting near 6.25 and range 0 ending near 160, so
    // this threshold is no midpoint but one step past range 0's end. The decimal 160.625 is
    // compared with a tolerance because the range values carry rounding digits; the next check is
    // exact against the range itself.
    EXPECT_DOUBLE_EQ(config.thresholds[0], 160.625);
    EXPECT_EQ(config.thresholds[0], m.membraneCapTauRanges[0].max + m.membraneCapTauRanges[0].step);

    // Resolutions and limits, seen through what the coders write.
    std::vector<uint16_t> image(ImageWords, 0);
    // The changed window starts empty, with start at the image's end and end at 0. The encode
    // calls below all share it and it is never reset, so at the end it reflects every write made
    // here.
    uint16_t start = ImageWords;
    uint16_t end = 0;
    // A stimulus filter index becomes its pattern.
    m.coders.record().vcVoltageFilterCoder->encode(1, image, start, end);
    // Index 1 is written as pattern 2 in bits 4-7 of word 11; a coder that wrote the index itself
    // would leave 1 here.
    EXPECT_EQ((image[11] >> 4) & 0xF, 2);
    // Protocol voltages: 0.125 mV steps, clamped at 32767 steps.
    EXPECT_EQ(m.protocolEncoder.coders().voltageProtocolStim0Coders[0][3]->encode(
                  5000.0, image, start, end),
        32767 * 0.125);
    // 5000 / 0.125 would be 40000 steps, so the coder clamps and returns the value it really
    // wrote, 4095.875. The field spans two words, low word first.
    EXPECT_EQ(image[208 + 48], 0x7FFF);
    EXPECT_EQ(image[208 + 49], 0);
    // Current items: steps of 1.953125 pA on the same words.
    EXPECT_EQ(m.protocolEncoder.coders().currentProtocolStim0Coders[0][3]->encode(
                  -1.953125, image, start, end),
        -1.953125);
    // Minus one step is all ones in two's complement across both words. This also shows that the
    // sign reaches the high word and that the earlier voltage code is fully overwritten.
    EXPECT_EQ(image[208 + 48], 0xFFFF);
    EXPECT_EQ(image[208 + 49], 0xFFFF);
    // The pipette capacitance picks its range by value: 20 pF is range 2,
    // code (20 - 12.6953125) / 0.1953125 rounded.
    EXPECT_EQ(
        m.coders.record().pipetteCapValCompensationMultiCoders[1]->encode(20.0, image, start, end),
        12.6953125 + 37 * 0.1953125);
    // (20 - 12.6953125) / 0.1953125 is 37.4, hence code 37 and a returned 19.921875. In the upper
    // byte the range index takes the top two bits and the code the lower six, giving 128 + 37 =
    // 165.
    EXPECT_EQ(image[3160] >> 8, (2u << 6) | 37u);
    // The bandwidth takes 3 bits: option 7 of channel 383 at word 4095 bits 12-14.
    m.coders.record().rsCorrBwCompensationCoders[383]->encode(7, image, start, end);
    // Option 7 fills all three bits, 7 << 12 = 0x7000, and the comparison of the whole word shows
    // that no neighbouring bit was set.
    EXPECT_EQ(image[4095], 0x7000);
    // The end of the window is exclusive: the highest word written in this test is 4095, so it
    // stands at 4096.
    EXPECT_EQ(end, 4096);
}

// The tables the record derives: steps from the ranges' ends, the copies
// one table takes of another, the calibration and compensation ranges built
// by their rules, the clock ratio's traces in the time constants and
// bandwidths, and the selections the device starts with. The literals of the
// record itself are seen at work elsewhere (the connection acceptance table,
// the command cases).
TEST(TavuHarvel_prot_v04_fw_v04Test, DerivedTablesHoldTheDocumentedValuesToTheLastBit)
{
    OpenHarvel m;
    // One unit in the last place below 0.8.
    EXPECT_EQ(m.clockRatio, 0.7999999999999999);
    // Makes sure the literal above did not itself round to the double nearest 0.8, which would
    // leave the exact comparison without meaning.
    EXPECT_LT(m.clockRatio, 0.8);

    EXPECT_EQ(m.totalChannelsNum, 768);
    EXPECT_EQ(m.rxMaxPayloadBytes, 1536u);
    // Parts with length 0 carry the offset 0xFFFF. The others follow one another without gaps: 0 +
    // 768 = 768, 768 + 4 = 772, 772 + 1 = 773.
    EXPECT_EQ(m.rxWordOffsets, (std::vector<uint16_t>{0, 0xFFFF, 0xFFFF, 0xFFFF, 768, 772, 773}));
    EXPECT_EQ(m.rxWordLengths, (std::vector<uint16_t>{768, 0, 0, 0, 4, 1, 1}));

    const double vcStep[] = {0.00030517578125, 0.001220703125, 0.001220703125, 0.01220703125};
    // A fatal check, since the loop indexes four entries and a shorter table would be read out of
    // bounds.
    ASSERT_EQ(m.vcCurrentRangesArray().size(), 4u);
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(m.vcCurrentRangesArray()[r].step, vcStep[r]);
    }
    ASSERT_EQ(m.liquidJunctionRangesArray().size(), 1u);
    EXPECT_EQ(m.liquidJunctionRangesArray()[0].min, -512.0);
    EXPECT_EQ(m.liquidJunctionRangesArray()[0].step, 0.125);
    EXPECT_EQ(m.ccCurrentRangesArray()[0].step, 1.953125);
    EXPECT_EQ(m.ccVoltageRangesArray()[0].step, 0.030517578125);

    // The readout filters and the rate maps serve both modalities.
    ASSERT_EQ(m.ccVoltageFiltersArray().size(), m.vcCurrentFiltersArray().size());
    for (std::size_t i = 0; i < m.vcCurrentFiltersArray().size(); ++i) {
        EXPECT_EQ(m.ccVoltageFiltersArray()[i].value, m.vcCurrentFiltersArray()[i].value);
    }
    EXPECT_EQ(m.samplingRateVoltageFilterMap, m.samplingRateCurrentFilterMap);

    // Calibration: one gain range for all four gains, the offset ranges
    // copies of the signal ranges, the shunt conductance derived per
    // voltage-clamp current range.
    for (const RangedMeasurement_t* gain : {&m.calibValues.ranges().calibCcVoltageGainRange,
             &m.calibValues.ranges().calibVcVoltageGainRange,
             &m.calibValues.ranges().calibCcCurrentGainRange}) {
        // The fourth gain range, that of the voltage-clamp current, is the yardstick for the other
        // three.
        EXPECT_EQ(gain->step, m.calibValues.ranges().calibVcCurrentGainRange.step);
        EXPECT_EQ(gain->max, m.calibValues.ranges().calibVcCurrentGainRange.max);
    }
    EXPECT_EQ(m.calibValues.ranges().calibCcVoltageOffsetRanges[0].step,
        m.ccVoltageRangesArray()[0].step);
    ASSERT_EQ(m.calibValues.ranges().calibVcCurrentOffsetRanges.size(), 4u);
    EXPECT_EQ(
        m.calibValues.ranges().calibVcCurrentOffsetRanges[3].max, m.vcCurrentRangesArray()[3].max);
    ASSERT_EQ(m.calibValues.ranges().calibShConductanceRanges.size(), 4u);
    // The range is signed with 2^17 steps on each side of zero: 0.01953125 / 131072 =
    // 1.4901161193847656e-07. The maximum therefore ends one step short of the minimum's
    // magnitude.
    EXPECT_EQ(m.calibValues.ranges().calibShConductanceRanges[0].min, -0.01953125);
    EXPECT_EQ(m.calibValues.ranges().calibShConductanceRanges[0].step, 1.4901161193847656e-07);
    EXPECT_EQ(m.calibValues.ranges().calibShConductanceRanges[0].max,
        0.01953125 - 1.4901161193847656e-07);
    // The conductance step grows with the current step: from range 0 to range 3 both grow by a
    // factor of 40, 0.00030517578125 to 0.01220703125 for the current.
    EXPECT_EQ(m.calibValues.ranges().calibShConductanceRanges[3].step, 0.09765625 / 16384);

    // Compensation ranges.
    const double cp[4][3] = {{3.173828125, 6.25, 0.048828125}, {6.34765625, 12.5, 0.09765625},
        {12.6953125, 25, 0.1953125}, {25.390625, 50, 0.390625}};
    // Each range holds 64 codes, so min = max - 63 * step: 15 - 63 * 0.15625 = 5.15625. Membrane
    // ranges grow threefold from one to the next, pipette ranges twofold.
    const double cm[4][3] = {{5.15625, 15, 0.15625}, {15.46875, 45, 0.46875},
        {46.40625, 135, 1.40625}, {139.21875, 405, 4.21875}};
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(m.pipetteCapacitanceRanges[r].min, cp[r][0]);
        EXPECT_EQ(m.pipetteCapacitanceRanges[r].max, cp[r][1]);
        EXPECT_EQ(m.pipetteCapacitanceRanges[r].step, cp[r][2]);
        EXPECT_EQ(m.membraneCapacitanceRanges[r].min, cm[r][0]);
        EXPECT_EQ(m.membraneCapacitanceRanges[r].max, cm[r][1]);
        EXPECT_EQ(m.membraneCapacitanceRanges[r].step, cm[r][2]);
    }
    // The time constants carry the clock ratio's last digits.
    ASSERT_EQ(m.membraneCapTauRanges.size(), 2u);
    // The minimum equals the step, and the maximum is 256 steps: 256 * 0.625 = 160 apart from the
    // last digits. Range 1 is ten times as large throughout.
    EXPECT_EQ(m.membraneCapTauRanges[0].min, 0.6250000000000001);
    EXPECT_EQ(m.membraneCapTauRanges[0].max, 160.00000000000003);
    EXPECT_EQ(m.membraneCapTauRanges[0].step, 0.6250000000000001);
    EXPECT_EQ(m.membraneCapTauRanges[1].min, 6.250000000000002);
    EXPECT_EQ(m.membraneCapTauRanges[1].max, 1600.0000000000005);
    EXPECT_EQ(m.rsPredTauRange.step, 2.0 / (81.92 / 102.4));
    EXPECT_EQ(m.rsPredTauRange.min, 2.5);
    EXPECT_EQ(m.rsPredTauRange.max, 640.0);

    const double bandwidths[]
        = {49.73625, 24.8675, 12.43375, 6.2175, 3.10875, 1.55375, 0.7775, 0.38875};
    const double bases[] = {39.789, 19.894, 9.947, 4.974, 2.487, 1.243, 0.622, 0.311};
    ASSERT_EQ(m.rsCorrBwArray.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        // The divisor is written as the quotient, not as 0.8, because the two doubles differ in
        // the last place and this comparison is exact. The next one checks the readable decimal
        // with a tolerance: 39.789 / 0.8 = 49.73625.
        EXPECT_EQ(m.rsCorrBwArray[i].value, bases[i] / (81.92 / 102.4));
        EXPECT_DOUBLE_EQ(m.rsCorrBwArray[i].value, bandwidths[i]);
    }

    // The selections the device starts with: the first of each list.
    EXPECT_EQ(m.currentResolution, 0.00030517578125);
    EXPECT_EQ(m.voltageResolution, 0.125);
    EXPECT_EQ(m.samplingRate.value, 5.0);
    EXPECT_EQ(m.integrationStep.value, 200.0);
}

TEST(TavuHarvel_prot_v04_fw_v04Test, BandwidthOptionsReadAsTheirLabels)
{
    OpenHarvel m;
    // Seeded so that a query which appended to the caller's list instead of replacing it would
    // show up as a ninth entry.
    std::vector<std::string> options{"stale"};
    ASSERT_EQ(m.getCompensationOptions(CompRsCp, options), Success);
    // The labels keep four digits and cut the rest off without rounding: 24.8675 reads 24.86.
    // Values below 1 kHz change to Hz, padded with a second space.
    EXPECT_EQ(options,
        (std::vector<std::string>{"49.73 kHz", "24.86 kHz", "12.43 kHz", "6.217 kHz", "3.108 kHz",
            "1.553 kHz", "777.5  Hz", "388.7  Hz"}));
    ASSERT_EQ(m.compensationOptionStrings.size(), 8u);
    for (std::size_t t = 0; t < 8; ++t) {
        EXPECT_EQ(m.compensationOptionStrings[t].empty(), t != CompRsCp) << t;
    }
    EXPECT_EQ(m.getCompensationOptions(CompCfast, options), ErrorFeatureNotImplemented);
    EXPECT_EQ(m.getCompensationOptions(CompCcCfast, options), ErrorFeatureNotImplemented);
    EXPECT_EQ(options.size(), 8u) << "a refused query leaves the output";
}

TEST(TavuHarvel_prot_v04_fw_v04Test, DefaultImageIsZeroButWordTwo)
{
    const OpenHarvel m;
    ASSERT_EQ(m.txWords.size(), 4888u);
    for (std::size_t w = 0; w < m.txWords.size(); ++w) {
        EXPECT_EQ(m.txWords[w], w == 2 ? 112 : 0) << "word " << w;
    }
    EXPECT_GE(m.txModifiedStartingWord, m.txModifiedEndingWord)
        << "the changed window starts empty";
}

TEST(TavuHarvel_prot_v04_fw_v04Test, EveryChannelStartsWithTheDefaultCompensationState)
{
    OpenHarvel m;
    // The zeros at indices 4, 6, 7, 8 and 10 belong to the parameters expected below to be
    // unimplemented. The third value is the smallest time constant over the smallest capacitance,
    // 0.625 / 5.15625 = 0.1212, which lies under the 0.4 minimum of the resistance's descriptor.
    const std::vector<double> defaults
        = {3.173828125, 5.15625, 0.12121212121212123, 1, 0, 1.0625, 0, 0, 0, 3.173828125, 0};
    EXPECT_EQ(m.defaultUserDomainParams, defaults);
    ASSERT_EQ(m.compValueMatrix.size(), 384u);
    EXPECT_EQ(m.compValueMatrix[0], defaults);
    EXPECT_EQ(m.compValueMatrix[383], defaults);
    for (std::size_t t = 0; t < 8; ++t) {
        // Compensation types with a switch hold one flag per channel, all off; for the others the
        // vector is empty, so it must not be indexed by channel.
        const bool switched = t == 0 || t == 1 || t == 3 || t == 4 || t == 6;
        EXPECT_EQ(m.compensationsEnableFlags[t], std::vector<bool>(switched ? 384 : 0, false)) << t;
    }
    EXPECT_FALSE(m.areVcCompensationsActivated);
    EXPECT_FALSE(m.areCcCompensationsActivated);
    EXPECT_EQ(m.selectedRsCorrBws, std::vector<uint16_t>(384, 0));

    // The descriptors of the six parameters, from the ranges.
    struct Descriptor {
        CompensationUserParams_t p;
        const char* name;
        // The step count includes both ends: (50 - 3.173828125) / 0.048828125 + 1 = 960. For the
        // capacitances, min and step come from the first range and max from the last.
        double min, max, step, steps;
        int32_t decimals;
        int32_t prefix;
        const char* unit;
    };
    const Descriptor descriptors[] = {
        {U_CpVc, "Pipette Capacitance (VC)", 3.173828125, 50, 0.048828125, 960, 3, PrefixPico, "F"},
        {U_Cm, "Membrane Capacitance", 5.15625, 405, 0.15625, 2560, 3, PrefixPico, "F"},
        {U_Rs, "Access Resistance", 0.4, 25.6, 0.4, 64, 1, PrefixMega, "Ohm"},
        {U_RsCp, "Correction Percentage", 1, 100, 1, 100, 1, PrefixNone, "%"},
        {U_RsPg, "Prediction Gain", 1.0625, 5, 0.0625, 64, 3, PrefixNone, ""},
        {U_CpCc, "Pipette Capacitance (CC)", 3.173828125, 50, 0.048828125, 960, 3, PrefixPico, "F"},
    };
    for (const Descriptor& d : descriptors) {
        CompensationControl_t c;
        ASSERT_EQ(m.getCompensationControl(d.p, c), Success) << d.name;
        EXPECT_TRUE(c.implemented);
        EXPECT_EQ(c.name, d.name);
        EXPECT_EQ(c.min, d.min) << d.name;
        EXPECT_EQ(c.max, d.max) << d.name;
        // This query reports the full range as compensable, unlike the per-channel controls
        // checked further down, whose limits can be narrower or wider.
        EXPECT_EQ(c.compensableMin, d.min) << d.name;
        EXPECT_EQ(c.compensableMax, d.max) << d.name;
        EXPECT_EQ(c.step, d.step) << d.name;
        EXPECT_EQ(c.steps, d.steps) << d.name;
        EXPECT_EQ(c.decimals, d.decimals) << d.name;
        EXPECT_EQ(c.value, d.min) << d.name;
        EXPECT_EQ(c.prefix, d.prefix) << d.name;
        EXPECT_EQ(c.unit, d.unit) << d.name;
        ASSERT_EQ(m.compensationControls[d.p].size(), 384u);
        EXPECT_EQ(m.compensationControls[d.p][200].name, d.name);
    }
    for (CompensationUserParams_t p :
        {CompensationUserParams_t(4), CompensationUserParams_t(6), CompensationUserParams_t(7),
            CompensationUserParams_t(8), CompensationUserParams_t(10)}) {
        CompensationControl_t c;
        // A marker that shows a refused query leaves the caller's struct unwritten.
        c.name = "untouched";
        EXPECT_EQ(m.getCompensationControl(p, c), ErrorFeatureNotImplemented);
        EXPECT_EQ(c.name, "untouched");
        EXPECT_TRUE(m.compensationControls[p].empty());
    }

    // Every channel's compensable limits, computed before any modality was
    // chosen; the prediction gain's interval starts empty.
    struct Limits {
        CompensationUserParams_t p;
        double min, max, step;
    };
    // The resistance limits combine opposite ends of time constant and capacitance: 0.625 / 405 =
    // 0.00154 at the low end and 1600 / 5.15625 = 310.3 at the high end.
    const Limits limits[] = {
        {U_CpVc, 0, 45, 0.048828125},
        {U_Cm, 5.15625, 405, 0.15625},
        {U_Rs, 0.0015432098765432102, 310.30303030303037, 0.1},
        {U_RsCp, 0, 100, 1},
        {U_RsPg, 1.0625, -0.75, 0.0625},
        {U_CpCc, 3.173828125, 50, 0.048828125},
    };
    // First, middle and last channel stand for all 384.
    for (uint16_t ch : {0, 191, 383}) {
        for (const Limits& l : limits) {
            const CompensationControl_t& c = m.compensationControls[l.p][ch];
            EXPECT_EQ(c.compensableMin, l.min) << l.p << " channel " << ch;
            EXPECT_EQ(c.compensableMax, l.max) << l.p << " channel " << ch;
            EXPECT_EQ(c.step, l.step) << l.p << " channel " << ch;
        }
    }
    std::vector<RangedMeasurement_t> ranges;
    double value = 0;
    ASSERT_EQ(m.getCompensationFeatures(U_RsPg, ranges, value), Success);
    ASSERT_EQ(ranges.size(), 384u);
    // An empty interval is expressed as min above max, here 1.0625 against -0.75, so code using
    // these ranges cannot assume they are ordered.
    EXPECT_GT(ranges[5].min, ranges[5].max);
}

TEST(TavuHarvel_prot_v04_fw_v04Test, FeaturesTheModelLacksAreAbsent)
{
    const OpenHarvel m;
    // Absence takes two forms: a single coder is a null pointer, while a list of coders is empty.
    EXPECT_EQ(m.protocolEncoder.coders().stateArrayStatesNumCoder, nullptr);
    EXPECT_TRUE(m.coders.record().zapCoders.empty());
    EXPECT_TRUE(m.coders.record().gateVoltageCoders.empty());
    EXPECT_TRUE(m.coders.record().sourceVoltageCoders.empty());
    EXPECT_TRUE(m.coders.record().customFlagsCoders.empty());
    EXPECT_TRUE(m.coders.record().customOptionsCoders.empty());
    EXPECT_TRUE(m.coders.record().customDoublesCoders.empty());
    EXPECT_TRUE(m.protocolEncoder.coders().protocolFrequency0Coders.empty());
    EXPECT_EQ(m.protocolEncoder.coders().protocolResetCoder, nullptr);
}

} // namespace
