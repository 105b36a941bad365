// The first-protocol 384-channel model: its register map against the map of
// its documentation (written out here on its own), its tables, which are the
// reference model's but for the image and the stimulus half, and its start
// image.

#include "devicelib/fpga/models/TavuHarvel_prot_v01_fw_v02.h"
#include "devicelib/core/CompensationUserParams.h"
#include "devicelib/fpga/models/MapCoverageCheck.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"
#include "devicelib/fpga/models/TavuHarvel_prot_v04_fw_v04.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tavu_test::addBitArray;
using tavu_test::addFourPerWord;
using tavu_test::addTwoPerWord;
using tavu_test::addWordPerElement;
using tavu_test::indexed;
using tavu_test::MapRow;
using tavu_test::OpenFpgaModel;

// The block sizes in the map follow from this count. One bit per channel takes 384 / 16 = 24
// words, four channels per word take 96, two per word 192 and one word per channel 384. Each
// block's first word plus its size gives the next block's first word, so a change here moves the
// whole layout.
constexpr int Channels = 384;

// The register map as documented for the model.
std::vector<MapRow> documentedMap()
{
    // A row holds the coder names, the word, the first bit and the width in bits: the clamping
    // modality at 0, 7, 2 takes bits 7 and 8 of word 0. Names listed together in one row share the
    // same bits, as the voltage and current rest values do in word 207.
    std::vector<MapRow> map = {
        {{"deviceResetCoder"}, 0, 0, 1},
        {{"fpgaResetCoder"}, 0, 1, 1},
        {{"samplingRateCoder"}, 0, 3, 4},
        {{"clampingModalityCoder"}, 0, 7, 2},
        {{"voltageReadoutCoder"}, 3, 0, 4},
        {{"currentReadoutCoder"}, 3, 4, 4},
        {{"vcCurrentRangeCoder"}, 10, 0, 4},
        {{"vcVoltageRangeCoder"}, 10, 4, 4},
        {{"ccCurrentRangeCoder"}, 10, 8, 4},
        {{"ccVoltageRangeCoder"}, 10, 12, 4},
        {{"vcCurrentFilterCoder"}, 11, 0, 4},
        {{"vcVoltageFilterCoder"}, 11, 4, 4},
        {{"ccCurrentFilterCoder"}, 11, 8, 4},
        {{"ccVoltageFilterCoder"}, 11, 12, 4},
        {{"protocolIdCoder"}, 204, 0, 16},
        {{"protocolItemsNumberCoder"}, 205, 0, 16},
        {{"protocolSweepsNumberCoder"}, 206, 0, 16},
        {{"voltageProtocolRestCoders[0]", "currentProtocolRestCoders[0]"}, 207, 0, 16},
    };
    // Eight switch arrays of 24 words each lie back to back from word 12. The last begins at 180
    // and ends at 203, just before the protocol header at 204.
    addBitArray(map, {"digitalOffsetCompensationCoders"}, Channels, 12);
    addBitArray(map, {"stimulusOnOffCoders"}, Channels, 36);
    addBitArray(map, {"channelOnOffCoders"}, Channels, 60);
    addBitArray(map, {"calibResistorCoders"}, Channels, 84);
    addBitArray(map, {"vcCurrentReaderOnOffCoders"}, Channels, 108);
    addBitArray(map, {"ccVoltageReaderOnOffCoders"}, Channels, 132);
    addBitArray(map, {"vcSwitchCoders"}, Channels, 156);
    addBitArray(map, {"ccStimulusOnOffCoders"}, Channels, 180);

    // Item i from word B = 208 + 16 i; bit 1 of word B + 15 carries nothing.
    for (int i = 0; i < 15; ++i) {
        // Fifteen items of 16 words fill 208 to 447: item 14 begins at 208 + 224 = 432, and the
        // holding values follow at 448. The arithmetic is done in int, hence the cast back to a
        // 16-bit word number.
        const auto b = static_cast<uint16_t>(208 + 16 * i);
        // Names the voltage coder and the current coder of one item field, which occupy the same
        // words and so belong in a single row.
        const auto both = [&](const std::string& v, const std::string& c) {
            return std::vector<std::string>{indexed(v + "[0]", i), indexed(c + "[0]", i)};
        };
        const auto at = [&](int offset) { return static_cast<uint16_t>(b + offset); };
        // A 32-bit field spans two words, so the six stimulus and time fields sit at even offsets
        // 0 to 10 and the 16-bit fields follow from offset 12.
        map.push_back({both("voltageProtocolStim0Coders", "currentProtocolStim0Coders"), b, 0, 32});
        map.push_back({both("voltageProtocolStim0StepCoders", "currentProtocolStim0StepCoders"),
            at(2), 0, 32});
        map.push_back(
            {both("voltageProtocolStim1Coders", "currentProtocolStim1Coders"), at(4), 0, 32});
        map.push_back({both("voltageProtocolStim1StepCoders", "currentProtocolStim1StepCoders"),
            at(6), 0, 32});
        map.push_back({{indexed("protocolTime0Coders", i)}, at(8), 0, 32});
        map.push_back({{indexed("protocolTime0StepCoders", i)}, at(10), 0, 32});
        map.push_back({{indexed("protocolItemIdxCoders", i)}, at(12), 0, 16});
        map.push_back({{indexed("protocolNextItemIdxCoders", i)}, at(13), 0, 16});
        map.push_back({{indexed("protocolLoopRepetitionsCoders", i)}, at(14), 0, 16});
        map.push_back({{indexed("protocolApplyStepsCoders", i)}, at(15), 0, 1});
        // The type takes bits 2 to 5 of the word whose bit 0 is the apply-steps flag.
        map.push_back({{indexed("protocolItemTypeCoders", i)}, at(15), 2, 4});
    }

    addWordPerElement(map, {"vHoldTunerCoders[0]", "cHoldTunerCoders[0]"}, Channels, 448);
    // Four coders per channel share one word here, so the block is still 384 words long and not
    // four times that.
    addWordPerElement(map,
        {"calibShConductanceCoders[0]", "calibShConductanceCoders[1]",
            "calibShConductanceCoders[2]", "calibShConductanceCoders[3]"},
        Channels, 832);
    // The gain and offset blocks pair the modalities by signal direction: current-clamp current
    // with voltage-clamp voltage as stimulus, then voltage-clamp current with current-clamp
    // voltage as readout.
    addWordPerElement(
        map, {"calibCcCurrentGainCoders", "calibVcVoltageGainCoders"}, Channels, 1216);
    addWordPerElement(
        map, {"calibCcCurrentOffsetCoders[0]", "calibVcVoltageOffsetCoders[0]"}, Channels, 1600);
    addWordPerElement(
        map, {"calibVcCurrentGainCoders", "calibCcVoltageGainCoders"}, Channels, 1984);
    addWordPerElement(map,
        {"calibVcCurrentOffsetCoders[0]", "calibVcCurrentOffsetCoders[1]",
            "calibVcCurrentOffsetCoders[2]", "calibVcCurrentOffsetCoders[3]",
            "calibCcVoltageOffsetCoders[0]"},
        Channels, 2368);
    // Listed here with the other one-word-per-channel blocks, though it lies last in the image:
    // 4120 + 384 = 4504, so it ends on word 4503.
    addWordPerElement(map, {"liquidJunctionVoltageCoders[0]"}, Channels, 4120);

    addBitArray(map, {"pipetteCapEnCompensationCoders", "pipetteCapCcEnCompensationCoders"},
        Channels, 2752);
    // The last two arguments are the first bit and the width within a channel's half word. The
    // value takes the lower 6 bits and the range, added next over the same words from 2776, the
    // upper 2, which together fill the 8 bits.
    addTwoPerWord(map,
        {"pipetteCapValCompensationMultiCoders.value[0]",
            "pipetteCapValCompensationMultiCoders.value[1]",
            "pipetteCapValCompensationMultiCoders.value[2]",
            "pipetteCapValCompensationMultiCoders.value[3]",
            "pipetteCapCcValCompensationMultiCoders.value[0]",
            "pipetteCapCcValCompensationMultiCoders.value[1]",
            "pipetteCapCcValCompensationMultiCoders.value[2]",
            "pipetteCapCcValCompensationMultiCoders.value[3]"},
        Channels, 2776, 0, 6);
    addTwoPerWord(map,
        {"pipetteCapValCompensationMultiCoders.range",
            "pipetteCapCcValCompensationMultiCoders.range"},
        Channels, 2776, 6, 2);
    addBitArray(map, {"membraneCapEnCompensationCoders"}, Channels, 2968);
    addTwoPerWord(map,
        {"membraneCapValCompensationMultiCoders.value[0]",
            "membraneCapValCompensationMultiCoders.value[1]",
            "membraneCapValCompensationMultiCoders.value[2]",
            "membraneCapValCompensationMultiCoders.value[3]"},
        Channels, 2992, 0, 6);
    addTwoPerWord(map, {"membraneCapValCompensationMultiCoders.range"}, Channels, 2992, 6, 2);
    // The 8-bit value fills the channel's half word, so the range cannot sit beside it as it does
    // for the capacitances. It has a bit array of its own at 3376, right after these 192 words.
    addTwoPerWord(map,
        {"membraneCapTauValCompensationMultiCoders.value[0]",
            "membraneCapTauValCompensationMultiCoders.value[1]"},
        Channels, 3184, 0, 8);
    addBitArray(map, {"membraneCapTauValCompensationMultiCoders.range"}, Channels, 3376);
    addBitArray(map, {"rsCorrEnCompensationCoders"}, Channels, 3400);
    addTwoPerWord(map, {"rsCorrValCompensationCoders"}, Channels, 3424, 0, 6);
    // Four channels share a word, so the block takes 96 words and the prediction enables begin at
    // 3616 + 96 = 3712. Each bandwidth code is 3 bits wide.
    addFourPerWord(map, {"rsCorrBwCompensationCoders"}, Channels, 3616, 3);
    addBitArray(map, {"rsPredEnCompensationCoders"}, Channels, 3712);
    addTwoPerWord(map, {"rsPredGainCompensationCoders"}, Channels, 3736, 0, 6);
    addTwoPerWord(map, {"rsPredTauCompensationCoders"}, Channels, 3928, 0, 8);
    return map;
}

