// The 8-channel ZQ3ab test board: its register map against the map of its
// documentation (written out here on its own), its tables with the exact
// doubles the clock ratio of 1.0 gives, its all-zero start image, and the
// capacitance and time-constant ranges its multi-range coders choose.

#include "devicelib/fpga/models/TavuTestBoardZq3ab.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/fpga/models/MapCoverageCheck.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tavu_test::addRows;
using tavu_test::addTwoPerWord;
using tavu_test::addWordPerElement;
using tavu_test::indexed;
using tavu_test::MapRow;
using tavu_test::OpenFpgaModel;

// Every channel count here comes from this constant. The helpers turn it into rows that
// documentedMap collects in one vector, and the first test compares that vector with the coders of
// a constructed model. The later tests read the tables, the start image and single encoded values,
// so a wrong table and a wrong field position fail in different places. Eight channels also fix
// the block sizes: eight words at one per word, four at two per word, two at four per word.
constexpr int Channels = 8;

// Channel c at bit c of one word.
void addOneWord(std::vector<MapRow>& map, const std::vector<std::string>& names, uint16_t word)
{
    // Fields one bit wide, sixteen to a word, so the eight channels take bits 0 to 7 and the map
    // claims nothing in bits 8 to 15.
    addRows(map, names, Channels, word, 1, 16);
}

