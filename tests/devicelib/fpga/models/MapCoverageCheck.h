#ifndef TAVU_TESTS_DEVICELIB_FPGA_MODELS_MAPCOVERAGECHECK_H
#define TAVU_TESTS_DEVICELIB_FPGA_MODELS_MAPCOVERAGECHECK_H

// The register-map check every FPGA-board model's tests share: a model's
// coders against the map of its documentation, written out in the test on
// its own (never from the model's records).
//
// A test lists the documented map as rows (the members that write exactly
// those bits, where they lie) and the words the documentation says are in
// use, and calls checkMapCoverage. The check asserts that
//   - no two documented rows share a bit (members that share bits sit on one
//     row) and no row reaches beyond the image;
//   - every documented member is a coder at exactly its row's bits;
//   - no coder member of the device holds a coder the map does not
//     document, and every coder the model owns is a documented member or a
//     multi-range coder made of documented parts, each owned once;
//   - the words the documented rows touch are exactly the words in use.
//
// Member names are those of the device classes: "samplingRateCoder",
// element c of a list "channelOnOffCoders[c]", of a per-range table
// "vHoldTunerCoders[0][c]", and the parts of a multi-range coder
// "pipetteCapValCompensationMultiCoders[c].range" and "...[c].value[r]".

#include "devicelib/core/BoolCoder.h"
#include "devicelib/core/CommandCoder.h"
#include "devicelib/core/DoubleCoder.h"
#include "devicelib/core/MultiRangeCoder.h"
#include "devicelib/fpga/TavuDevice.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

// One row of a documented map: the coder members that write exactly these
// bits (members listed together share them), and where the bits lie.
struct MapRow {
    std::vector<std::string> members;
    uint16_t word = 0;
    uint16_t bit = 0;
    uint16_t bits = 0;
};

inline std::string indexed(const std::string& name, int i)
{
    return name + "[" + std::to_string(i) + "]";
}

// Element i of a repeated member; a name with a dot names a part of a
// multi-range coder ("member.range" gives "member[i].range").
inline std::string element(const std::string& name, int i)
{
    const std::size_t dot = name.find('.');
    return dot == std::string::npos ? indexed(name, i)
                                    : indexed(name.substr(0, dot), i) + name.substr(dot);
}

// The rows of `count` elements of the members `names`, `bits` bits each,
// perWord elements to a word: element i at word
// first + i * wordStride + i / perWord, bit offset + (16 / perWord) (i % perWord).
inline void addRows(std::vector<MapRow>& map, const std::vector<std::string>& names, int count,
    uint16_t first, uint16_t bits, int perWord, uint16_t offset = 0, uint16_t wordStride = 0)
{
    for (int i = 0; i < count; ++i) {
        MapRow row;
        row.word = static_cast<uint16_t>(first + i * wordStride + i / perWord);
        row.bit = static_cast<uint16_t>(offset + (16 / perWord) * (i % perWord));
        row.bits = bits;
        for (const std::string& n : names) {
            row.members.push_back(element(n, i));
        }
        map.push_back(std::move(row));
    }
}

// Element i at word first + i / 16, bit i % 16.
inline void addBitArray(
    std::vector<MapRow>& map, const std::vector<std::string>& names, int count, uint16_t first)
{
    addRows(map, names, count, first, 1, 16);
}

// Element i in the whole word first + i.
inline void addWordPerElement(
    std::vector<MapRow>& map, const std::vector<std::string>& names, int count, uint16_t first)
{
    addRows(map, names, count, first, 16, 1);
}

// Element i at word first + i / 2, bit 8 (i % 2) + offset.
inline void addTwoPerWord(std::vector<MapRow>& map, const std::vector<std::string>& names,
    int count, uint16_t first, uint16_t offset, uint16_t bits)
{
    addRows(map, names, count, first, bits, 2, offset);
}

// Element i at word first + i / 4, bit 4 (i % 4).
inline void addFourPerWord(std::vector<MapRow>& map, const std::vector<std::string>& names,
    int count, uint16_t first, uint16_t bits)
{
    addRows(map, names, count, first, bits, 4);
}