TEST(TavuHarvel_prot_v01_fw_v02Test, CodersCoverExactlyTheDocumentedMapWithoutOverlaps)
{
    const OpenFpgaModel<TavuHarvel_prot_v01_fw_v02> m;
    // The spans below end at a literal 4503, so the image size is settled first; a different size
    // ends the test here and not in a long list of coverage failures.
    ASSERT_EQ(m.txDataWords, 4504);
    // Every word but 1, 2 and 4-9, up to the image's last word 4503.
    tavu_test::checkMapCoverage(
        m, documentedMap(), tavu_test::wordSpans({{0, 0}, {3, 3}, {10, 4503}}));
}

// The map derived from the reference map, block by block against the
// first words its documentation gives.
TEST(TavuHarvel_prot_v01_fw_v02Test, DerivedMapBlocksBeginAtTheDocumentedWords)
{
    // The words come from the model's static function, so no model object is built. A wrong block
    // start shows up here under its block's name, apart from how the coders use it.
    const TavuHarvelMapWords_t w = TavuHarvel_prot_v01_fw_v02::mapWords();
    const struct {
        const char* block;
        uint16_t word;
        uint16_t documented;
    } blocks[] = {
        {"digital offset compensation", w.digitalOffsetCompensation, 12},
        {"stimulus switches", w.stimulusOnOff, 36},
        {"channel switches", w.channelOnOff, 60},
        {"calibration resistors", w.calibResistor, 84},
        {"current readers", w.vcCurrentReaderOnOff, 108},
        {"voltage readers", w.ccVoltageReaderOnOff, 132},
        {"voltage-clamp switches", w.vcSwitch, 156},
        {"current stimuli", w.ccStimulusOnOff, 180},
        {"protocol header", w.protocolHeader, 204},
        {"protocol items", w.protocolItems, 208},
        {"holding values", w.holdTuner, 448},
        {"shunt conductance", w.calibShConductance, 832},
        {"stimulus gains", w.stimulusGain, 1216},
        {"stimulus offsets", w.stimulusOffset, 1600},
        {"readout gains", w.readoutGain, 1984},
        {"readout offsets", w.readoutOffset, 2368},
        {"pipette enables", w.pipetteCapEnable, 2752},
        {"pipette values", w.pipetteCapValue, 2776},
        {"membrane enables", w.membraneCapEnable, 2968},
        {"membrane values", w.membraneCapValue, 2992},
        {"time-constant values", w.membraneTauValue, 3184},
        {"time-constant ranges", w.membraneTauRange, 3376},
        {"correction enables", w.rsCorrEnable, 3400},
        {"correction values", w.rsCorrValue, 3424},
        {"correction bandwidths", w.rsCorrBandwidth, 3616},
        {"prediction enables", w.rsPredEnable, 3712},
        {"prediction gains", w.rsPredGain, 3736},
        {"prediction time constants", w.rsPredTau, 3928},
        {"liquid-junction voltages", w.liquidJunction, 4120},
    };
    // EXPECT lets the loop go on after a mismatch, so when one block's size shifts the later ones,
    // each displaced block is reported.
    for (const auto& b : blocks) {
        EXPECT_EQ(b.word, b.documented) << b.block;
    }
    // Both optional features are off. The coverage test agrees on the reset bit: its word list
    // leaves out word 4, where the fw_v05 map places that bit.
    EXPECT_FALSE(w.stimulusHalf);
    EXPECT_FALSE(w.protocolReset);
}