// The register map as documented for the board.
std::vector<MapRow> documentedMap()
{
    // Each row gives the coder names, the word, the lowest bit and the width. Several names in one
    // row are coders that write the same field, as the voltage and current rest coders do in word
    // 23. Bits without a row, such as bit 2 of word 0, are unclaimed.
    std::vector<MapRow> map = {
        {{"deviceResetCoder"}, 0, 0, 1},
        {{"fpgaResetCoder"}, 0, 1, 1},
        {{"samplingRateCoder"}, 0, 3, 4},
        {{"clampingModalityCoder"}, 0, 7, 2},
        {{"voltageReadoutCoder"}, 3, 0, 4},
        {{"currentReadoutCoder"}, 3, 4, 4},
        {{"protocolResetCoder"}, 4, 14, 1},
        {{"vcCurrentRangeCoder"}, 10, 0, 4},
        {{"vcVoltageRangeCoder"}, 10, 4, 4},
        {{"ccCurrentRangeCoder"}, 10, 8, 4},
        {{"ccVoltageRangeCoder"}, 10, 12, 4},
        {{"vcCurrentFilterCoder"}, 11, 0, 4},
        {{"vcVoltageFilterCoder"}, 11, 4, 4},
        {{"ccCurrentFilterCoder"}, 11, 8, 4},
        {{"ccVoltageFilterCoder"}, 11, 12, 4},
        {{"protocolIdCoder"}, 20, 0, 16},
        {{"protocolItemsNumberCoder"}, 21, 0, 16},
        {{"protocolSweepsNumberCoder"}, 22, 0, 16},
        {{"voltageProtocolRestCoders[0]", "currentProtocolRestCoders[0]"}, 23, 0, 16},
    };
    addOneWord(map, {"digitalOffsetCompensationCoders"}, 12);
    addOneWord(map, {"stimulusOnOffCoders"}, 13);
    addOneWord(map, {"channelOnOffCoders"}, 14);
    addOneWord(map, {"calibResistorCoders"}, 15);
    addOneWord(map, {"vcCurrentReaderOnOffCoders"}, 16);
    addOneWord(map, {"ccVoltageReaderOnOffCoders"}, 17);
    addOneWord(map, {"vcSwitchCoders"}, 18);
    addOneWord(map, {"ccStimulusOnOffCoders"}, 19);

    // Item i from word B = 24 + 16 i.
    for (int i = 0; i < 15; ++i) {
        // The last item, i = 14, starts at 24 + 224 = 248 and ends at word 263, just before the
        // holding tuners at 264. The sum is computed as int, hence the cast back to the word type.
        const auto at = [&](int offset) { return static_cast<uint16_t>(24 + 16 * i + offset); };
        // A voltage and a current coder share each stimulus field. The [0] is the range index and
        // comes before the item index.
        const auto both = [&](const std::string& v, const std::string& c) {
            return std::vector<std::string>{indexed(v + "[0]", i), indexed(c + "[0]", i)};
        };
        // A 32-bit field fills two words, which is why the offsets go up in twos as far as the
        // time step at offset 10.
        map.push_back(
            {both("voltageProtocolStim0Coders", "currentProtocolStim0Coders"), at(0), 0, 32});
        map.push_back({both("voltageProtocolStim0StepCoders", "currentProtocolStim0StepCoders"),
            at(2), 0, 32});
        map.push_back(
            {both("voltageProtocolStim1Coders", "currentProtocolStim1Coders"), at(4), 0, 32});
        map.push_back({both("voltageProtocolStim1StepCoders", "currentProtocolStim1StepCoders"),
            at(6), 0, 32});
        // Times and item links do not depend on the clamp, so one coder per item serves both.
        map.push_back({{indexed("protocolTime0Coders", i)}, at(8), 0, 32});
        map.push_back({{indexed("protocolTime0StepCoders", i)}, at(10), 0, 32});
        map.push_back({{indexed("protocolItemIdxCoders", i)}, at(12), 0, 16});
        map.push_back({{indexed("protocolNextItemIdxCoders", i)}, at(13), 0, 16});
        map.push_back({{indexed("protocolLoopRepetitionsCoders", i)}, at(14), 0, 16});
        // Three fields share the item's last word: bit 0, bit 1 and bits 2 to 5.
        map.push_back({{indexed("protocolApplyStepsCoders", i)}, at(15), 0, 1});
        map.push_back({{indexed("protocolStimHalfCoders", i)}, at(15), 1, 1});
        map.push_back({{indexed("protocolItemTypeCoders", i)}, at(15), 2, 4});
    }

    addWordPerElement(map, {"vHoldTunerCoders[0]", "cHoldTunerCoders[0]"}, Channels, 264);
    addWordPerElement(map, {"vHalfTunerCoders[0]", "cHalfTunerCoders[0]"}, Channels, 272);
    // One word per channel whichever conductance range is in use: the four coders are alternatives
    // for the same word, not neighbours.
    addWordPerElement(map,
        {"calibShConductanceCoders[0]", "calibShConductanceCoders[1]",
            "calibShConductanceCoders[2]", "calibShConductanceCoders[3]"},
        Channels, 280);
    // Gains and offsets are paired crosswise. The voltage-clamp voltage shares its word with the
    // current-clamp current here, and the voltage-clamp current shares with the current-clamp
    // voltage from word 304.
    addWordPerElement(map, {"calibVcVoltageGainCoders", "calibCcCurrentGainCoders"}, Channels, 288);
    addWordPerElement(
        map, {"calibVcVoltageOffsetCoders[0]", "calibCcCurrentOffsetCoders[0]"}, Channels, 296);
    addWordPerElement(map, {"calibVcCurrentGainCoders", "calibCcVoltageGainCoders"}, Channels, 304);
    // Four voltage-clamp current offsets and a single current-clamp voltage offset all write the
    // same word of a channel.
    addWordPerElement(map,
        {"calibVcCurrentOffsetCoders[0]", "calibVcCurrentOffsetCoders[1]",
            "calibVcCurrentOffsetCoders[2]", "calibVcCurrentOffsetCoders[3]",
            "calibCcVoltageOffsetCoders[0]"},
        Channels, 312);

    addOneWord(map, {"pipetteCapEnCompensationCoders", "pipetteCapCcEnCompensationCoders"}, 320);
    // Even channels use the low byte and odd channels the high byte. Channel 5 is therefore in
    // word 323, with its value in bits 8 to 13.
    addTwoPerWord(map,
        {"pipetteCapValCompensationMultiCoders.value[0]",
            "pipetteCapValCompensationMultiCoders.value[1]",
            "pipetteCapValCompensationMultiCoders.value[2]",
            "pipetteCapValCompensationMultiCoders.value[3]",
            "pipetteCapCcValCompensationMultiCoders.value[0]",
            "pipetteCapCcValCompensationMultiCoders.value[1]",
            "pipetteCapCcValCompensationMultiCoders.value[2]",
            "pipetteCapCcValCompensationMultiCoders.value[3]"},
        Channels, 321, 0, 6);
    // The range takes the two bits that the 6-bit value leaves free in each byte: bits 6 and 7 for
    // even channels, 14 and 15 for odd ones.
    addTwoPerWord(map,
        {"pipetteCapValCompensationMultiCoders.range",
            "pipetteCapCcValCompensationMultiCoders.range"},
        Channels, 321, 6, 2);
    addOneWord(map, {"membraneCapEnCompensationCoders"}, 325);
    addTwoPerWord(map,
        {"membraneCapValCompensationMultiCoders.value[0]",
            "membraneCapValCompensationMultiCoders.value[1]",
            "membraneCapValCompensationMultiCoders.value[2]",
            "membraneCapValCompensationMultiCoders.value[3]"},
        Channels, 326, 0, 6);
    addTwoPerWord(map, {"membraneCapValCompensationMultiCoders.range"}, Channels, 326, 6, 2);
    // These values fill their whole byte, so the range cannot sit beside them and has its own
    // word, 334, with one bit per channel.
    addTwoPerWord(map,
        {"membraneCapTauValCompensationMultiCoders.value[0]",
            "membraneCapTauValCompensationMultiCoders.value[1]"},
        Channels, 330, 0, 8);
    addOneWord(map, {"membraneCapTauValCompensationMultiCoders.range"}, 334);
    addOneWord(map, {"rsCorrEnCompensationCoders"}, 335);
    addTwoPerWord(map, {"rsCorrValCompensationCoders"}, Channels, 336, 0, 6);
    // Four per word: word 340 + c / 4, bit 4 (c % 4).
    addRows(map, {"rsCorrBwCompensationCoders"}, Channels, 340, 3, 4);
    addOneWord(map, {"rsPredEnCompensationCoders"}, 342);
    addTwoPerWord(map, {"rsPredGainCompensationCoders"}, Channels, 343, 0, 6);
    addTwoPerWord(map, {"rsPredTauCompensationCoders"}, Channels, 347, 0, 8);
    // The last block ends at word 351 + 7 = 358, which is where the last span of the coverage
    // check ends.
    addWordPerElement(map, {"liquidJunctionVoltageCoders[0]"}, Channels, 351);
    return map;
}

