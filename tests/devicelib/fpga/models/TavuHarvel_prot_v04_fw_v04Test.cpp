// The 384-channel reference model's data: its register map against the map
// of its documentation (written out here on its own), its tables with the
// exact doubles they state, its default image and the compensation state
// every channel starts with.

#include "devicelib/core/BoolArrayCoder.h"
#include "devicelib/core/BoolRandomArrayCoder.h"
#include "devicelib/core/DoubleOffsetBinaryCoder.h"
#include "devicelib/core/DoubleTwosCompCoder.h"
#include "devicelib/fpga/models/OpenHarvel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using tavu_test::OpenHarvel;

constexpr uint16_t kChannels = 384;
constexpr uint16_t kImageWords = 4888;

// One row of the documented map: the coder members that write exactly these
// bits (members listed together share them), where they lie.
struct MapRow {
    std::vector<std::string> members;
    uint16_t word;
    uint16_t bit;
    uint16_t bits;
};

std::string indexed(const std::string& name, int i)
{
    return name + "[" + std::to_string(i) + "]";
}

// Element c of a per-channel member; a name with a dot names a part of a
// multi-range coder ("member.range" gives "member[c].range").
std::string element(const std::string& name, int c)
{
    const std::size_t dot = name.find('.');
    return dot == std::string::npos ? indexed(name, c)
                                    : indexed(name.substr(0, dot), c) + name.substr(dot);
}