// The reference model's tables, entry for entry, with the clock ratio's
// traces; what the first-protocol board changes of them (its image, boot
// wait and stimulus-half start values) is seen at work in the command cases
// and the connection acceptance table.
TEST(TavuHarvel_prot_v01_fw_v02Test, TablesAreTheReferenceModels)
{
    const TavuHarvelRecord_t r = TavuHarvel_prot_v01_fw_v02::modelRecord();
    const TavuHarvelRecord_t reference = TavuHarvel_prot_v04_fw_v04::modelRecord();
    EXPECT_EQ(r.deviceName, reference.deviceName);
    EXPECT_EQ(r.clockRatio, reference.clockRatio);
    EXPECT_EQ(r.txMaxWords, r.txDataWords);
    // A register counts as two words, so 4504 words make 2252 registers.
    EXPECT_EQ(r.txMaxRegisters, r.txDataWords / 2);

    // The holding values take their ranges' prefixes.
    EXPECT_EQ(r.defaultVoltageHoldTuner.prefix, reference.vcVoltageRangesArray[0].prefix);
    EXPECT_EQ(r.defaultCurrentHoldTuner.prefix, reference.ccCurrentRangesArray[0].prefix);

    // The size must hold before the loop indexes entries 0 to 3, so a mismatch ends the test.
    ASSERT_EQ(r.vcCurrentRangesArray.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.vcCurrentRangesArray[i].step, reference.vcCurrentRangesArray[i].step);
    }
    EXPECT_EQ(r.calibShConductanceRanges[3].step, 5.9604644775390625e-06);
    // The maximum is 0.01953125 less 0.01953125 / 131072, just short of the round figure.
    // EXPECT_EQ compares doubles exactly, so these literals need all their digits.
    EXPECT_EQ(r.calibShConductanceRanges[0].max, 0.01953110098838806);
    EXPECT_EQ(r.membraneCapTauRanges[1].max, reference.membraneCapTauRanges[1].max);
    // 81.92 / 102.4 is 0.8, which raises 39.789 to about 49.736. Keeping the quotient avoids
    // comparing against a rounded literal.
    EXPECT_EQ(r.rsCorrBwArray[0].value, 39.789 / (81.92 / 102.4));
    EXPECT_EQ(r.defaultUserDomainParams,
        (std::vector<double>{
            3.173828125, 5.15625, 0.12121212121212123, 1, 0, 1.0625, 0, 0, 0, 3.173828125, 0}));
}

