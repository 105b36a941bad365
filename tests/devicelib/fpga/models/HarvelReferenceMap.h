/*
 * Builds the expected side of a register-map comparison as a flat vector of rows, each naming the
 * coder members that write one bit field and giving its word, first bit and width. Single fields
 * are listed literally, while repeated ones are expanded per channel or per protocol item by the
 * row helpers in MapCoverageCheck.h. Passed to checkMapCoverage, the rows are matched by name and
 * by exact bits against a device's coders, so a misspelt member or shifted start word fails there.
 * Row order carries no meaning, but two rows must not claim the same bit.
 */
#ifndef TAVU_TESTS_DEVICELIB_FPGA_MODELS_HARVELREFERENCEMAP_H
#define TAVU_TESTS_DEVICELIB_FPGA_MODELS_HARVELREFERENCEMAP_H

// The documented register map of the 384-channel reference model, written
// out on its own for the map coverage check of the model and of the
// firmware revisions that keep its map.

#include "devicelib/fpga/models/MapCoverageCheck.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavu_test {

// Also fixes the block sizes below: 384 channels take 24 words at one bit each, 96 at four per
// word, 192 at two per word and 384 at a word each.
constexpr int HarvelChannels = 384;

// The register map as documented for the 384-channel reference model.
inline std::vector<MapRow> harvelReferenceMap()
{
    // Columns are members, word, first bit and width: samplingRateCoder at 0, 3, 4 covers bits 3
    // to 6 of word 0, so clampingModalityCoder can start at bit 7. Members sharing a field must
    // sit in one row, because separate rows on the same bits count as an overlap.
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
    // Bit arrays: channel c at word W + c / 16, bit c % 16.
    addBitArray(map, {"digitalOffsetCompensationCoders"}, HarvelChannels, 12);
    addBitArray(map, {"stimulusOnOffCoders"}, HarvelChannels, 36);
    addBitArray(map, {"channelOnOffCoders"}, HarvelChannels, 60);
    addBitArray(map, {"calibResistorCoders"}, HarvelChannels, 84);
    addBitArray(map, {"vcCurrentReaderOnOffCoders"}, HarvelChannels, 108);
    addBitArray(map, {"ccVoltageReaderOnOffCoders"}, HarvelChannels, 132);
    addBitArray(map, {"vcSwitchCoders"}, HarvelChannels, 156);
    // The last of eight adjoining 24-word arrays: it fills words 180 to 203, ending just before
    // protocolIdCoder at 204.
    addBitArray(map, {"ccStimulusOnOffCoders"}, HarvelChannels, 180);

    // Item j from word 208 + 16 j.
    for (int j = 0; j < 15; ++j) {
        // The last item, j = 14, starts at word 432 and ends at 447, right before the per-channel
        // words at 448.
        const auto w = static_cast<uint16_t>(208 + 16 * j);
        // Produces the two names that share a field, with table row 0 first and the item second: j
        // = 3 gives "voltageProtocolStim0Coders[0][3]" and its current counterpart.
        const auto both = [&](const std::string& v, const std::string& i) {
            return std::vector<std::string>{indexed(v + "[0]", j), indexed(i + "[0]", j)};
        };
        // A width of 32 runs on into the following word, so this row covers w and w + 1 and the
        // next field starts at w + 2.
        map.push_back({both("voltageProtocolStim0Coders", "currentProtocolStim0Coders"), w, 0, 32});
        map.push_back({both("voltageProtocolStim0StepCoders", "currentProtocolStim0StepCoders"),
            static_cast<uint16_t>(w + 2), 0, 32});
        map.push_back({both("voltageProtocolStim1Coders", "currentProtocolStim1Coders"),
            static_cast<uint16_t>(w + 4), 0, 32});
        map.push_back({both("voltageProtocolStim1StepCoders", "currentProtocolStim1StepCoders"),
            static_cast<uint16_t>(w + 6), 0, 32});
        map.push_back({{indexed("protocolTime0Coders", j)}, static_cast<uint16_t>(w + 8), 0, 32});
        map.push_back(
            {{indexed("protocolTime0StepCoders", j)}, static_cast<uint16_t>(w + 10), 0, 32});
        map.push_back(
            {{indexed("protocolItemIdxCoders", j)}, static_cast<uint16_t>(w + 12), 0, 16});
        map.push_back(
            {{indexed("protocolNextItemIdxCoders", j)}, static_cast<uint16_t>(w + 13), 0, 16});
        map.push_back(
            {{indexed("protocolLoopRepetitionsCoders", j)}, static_cast<uint16_t>(w + 14), 0, 16});
        // Three fields share the item's last word: bit 0 here, bit 1 for the half flag and bits 2
        // to 5 for the item type.
        map.push_back(
            {{indexed("protocolApplyStepsCoders", j)}, static_cast<uint16_t>(w + 15), 0, 1});
        map.push_back(
            {{indexed("protocolStimHalfCoders", j)}, static_cast<uint16_t>(w + 15), 1, 1});
        map.push_back(
            {{indexed("protocolItemTypeCoders", j)}, static_cast<uint16_t>(w + 15), 2, 4});
    }

    // One word per channel: channel c at word W + c.
    addWordPerElement(map, {"vHoldTunerCoders[0]", "cHoldTunerCoders[0]"}, HarvelChannels, 448);
    addWordPerElement(map, {"vHalfTunerCoders[0]", "cHalfTunerCoders[0]"}, HarvelChannels, 832);
    addWordPerElement(map,
        {"calibShConductanceCoders[0]", "calibShConductanceCoders[1]",
            "calibShConductanceCoders[2]", "calibShConductanceCoders[3]"},
        HarvelChannels, 1216);
    // These names have no "[0]" because the gain members are plain lists indexed by channel,
    // unlike the offset tables.
    addWordPerElement(
        map, {"calibVcVoltageGainCoders", "calibCcCurrentGainCoders"}, HarvelChannels, 1600);
    addWordPerElement(map, {"calibVcVoltageOffsetCoders[0]", "calibCcCurrentOffsetCoders[0]"},
        HarvelChannels, 1984);
    addWordPerElement(
        map, {"calibVcCurrentGainCoders", "calibCcVoltageGainCoders"}, HarvelChannels, 2368);
    addWordPerElement(map,
        {"calibVcCurrentOffsetCoders[0]", "calibVcCurrentOffsetCoders[1]",
            "calibVcCurrentOffsetCoders[2]", "calibVcCurrentOffsetCoders[3]",
            "calibCcVoltageOffsetCoders[0]"},
        HarvelChannels, 2752);
    // Fills words 4504 to 4887, the highest in the map, so the image needs at least 4888 words. It
    // follows directly on the rsPredTauCompensationCoders block listed further down.
    addWordPerElement(map, {"liquidJunctionVoltageCoders[0]"}, HarvelChannels, 4504);

    // Compensations. Two per word: channel c at word W + c / 2, bit 8 (c % 2)
    // plus the offset; four per word: word W + c / 4, bit 4 (c % 4).
    addBitArray(map, {"pipetteCapEnCompensationCoders", "pipetteCapCcEnCompensationCoders"},
        HarvelChannels, 3136);
    addBitArray(map, {"membraneCapEnCompensationCoders"}, HarvelChannels, 3352);
    // The range bit has its own array because the two tau values at 3568 use all eight bits of
    // each channel's byte.
    addBitArray(map, {"membraneCapTauValCompensationMultiCoders.range"}, HarvelChannels, 3760);
    addBitArray(map, {"rsCorrEnCompensationCoders"}, HarvelChannels, 3784);
    addBitArray(map, {"rsPredEnCompensationCoders"}, HarvelChannels, 4096);
    // The channel index goes before the dot: channel 5 gives
    // "pipetteCapValCompensationMultiCoders[5].value[0]" at word 3162, bits 8 to 13. The range row
    // below takes bits 14 and 15 of that byte.
    addTwoPerWord(map,
        {"pipetteCapValCompensationMultiCoders.value[0]",
            "pipetteCapValCompensationMultiCoders.value[1]",
            "pipetteCapValCompensationMultiCoders.value[2]",
            "pipetteCapValCompensationMultiCoders.value[3]",
            "pipetteCapCcValCompensationMultiCoders.value[0]",
            "pipetteCapCcValCompensationMultiCoders.value[1]",
            "pipetteCapCcValCompensationMultiCoders.value[2]",
            "pipetteCapCcValCompensationMultiCoders.value[3]"},
        HarvelChannels, 3160, 0, 6);
    addTwoPerWord(map,
        {"pipetteCapValCompensationMultiCoders.range",
            "pipetteCapCcValCompensationMultiCoders.range"},
        HarvelChannels, 3160, 6, 2);
    addTwoPerWord(map,
        {"membraneCapValCompensationMultiCoders.value[0]",
            "membraneCapValCompensationMultiCoders.value[1]",
            "membraneCapValCompensationMultiCoders.value[2]",
            "membraneCapValCompensationMultiCoders.value[3]"},
        HarvelChannels, 3376, 0, 6);
    addTwoPerWord(map, {"membraneCapValCompensationMultiCoders.range"}, HarvelChannels, 3376, 6, 2);
    addTwoPerWord(map,
        {"membraneCapTauValCompensationMultiCoders.value[0]",
            "membraneCapTauValCompensationMultiCoders.value[1]"},
        HarvelChannels, 3568, 0, 8);
    addTwoPerWord(map, {"rsCorrValCompensationCoders"}, HarvelChannels, 3808, 0, 6);
    addTwoPerWord(map, {"rsPredGainCompensationCoders"}, HarvelChannels, 4120, 0, 6);
    addTwoPerWord(map, {"rsPredTauCompensationCoders"}, HarvelChannels, 4312, 0, 8);
    // Each channel has four bits but uses three: channel 5 lies at word 4001, bits 4 to 6, and bit
    // 7 belongs to no row.
    addFourPerWord(map, {"rsCorrBwCompensationCoders"}, HarvelChannels, 4000, 3);
    return map;
}

} // namespace tavu_test

#endif