// The register map as documented for the model.
std::vector<MapRow> documentedMap()
{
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
    const auto bitArray = [&](std::vector<std::string> names, uint16_t first) {
        for (int c = 0; c < kChannels; ++c) {
            MapRow row{{}, static_cast<uint16_t>(first + c / 16), static_cast<uint16_t>(c % 16), 1};
            for (const std::string& n : names) {
                row.members.push_back(element(n, c));
            }
            map.push_back(row);
        }
    };
    bitArray({"digitalOffsetCompensationCoders"}, 12);
    bitArray({"stimulusOnOffCoders"}, 36);
    bitArray({"channelOnOffCoders"}, 60);
    bitArray({"calibResistorCoders"}, 84);
    bitArray({"vcCurrentReaderOnOffCoders"}, 108);
    bitArray({"ccVoltageReaderOnOffCoders"}, 132);
    bitArray({"vcSwitchCoders"}, 156);
    bitArray({"ccStimulusOnOffCoders"}, 180);

    // Item j from word 208 + 16 j.
    for (int j = 0; j < 15; ++j) {
        const auto w = static_cast<uint16_t>(208 + 16 * j);
        const auto both = [&](const std::string& v, const std::string& i) {
            return std::vector<std::string>{indexed(v + "[0]", j), indexed(i + "[0]", j)};
        };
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
        map.push_back(
            {{indexed("protocolApplyStepsCoders", j)}, static_cast<uint16_t>(w + 15), 0, 1});
        map.push_back(
            {{indexed("protocolStimHalfCoders", j)}, static_cast<uint16_t>(w + 15), 1, 1});
        map.push_back(
            {{indexed("protocolItemTypeCoders", j)}, static_cast<uint16_t>(w + 15), 2, 4});
    }

    // One word per channel: channel c at word W + c.
    const auto perChannel = [&](std::vector<std::string> names, uint16_t first) {
        for (int c = 0; c < kChannels; ++c) {
            MapRow row{{}, static_cast<uint16_t>(first + c), 0, 16};
            for (const std::string& n : names) {
                row.members.push_back(element(n, c));
            }
            map.push_back(row);
        }
    };
    perChannel({"vHoldTunerCoders[0]", "cHoldTunerCoders[0]"}, 448);
    perChannel({"vHalfTunerCoders[0]", "cHalfTunerCoders[0]"}, 832);
    perChannel({"calibShConductanceCoders[0]", "calibShConductanceCoders[1]",
                   "calibShConductanceCoders[2]", "calibShConductanceCoders[3]"},
        1216);
    perChannel({"calibVcVoltageGainCoders", "calibCcCurrentGainCoders"}, 1600);
    perChannel({"calibVcVoltageOffsetCoders[0]", "calibCcCurrentOffsetCoders[0]"}, 1984);
    perChannel({"calibVcCurrentGainCoders", "calibCcVoltageGainCoders"}, 2368);
    perChannel({"calibVcCurrentOffsetCoders[0]", "calibVcCurrentOffsetCoders[1]",
                   "calibVcCurrentOffsetCoders[2]", "calibVcCurrentOffsetCoders[3]",
                   "calibCcVoltageOffsetCoders[0]"},
        2752);
    perChannel({"liquidJunctionVoltageCoders[0]"}, 4504);

    // Compensations. Two per word: channel c at word W + c / 2, bit 8 (c % 2)
    // plus the offset; four per word: word W + c / 4, bit 4 (c % 4).
    bitArray({"pipetteCapEnCompensationCoders", "pipetteCapCcEnCompensationCoders"}, 3136);
    bitArray({"membraneCapEnCompensationCoders"}, 3352);
    bitArray({"membraneCapTauValCompensationMultiCoders.range"}, 3760);
    bitArray({"rsCorrEnCompensationCoders"}, 3784);
    bitArray({"rsPredEnCompensationCoders"}, 4096);
    const auto twoPerWord
        = [&](std::vector<std::string> names, uint16_t first, uint16_t offset, uint16_t bits) {
              for (int c = 0; c < kChannels; ++c) {
                  MapRow row{{}, static_cast<uint16_t>(first + c / 2),
                      static_cast<uint16_t>(8 * (c % 2) + offset), bits};
                  for (const std::string& n : names) {
                      row.members.push_back(element(n, c));
                  }
                  map.push_back(row);
              }
          };
    twoPerWord({"pipetteCapValCompensationMultiCoders.value[0]",
                   "pipetteCapValCompensationMultiCoders.value[1]",
                   "pipetteCapValCompensationMultiCoders.value[2]",
                   "pipetteCapValCompensationMultiCoders.value[3]",
                   "pipetteCapCcValCompensationMultiCoders.value[0]",
                   "pipetteCapCcValCompensationMultiCoders.value[1]",
                   "pipetteCapCcValCompensationMultiCoders.value[2]",
                   "pipetteCapCcValCompensationMultiCoders.value[3]"},
        3160, 0, 6);
    twoPerWord({"pipetteCapValCompensationMultiCoders.range",
                   "pipetteCapCcValCompensationMultiCoders.range"},
        3160, 6, 2);
    twoPerWord({"membraneCapValCompensationMultiCoders.value[0]",
                   "membraneCapValCompensationMultiCoders.value[1]",
                   "membraneCapValCompensationMultiCoders.value[2]",
                   "membraneCapValCompensationMultiCoders.value[3]"},
        3376, 0, 6);
    twoPerWord({"membraneCapValCompensationMultiCoders.range"}, 3376, 6, 2);
    twoPerWord({"membraneCapTauValCompensationMultiCoders.value[0]",
                   "membraneCapTauValCompensationMultiCoders.value[1]"},
        3568, 0, 8);
    twoPerWord({"rsCorrValCompensationCoders"}, 3808, 0, 6);
    twoPerWord({"rsPredGainCompensationCoders"}, 4120, 0, 6);
    twoPerWord({"rsPredTauCompensationCoders"}, 4312, 0, 8);
    for (int c = 0; c < kChannels; ++c) {
        map.push_back({{indexed("rsCorrBwCompensationCoders", c)},
            static_cast<uint16_t>(4000 + c / 4), static_cast<uint16_t>(4 * (c % 4)), 3});
    }
    return map;
}

using Bits = std::vector<uint32_t>; // word * 16 + bit, ascending

Bits bitsOf(const MapRow& row)
{
    Bits bits;
    for (uint32_t b = 0; b < row.bits; ++b) {
        bits.push_back(row.word * 16u + row.bit + b);
    }
    return bits;
}

// The bits a coder writes: all ones encoded into an image of zeros.
Bits bitsOf(const CommandCoder* coder, std::vector<uint16_t>& image)
{
    uint16_t start = static_cast<uint16_t>(image.size());
    uint16_t end = 0;
    coder->encodeUint(0xFFFFFFFFu, image, start, end);
    Bits bits;
    for (uint32_t w = start; w < end; ++w) {
        for (uint32_t b = 0; b < 16; ++b) {
            if ((image[w] >> b) & 1u) {
                bits.push_back(w * 16 + b);
            }
        }
        image[w] = 0;
    }
    return bits;
}

