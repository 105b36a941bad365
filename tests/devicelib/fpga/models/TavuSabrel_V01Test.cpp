// The 10 MHz model's data: its register map against the map of its
// documentation (written out here on its own), the tables its record
// derives, its default image, and the commands that its map allows or
// lacks.

#include "devicelib/core/Clock.h"
#include "devicelib/core/CompensationTypes.h"
#include "devicelib/fpga/models/OpenSabrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using tavu_test::OpenSabrel;

// A field of the documented map: its coder member and where it lies.
struct MapField {
    // The key that codersByName() builds: the member's name followed by its indexes, such as
    // "protocolTime0Coders[3]". One missing bracket pair makes the lookup fail.
    std::string member;
    // Index of the 16-bit word in the transmit image where the field starts.
    uint16_t word;
    // Lowest bit of the field within that word, counted from the least significant bit.
    uint16_t bit;
    // Width of the field. It may exceed 16, and the field then runs on into the next word, as the
    // 32-bit protocol fields do.
    uint16_t bits;
};

// The register map as documented for the model, row by row.
std::vector<MapField> documentedMap()
{
    std::vector<MapField> map = {
        {"vcVoltageRangeCoder", 0, 15, 1},
        {"fpgaResetCoder", 0, 0, 1},
        {"samplingRateCoder", 0, 1, 4},
        {"protocolResetCoder", 0, 6, 1},
        {"digitalOffsetCompensationCoders[0]", 0, 5, 1},
        {"protocolIdCoder", 10, 0, 16},
        {"protocolItemsNumberCoder", 11, 0, 16},
        {"protocolSweepsNumberCoder", 12, 0, 16},
        {"voltageProtocolRestCoders[0]", 13, 0, 16},
    };
    // Fifteen protocol items of 16 words each, from word 14. The last one starts at 14 + 16 * 14 =
    // 238 and ends at word 253, just below the holding voltage on word 254.
    for (int j = 0; j < 15; ++j) {
        const uint16_t w = static_cast<uint16_t>(14 + 16 * j);
        const std::string item = "[" + std::to_string(j) + "]";
        map.push_back({"voltageProtocolStim0Coders[0]" + item, w, 0, 32});
        map.push_back(
            {"voltageProtocolStim0StepCoders[0]" + item, static_cast<uint16_t>(w + 2), 0, 32});
        map.push_back(
            {"voltageProtocolStim1Coders[0]" + item, static_cast<uint16_t>(w + 4), 0, 32});
        map.push_back(
            {"voltageProtocolStim1StepCoders[0]" + item, static_cast<uint16_t>(w + 6), 0, 32});
        map.push_back({"protocolTime0Coders" + item, static_cast<uint16_t>(w + 8), 0, 32});
        map.push_back({"protocolTime0StepCoders" + item, static_cast<uint16_t>(w + 10), 0, 32});
        map.push_back({"protocolItemIdxCoders" + item, static_cast<uint16_t>(w + 12), 0, 16});
        map.push_back({"protocolNextItemIdxCoders" + item, static_cast<uint16_t>(w + 13), 0, 16});
        map.push_back(
            {"protocolLoopRepetitionsCoders" + item, static_cast<uint16_t>(w + 14), 0, 16});
        // The item's last word is shared: the apply-steps flag takes bit 0 and the item type bits
        // 2 to 5. No field claims the remaining bits.
        map.push_back({"protocolApplyStepsCoders" + item, static_cast<uint16_t>(w + 15), 0, 1});
        map.push_back({"protocolItemTypeCoders" + item, static_cast<uint16_t>(w + 15), 2, 4});
    }
    // Six single-word fields close the image. The last lies on word 259, which gives the 260 words
    // that the coverage test demands before it uses this map.
    map.push_back({"vHoldTunerCoders[0][0]", 254, 0, 16});
    map.push_back({"liquidJunctionVoltageCoders[0][0]", 255, 0, 16});
    map.push_back({"calibVcCurrentGainCoders[0]", 256, 0, 16});
    map.push_back({"calibVcCurrentOffsetCoders[0][0]", 257, 0, 16});
    map.push_back({"calibVcVoltageGainCoders[0]", 258, 0, 16});
    map.push_back({"calibVcVoltageOffsetCoders[0][0]", 259, 0, 16});
    return map;
}