// Voltage protocol item i in the 16 words from first + 16 i; bit 1 of the
// last word carries nothing.
inline void addVoltageProtocolItems(std::vector<MapRow>& map, int items, uint16_t first)
{
    for (int i = 0; i < items; ++i) {
        const auto b = static_cast<uint16_t>(first + 16 * i);
        const auto at = [&](const std::string& name, uint16_t offset, uint16_t bit, uint16_t bits) {
            map.push_back({{indexed(name, i)}, static_cast<uint16_t>(b + offset), bit, bits});
        };
        at("voltageProtocolStim0Coders[0]", 0, 0, 32);
        at("voltageProtocolStim0StepCoders[0]", 2, 0, 32);
        at("voltageProtocolStim1Coders[0]", 4, 0, 32);
        at("voltageProtocolStim1StepCoders[0]", 6, 0, 32);
        at("protocolTime0Coders", 8, 0, 32);
        at("protocolTime0StepCoders", 10, 0, 32);
        at("protocolItemIdxCoders", 12, 0, 16);
        at("protocolNextItemIdxCoders", 13, 0, 16);
        at("protocolLoopRepetitionsCoders", 14, 0, 16);
        at("protocolApplyStepsCoders", 15, 0, 1);
        at("protocolItemTypeCoders", 15, 2, 4);
    }
}

// A set of words given as inclusive spans: {{0, 0}, {3, 3}, {10, 4887}}.
inline std::set<uint32_t> wordSpans(std::initializer_list<std::pair<uint32_t, uint32_t>> spans)
{
    std::set<uint32_t> words;
    for (const auto& span : spans) {
        for (uint32_t w = span.first; w <= span.second; ++w) {
            words.insert(w);
        }
    }
    return words;
}

// The coder members of a device by name; the multi-range coders
// themselves, which write through their parts, apart. Members without a
// coder (null, or an element never stored) are not named.
struct NamedCoders {
    std::map<std::string, const CommandCoder*> parts;
    std::set<const CommandCoder*> multiRange;
};

// Reaches the device's members through pointers to members formed in a
// class derived from it, so one check serves every model class.
class DeviceMembers : private TavuDevice {
public:
    static NamedCoders codersByName(const TavuDevice& m);
    static const std::vector<std::unique_ptr<CommandCoder>>& ownedCoders(const TavuDevice& m)
    {
        return (m.*(&DeviceMembers::coders)).owned();
    }
    static uint16_t imageWords(const TavuDevice& m)
    {
        return (m.*(&DeviceMembers::registerImage)).dataWords();
    }
};

inline NamedCoders DeviceMembers::codersByName(const TavuDevice& m)
{
    NamedCoders named;
    auto& parts = named.parts;
    const auto single = [&](const std::string& name, const CommandCoder* c) {
        if (c != nullptr) {
            parts[name] = c;
        }
    };
    const auto list = [&](const std::string& name, const auto& v) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            single(indexed(name, static_cast<int>(i)), v[i]);
        }
    };
    const auto table = [&](const std::string& name, const auto& t) {
        for (std::size_t r = 0; r < t.size(); ++r) {
            list(indexed(name, static_cast<int>(r)), t[r]);
        }
    };
    const auto multi = [&](const std::string& name, const std::vector<MultiRangeCoder*>& v) {
        for (std::size_t c = 0; c < v.size(); ++c) {
            if (v[c] == nullptr) {
                continue;
            }
            MultiRangeCoder::MultiRangeConfig_t config;
            v[c]->getConfig(config);
            const std::string base = indexed(name, static_cast<int>(c));
            single(base + ".range", config.rangeCoder);
            for (std::size_t r = 0; r < config.doubleCoders.size(); ++r) {
                single(indexed(base + ".value", static_cast<int>(r)), config.doubleCoders[r]);
            }
            named.multiRange.insert(v[c]);
        }
    };
    using D = DeviceMembers;
    // The coders the device's coder record holds.
    const TavuCoderRecord_t& dc = (m.*(&D::coders)).record();