// The coders of the model by the documented names; the multi-range coders
// themselves, which write through their parts, apart.
struct NamedCoders {
    std::map<std::string, const CommandCoder*> parts;
    std::set<const CommandCoder*> multiRange;
};

NamedCoders codersByName(const OpenHarvel& m)
{
    NamedCoders named;
    auto& parts = named.parts;
    const auto single = [&](const std::string& name, const CommandCoder* c) { parts[name] = c; };
    const auto list = [&](const std::string& name, const auto& v) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            parts[indexed(name, static_cast<int>(i))] = v[i];
        }
    };
    const auto table = [&](const std::string& name, const auto& t) {
        for (std::size_t r = 0; r < t.size(); ++r) {
            list(indexed(name, static_cast<int>(r)), t[r]);
        }
    };
    const auto multi = [&](const std::string& name, const std::vector<MultiRangeCoder*>& v) {
        for (std::size_t c = 0; c < v.size(); ++c) {
            MultiRangeCoder::MultiRangeConfig_t config;
            v[c]->getConfig(config);
            const std::string base = indexed(name, static_cast<int>(c));
            parts[base + ".range"] = config.rangeCoder;
            for (std::size_t r = 0; r < config.doubleCoders.size(); ++r) {
                parts[indexed(base + ".value", static_cast<int>(r))] = config.doubleCoders[r];
            }
            named.multiRange.insert(v[c]);
        }
    };
    single("deviceResetCoder", m.deviceResetCoder);
    single("fpgaResetCoder", m.fpgaResetCoder);
    single("samplingRateCoder", m.samplingRateCoder);
    single("clampingModalityCoder", m.clampingModalityCoder);
    single("voltageReadoutCoder", m.voltageReadoutCoder);
    single("currentReadoutCoder", m.currentReadoutCoder);
    single("vcCurrentRangeCoder", m.vcCurrentRangeCoder);
    single("vcVoltageRangeCoder", m.vcVoltageRangeCoder);
    single("ccCurrentRangeCoder", m.ccCurrentRangeCoder);
    single("ccVoltageRangeCoder", m.ccVoltageRangeCoder);
    single("vcCurrentFilterCoder", m.vcCurrentFilterCoder);
    single("vcVoltageFilterCoder", m.vcVoltageFilterCoder);
    single("ccCurrentFilterCoder", m.ccCurrentFilterCoder);
    single("ccVoltageFilterCoder", m.ccVoltageFilterCoder);
    list("digitalOffsetCompensationCoders", m.digitalOffsetCompensationCoders);
    list("stimulusOnOffCoders", m.stimulusOnOffCoders);
    list("channelOnOffCoders", m.channelOnOffCoders);
    list("calibResistorCoders", m.calibResistorCoders);
    list("vcCurrentReaderOnOffCoders", m.vcCurrentReaderOnOffCoders);
    list("ccVoltageReaderOnOffCoders", m.ccVoltageReaderOnOffCoders);
    list("vcSwitchCoders", m.vcSwitchCoders);
    list("ccStimulusOnOffCoders", m.ccStimulusOnOffCoders);
    single("protocolIdCoder", m.protocolIdCoder);
    single("protocolItemsNumberCoder", m.protocolItemsNumberCoder);
    single("protocolSweepsNumberCoder", m.protocolSweepsNumberCoder);
    list("voltageProtocolRestCoders", m.voltageProtocolRestCoders);
    list("currentProtocolRestCoders", m.currentProtocolRestCoders);
    table("voltageProtocolStim0Coders", m.voltageProtocolStim0Coders);
    table("voltageProtocolStim0StepCoders", m.voltageProtocolStim0StepCoders);
    table("voltageProtocolStim1Coders", m.voltageProtocolStim1Coders);
    table("voltageProtocolStim1StepCoders", m.voltageProtocolStim1StepCoders);
    table("currentProtocolStim0Coders", m.currentProtocolStim0Coders);
    table("currentProtocolStim0StepCoders", m.currentProtocolStim0StepCoders);
    table("currentProtocolStim1Coders", m.currentProtocolStim1Coders);
    table("currentProtocolStim1StepCoders", m.currentProtocolStim1StepCoders);
    list("protocolTime0Coders", m.protocolTime0Coders);
    list("protocolTime0StepCoders", m.protocolTime0StepCoders);
    list("protocolItemIdxCoders", m.protocolItemIdxCoders);
    list("protocolNextItemIdxCoders", m.protocolNextItemIdxCoders);
    list("protocolLoopRepetitionsCoders", m.protocolLoopRepetitionsCoders);
    list("protocolApplyStepsCoders", m.protocolApplyStepsCoders);
    list("protocolStimHalfCoders", m.protocolStimHalfCoders);
    list("protocolItemTypeCoders", m.protocolItemTypeCoders);
    table("vHoldTunerCoders", m.vHoldTunerCoders);
    table("cHoldTunerCoders", m.cHoldTunerCoders);
    table("vHalfTunerCoders", m.vHalfTunerCoders);
    table("cHalfTunerCoders", m.cHalfTunerCoders);
    table("calibShConductanceCoders", m.calibShConductanceCoders);
    list("calibVcVoltageGainCoders", m.calibVcVoltageGainCoders);
    list("calibCcCurrentGainCoders", m.calibCcCurrentGainCoders);
    table("calibVcVoltageOffsetCoders", m.calibVcVoltageOffsetCoders);
    table("calibCcCurrentOffsetCoders", m.calibCcCurrentOffsetCoders);
    list("calibVcCurrentGainCoders", m.calibVcCurrentGainCoders);
    list("calibCcVoltageGainCoders", m.calibCcVoltageGainCoders);
    table("calibVcCurrentOffsetCoders", m.calibVcCurrentOffsetCoders);
    table("calibCcVoltageOffsetCoders", m.calibCcVoltageOffsetCoders);
    table("liquidJunctionVoltageCoders", m.liquidJunctionVoltageCoders);
    list("pipetteCapEnCompensationCoders", m.pipetteCapEnCompensationCoders);
    list("pipetteCapCcEnCompensationCoders", m.pipetteCapCcEnCompensationCoders);
    multi("pipetteCapValCompensationMultiCoders", m.pipetteCapValCompensationMultiCoders);
    multi("pipetteCapCcValCompensationMultiCoders", m.pipetteCapCcValCompensationMultiCoders);
    list("membraneCapEnCompensationCoders", m.membraneCapEnCompensationCoders);
    multi("membraneCapValCompensationMultiCoders", m.membraneCapValCompensationMultiCoders);
    multi("membraneCapTauValCompensationMultiCoders", m.membraneCapTauValCompensationMultiCoders);
    list("rsCorrEnCompensationCoders", m.rsCorrEnCompensationCoders);
    list("rsCorrValCompensationCoders", m.rsCorrValCompensationCoders);
    list("rsCorrBwCompensationCoders", m.rsCorrBwCompensationCoders);
    list("rsPredEnCompensationCoders", m.rsPredEnCompensationCoders);
    list("rsPredGainCompensationCoders", m.rsPredGainCompensationCoders);
    list("rsPredTauCompensationCoders", m.rsPredTauCompensationCoders);
    return named;
}