using Footprint = std::set<uint32_t>; // bit numbers: word * 16 + bit

// Bits are numbered through the whole image, so a field that crosses a word boundary needs no
// special case: word 14, bit 0, 32 bits gives 224 to 255, which are words 14 and 15.
Footprint footprintOf(const MapField& f)
{
    Footprint bits;
    for (uint32_t b = 0; b < f.bits; ++b) {
        bits.insert(f.word * 16u + f.bit + b);
    }
    return bits;
}

// The bits a coder writes: all ones encoded into an image of zeros.
Footprint footprintOf(const CommandCoder* coder, std::size_t words)
{
    // Each call gets its own zeroed image, so a bit that is set afterwards can only come from this
    // coder.
    std::vector<uint16_t> image(words, 0);
    // A start at the image's end and an end of 0 describe an empty changed window. The coder needs
    // both variables, but their results are not used here.
    uint16_t start = static_cast<uint16_t>(words);
    uint16_t end = 0;
    // Thirty-two ones fill even the widest documented field. A narrower coder has to drop the
    // surplus bits, or its footprint comes out larger than the documented one and the comparison
    // fails.
    coder->encodeUint(0xFFFFFFFFu, image, start, end);
    Footprint bits;
    for (uint32_t w = 0; w < words; ++w) {
        for (uint32_t b = 0; b < 16; ++b) {
            if ((image[w] >> b) & 1u) {
                bits.insert(w * 16 + b);
            }
        }
    }
    return bits;
}

// The coder members of the model by the documented names.
std::map<std::string, const CommandCoder*> codersByName(const OpenSabrel& m)
{
    // The pointers are borrowed from the model, which owns the coders, so the returned map must
    // not be used after the model is gone.
    std::map<std::string, const CommandCoder*> named;
    // A null coder is stored as well. Its name still counts in the size check, and the lookup in
    // the test reports it.
    const auto single = [&](const std::string& name, const CommandCoder* c) { named[name] = c; };
    // An empty list adds no names, so a documented element missing from it shows up as a failed
    // lookup.
    const auto list = [&](const std::string& name, const auto& v) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            named[name + "[" + std::to_string(i) + "]"] = v[i];
        }
    };
    // Extends the name by the row and leaves the column to list(), which gives keys such as
    // "voltageProtocolStim0Coders[0][3]".
    const auto table = [&](const std::string& name, const auto& t) {
        for (std::size_t r = 0; r < t.size(); ++r) {
            list(name + "[" + std::to_string(r) + "]", t[r]);
        }
    };
    single("vcVoltageRangeCoder", m.coders.record().vcVoltageRangeCoder);
    single("fpgaResetCoder", m.coders.record().fpgaResetCoder);
    single("samplingRateCoder", m.coders.record().samplingRateCoder);
    single("protocolResetCoder", m.protocolEncoder.coders().protocolResetCoder);
    list("digitalOffsetCompensationCoders", m.coders.record().digitalOffsetCompensationCoders);
    single("protocolIdCoder", m.protocolEncoder.coders().protocolIdCoder);
    single("protocolItemsNumberCoder", m.protocolEncoder.coders().protocolItemsNumberCoder);
    single("protocolSweepsNumberCoder", m.protocolEncoder.coders().protocolSweepsNumberCoder);
    list("voltageProtocolRestCoders", m.protocolEncoder.coders().voltageProtocolRestCoders);
    table("voltageProtocolStim0Coders", m.protocolEncoder.coders().voltageProtocolStim0Coders);
    table("voltageProtocolStim0StepCoders",
        m.protocolEncoder.coders().voltageProtocolStim0StepCoders);
    table("voltageProtocolStim1Coders", m.protocolEncoder.coders().voltageProtocolStim1Coders);
    table("voltageProtocolStim1StepCoders",
        m.protocolEncoder.coders().voltageProtocolStim1StepCoders);
    list("protocolTime0Coders", m.protocolEncoder.coders().protocolTime0Coders);
    list("protocolTime0StepCoders", m.protocolEncoder.coders().protocolTime0StepCoders);
    list("protocolItemIdxCoders", m.protocolEncoder.coders().protocolItemIdxCoders);
    list("protocolNextItemIdxCoders", m.protocolEncoder.coders().protocolNextItemIdxCoders);
    list("protocolLoopRepetitionsCoders", m.protocolEncoder.coders().protocolLoopRepetitionsCoders);
    list("protocolApplyStepsCoders", m.protocolEncoder.coders().protocolApplyStepsCoders);
    list("protocolItemTypeCoders", m.protocolEncoder.coders().protocolItemTypeCoders);
    table("vHoldTunerCoders", m.coders.record().vHoldTunerCoders);
    table("liquidJunctionVoltageCoders", m.coders.record().liquidJunctionVoltageCoders);
    list("calibVcCurrentGainCoders", m.coders.record().calibVcCurrentGainCoders);
    table("calibVcCurrentOffsetCoders", m.coders.record().calibVcCurrentOffsetCoders);
    list("calibVcVoltageGainCoders", m.coders.record().calibVcVoltageGainCoders);
    table("calibVcVoltageOffsetCoders", m.coders.record().calibVcVoltageOffsetCoders);
    return named;
}