TEST(TavuTestBoardZq3abTest, CodersCoverExactlyTheDocumentedMapWithoutOverlaps)
{
    const OpenFpgaModel<TavuTestBoardZq3ab> m;
    ASSERT_EQ(m.txDataWords, 360);
    // Words 1, 2, 5-9 and 359 carry no field.
    tavu_test::checkMapCoverage(
        m, documentedMap(), tavu_test::wordSpans({{0, 0}, {3, 4}, {10, 358}}));
}

// The tables the bench derives: the reference model's tables it keeps,
// every sampling period the inverse of its rate, and the time constants,
// bandwidths and default access resistance its clock ratio of 1.0 gives.
// The bench's own literals are seen at work in the command cases and the
// connection acceptance table.
TEST(TavuTestBoardZq3abTest, DerivedTablesHoldTheDocumentedValuesToTheLastBit)
{
    const TavuHarvelRecord_t r = TavuTestBoardZq3ab::modelRecord();
    const TavuHarvelRecord_t reference = TavuHarvel_prot_v04_fw_v04::modelRecord();
    EXPECT_EQ(r.rxMaxPayloadBytes, 32u);
    EXPECT_EQ(r.txMaxWords, r.txDataWords);
    EXPECT_EQ(r.txMaxRegisters, r.txDataWords / 2);

    ASSERT_EQ(r.samplingRatesArray.size(), 6u);
    ASSERT_EQ(r.realSamplingRatesArray.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        // The product is compared with 1 because a rate and its inverse are both rounded doubles.
        // Values without prefix are needed, since the two tables may use different unit prefixes.
        EXPECT_NEAR(r.samplingRatesArray[i].getNoPrefixValue()
                * r.realSamplingRatesArray[i].getNoPrefixValue(),
            1.0, 1e-12)
            << "rate " << i;
    }
    EXPECT_EQ(r.samplingRateVoltageFilterMap, r.samplingRateCurrentFilterMap);
    // The reference model's ranges.
    ASSERT_EQ(r.vcCurrentRangesArray.size(), reference.vcCurrentRangesArray.size());
    // From here to the membrane capacitance minimum, exact equality is meant: the literals are
    // sums of powers of two, so they have no rounding of their own.
    EXPECT_EQ(r.vcCurrentRangesArray[3].step, reference.vcCurrentRangesArray[3].step);
    EXPECT_EQ(r.ccCurrentRangesArray[0].step, 1.953125);
    EXPECT_EQ(r.pipetteCapacitanceRanges[3].max, 50.0);
    EXPECT_EQ(r.membraneCapacitanceRanges[3].min, 139.21875);

    // The clock ratio of 1.0 in the time constants and bandwidths.
    ASSERT_EQ(r.membraneCapTauRanges.size(), 2u);
    // Minimum, maximum and step must agree with the field width: (128 - 0.5) / 0.5 + 1 = 256
    // codes, which fill the 8 bits from word 330. Range 1 also has 256 codes at a step of 5, and
    // so has the prediction time constant at a step of 2.
    EXPECT_EQ(r.membraneCapTauRanges[0].min, 0.5);
    EXPECT_EQ(r.membraneCapTauRanges[0].max, 128.0);
    EXPECT_EQ(r.membraneCapTauRanges[0].step, 0.5);
    EXPECT_EQ(r.membraneCapTauRanges[1].min, 5.0);
    EXPECT_EQ(r.membraneCapTauRanges[1].max, 1280.0);
    EXPECT_EQ(r.rsPredTauRange.min, 2.0);
    EXPECT_EQ(r.rsPredTauRange.max, 512.0);
    EXPECT_EQ(r.rsPredTauRange.step, 2.0);
    // Eight bandwidths are as many as the 3-bit field from word 340 can select.
    ASSERT_EQ(r.rsCorrBwArray.size(), 8u);
    EXPECT_EQ(r.rsCorrBwArray[0].value, 39.789);
    EXPECT_EQ(r.rsCorrBwArray[7].value, 0.311);
    // The third entry is the access resistance, derived from the smallest time constant and the
    // membrane capacitance before it: 0.5 us / 5.15625 pF = 0.0969697 MOhm. It changes if either
    // of them changes.
    EXPECT_EQ(r.defaultUserDomainParams,
        (std::vector<double>{
            3.173828125, 5.15625, 0.09696969696969697, 1, 0, 1.0625, 0, 0, 0, 3.173828125, 0}));
}