TEST(TavuHarvel_prot_v04_fw_v04Test, CodersCoverExactlyTheDocumentedMapWithoutOverlaps)
{
    const OpenHarvel model;
    ASSERT_EQ(model.txDataWords, kImageWords);
    const NamedCoders named = codersByName(model);
    const std::vector<MapRow> map = documentedMap();

    // The documented rows never share a bit; members that share bits are
    // listed on one row.
    std::vector<int> owner(kImageWords * 16u, -1);
    std::size_t documentedMembers = 0;
    for (std::size_t r = 0; r < map.size(); ++r) {
        for (uint32_t bit : bitsOf(map[r])) {
            ASSERT_LT(bit, owner.size());
            EXPECT_EQ(owner[bit], -1) << map[r].members[0] << " overlaps row " << owner[bit];
            owner[bit] = static_cast<int>(r);
        }
        documentedMembers += map[r].members.size();
    }

    // Each documented member is a coder at exactly its row's bits.
    std::vector<uint16_t> image(kImageWords, 0);
    for (const MapRow& row : map) {
        const Bits expected = bitsOf(row);
        for (const std::string& member : row.members) {
            const auto it = named.parts.find(member);
            ASSERT_TRUE(it != named.parts.end() && it->second != nullptr)
                << member << " has no coder";
            EXPECT_EQ(bitsOf(it->second, image), expected) << member;
        }
    }
    // No member holds a coder the map does not document.
    EXPECT_EQ(named.parts.size(), documentedMembers);

    // Every coder the model owns is a documented member or a multi-range
    // coder of documented parts, each owned once.
    std::set<const CommandCoder*> members;
    for (const auto& entry : named.parts) {
        members.insert(entry.second);
    }
    EXPECT_EQ(members.size(), named.parts.size()) << "two members hold one coder";
    std::set<const CommandCoder*> owned;
    for (const std::unique_ptr<CommandCoder>& entry : model.coders) {
        const CommandCoder* coder = entry.get();
        EXPECT_TRUE(members.count(coder) == 1 || named.multiRange.count(coder) == 1)
            << "a coder outside the map";
        EXPECT_TRUE(owned.insert(coder).second) << "a coder owned twice";
    }
    EXPECT_EQ(model.coders.size(), members.size() + named.multiRange.size());

    // The words in use: all of the image but words 1, 2 and 4-9; nothing
    // beyond word 4887.
    std::set<uint32_t> usedWords;
    for (std::size_t bit = 0; bit < owner.size(); ++bit) {
        if (owner[bit] >= 0) {
            usedWords.insert(static_cast<uint32_t>(bit / 16));
        }
    }
    std::set<uint32_t> expectedWords;
    for (uint32_t w = 0; w < kImageWords; ++w) {
        if (w != 1 && w != 2 && !(w >= 4 && w <= 9)) {
            expectedWords.insert(w);
        }
    }
    EXPECT_EQ(usedWords, expectedWords);
}