// The comparison runs both ways: from the documented fields to the named members, then from the
// coders the model owns back to those members. A missing, surplus, misplaced or overlapping coder
// therefore fails at least one check.
TEST(TavuSabrel_V01Test, CodersCoverExactlyTheDocumentedMapWithoutOverlaps)
{
    const OpenSabrel model;
    // Fatal on purpose: txDataWords sizes the scratch images below, and the coders write into them
    // at fixed word positions.
    ASSERT_EQ(model.txDataWords, 260);
    const std::map<std::string, const CommandCoder*> named = codersByName(model);

    // Each documented field is the member it names, at its bits.
    Footprint documented;
    for (const MapField& field : documentedMap()) {
        const auto it = named.find(field.member);
        // This must stop the test, because the next line dereferences the coder.
        ASSERT_TRUE(it != named.end() && it->second != nullptr) << field.member << " has no coder";
        EXPECT_EQ(footprintOf(it->second, model.txDataWords), footprintOf(field)) << field.member;
        const Footprint bits = footprintOf(field);
        documented.insert(bits.begin(), bits.end());
    }
    // No member holds a coder the map does not document.
    EXPECT_EQ(named.size(), documentedMap().size());

    // Every coder the model owns is one of them, and no two share a bit.
    std::set<const CommandCoder*> members;
    // A set holds a coder once even when two names lead to it.
    for (const auto& entry : named) {
        members.insert(entry.second);
    }
    Footprint covered;
    for (const std::unique_ptr<CommandCoder>& owned : model.coders.owned()) {
        const CommandCoder* coder = owned.get();
        EXPECT_TRUE(members.count(coder) == 1) << "a coder outside the map";
        for (uint32_t bit : footprintOf(coder, model.txDataWords)) {
            // insert() reports false when an earlier coder already took the bit, which is how an
            // overlap is found. The message turns the bit number back into word and bit.
            EXPECT_TRUE(covered.insert(bit).second)
                << "bit " << bit % 16 << " of word " << bit / 16 << " twice";
        }
    }
    // Every owned coder was just looked up among the members, so equal counts also mean that no
    // member points to a coder the model does not own.
    EXPECT_EQ(model.coders.owned().size(), members.size());
    // With no overlaps, both sets hold 3843 bits: 8 in word 0, 64 in words 10 to 13, 245 for each
    // of the 15 items and 96 in the last six words.
    EXPECT_EQ(covered, documented);
}

