/*
 * Builds the list of bit fields a ZQ3c command image should contain and compares a model's coders
 * with it. One of two word tables supplies the block addresses, zq3cDocumentedMap turns it into
 * rows of coder names, word, first bit and width, and checkZq3cMap passes those rows and the
 * table's used words to the shared coverage check. Both boards go through the same row builder, so
 * a difference in block position belongs in the word table. The addresses are literals because a
 * map derived from the model could not expose a wrong address in it.
 */
#ifndef TAVU_TESTS_DEVICELIB_FPGA_MODELS_ZQ3CDOCUMENTEDMAP_H
#define TAVU_TESTS_DEVICELIB_FPGA_MODELS_ZQ3CDOCUMENTEDMAP_H

// The documented register maps of the boards on the ZQ3c chip (the
// 384-channel patch-clamp model and the 8-channel test benches), written out
// on their own for the map coverage check: the field list the documentation
// gives, at the block words each board's documentation states.

#include "devicelib/fpga/models/MapCoverageCheck.h"
#include "devicelib/fpga/models/OpenFpgaModel.h"

#include <map>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tavu_test {

// The first word of every block of a documented ZQ3c map.
struct Zq3cDocumentedWords {
    // Sizes the per-channel blocks: a bit array takes 24 words for 384 channels and one word for
    // 8.
    int channels;
    // A length, not the last used index: the test benches have 370 words but their last used word
    // is 368, so word 369 exists without a field.
    uint16_t imageWords;
    // The two tables below fill this struct by position, and these members share one type, so
    // swapping two of them, or two numbers in a table, still compiles and silently moves a block.
    uint16_t offsetCompensation, stimulus, channelOnOff, calibResistor, readoutSelect, vcReader,
        ccReader, ccStimulus;
    uint16_t protocolId;
    uint16_t hold, half, offsets, shunt, stimulusGain, stimulusOffset, readoutGain, readoutOffset;
    uint16_t cpEnable, cpValue, cpRange, cmEnable, cmValue, cmRange, tauValue, tauRange, rsEnable,
        rsValue, rsBandwidth, predEnable, predGain, predTau;
    uint16_t liquidJunction;
    // When set, the map gains a one-bit field in word 4, so usedWords must list word 4 for the
    // same board, as the test-bench spans do.
    bool protocolReset;
    // The words the documentation's "words in order" table gives a field.
    std::set<uint32_t> usedWords;
};

// The 384-channel ZQ3c patch-clamp model.
inline Zq3cDocumentedWords zq3cPatchClampWords()
{
    // Block lengths can be checked against the next start: 384 flags fill 24 words, so
    // offsetCompensation at 12 runs up to stimulus at 36. The 384 words from liquidJunction at
    // 4888 end at 5271, the last word of the image. Gaps such as 84 to 107 stay out of the spans,
    // whose two ends both count.
    return {384, 5272, 12, 36, 60, 108, 132, 204, 228, 276, 300, 544, 928, 1312, 1504, 1888, 2272,
        2656, 3040, 3424, 3448, 3640, 3688, 3712, 3904, 3952, 4144, 4168, 4192, 4384, 4480, 4504,
        4696, 4888, false,
        wordSpans({{0, 0}, {3, 3}, {10, 83}, {108, 155}, {204, 251}, {276, 1315}, {1504, 5271}})};
}

// The ZQ3c and ZQ3d test benches.
inline Zq3cDocumentedWords zq3cTestBoardWords()
{
    // With 8 channels a two-per-word block shrinks to four words, so cpValue at 329 is followed by
    // cpRange at 333. The protocol block keeps its size: from 24 it takes 4 + 15 * 16 = 244 words
    // and ends right before hold at 268.
    return {8, 370, 12, 13, 14, 16, 17, 20, 21, 23, 24, 268, 276, 284, 288, 296, 304, 312, 320, 328,
        329, 333, 334, 335, 339, 340, 344, 345, 346, 350, 352, 353, 357, 361, true,
        wordSpans({{0, 0}, {3, 4}, {10, 14}, {16, 17}, {20, 21}, {23, 368}})};
}