TEST(TavuHarvel_prot_v04_fw_v04Test, CoderKindsResolutionsAndThresholds)
{
    const OpenHarvel m;
    // Kinds: the stimulus filters write options through a pattern table.
    EXPECT_NE(dynamic_cast<const BoolRandomArrayCoder*>(m.vcVoltageFilterCoder), nullptr);
    EXPECT_NE(dynamic_cast<const BoolRandomArrayCoder*>(m.ccCurrentFilterCoder), nullptr);
    EXPECT_NE(dynamic_cast<const BoolArrayCoder*>(m.vcCurrentFilterCoder), nullptr);
    EXPECT_NE(dynamic_cast<const DoubleOffsetBinaryCoder*>(m.protocolTime0Coders[14]), nullptr);
    EXPECT_NE(dynamic_cast<const DoubleTwosCompCoder*>(m.protocolTime0StepCoders[14]), nullptr);
    EXPECT_NE(
        dynamic_cast<const DoubleOffsetBinaryCoder*>(m.rsPredTauCompensationCoders[383]), nullptr);

    // The thresholds between the capacitance ranges and of the time constant.
    MultiRangeCoder::MultiRangeConfig_t config;
    m.pipetteCapValCompensationMultiCoders[383]->getConfig(config);
    EXPECT_EQ(config.thresholds, (std::vector<double>{6.298828125, 12.59765625, 25.1953125}));
    m.pipetteCapCcValCompensationMultiCoders[0]->getConfig(config);
    EXPECT_EQ(config.thresholds, (std::vector<double>{6.298828125, 12.59765625, 25.1953125}));
    m.membraneCapValCompensationMultiCoders[7]->getConfig(config);
    EXPECT_EQ(config.thresholds, (std::vector<double>{15.234375, 45.703125, 137.109375}));
    m.membraneCapTauValCompensationMultiCoders[0]->getConfig(config);
    ASSERT_EQ(config.thresholds.size(), 1u);
    EXPECT_DOUBLE_EQ(config.thresholds[0], 160.625);
    EXPECT_EQ(config.thresholds[0], m.membraneCapTauRanges[0].max + m.membraneCapTauRanges[0].step);

    // Resolutions and limits, seen through what the coders write.
    std::vector<uint16_t> image(kImageWords, 0);
    uint16_t start = kImageWords;
    uint16_t end = 0;
    // A stimulus filter index becomes its pattern.
    m.vcVoltageFilterCoder->encode(1, image, start, end);
    EXPECT_EQ((image[11] >> 4) & 0xF, 2);
    // Protocol voltages: 0.125 mV steps, clamped at 32767 steps.
    EXPECT_EQ(m.voltageProtocolStim0Coders[0][3]->encode(5000.0, image, start, end), 32767 * 0.125);
    EXPECT_EQ(image[208 + 48], 0x7FFF);
    EXPECT_EQ(image[208 + 49], 0);
    // Current items: steps of 1.953125 pA on the same words.
    EXPECT_EQ(m.currentProtocolStim0Coders[0][3]->encode(-1.953125, image, start, end), -1.953125);
    EXPECT_EQ(image[208 + 48], 0xFFFF);
    EXPECT_EQ(image[208 + 49], 0xFFFF);
    // The pipette capacitance picks its range by value: 20 pF is range 2,
    // code (20 - 12.6953125) / 0.1953125 rounded.
    EXPECT_EQ(m.pipetteCapValCompensationMultiCoders[1]->encode(20.0, image, start, end),
        12.6953125 + 37 * 0.1953125);
    EXPECT_EQ(image[3160] >> 8, (2u << 6) | 37u);
    // The bandwidth takes 3 bits: option 7 of channel 383 at word 4095 bits 12-14.
    m.rsCorrBwCompensationCoders[383]->encode(7, image, start, end);
    EXPECT_EQ(image[4095], 0x7000);
    EXPECT_EQ(end, 4096);
}