// The tables the record derives: the frame types of the blocked data, the
// current step from the range's end, the protocol time and frequency ranges
// from their steps, the gain range, the copies one table takes of another,
// every sampling period the inverse of its rate, and the selections the
// device starts with. The record's own literals are seen at work in the
// command cases and the connection acceptance table.
TEST(TavuSabrel_V01Test, DerivedTablesHoldTheDocumentedValuesToTheLastBit)
{
    OpenSabrel m;

    // Framing: blocked data frames of 1024 samples per channel as kind 1.
    EXPECT_EQ(m.rxMaxPayloadBytes, 4096u);
    // Indexed by frame kind, with 0xFFFF for a kind that has no place. The present kinds follow
    // each other without gaps: 2048 data words, then 6 words up to 2054, then 2 words.
    EXPECT_EQ(
        m.rxWordOffsets, (std::vector<uint16_t>{0xFFFF, 0, 0xFFFF, 0xFFFF, 2048, 0xFFFF, 2054}));
    EXPECT_EQ(m.rxWordLengths, (std::vector<uint16_t>{0, 2048, 0, 0, 6, 0, 2}));
    EXPECT_EQ(m.txMaxWords, m.txDataWords);
    EXPECT_EQ(m.txMaxRegisters, m.txDataWords / 2);

    ASSERT_EQ(m.vcCurrentRangesArray().size(), 1u);
    // This is 100 / 32767 in double precision. The comparison is exact, so even a reordered
    // calculation that changes the last bit fails.
    EXPECT_EQ(m.vcCurrentRangesArray()[0].step, 0.0030518509475997192);
    EXPECT_EQ(m.currentResolution, 0.0030518509475997192);
    EXPECT_EQ(m.voltageResolution, m.vcVoltageRangesArray().at(0).step);
    EXPECT_EQ(m.liquidJunctionRangesArray().size(), 1u);

    ASSERT_EQ(m.samplingRatesArray().size(), 6u);
    ASSERT_EQ(m.realSamplingRatesArray.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        // Values without prefix are multiplied because a rate and its period may carry different
        // ones: 10 MHz times 0.1 us is 1. The tolerance absorbs the rounding of the inverse.
        EXPECT_NEAR(m.samplingRatesArray()[i].getNoPrefixValue()
                * m.realSamplingRatesArray[i].getNoPrefixValue(),
            1.0, 1e-12)
            << "rate " << i;
    }
    EXPECT_EQ(m.samplingRate.value, m.samplingRatesArray()[0].value);
    EXPECT_EQ(m.integrationStep.value, m.realSamplingRatesArray[0].value);

    // The limits of a signed 32-bit count of 0.1 steps: -2^31 * 0.1 and (2^31 - 1) * 0.1. The
    // trailing digits of the maximum are the rounding of that product.
    EXPECT_EQ(m.protocolTimeRange.min, -214748364.8);
    EXPECT_EQ(m.protocolTimeRange.max, 214748364.70000002);
    EXPECT_EQ(m.positiveProtocolTimeRange.max, 214748364.70000002);
    // The step is 10000 / 2^32. The limits below are -2^23 steps and 2^23 - 1 steps, so the
    // maximum lies one step under 19.53125.
    EXPECT_EQ(m.protocolFrequencyRange.step, 2.3283064365386963e-06);
    EXPECT_EQ(m.protocolFrequencyRange.min, -19.53125);
    EXPECT_EQ(m.protocolFrequencyRange.max, 19.531247671693563);
    EXPECT_EQ(m.positiveProtocolFrequencyRange.max, m.protocolFrequencyRange.max);

    // 32767 steps of 1/1024, the largest positive 16-bit code.
    EXPECT_EQ(m.calibValues.ranges().calibVcCurrentGainRange.max, 31.9990234375);
    EXPECT_EQ(m.calibValues.ranges().calibVcCurrentGainRange.step, 0.0009765625);
    EXPECT_EQ(m.calibValues.ranges().calibVcVoltageGainRange.max, 31.9990234375);
    EXPECT_EQ(m.calibValues.ranges().calibVcCurrentOffsetRanges[0].step,
        m.vcCurrentRangesArray()[0].step);
    EXPECT_EQ(
        m.calibValues.ranges().calibVcVoltageOffsetRanges[0].max, m.vcVoltageRangesArray()[0].max);
}