#define TAVU_SINGLE(member) single(#member, dc.member)
#define TAVU_LIST(member) list(#member, dc.member)
#define TAVU_TABLE(member) table(#member, dc.member)
#define TAVU_MULTI(member) multi(#member, dc.member)
    // The protocol and state-array coders, which the device's encoder holds.
    const TavuProtocolEncoder::Coders_t& pc = (m.*(&D::protocolEncoder)).coders();
#define TAVU_ENCODER_SINGLE(member) single(#member, pc.member)
#define TAVU_ENCODER_LIST(member) list(#member, pc.member)
#define TAVU_ENCODER_TABLE(member) table(#member, pc.member)
    TAVU_SINGLE(deviceResetCoder);
    TAVU_SINGLE(fpgaResetCoder);
    TAVU_SINGLE(clampingModalityCoder);
    TAVU_SINGLE(vcCurrentRangeCoder);
    TAVU_SINGLE(vcVoltageRangeCoder);
    TAVU_SINGLE(ccCurrentRangeCoder);
    TAVU_SINGLE(ccVoltageRangeCoder);
    TAVU_SINGLE(vcCurrentFilterCoder);
    TAVU_SINGLE(vcVoltageFilterCoder);
    TAVU_SINGLE(ccCurrentFilterCoder);
    TAVU_SINGLE(ccVoltageFilterCoder);
    TAVU_LIST(stimulusOnOffCoders);
    TAVU_LIST(channelOnOffCoders);
    TAVU_SINGLE(samplingRateCoder);
    TAVU_TABLE(vHoldTunerCoders);
    TAVU_TABLE(vHalfTunerCoders);
    TAVU_TABLE(cHoldTunerCoders);
    TAVU_TABLE(cHalfTunerCoders);
    TAVU_TABLE(liquidJunctionVoltageCoders);
    TAVU_LIST(calibCcCurrentGainCoders);
    TAVU_TABLE(calibCcCurrentOffsetCoders);
    TAVU_LIST(calibVcVoltageGainCoders);
    TAVU_TABLE(calibVcVoltageOffsetCoders);
    TAVU_LIST(calibVcCurrentGainCoders);
    TAVU_TABLE(calibVcCurrentOffsetCoders);
    TAVU_LIST(calibCcVoltageGainCoders);
    TAVU_TABLE(calibCcVoltageOffsetCoders);
    TAVU_TABLE(calibShConductanceCoders);
    TAVU_LIST(gateVoltageCoders);
    TAVU_LIST(sourceVoltageCoders);
    TAVU_LIST(calibResistorCoders);
    TAVU_LIST(vcCurrentReaderOnOffCoders);
    TAVU_LIST(ccVoltageReaderOnOffCoders);
    TAVU_LIST(vcSwitchCoders);
    TAVU_LIST(ccStimulusOnOffCoders);
    TAVU_SINGLE(voltageReadoutCoder);
    TAVU_SINGLE(currentReadoutCoder);
    TAVU_ENCODER_SINGLE(stateArrayStatesNumCoder);
    TAVU_ENCODER_SINGLE(stateArrayInitialStateCoder);
    TAVU_ENCODER_SINGLE(stateArrayReactionTimeCoder);
    TAVU_ENCODER_LIST(stateArrayEnableCoders);
    TAVU_ENCODER_TABLE(stateVoltageCoders);
    TAVU_ENCODER_LIST(stateTimeoutFlagCoders);
    TAVU_ENCODER_LIST(stateTriggerFlagCoders);
    TAVU_ENCODER_LIST(stateDeltaFlagCoders);
    TAVU_ENCODER_LIST(stateTimeoutValueCoders);
    TAVU_ENCODER_LIST(stateTimeoutNextStateCoders);
    TAVU_ENCODER_TABLE(stateMinTriggerCoders);
    TAVU_ENCODER_TABLE(stateMaxTriggerCoders);
    TAVU_ENCODER_LIST(stateTriggerNextStateCoders);
    TAVU_LIST(zapCoders);
    TAVU_SINGLE(zapDurationCoder);
    TAVU_ENCODER_SINGLE(protocolResetCoder);
    TAVU_ENCODER_SINGLE(protocolIdCoder);
    TAVU_ENCODER_SINGLE(protocolItemsNumberCoder);
    TAVU_ENCODER_SINGLE(protocolSweepsNumberCoder);
    TAVU_ENCODER_LIST(voltageProtocolRestCoders);
    TAVU_ENCODER_LIST(currentProtocolRestCoders);
    TAVU_ENCODER_TABLE(voltageProtocolStim0Coders);
    TAVU_ENCODER_TABLE(voltageProtocolStim0StepCoders);
    TAVU_ENCODER_TABLE(voltageProtocolStim1Coders);
    TAVU_ENCODER_TABLE(voltageProtocolStim1StepCoders);
    TAVU_ENCODER_TABLE(currentProtocolStim0Coders);
    TAVU_ENCODER_TABLE(currentProtocolStim0StepCoders);
    TAVU_ENCODER_TABLE(currentProtocolStim1Coders);
    TAVU_ENCODER_TABLE(currentProtocolStim1StepCoders);
    TAVU_ENCODER_LIST(protocolTime0Coders);
    TAVU_ENCODER_LIST(protocolTime0StepCoders);
    TAVU_ENCODER_LIST(protocolFrequency0Coders);
    TAVU_ENCODER_LIST(protocolFrequency0StepCoders);
    TAVU_ENCODER_LIST(protocolItemIdxCoders);
    TAVU_ENCODER_LIST(protocolNextItemIdxCoders);
    TAVU_ENCODER_LIST(protocolLoopRepetitionsCoders);
    TAVU_ENCODER_LIST(protocolApplyStepsCoders);
    TAVU_ENCODER_LIST(protocolStimHalfCoders);
    TAVU_ENCODER_LIST(protocolItemTypeCoders);
    TAVU_LIST(digitalOffsetCompensationCoders);
    TAVU_LIST(pipetteCapEnCompensationCoders);
    TAVU_MULTI(pipetteCapValCompensationMultiCoders);
    TAVU_LIST(membraneCapEnCompensationCoders);
    TAVU_MULTI(membraneCapValCompensationMultiCoders);
    TAVU_MULTI(membraneCapTauValCompensationMultiCoders);
    TAVU_LIST(rsCorrEnCompensationCoders);
    TAVU_LIST(rsCorrValCompensationCoders);
    TAVU_LIST(rsCorrBwCompensationCoders);
    TAVU_LIST(rsPredEnCompensationCoders);
    TAVU_LIST(rsPredGainCompensationCoders);
    TAVU_LIST(rsPredTauCompensationCoders);
    TAVU_LIST(pipetteCapCcEnCompensationCoders);
    TAVU_MULTI(pipetteCapCcValCompensationMultiCoders);
    TAVU_LIST(customFlagsCoders);
    TAVU_LIST(customOptionsCoders);
    TAVU_LIST(customDoublesCoders);