TEST(TavuHarvel_prot_v04_fw_v04Test, TablesHoldTheDocumentedValuesToTheLastBit)
{
    OpenHarvel m;
    EXPECT_EQ(m.getDeviceName(), "Harvel");
    EXPECT_EQ(m.bitstreamFileName, "Harvel_V04.bit");
    EXPECT_EQ(m.bootWaitSeconds, 23);
    EXPECT_EQ(m.rxStartDelaySeconds, 2);
    EXPECT_EQ(m.rxTransferBytes, 1048576u);
    // One unit in the last place below 0.8.
    EXPECT_EQ(m.clockRatio, 0.7999999999999999);
    EXPECT_LT(m.clockRatio, 0.8);
    EXPECT_EQ(m.membraneCapacitanceBases, (std::vector<double>{5, 15, 45, 135}));

    EXPECT_EQ(m.voltageChannelsNum, 384);
    EXPECT_EQ(m.currentChannelsNum, 384);
    EXPECT_EQ(m.totalChannelsNum, 768);
    EXPECT_EQ(m.totalBoardsNum, 24);
    EXPECT_EQ(m.rxSyncWord, 0x5AA5u);
    EXPECT_EQ(m.rxSamplesPerMessage, 1u);
    EXPECT_EQ(m.rxMaxPayloadBytes, 1536u);
    EXPECT_EQ(m.rxWordOffsets, (std::vector<uint16_t>{0, 0xFFFF, 0xFFFF, 0xFFFF, 768, 772, 773}));
    EXPECT_EQ(m.rxWordLengths, (std::vector<uint16_t>{768, 0, 0, 0, 4, 1, 1}));
    EXPECT_EQ(m.txMaxWords, 4888);
    EXPECT_EQ(m.txMaxRegisters, 2444);

    EXPECT_EQ(m.protocolMaxItemsNum, 15u);
    EXPECT_TRUE(m.voltageProtocolStepImplemented && m.voltageProtocolRampImplemented);
    EXPECT_TRUE(m.currentProtocolStepImplemented && m.currentProtocolRampImplemented);
    EXPECT_FALSE(m.voltageProtocolSinImplemented || m.currentProtocolSinImplemented);
    EXPECT_EQ(m.protocolTimeRange.min, -214748364.8);
    EXPECT_EQ(m.protocolTimeRange.max, 214748364.7);
    EXPECT_EQ(m.protocolTimeRange.step, 0.1);
    EXPECT_EQ(m.protocolTimeRange.prefix, PrefixMilli);
    EXPECT_EQ(m.positiveProtocolTimeRange.min, 0.0);
    EXPECT_EQ(m.positiveProtocolTimeRange.max, 214748364.7);
    EXPECT_EQ(
        m.clampingModalitiesArray, (std::vector<ClampingModality_t>{VoltageClamp, CurrentClamp}));

    const double vcMax[] = {10, 40, 40, 400};
    const double vcStep[] = {0.00030517578125, 0.001220703125, 0.001220703125, 0.01220703125};
    ASSERT_EQ(m.vcCurrentRangesArray.size(), 4u);
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(m.vcCurrentRangesArray[r].max, vcMax[r]);
        EXPECT_EQ(m.vcCurrentRangesArray[r].min, -vcMax[r]);
        EXPECT_EQ(m.vcCurrentRangesArray[r].step, vcStep[r]);
        EXPECT_EQ(m.vcCurrentRangesArray[r].prefix, PrefixNano);
    }
    EXPECT_EQ(m.vcVoltageRangesArray[0].step, 0.125);
    EXPECT_EQ(m.vcVoltageRangesArray[0].max, 512.0);
    EXPECT_EQ(m.liquidJunctionRangesArray[0].min, -512.0);
    EXPECT_EQ(m.ccCurrentRangesArray[0].step, 1.953125);
    EXPECT_EQ(m.ccCurrentRangesArray[0].prefix, PrefixPico);
    EXPECT_EQ(m.ccVoltageRangesArray[0].step, 0.030517578125);

    const double readout[] = {3, 3.6, 10, 12, 25, 30, 100, 120};
    ASSERT_EQ(m.vcCurrentFiltersArray.size(), 8u);
    ASSERT_EQ(m.ccVoltageFiltersArray.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(m.vcCurrentFiltersArray[i].value, readout[i]);
        EXPECT_EQ(m.ccVoltageFiltersArray[i].value, readout[i]);
        EXPECT_EQ(m.vcCurrentFiltersArray[i].prefix, PrefixKilo);
    }
    ASSERT_EQ(m.vcVoltageFiltersArray.size(), 3u);
    EXPECT_EQ(m.ccCurrentFiltersArray[2].value, 35.0);

    const double rates[] = {5, 10, 20, 40, 80};
    const double periods[] = {200, 100, 50, 25, 12.5};
    const uint16_t filters[] = {1, 2, 4, 5, 6};
    for (uint16_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m.samplingRatesArray[i].value, rates[i]);
        EXPECT_EQ(m.samplingRatesArray[i].prefix, PrefixKilo);
        EXPECT_EQ(m.realSamplingRatesArray[i].value, periods[i]);
        EXPECT_EQ(m.realSamplingRatesArray[i].prefix, PrefixMicro);
        EXPECT_EQ(m.samplingRateCurrentFilterMap.at(i), filters[i]);
        EXPECT_EQ(m.samplingRateVoltageFilterMap.at(i), filters[i]);
    }

    EXPECT_EQ(m.calibVcCurrentGainRange.max, 31.9990234375);
    EXPECT_EQ(m.calibCcCurrentGainRange.step, 0.0009765625);
    EXPECT_EQ(m.calibCcVoltageOffsetRanges[0].step, m.ccVoltageRangesArray[0].step);
    ASSERT_EQ(m.calibVcCurrentOffsetRanges.size(), 4u);
    ASSERT_EQ(m.calibShConductanceRanges.size(), 4u);
    EXPECT_EQ(m.calibShConductanceRanges[0].min, -0.01953125);
    EXPECT_EQ(m.calibShConductanceRanges[0].step, 1.4901161193847656e-07);
    EXPECT_EQ(m.calibShConductanceRanges[0].max, 0.01953125 - 1.4901161193847656e-07);
    EXPECT_EQ(m.calibShConductanceRanges[3].step, 0.09765625 / 16384);
    EXPECT_EQ(m.calibShConductanceRanges[3].prefix, PrefixMicro);
    EXPECT_EQ(m.calibShConductanceRanges[3].unit, "S");

    // Compensation ranges.
    const double cp[4][3] = {{3.173828125, 6.25, 0.048828125}, {6.34765625, 12.5, 0.09765625},
        {12.6953125, 25, 0.1953125}, {25.390625, 50, 0.390625}};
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
    EXPECT_EQ(m.pipetteCapacitanceRanges[0].prefix, PrefixPico);
    EXPECT_EQ(m.pipetteCapacitanceRanges[0].unit, "F");
    // The time constants carry the clock ratio's last digits.
    ASSERT_EQ(m.membraneCapTauRanges.size(), 2u);
    EXPECT_EQ(m.membraneCapTauRanges[0].min, 0.6250000000000001);
    EXPECT_EQ(m.membraneCapTauRanges[0].max, 160.00000000000003);
    EXPECT_EQ(m.membraneCapTauRanges[0].step, 0.6250000000000001);
    EXPECT_EQ(m.membraneCapTauRanges[1].min, 6.250000000000002);
    EXPECT_EQ(m.membraneCapTauRanges[1].max, 1600.0000000000005);
    EXPECT_EQ(m.membraneCapTauRanges[1].prefix, PrefixMicro);
    EXPECT_EQ(m.rsCorrValueRange.max, 25.6);
    EXPECT_EQ(m.rsCorrValueRange.prefix, PrefixMega);
    EXPECT_EQ(m.rsCorrValueRange.unit, "Ohm");
    EXPECT_EQ(m.rsPredGainRange.min, 1.0625);
    EXPECT_EQ(m.rsPredGainRange.unit, "");
    EXPECT_EQ(m.rsPredTauRange.step, 2.0 / (81.92 / 102.4));
    EXPECT_EQ(m.rsPredTauRange.min, 2.5);
    EXPECT_EQ(m.rsPredTauRange.max, 640.0);

    const double bandwidths[]
        = {49.73625, 24.8675, 12.43375, 6.2175, 3.10875, 1.55375, 0.7775, 0.38875};
    const double bases[] = {39.789, 19.894, 9.947, 4.974, 2.487, 1.243, 0.622, 0.311};
    ASSERT_EQ(m.rsCorrBwArray.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(m.rsCorrBwArray[i].value, bases[i] / (81.92 / 102.4));
        EXPECT_DOUBLE_EQ(m.rsCorrBwArray[i].value, bandwidths[i]);
        EXPECT_EQ(m.rsCorrBwArray[i].prefix, PrefixKilo);
    }
    EXPECT_EQ(m.defaultRsCorrBwIdx, 0);

    // Defaults.
    EXPECT_EQ(m.currentResolution, 0.00030517578125);
    EXPECT_EQ(m.voltageResolution, 0.125);
    EXPECT_EQ(m.samplingRate.value, 5.0);
    EXPECT_EQ(m.integrationStep.value, 200.0);
    EXPECT_EQ(m.defaultVoltageHoldTuner.prefix, PrefixMilli);
    EXPECT_EQ(m.defaultCurrentHalfTuner.prefix, PrefixPico);
    EXPECT_EQ(m.defaultCurrentHalfTuner.unit, "A");
}