TEST(TavuSabrel_V01Test, DefaultImageIsZeroButTheSecondWordAndBothGains)
{
    const OpenSabrel m;
    ASSERT_EQ(m.txWords.size(), 260u);
    for (std::size_t w = 0; w < m.txWords.size(); ++w) {
        // Words 256 and 258 are the current and voltage gains. In steps of 1/1024 the code 1024 is
        // a gain of exactly 1, whereas a zero there would mean a gain of 0.
        const uint16_t expected = w == 1 ? 2 : (w == 256 || w == 258) ? 1024 : 0;
        EXPECT_EQ(m.txWords[w], expected) << "word " << w;
    }
    EXPECT_GE(m.txModifiedStartingWord, m.txModifiedEndingWord)
        << "the changed window starts empty";
}

// The model with its buffers, channel data and default configuration, no
// threads: commands encode into the image and queue.
class SabrelCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no command runs without
        // buffers. TearDown() still runs.
        ASSERT_EQ(model.allocateBuffers(), Success);
        model.createChannelData();
        clock->runDriven([&] { model.applyDefaultConfiguration(); });
    }
    void TearDown() override { model.freeBuffers(); }

    // Declared before the model, so the manual clock is in place when the model is built and is
    // still there when it is destroyed.
    ScopedManualClock clock;
    OpenSabrel model;
};

TEST_F(SabrelCommandsTest, HoldingVoltageEncodesOnWord254AndClipsAtTheRange)
{
    // The range's end itself is accepted without a warning. 1600 mV as 25600 means 16 codes per
    // mV, or steps of 0.0625 mV.
    EXPECT_EQ(model.setHoldingVoltageTuner({0}, {Measurement_t(1600.0, PrefixMilli, "V")}, true),
        Success);
    EXPECT_EQ(model.txWords[254], 25600);
    EXPECT_EQ(
        model.setHoldingVoltageTuner({0}, {Measurement_t(-0.5, PrefixNone, "V")}, true), Success);
    // -0.5 V is -500 mV, times 16 is -8000, stored as two's complement 0xE0C0. The prefix of the
    // argument is thus converted before encoding.
    EXPECT_EQ(model.txWords[254], static_cast<uint16_t>(-8000));
    // 1700 mV would be code 27200, which still fits 16 bits, so it is the range and not the word
    // width that holds it at 25600.
    EXPECT_EQ(model.setHoldingVoltageTuner({0}, {Measurement_t(1700.0, PrefixMilli, "V")}, true),
        WarningValueClipped);
    EXPECT_EQ(model.txWords[254], 25600);
}