// Several names in one row are coders that share the same bits, for example the voltage-clamp and
// current-clamp forms of one setting.
inline std::vector<MapRow> zq3cDocumentedMap(const Zq3cDocumentedWords& w)
{
    const int n = w.channels;
    // Word 0 is packed without overlap: the sampling rate covers bits 3 to 6 and the next field
    // starts at bit 7. The protocolId sums need their casts because adding an int gives an int,
    // which may not narrow inside braces.
    std::vector<MapRow> map = {
        {{"deviceResetCoder"}, 0, 0, 1},
        {{"fpgaResetCoder"}, 0, 1, 1},
        {{"samplingRateCoder"}, 0, 3, 4},
        {{"customOptionsCoders[0]"}, 0, 7, 2},
        {{"clampingModalityCoder"}, 0, 9, 2},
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
        {{"protocolIdCoder"}, w.protocolId, 0, 16},
        {{"protocolItemsNumberCoder"}, static_cast<uint16_t>(w.protocolId + 1), 0, 16},
        {{"protocolSweepsNumberCoder"}, static_cast<uint16_t>(w.protocolId + 2), 0, 16},
        {{"voltageProtocolRestCoders[0]", "currentProtocolRestCoders[0]",
             "currentProtocolRestCoders[1]"},
            static_cast<uint16_t>(w.protocolId + 3), 0, 16},
    };
    if (w.protocolReset) {
        map.push_back({{"protocolResetCoder"}, 4, 14, 1});
    }
    // Every channel's voltage-clamp switch on the same two bits.
    MapRow vcSwitch{{}, 0, 11, 2};
    for (int c = 0; c < n; ++c) {
        vcSwitch.members.push_back(indexed("vcSwitchCoders", c));
    }
    // The row is copied into the map here, so this has to follow the loop that collects its names.
    map.push_back(vcSwitch);

    // Bit arrays: channel c at word W + c / 16, bit c % 16.
    addBitArray(map, {"digitalOffsetCompensationCoders"}, n, w.offsetCompensation);
    addBitArray(map, {"stimulusOnOffCoders"}, n, w.stimulus);
    addBitArray(map, {"channelOnOffCoders"}, n, w.channelOnOff);
    addBitArray(map, {"calibResistorCoders"}, n, w.calibResistor);
    addBitArray(map, {"vcReadoutSelectCoders"}, n, w.readoutSelect);
    addBitArray(map, {"vcCurrentReaderOnOffCoders"}, n, w.vcReader);
    addBitArray(map, {"ccVoltageReaderOnOffCoders"}, n, w.ccReader);
    // On the 384-channel board channel 383 lands in word 276 + 23 = 299, bit 15, directly before
    // protocolId at 300.
    addBitArray(map, {"ccStimulusOnOffCoders"}, n, w.ccStimulus);

    // Item j from word protocolId + 4 + 16 j; the voltage item and both
    // current ranges' items share the words.
    for (int j = 0; j < 15; ++j) {
        // For protocolId 300, item 0 starts at word 304 and item 14 at 528; the latter ends at
        // 543, one word before hold.
        const auto b = static_cast<uint16_t>(w.protocolId + 4 + 16 * j);
        const auto values = [&](const std::string& v, const std::string& i) {
            return std::vector<std::string>{
                indexed(v + "[0]", j), indexed(i + "[0]", j), indexed(i + "[1]", j)};
        };
        const auto at
            = [&](std::vector<std::string> members, uint16_t offset, uint16_t bit, uint16_t bits) {
                  map.push_back({std::move(members), static_cast<uint16_t>(b + offset), bit, bits});
              };
        // A 32-bit field takes two words, so the offsets advance by two up to the time step at 10
        // and by one from 12 on.
        at(values("voltageProtocolStim0Coders", "currentProtocolStim0Coders"), 0, 0, 32);
        at(values("voltageProtocolStim0StepCoders", "currentProtocolStim0StepCoders"), 2, 0, 32);
        at(values("voltageProtocolStim1Coders", "currentProtocolStim1Coders"), 4, 0, 32);
        at(values("voltageProtocolStim1StepCoders", "currentProtocolStim1StepCoders"), 6, 0, 32);
        at({indexed("protocolTime0Coders", j)}, 8, 0, 32);
        at({indexed("protocolTime0StepCoders", j)}, 10, 0, 32);
        at({indexed("protocolItemIdxCoders", j)}, 12, 0, 16);
        at({indexed("protocolNextItemIdxCoders", j)}, 13, 0, 16);
        at({indexed("protocolLoopRepetitionsCoders", j)}, 14, 0, 16);
        // The item's last word is shared by three fields: bit 0, bit 1 and bits 2 to 5.
        at({indexed("protocolApplyStepsCoders", j)}, 15, 0, 1);
        at({indexed("protocolStimHalfCoders", j)}, 15, 1, 1);
        at({indexed("protocolItemTypeCoders", j)}, 15, 2, 4);
    }

    // One word per channel: channel c at word W + c.
    addWordPerElement(
        map, {"vHoldTunerCoders[0]", "cHoldTunerCoders[0]", "cHoldTunerCoders[1]"}, n, w.hold);
    addWordPerElement(
        map, {"vHalfTunerCoders[0]", "cHalfTunerCoders[0]", "cHalfTunerCoders[1]"}, n, w.half);
    addWordPerElement(map,
        {"calibShConductanceCoders[0]", "calibShConductanceCoders[1]",
            "calibShConductanceCoders[2]", "calibShConductanceCoders[3]"},
        n, w.shunt);
    addWordPerElement(
        map, {"calibVcVoltageGainCoders", "calibCcCurrentGainCoders"}, n, w.stimulusGain);
    addWordPerElement(map,
        {"calibVcVoltageOffsetCoders[0]", "calibCcCurrentOffsetCoders[0]",
            "calibCcCurrentOffsetCoders[1]"},
        n, w.stimulusOffset);
    addWordPerElement(
        map, {"calibVcCurrentGainCoders", "calibCcVoltageGainCoders"}, n, w.readoutGain);
    addWordPerElement(map,
        {"calibVcCurrentOffsetCoders[0]", "calibVcCurrentOffsetCoders[1]",
            "calibVcCurrentOffsetCoders[2]", "calibVcCurrentOffsetCoders[3]",
            "calibCcVoltageOffsetCoders[0]"},
        n, w.readoutOffset);
    addWordPerElement(map, {"liquidJunctionVoltageCoders[0]"}, n, w.liquidJunction);

    // "Offset 1" .. "Offset 8": 7 bits, two per word.
    addTwoPerWord(map, {"customDoublesCoders"}, 8, w.offsets, 0, 7);

    // Compensations: values two per word at bit 8 (c % 2); range selections
    // of 2 bits eight per word; bandwidths of 3 bits four per word.
    addBitArray(
        map, {"pipetteCapEnCompensationCoders", "pipetteCapCcEnCompensationCoders"}, n, w.cpEnable);
    addBitArray(map, {"membraneCapEnCompensationCoders"}, n, w.cmEnable);
    // Unlike the other two ranges this one has a single bit per channel, so it is laid out as a
    // bit array.
    addBitArray(map, {"membraneCapTauValCompensationMultiCoders.range"}, n, w.tauRange);
    addBitArray(map, {"rsCorrEnCompensationCoders"}, n, w.rsEnable);
    addBitArray(map, {"rsPredEnCompensationCoders"}, n, w.predEnable);
    // Channel 5 of the 384-channel board has its value in word 3448 + 2 = 3450, from bit 8.
    addTwoPerWord(map,
        {"pipetteCapValCompensationMultiCoders.value[0]",
            "pipetteCapValCompensationMultiCoders.value[1]",
            "pipetteCapValCompensationMultiCoders.value[2]",
            "pipetteCapCcValCompensationMultiCoders.value[0]",
            "pipetteCapCcValCompensationMultiCoders.value[1]",
            "pipetteCapCcValCompensationMultiCoders.value[2]"},
        n, w.cpValue, 0, 8);
    // Channel 13 of the 384-channel board falls in word 3640 + 1, at bit 2 * 5 = 10.
    addRows(map,
        {"pipetteCapValCompensationMultiCoders.range",
            "pipetteCapCcValCompensationMultiCoders.range"},
        n, w.cpRange, 2, 8);
    addTwoPerWord(map,
        {"membraneCapValCompensationMultiCoders.value[0]",
            "membraneCapValCompensationMultiCoders.value[1]",
            "membraneCapValCompensationMultiCoders.value[2]",
            "membraneCapValCompensationMultiCoders.value[3]"},
        n, w.cmValue, 0, 8);
    addRows(map, {"membraneCapValCompensationMultiCoders.range"}, n, w.cmRange, 2, 8);
    addTwoPerWord(map,
        {"membraneCapTauValCompensationMultiCoders.value[0]",
            "membraneCapTauValCompensationMultiCoders.value[1]"},
        n, w.tauValue, 0, 8);
    // The values are 6 bits wide but keep the 8-bit spacing, so the second one in a word still
    // starts at bit 8.
    addTwoPerWord(map, {"rsCorrValCompensationCoders"}, n, w.rsValue, 0, 6);
    // Four per word gives 96 words for 384 channels, from 4384 up to predEnable at 4480.
    addFourPerWord(map, {"rsCorrBwCompensationCoders"}, n, w.rsBandwidth, 3);
    addTwoPerWord(map, {"rsPredGainCompensationCoders"}, n, w.predGain, 0, 6);
    addTwoPerWord(map, {"rsPredTauCompensationCoders"}, n, w.predTau, 0, 8);
    return map;
}

// The coverage check of a ZQ3c model against its documented map; the
// readout-select bits are the family's own members.
template <class Model> void checkZq3cMap(const Zq3cDocumentedWords& w)
{
    // Has to outlive the check below, since readoutSelect holds pointers to its coders.
    const OpenZq3cModel<Model> model;
    // A failed ASSERT returns from this function only, which is why it must return void; the
    // calling test goes on.
    ASSERT_EQ(model.txDataWords, w.imageWords);
    // Guards the indexing in the loop below against a model with fewer coders than channels.
    ASSERT_EQ(model.vcReadoutSelectCoders.size(), static_cast<std::size_t>(w.channels));
    std::map<std::string, const CommandCoder*> readoutSelect;
    for (int c = 0; c < w.channels; ++c) {
        readoutSelect[indexed("vcReadoutSelectCoders", c)] = model.vcReadoutSelectCoders[c];
    }
    checkMapCoverage(model, zq3cDocumentedMap(w), w.usedWords, readoutSelect);
}

} // namespace tavu_test

#endif