TEST(TavuHarvel_prot_v04_fw_v04Test, BandwidthOptionsReadAsTheirLabels)
{
    OpenHarvel m;
    std::vector<std::string> options{"stale"};
    ASSERT_EQ(m.getCompensationOptions(CompRsCp, options), Success);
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
    const std::vector<double> defaults
        = {3.173828125, 5.15625, 0.12121212121212123, 1, 0, 1.0625, 0, 0, 0, 3.173828125, 0};
    EXPECT_EQ(m.defaultUserDomainParams, defaults);
    ASSERT_EQ(m.compValueMatrix.size(), 384u);
    EXPECT_EQ(m.compValueMatrix[0], defaults);
    EXPECT_EQ(m.compValueMatrix[383], defaults);
    for (std::size_t t = 0; t < 8; ++t) {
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
    const Limits limits[] = {
        {U_CpVc, 0, 45, 0.048828125},
        {U_Cm, 5.15625, 405, 0.15625},
        {U_Rs, 0.0015432098765432102, 310.30303030303037, 0.1},
        {U_RsCp, 0, 100, 1},
        {U_RsPg, 1.0625, -0.75, 0.0625},
        {U_CpCc, 3.173828125, 50, 0.048828125},
    };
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
    EXPECT_GT(ranges[5].min, ranges[5].max);
}

TEST(TavuHarvel_prot_v04_fw_v04Test, FeaturesTheModelLacksAreAbsent)
{
    const OpenHarvel m;
    EXPECT_EQ(m.stateArrayStatesNumCoder, nullptr);
    EXPECT_TRUE(m.zapCoders.empty());
    EXPECT_TRUE(m.gateVoltageCoders.empty());
    EXPECT_TRUE(m.sourceVoltageCoders.empty());
    EXPECT_TRUE(m.customFlagsCoders.empty());
    EXPECT_TRUE(m.customOptionsCoders.empty());
    EXPECT_TRUE(m.customDoublesCoders.empty());
    EXPECT_TRUE(m.protocolFrequency0Coders.empty());
    EXPECT_EQ(m.protocolResetCoder, nullptr);
}

} // namespace