#undef TAVU_SINGLE
#undef TAVU_LIST
#undef TAVU_TABLE
#undef TAVU_MULTI
#undef TAVU_ENCODER_SINGLE
#undef TAVU_ENCODER_LIST
#undef TAVU_ENCODER_TABLE
    return named;
}

using MapBits = std::vector<uint32_t>; // word * 16 + bit, ascending

inline MapBits bitsOf(const MapRow& row)
{
    MapBits bits;
    for (uint32_t b = 0; b < row.bits; ++b) {
        bits.push_back(row.word * 16u + row.bit + b);
    }
    return bits;
}

// The bits a coder writes: those all ones set in an image of zeros, and
// those zero sets (an active-low field writes the complement), which it
// leaves at zeros again.
inline MapBits bitsOf(const CommandCoder* coder, std::vector<uint16_t>& image)
{
    std::set<uint32_t> found;
    for (uint32_t pattern : {0xFFFFFFFFu, 0u}) {
        uint16_t start = static_cast<uint16_t>(image.size());
        uint16_t end = 0;
        coder->encodeUint(pattern, image, start, end);
        for (uint32_t w = start; w < end && w < image.size(); ++w) {
            for (uint32_t b = 0; b < 16; ++b) {
                if ((image[w] >> b) & 1u) {
                    found.insert(w * 16 + b);
                }
            }
            image[w] = 0;
        }
    }
    return MapBits(found.begin(), found.end());
}