TEST(TavuTestBoardZq3abTest, StartsAllZeroWithEveryChannelAtTheDefaultCompensations)
{
    OpenFpgaModel<TavuTestBoardZq3ab> m;
    EXPECT_EQ(m.txWords, std::vector<uint16_t>(360, 0));
    CompensationControl_t control;
    ASSERT_EQ(m.getCompensationControl(U_Rs, control), Success);
    EXPECT_EQ(control.min, 0.4);
    EXPECT_EQ(control.steps, 64);
    std::vector<std::string> bandwidths;
    ASSERT_EQ(m.getCompensationOptions(CompRsCp, bandwidths), Success);
    ASSERT_EQ(bandwidths.size(), 8u);
    // The label cuts the digits off rather than rounding: 39.789 is shown as 39.78, not 39.79.
    EXPECT_EQ(bandwidths.front(), "39.78 kHz");
}

// The range a capacitance or a time constant is encoded in, and the value
// that reaches the image.
TEST(TavuTestBoardZq3abTest, MultiRangeCodersChooseTheirRangeAtTheThresholds)
{
    OpenFpgaModel<TavuTestBoardZq3ab> m;
    std::vector<uint16_t> image(360, 0);
    // Starting past the last word with the end at 0 describes an empty window of changed words.
    // Both variables carry over from case to case, and the checks use only the returned value and
    // the image.
    uint16_t start = 360;
    uint16_t end = 0;
    struct Case {
        const char* what;
        // Borrowed from the model's record, so the model must outlive the cases.
        MultiRangeCoder* coder;
        double value;
        double encoded;
        uint16_t word;
        uint16_t expectedWord;
    };
    // The pipette threshold is the midpoint between the top of range 0 and the bottom of range 1:
    // (6.25 + 6.34765625) / 2 = 6.298828125. So 6.29 is clamped down to code 63 of range 0, and
    // 6.30 is raised to code 0 of range 1. The time constant ranges overlap instead: 128 is the
    // top of range 0, and 128.5 goes to the nearest multiple of 5, which is 130.
    const Case cases[] = {
        // Channel 1: the upper byte of word 321; the range in bits 14-15.
        {"6.29 pF stays in range 0, clamped",
            m.coders.record().pipetteCapValCompensationMultiCoders[1], 6.29, 6.25, 321,
            (0u << 14) | (63u << 8)},
        {"6.30 pF is above 6.298828125: range 1, raised",
            m.coders.record().pipetteCapValCompensationMultiCoders[1], 6.30, 6.34765625, 321,
            (1u << 14) | (0u << 8)},
        {"the current-clamp pipette shares the field",
            m.coders.record().pipetteCapCcValCompensationMultiCoders[1], 6.30, 6.34765625, 321,
            (1u << 14) | (0u << 8)},
        // Channel 0: value in word 330, range in word 334 bit 0.
        {"128 us stays in range 0", m.coders.record().membraneCapTauValCompensationMultiCoders[0],
            128.0, 128.0, 334, 0},
        {"128.5 us selects range 1", m.coders.record().membraneCapTauValCompensationMultiCoders[0],
            128.5, 130.0, 334, 1},
    };
    // The image is cleared for each case because three of them write word 321 and the whole word
    // is compared, so bits left by an earlier case would count. The value returned by encode is
    // the quantised one, not the request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(image.begin(), image.end(), 0);
        EXPECT_EQ(c.coder->encode(c.value, image, start, end), c.encoded);
        EXPECT_EQ(image[c.word], c.expectedWord);
    }
}

} // namespace