TEST(TavuHarvel_prot_v01_fw_v02Test, StartsWithWordTwoAndTheCompensationStateOfTheReference)
{
    OpenFpgaModel<TavuHarvel_prot_v01_fw_v02> m;
    ASSERT_EQ(m.txWords.size(), 4504u);
    for (std::size_t w = 0; w < m.txWords.size(); ++w) {
        // Word 2 is outside the words the coverage test lists, so its start value of 112 is
        // checked here. All other words are zero, which means every enable bit starts off and
        // every range code at 0.
        ASSERT_EQ(m.txWords[w], w == 2 ? 112 : 0) << "word " << w;
    }
    // The family's compensation descriptors from the same tables.
    CompensationControl_t cm;
    // The fields of cm are read only after the call reports success. The count of 2560 includes
    // both ends: 405.0 - 5.15625 = 399.84375, which is 2559 intervals of 0.15625.
    ASSERT_EQ(m.getCompensationControl(U_Cm, cm), Success);
    EXPECT_EQ(cm.min, 5.15625);
    EXPECT_EQ(cm.max, 405.0);
    EXPECT_EQ(cm.steps, 2560);
    std::vector<std::string> bandwidths;
    ASSERT_EQ(m.getCompensationOptions(CompRsCp, bandwidths), Success);
    // The text is cut, not rounded: 49.736 would round to 49.74. The two spaces in the last entry
    // are part of the expected text.
    EXPECT_EQ(bandwidths.front(), "49.73 kHz");
    EXPECT_EQ(bandwidths.back(), "388.7  Hz");
}

} // namespace