TEST_F(SabrelCommandsTest, ProtocolStepsTakeThirtyTwoBitsLowHalfFirstAndClip)
{
    DoubleCoder* step = model.protocolEncoder.coders().voltageProtocolStim0Coders[0][0];
    // A local window goes with the direct coder calls, so the model's own record of changed words
    // stays as it was.
    uint16_t start = model.txDataWords;
    uint16_t end = 0;
    EXPECT_EQ(step->encode(-2048.0, model.txWords, start, end), -2048.0);
    // -2048 in steps of 0.0625 is -32768, or 0xFFFF8000 in 32 bits: the low half goes to word 14
    // and the sign-filled high half to word 15.
    EXPECT_EQ(model.txWords[14], 0x8000);
    EXPECT_EQ(model.txWords[15], 0xFFFF);
    // encode() returns the value it really stored, which is how the clipping becomes visible to
    // the caller.
    EXPECT_EQ(step->encode(-3000.0, model.txWords, start, end), -2048.0);
    EXPECT_EQ(model.txWords[14], 0x8000);
    EXPECT_EQ(model.txWords[15], 0xFFFF);
    // The last item's time step: 0.1 ms steps over words 248-249.
    model.protocolEncoder.coders().protocolTime0StepCoders[14]->encode(
        -0.1, model.txWords, start, end);
    // One step below zero is -1, so all 32 bits are set.
    EXPECT_EQ(model.txWords[248], 0xFFFF);
    EXPECT_EQ(model.txWords[249], 0xFFFF);
}

TEST_F(SabrelCommandsTest, SamplingRateWritesBitsOneToFourOfWordZeroOnly)
{
    ASSERT_EQ(model.resetFw(true, false), Success);
    model.txWords[0] |= 0x8060; // range, protocol reset and offset compensation bits
    // 0x1E covers bits 1 to 4. The rest of the word is taken after the preparation above, so
    // whatever that left there must survive the rate change.
    const uint16_t others = static_cast<uint16_t>(model.txWords[0] & ~0x1Eu);
    EXPECT_EQ(model.setSamplingRate(3, true), Success);
    EXPECT_EQ(model.txWords[0], others | (3u << 1));
    // Six rates give indexes 0 to 5. Index 6 would fit the four-bit field, so the refusal has to
    // come from the table's size, and the word must keep the earlier rate.
    EXPECT_EQ(model.setSamplingRate(6, true), ErrorValueOutOfRange);
    EXPECT_EQ(model.txWords[0], others | (3u << 1));
}

TEST_F(SabrelCommandsTest, CurrentClampFiltersAndCompensationsAreAbsent)
{
    // Image and queue length are captured once and compared after all the calls, so a refused
    // command that still wrote a word or queued a message is caught.
    const std::vector<uint16_t> before = model.txWords;
    const uint32_t queued = model.queuedMessages();
    // The arguments are plain ones such as index 0 and channel 0, so that the expected error stems
    // from the absent feature and not from a range check.
    EXPECT_EQ(model.setCcCurrentRange(0, true), ErrorFeatureNotImplemented);
    EXPECT_EQ(model.setCcVoltageRange(0, true), ErrorFeatureNotImplemented);
    EXPECT_EQ(model.setVcCurrentRange(0, true), ErrorFeatureNotImplemented);
    EXPECT_EQ(model.setHoldingCurrentTuner({0}, {Measurement_t(1.0, PrefixNano, "A")}, true),
        ErrorFeatureNotImplemented);
    EXPECT_EQ(model.setVcVoltageFilter(0, true), ErrorFeatureNotImplemented);
    EXPECT_EQ(model.setCcCurrentFilter(0, true), ErrorFeatureNotImplemented);
    EXPECT_EQ(model.enableCompensation({0}, CompCfast, {true}, true), ErrorFeatureNotImplemented);
    EXPECT_EQ(model.turnStimulusOnOff({0}, {true}, true), ErrorFeatureNotImplemented);
    // The documented map has an fpgaResetCoder but no deviceResetCoder, so only the firmware reset
    // can be commanded.
    EXPECT_EQ(model.resetHw(true, true), ErrorFeatureNotImplemented);
    std::vector<RangedMeasurement_t> ranges;
    EXPECT_EQ(model.getHoldingCurrentTunerFeatures(ranges), ErrorFeatureNotImplemented);
    EXPECT_EQ(model.getHoldingVoltageTunerFeatures(ranges), Success);
    EXPECT_EQ(model.txWords, before);
    EXPECT_EQ(model.queuedMessages(), queued);
}

} // namespace