// The shared check (see the file comment). usedWords: the words of the
// documentation's "Words in order" table. modelMembers: the coder members a
// model class adds to the device's, by name (for example a start-up field
// of its own reset sequence); they are checked like the device's.
inline void checkMapCoverage(const TavuDevice& model, const std::vector<MapRow>& map,
    const std::set<uint32_t>& usedWords,
    const std::map<std::string, const CommandCoder*>& modelMembers = {})
{
    const uint16_t imageWords = DeviceMembers::imageWords(model);
    NamedCoders named = DeviceMembers::codersByName(model);
    for (const auto& member : modelMembers) {
        if (member.second != nullptr) {
            named.parts.insert(member);
        }
    }

    // The documented rows never share a bit and stay inside the image.
    std::vector<int> owner(imageWords * 16u, -1);
    std::size_t documentedMembers = 0;
    for (std::size_t r = 0; r < map.size(); ++r) {
        for (uint32_t bit : bitsOf(map[r])) {
            ASSERT_LT(bit, owner.size()) << map[r].members.at(0) << " lies beyond the image";
            EXPECT_EQ(owner[bit], -1) << map[r].members.at(0) << " overlaps row " << owner[bit];
            owner[bit] = static_cast<int>(r);
        }
        documentedMembers += map[r].members.size();
    }

    // Each documented member is a coder at exactly its row's bits.
    std::vector<uint16_t> image(imageWords, 0);
    for (const MapRow& row : map) {
        const MapBits expected = bitsOf(row);
        for (const std::string& member : row.members) {
            const auto it = named.parts.find(member);
            ASSERT_TRUE(it != named.parts.end()) << member << " has no coder";
            EXPECT_EQ(bitsOf(it->second, image), expected) << member;
        }
    }
    // No member holds a coder the map does not document.
    if (named.parts.size() != documentedMembers) {
        std::set<std::string> documented;
        for (const MapRow& row : map) {
            documented.insert(row.members.begin(), row.members.end());
        }
        for (const auto& entry : named.parts) {
            EXPECT_EQ(documented.count(entry.first), 1u) << entry.first << " is not documented";
        }
    }
    EXPECT_EQ(named.parts.size(), documentedMembers);

    // Every coder the model owns is a documented member or a multi-range
    // coder of documented parts, each owned once.
    std::set<const CommandCoder*> members;
    for (const auto& entry : named.parts) {
        members.insert(entry.second);
    }
    EXPECT_EQ(members.size(), named.parts.size()) << "two members hold one coder";
    std::set<const CommandCoder*> owned;
    for (const std::unique_ptr<CommandCoder>& entry : DeviceMembers::ownedCoders(model)) {
        const CommandCoder* coder = entry.get();
        EXPECT_TRUE(members.count(coder) == 1 || named.multiRange.count(coder) == 1)
            << "a coder outside the map";
        EXPECT_TRUE(owned.insert(coder).second) << "a coder owned twice";
    }
    EXPECT_EQ(DeviceMembers::ownedCoders(model).size(), members.size() + named.multiRange.size());

    // The words the rows touch are the words in use.
    std::set<uint32_t> touched;
    for (std::size_t bit = 0; bit < owner.size(); ++bit) {
        if (owner[bit] >= 0) {
            touched.insert(static_cast<uint32_t>(bit / 16));
        }
    }
    EXPECT_EQ(touched, usedWords);
}

} // namespace tavu_test

#endif
