// The protocol encoder on a small register map of its own, without a
// device: which coders an item, a structure or a state reaches for the range
// it is given, the prefixes its values are encoded in, and that a refused
// call leaves the image and its changed window as they were.

#include "devicelib/fpga/TavuProtocolEncoder.h"
#include "devicelib/core/BoolArrayCoder.h"
#include "devicelib/core/DoubleTwosCompCoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Encoder = TavuProtocolEncoder;

// The map: the protocol header, two items of 16 words each, the state
// array's structure and one state.
constexpr uint16_t IdWord = 0;
constexpr uint16_t ItemsWord = 1;
constexpr uint16_t SweepsWord = 2;
constexpr uint16_t ResetWord = 3;
// Rest values: voltage ranges 0 and 1, then current range 0.
constexpr uint16_t RestWord = 4;
// The rest values end at word 6, so word 7 has no coder and the two items fill words 8 to 39.
constexpr uint16_t ItemBase = 8;
constexpr uint16_t ItemWords = 16;
// Within an item: flags (index, next index, apply steps, half, type),
// repetitions, the four voltage words of range 0, of range 1, the four
// current words of range 0, then the time (or frequency) and its step.
constexpr uint16_t ItemFlags = 0;
constexpr uint16_t ItemReps = 1;
constexpr uint16_t ItemVoltage0 = 2;
constexpr uint16_t ItemVoltage1 = 6;
constexpr uint16_t ItemCurrent0 = 10;
// Offsets 2 to 13 hold three blocks of four signal words, which leaves 14 and 15 for this pair and
// fills the item's 16 words exactly. A new field needs a larger ItemWords, or it runs into the
// next item.
constexpr uint16_t ItemPair = 14;
constexpr uint16_t ItemPairStep = 15;
constexpr uint16_t ItemsNum = 2;
// Works out to 8 + 2 * 16 = 40, directly after the last item. The state words below are chained
// from it, so a change to ItemsNum or ItemWords moves them along.
constexpr uint16_t StateArrayWord = ItemBase + ItemsNum * ItemWords;
constexpr uint16_t ReactionWord = StateArrayWord + 1;
constexpr uint16_t EnableWord = StateArrayWord + 2;
// State 0: flags, time-out, voltage in ranges 0 and 1, trigger window in
// current range 0.
constexpr uint16_t StateFlags = StateArrayWord + 3;
constexpr uint16_t StateTimeout = StateFlags + 1;
constexpr uint16_t StateVoltage0 = StateFlags + 2;
constexpr uint16_t StateVoltage1 = StateFlags + 3;
constexpr uint16_t StateMinTrigger = StateFlags + 4;
constexpr uint16_t StateMaxTrigger = StateFlags + 5;
// One past the last state word: 43 + 6 = 49. It sizes the image and also serves as the start of an
// empty window.
constexpr uint16_t ImageWords = StateFlags + 6;
constexpr uint32_t ChannelsNum = 4;

// For example itemWord(1, ItemPair) is 8 + 16 + 14 = 38. An offset of ItemWords gives the first
// word after the item, which the window checks use as an exclusive end.
uint16_t itemWord(uint16_t item, uint16_t offset)
{
    return static_cast<uint16_t>(ItemBase + item * ItemWords + offset);
}

// Gives the two's complement word that a signed code is stored as, so -25 becomes 0xFFE7. Going
// through int16_t means that only codes from -32768 to 32767 keep their value.
uint16_t code(int32_t value)
{
    return static_cast<uint16_t>(static_cast<int16_t>(value));
}

Measurement_t mV(double v)
{
    return Measurement_t(v, PrefixMilli, "V");
}

Measurement_t pA(double v)
{
    return Measurement_t(v, PrefixPico, "A");
}

Measurement_t ms(double v)
{
    return Measurement_t(v, PrefixMilli, "s");
}

Measurement_t hertz(double v)
{
    return Measurement_t(v, PrefixNone, "Hz");
}

// Builds the register map and a zeroed image for one test. GoogleTest constructs a new fixture for
// each test, so a test may clear coder tables or overwrite words without affecting the others.
class ProtocolEncoderTest : public ::testing::Test {
protected:
    // The ranges used here are already set, because default member initialisers run before the
    // constructor's body. In the signal tables the outer index is the range and the inner one the
    // item or state.
    ProtocolEncoderTest()
    {
        Encoder::Coders_t& c = encoder.coders();
        c.protocolIdCoder = boolAt(IdWord, 0, 16);
        c.protocolItemsNumberCoder = boolAt(ItemsWord, 0, 16);
        c.protocolSweepsNumberCoder = boolAt(SweepsWord, 0, 16);
        c.protocolResetCoder = boolAt(ResetWord, 0, 1);
        // Position in the list is the range index. Voltage has two rest coders and current only
        // one, so current range 1 can be selected but has nowhere to go.
        c.voltageProtocolRestCoders
            = {doubleAt(RestWord, voltageRanges[0]), doubleAt(RestWord + 1, voltageRanges[1])};
        c.currentProtocolRestCoders = {doubleAt(RestWord + 2, currentRange)};
        // The outer lists are sized up front because the loop below appends to them by range. Only
        // one current range gets an entry.
        c.voltageProtocolStim0Coders.resize(2);
        c.voltageProtocolStim0StepCoders.resize(2);
        c.voltageProtocolStim1Coders.resize(2);
        c.voltageProtocolStim1StepCoders.resize(2);
        c.currentProtocolStim0Coders.resize(1);
        c.currentProtocolStim0StepCoders.resize(1);
        c.currentProtocolStim1Coders.resize(1);
        c.currentProtocolStim1StepCoders.resize(1);
        // Each pass appends one coder per table, so a coder's position equals its item index.
        // Skipping an append for one item would shift the later items to the wrong registers.
        for (uint16_t k = 0; k < ItemsNum; ++k) {
            const uint16_t flags = itemWord(k, ItemFlags);
            // The flags word is shared by five fields: bits 0-3 index, 4-7 next index, 8 apply
            // steps, 9 half, 10-11 type. Bits 12-15 stay unused.
            c.protocolItemIdxCoders.push_back(boolAt(flags, 0, 4));
            c.protocolNextItemIdxCoders.push_back(boolAt(flags, 4, 4));
            c.protocolApplyStepsCoders.push_back(boolAt(flags, 8, 1));
            c.protocolStimHalfCoders.push_back(boolAt(flags, 9, 1));
            c.protocolItemTypeCoders.push_back(boolAt(flags, 10, 2));
            c.protocolLoopRepetitionsCoders.push_back(boolAt(itemWord(k, ItemReps), 0, 16));
            for (std::size_t r = 0; r < 2; ++r) {
                const uint16_t v = itemWord(k, r == 0 ? ItemVoltage0 : ItemVoltage1);
                // The four words of a block run in the order first value, its step, second value,
                // its step; the tests address them as block + 0 to block + 3.
                c.voltageProtocolStim0Coders[r].push_back(doubleAt(v, voltageRanges[r]));
                c.voltageProtocolStim0StepCoders[r].push_back(doubleAt(v + 1, voltageRanges[r]));
                c.voltageProtocolStim1Coders[r].push_back(doubleAt(v + 2, voltageRanges[r]));
                c.voltageProtocolStim1StepCoders[r].push_back(doubleAt(v + 3, voltageRanges[r]));
            }
            const uint16_t i = itemWord(k, ItemCurrent0);
            c.currentProtocolStim0Coders[0].push_back(doubleAt(i, currentRange));
            c.currentProtocolStim0StepCoders[0].push_back(doubleAt(i + 1, currentRange));
            c.currentProtocolStim1Coders[0].push_back(doubleAt(i + 2, currentRange));
            c.currentProtocolStim1StepCoders[0].push_back(doubleAt(i + 3, currentRange));
            // Sines carry their frequency in the time words.
            c.protocolTime0Coders.push_back(doubleAt(itemWord(k, ItemPair), timeRange));
            c.protocolTime0StepCoders.push_back(doubleAt(itemWord(k, ItemPairStep), timeRange));
            // These sit on the same words as the time coders above, so an item can carry either a
            // time or a frequency, and the encoder has to pick one by item type.
            c.protocolFrequency0Coders.push_back(doubleAt(itemWord(k, ItemPair), frequencyRange));
            c.protocolFrequency0StepCoders.push_back(
                doubleAt(itemWord(k, ItemPairStep), frequencyRange));
        }

        c.stateArrayStatesNumCoder = boolAt(StateArrayWord, 0, 4);
        c.stateArrayInitialStateCoder = boolAt(StateArrayWord, 4, 4);
        // Counts whole samples with one code per sample, so the encoder must turn a time into
        // samples before it uses this coder.
        c.stateArrayReactionTimeCoder = doubleAt(ReactionWord, RangedMeasurement_t(0, 65535, 1));
        for (uint16_t ch = 0; ch < ChannelsNum; ++ch) {
            // All channels share one word, with the channel number as the bit: channel 2 alone
            // gives 4.
            c.stateArrayEnableCoders.push_back(boolAt(EnableWord, ch, 1));
        }
        // The state tables hold a single entry, so state 0 is the only index that can be encoded.
        c.stateTimeoutFlagCoders = {boolAt(StateFlags, 0, 1)};
        c.stateTriggerFlagCoders = {boolAt(StateFlags, 1, 1)};
        c.stateDeltaFlagCoders = {boolAt(StateFlags, 2, 1)};
        c.stateTimeoutNextStateCoders = {boolAt(StateFlags, 4, 4)};
        c.stateTriggerNextStateCoders = {boolAt(StateFlags, 8, 4)};
        // One code is 0.001, which makes a time-out of 250 ms, or 0.25 s, the code 250.
        c.stateTimeoutValueCoders = {doubleAt(StateTimeout, RangedMeasurement_t(0, 65.535, 0.001))};
        c.stateVoltageCoders = {{doubleAt(StateVoltage0, voltageRanges[0])},
            {doubleAt(StateVoltage1, voltageRanges[1])}};
        c.stateMinTriggerCoders = {{doubleAt(StateMinTrigger, currentRange)}};
        c.stateMaxTriggerCoders = {{doubleAt(StateMaxTrigger, currentRange)}};
    }

    BoolCoder* boolAt(uint16_t word, uint16_t bit, uint16_t bits)
    {
        // The fixture keeps ownership and the encoder's tables get a plain pointer. That pointer
        // stays valid as the vector grows, since only the unique_ptrs move and not the coders.
        owned.push_back(
            std::make_unique<BoolArrayCoder>(BoolCoder::CoderConfig_t{word, bit, bits}));
        return static_cast<BoolCoder*>(owned.back().get());
    }

    // A 16-bit field of one step per code, in the range's own prefix.
    DoubleCoder* doubleAt(uint16_t word, const RangedMeasurement_t& range)
    {
        // Only step, minimum and maximum are handed over, not the prefix. The coder sees bare
        // numbers, so a value must be converted to the range's prefix first: -250 mV in range 1 is
        // -0.25, and -0.25 / 0.01 gives code -25.
        owned.push_back(std::make_unique<DoubleTwosCompCoder>(
            DoubleCoder::CoderConfig_t{word, 0, 16, range.step, range.min, range.max}));
        return static_cast<DoubleCoder*>(owned.back().get());
    }

    // Built anew for each call, yet the encoder's changes are read back from words, startWord and
    // endWord afterwards, so the image has to refer to these members and not to copies.
    Encoder::Image_t image() { return {words, startWord, endWord}; }
    Encoder::SignalRange_t voltage(uint32_t idx) { return {&voltageRanges.at(idx), idx}; }
    // Unlike voltage(), this accepts any index and always points to the one current range.
    // current(1) therefore has a usable range but no coders behind it, which is the case some
    // refusals need.
    Encoder::SignalRange_t current(uint32_t idx) { return {&currentRange, idx}; }
    // Times and frequencies come in a signed and a non-negative range. The tests show why both are
    // needed: a step of -5 ms is accepted, while a duration of -1 ms is refused.
    Encoder::ProtocolLimits_t limits() const
    {
        return {ItemsNum, timeRange, positiveTimeRange, frequencyRange, positiveFrequencyRange};
    }

    // A valid item for either voltage range: its values lie within 500 mV and are multiples of 10
    // mV, so they give whole codes in both. Tests start from it and change just the field they are
    // about.
    Encoder::ProtocolItem_t voltageRamp(uint16_t itemIdx) const
    {
        Encoder::ProtocolItem_t item;
        item.signal = Encoder::ProtocolSignal_t::Voltage;
        item.type = Encoder::ProtocolItemRamp;
        item.itemIdx = itemIdx;
        item.nextItemIdx = 1;
        item.loopReps = 7;
        item.applySteps = true;
        item.value0 = mV(-250.0);
        item.value0Step = mV(10.0);
        item.value1 = mV(400.0);
        item.value1Step = mV(-20.0);
        item.pair0 = ms(120.0);
        item.pair0Step = ms(-5.0);
        item.stimHalf = true;
        return item;
    }

    // A valid state whose fields all differ from zero except the index and the delta flag, so a
    // field that is not written shows up against the zeroed image.
    Encoder::StateArrayState_t state() const
    {
        Encoder::StateArrayState_t s;
        s.stateIdx = 0;
        s.voltage = mV(-60.0);
        s.timeoutEnabled = true;
        s.timeout = ms(250.0);
        s.timeoutState = 3;
        s.minTriggerValue = pA(-100.0);
        s.maxTriggerValue = pA(200.0);
        s.triggerState = 2;
        s.triggerEnabled = true;
        s.deltaFlag = false;
        return s;
    }

    // Range 0 in millivolts, range 1 in volts: a value is encoded in the
    // prefix of the range it goes through.
    std::vector<RangedMeasurement_t> voltageRanges{
        RangedMeasurement_t(-500.0, 500.0, 1.0, PrefixMilli, "V"),
        RangedMeasurement_t(-2.0, 2.0, 0.01, PrefixNone, "V")};
    RangedMeasurement_t currentRange{-1000.0, 1000.0, 1.0, PrefixPico, "A"};
    RangedMeasurement_t timeRange{-1000.0, 1000.0, 1.0, PrefixMilli, "s"};
    RangedMeasurement_t positiveTimeRange{0.0, 1000.0, 1.0, PrefixMilli, "s"};
    RangedMeasurement_t frequencyRange{-100.0, 100.0, 1.0, PrefixNone, "Hz"};
    RangedMeasurement_t positiveFrequencyRange{0.0, 100.0, 1.0, PrefixNone, "Hz"};

    // Declared before the encoder and so destroyed after it: the coders outlive the tables that
    // point to them.
    std::vector<std::unique_ptr<CommandCoder>> owned;
    Encoder encoder;
    // The parentheses matter: they ask for ImageWords zeros, whereas braces would make a vector of
    // the two elements 49 and 0.
    std::vector<uint16_t> words = std::vector<uint16_t>(ImageWords, 0);
    // An empty window.
    uint16_t startWord = ImageWords;
    // With the start at 49 and the end at 0, the first write can set both ends by taking the
    // smaller start and the larger end. A window that began as 0 to 0 would always include word 0.
    uint16_t endWord = 0;
};

TEST_F(ProtocolEncoderTest, AnItemGoesIntoTheWordsOfItsIndexAndOfTheRangeGiven)
{
    ASSERT_EQ(encoder.encodeItem(voltageRamp(1), voltage(1), limits(), image()), Success);

    // Range 1 counts in volts, 10 mV per code.
    EXPECT_EQ(words[itemWord(1, ItemVoltage1)], code(-25));
    EXPECT_EQ(words[itemWord(1, ItemVoltage1 + 1)], code(1));
    EXPECT_EQ(words[itemWord(1, ItemVoltage1 + 2)], code(40));
    EXPECT_EQ(words[itemWord(1, ItemVoltage1 + 3)], code(-2));
    EXPECT_EQ(words[itemWord(1, ItemPair)], code(120));
    EXPECT_EQ(words[itemWord(1, ItemPairStep)], code(-5));
    EXPECT_EQ(words[itemWord(1, ItemReps)], 7u);
    // Index 1, next 1, apply steps, half, ramp.
    EXPECT_EQ(words[itemWord(1, ItemFlags)], 1u | (1u << 4) | (1u << 8) | (1u << 9) | (1u << 10));
    // Nothing of range 0, of the currents or of item 0.
    for (uint16_t w = 0; w < 4; ++w) {
        EXPECT_EQ(words[itemWord(1, ItemVoltage0 + w)], 0u) << w;
        EXPECT_EQ(words[itemWord(1, ItemCurrent0 + w)], 0u) << w;
    }
    for (uint16_t w = 0; w < ItemWords; ++w) {
        EXPECT_EQ(words[itemWord(0, w)], 0u) << w;
    }
    // The window is half-open and covers exactly item 1: it starts at its flags, word 24, and ends
    // at 40, one past its last word, 39.
    EXPECT_EQ(startWord, itemWord(1, 0));
    EXPECT_EQ(endWord, itemWord(1, ItemWords));

    // The same item in range 0 counts in millivolts.
    ASSERT_EQ(encoder.encodeItem(voltageRamp(0), voltage(0), limits(), image()), Success);
    EXPECT_EQ(words[itemWord(0, ItemVoltage0)], code(-250));
    EXPECT_EQ(words[itemWord(0, ItemVoltage0 + 2)], code(400));
}

TEST_F(ProtocolEncoderTest, AStepClearsItsSecondValueAndASineTakesItsFrequency)
{
    // The words are filled with a pattern first, because on a zeroed image a cleared word could
    // not be told from one that was never written.
    for (uint16_t w = 0; w < 4; ++w) {
        words[itemWord(0, ItemCurrent0 + w)] = 0x5555;
    }
    Encoder::ProtocolItem_t step;
    step.signal = Encoder::ProtocolSignal_t::Current;
    step.type = Encoder::ProtocolItemStep;
    step.value0 = pA(300.0);
    step.value0Step = pA(-50.0);
    // Outside the range: a step's second value is neither checked nor sent.
    step.value1 = pA(5000.0);
    step.value1Step = pA(5000.0);
    step.pair0 = ms(10.0);
    step.pair0Step = ms(0.0);
    ASSERT_EQ(encoder.encodeItem(step, current(0), limits(), image()), Success);
    EXPECT_EQ(words[itemWord(0, ItemCurrent0)], code(300));
    EXPECT_EQ(words[itemWord(0, ItemCurrent0 + 1)], code(-50));
    EXPECT_EQ(words[itemWord(0, ItemCurrent0 + 2)], 0u);
    EXPECT_EQ(words[itemWord(0, ItemCurrent0 + 3)], 0u);
    // The shift drops index, next index, apply steps and half, leaving type 0 for a step. Without
    // a mask it also requires the unused upper bits to be 0.
    EXPECT_EQ(words[itemWord(0, ItemFlags)] >> 10, 0u);

    Encoder::ProtocolItem_t sine = voltageRamp(1);
    sine.type = Encoder::ProtocolItemSine;
    // In kilohertz; the frequency range counts in hertz.
    sine.pair0 = Measurement_t(0.05, PrefixKilo, "Hz");
    // A negative step is accepted although a negative frequency is not: -3 lies within the signed
    // range of -100 to 100 Hz.
    sine.pair0Step = hertz(-3.0);
    ASSERT_EQ(encoder.encodeItem(sine, voltage(0), limits(), image()), Success);
    EXPECT_EQ(words[itemWord(1, ItemPair)], code(50));
    EXPECT_EQ(words[itemWord(1, ItemPairStep)], code(-3));
    EXPECT_EQ((words[itemWord(1, ItemFlags)] >> 10) & 3u, 2u);
}

TEST_F(ProtocolEncoderTest, ARefusedItemLeavesTheImageAndItsWindowAsTheyWere)
{
    struct Case {
        std::string name;
        // Spoils one thing in an otherwise valid call, so the expected code can have only that
        // cause. It works on copies made for each case.
        std::function<void(Encoder::ProtocolItem_t&, Encoder::SignalRange_t&)> change;
        ErrorCodes_t expected;
    };
    const std::vector<Case> cases = {
        {"item index beyond the model's",
            [](Encoder::ProtocolItem_t& item, Encoder::SignalRange_t&) { item.itemIdx = 2; },
            ErrorValueOutOfRange},
        {"no selected range",
            [](Encoder::ProtocolItem_t&, Encoder::SignalRange_t& r) { r.range = nullptr; },
            ErrorValueOutOfRange},
        {"second value outside the range",
            [](Encoder::ProtocolItem_t& item, Encoder::SignalRange_t&) {
                // 2500 mV is 2.5 V, above the 2 V limit of range 1. The first value is still
                // valid, so an encoder that wrote while checking would leave it in the image.
                item.value1 = mV(2500.0);
            },
            ErrorValueOutOfRange},
        {"negative duration",
            [](Encoder::ProtocolItem_t& item, Encoder::SignalRange_t&) { item.pair0 = ms(-1.0); },
            ErrorValueOutOfRange},
        {"range without item coders",
            [this](Encoder::ProtocolItem_t& item, Encoder::SignalRange_t& r) {
                // The signal and all four values switch to zero picoamperes, which the current
                // range allows. That leaves the missing coders of range 1 as the only reason to
                // refuse.
                item.signal = Encoder::ProtocolSignal_t::Current;
                item.value0 = pA(0.0);
                item.value0Step = pA(0.0);
                item.value1 = pA(0.0);
                item.value1Step = pA(0.0);
                r = current(1);
            },
            ErrorValueOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder::ProtocolItem_t item = voltageRamp(1);
        Encoder::SignalRange_t range = voltage(1);
        c.change(item, range);
        EXPECT_EQ(encoder.encodeItem(item, range, limits(), image()), c.expected);
        // The cases share one image, so these checks also depend on the earlier cases having left
        // nothing behind.
        EXPECT_EQ(words, std::vector<uint16_t>(ImageWords, 0));
        EXPECT_EQ(startWord, ImageWords);
        EXPECT_EQ(endWord, 0u);
    }

    // A model that has the item kind in its tables but not its registers.
    encoder.coders().protocolFrequency0Coders.clear();
    Encoder::ProtocolItem_t sine = voltageRamp(0);
    sine.type = Encoder::ProtocolItemSine;
    sine.pair0 = hertz(10.0);
    sine.pair0Step = hertz(0.0);
    // An empty coder table answers that the feature is missing, while an index past the end of a
    // filled table is a value out of range. The voltage coders do exist here, so every coder has
    // to be found before the first write.
    EXPECT_EQ(encoder.encodeItem(sine, voltage(0), limits(), image()), ErrorFeatureNotImplemented);
    EXPECT_EQ(words, std::vector<uint16_t>(ImageWords, 0));
    EXPECT_EQ(endWord, 0u);
}

TEST_F(ProtocolEncoderTest, TheStructureIsCheckedFirstAndItsRestEncodedInTheRangesPrefix)
{
    // The fields after the signal are the protocol's id, its number of items, its number of sweeps
    // and the rest value.
    const Encoder::ProtocolStructure_t structure{
        Encoder::ProtocolSignal_t::Voltage, 0x1234, 2, 5, mV(-70.0)};
    EXPECT_EQ(encoder.checkStructure(structure, voltage(1), ItemsNum), Success);
    // The number of items may equal the limit, as in the call above with 2 of 2, but not exceed
    // it.
    EXPECT_EQ(encoder.checkStructure(structure, voltage(1), 1), ErrorValueOutOfRange);
    Encoder::ProtocolStructure_t current = structure;
    current.signal = Encoder::ProtocolSignal_t::Current;
    current.rest = pA(0.0);
    // Current range 1 has no rest coder.
    EXPECT_EQ(encoder.checkStructure(current, {&currentRange, 1}, ItemsNum), ErrorValueOutOfRange);
    Encoder::ProtocolStructure_t tooHigh = structure;
    tooHigh.rest = mV(2500.0);
    EXPECT_EQ(encoder.checkStructure(tooHigh, voltage(1), ItemsNum), ErrorValueOutOfRange);
    EXPECT_EQ(endWord, 0u);

    // Checking and encoding are separate calls, and no result is looked at here, so a caller has
    // to run checkStructure() with the same structure and range beforehand.
    encoder.encodeStructure(structure, voltage(1), image());
    EXPECT_EQ(words[IdWord], 0x1234u);
    EXPECT_EQ(words[ItemsWord], 2u);
    EXPECT_EQ(words[SweepsWord], 5u);
    EXPECT_EQ(words[RestWord], 0u);
    // -70 mV is -0.07 V, which is code -7 in range 1. The rest word of range 0 stays untouched.
    EXPECT_EQ(words[RestWord + 1], code(-7));

    // With the whole table gone, even range 0 is reported as not implemented; before, range 1 was
    // merely out of range.
    encoder.coders().currentProtocolRestCoders.clear();
    EXPECT_EQ(
        encoder.checkStructure(current, {&currentRange, 0}, ItemsNum), ErrorFeatureNotImplemented);
}

TEST_F(ProtocolEncoderTest, TheResetBitIsWrittenWithoutTouchingTheStoppedFlag)
{
    // A new encoder starts out as stopped, before anything has been written.
    EXPECT_TRUE(encoder.stopped());
    EXPECT_TRUE(encoder.hasResetBit());
    encoder.encodeReset(true, image());
    EXPECT_EQ(words[ResetWord], 1u);
    // Writing the bit leaves the flag alone.
    EXPECT_TRUE(encoder.stopped());
    encoder.encodeReset(false, image());
    EXPECT_EQ(words[ResetWord], 0u);
    // The flag changes only through this call, so code that writes the reset bit must also update
    // the flag when the two are meant to agree.
    encoder.setStopped(false);
    EXPECT_FALSE(encoder.stopped());
    // A null coder is how a model states that it has no reset bit.
    encoder.coders().protocolResetCoder = nullptr;
    EXPECT_FALSE(encoder.hasResetBit());
}

TEST_F(ProtocolEncoderTest, AStateTakesItsVoltageAndTriggerWindowFromTheRangesGiven)
{
    ASSERT_EQ(encoder.encodeState(state(), voltage(1), current(0), image()), Success);
    EXPECT_EQ(words[StateVoltage0], 0u);
    EXPECT_EQ(words[StateVoltage1], code(-6));
    EXPECT_EQ(words[StateTimeout], 250u);
    EXPECT_EQ(words[StateMinTrigger], code(-100));
    EXPECT_EQ(words[StateMaxTrigger], code(200));
    // Time-out on, trigger on, no delta, next states 3 and 2.
    EXPECT_EQ(words[StateFlags], 1u | 2u | (3u << 4) | (2u << 8));

    // Values beyond a range are the coder's to clamp.
    Encoder::StateArrayState_t beyond = state();
    // 900 mV exceeds range 0 and is stored as 500 with Success, whereas a protocol item with a
    // value outside its range is refused.
    beyond.voltage = mV(900.0);
    ASSERT_EQ(encoder.encodeState(beyond, voltage(0), current(0), image()), Success);
    EXPECT_EQ(words[StateVoltage0], code(500));

    // Refused before anything is written.
    std::vector<uint16_t> before = words;
    // The previous call left code 500 in the voltage word. Encoding 0 mV would change it, so a
    // voltage written before the NaN in the trigger window is noticed would show in the comparison
    // below.
    Encoder::StateArrayState_t notANumber = state();
    notANumber.voltage = mV(0.0);
    notANumber.maxTriggerValue = pA(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(
        encoder.encodeState(notANumber, voltage(0), current(0), image()), ErrorValueOutOfRange);
    Encoder::StateArrayState_t noSuchState = state();
    noSuchState.stateIdx = 1;
    EXPECT_EQ(
        encoder.encodeState(noSuchState, voltage(0), current(0), image()), ErrorValueOutOfRange);
    // The voltage range is fine, but current range 1 has no trigger coders. This must be found
    // before the voltage is written, since -60 would replace the stored 500.
    EXPECT_EQ(encoder.encodeState(state(), voltage(0), current(1), image()), ErrorValueOutOfRange);
    EXPECT_EQ(words, before);
}

TEST_F(ProtocolEncoderTest, TheStateArraysStructureCountsItsReactionTimeInSamples)
{
    const Measurement_t rate(20.0, PrefixKilo, "Hz");
    // States count from 0, so with four states the initial state 4 is one past the last. The next
    // call fails for another reason: nine states where eight are allowed.
    EXPECT_EQ(
        encoder.encodeStateArrayStructure(4, 4, ms(1.0), 8, rate, image()), ErrorValueOutOfRange);
    EXPECT_EQ(
        encoder.encodeStateArrayStructure(9, 0, ms(1.0), 8, rate, image()), ErrorValueOutOfRange);
    EXPECT_EQ(encoder.encodeStateArrayStructure(
                  4, 0, ms(std::numeric_limits<double>::infinity()), 8, rate, image()),
        ErrorValueOutOfRange);
    EXPECT_EQ(endWord, 0u);

    // 1.5 ms at 20 kHz is 0.0015 * 20000 = 30 samples.
    ASSERT_EQ(encoder.encodeStateArrayStructure(4, 2, ms(1.5), 8, rate, image()), Success);
    EXPECT_EQ(words[StateArrayWord], 4u | (2u << 4));
    EXPECT_EQ(words[ReactionWord], 30u);
    // The register holds samples and not time, so the same 1.5 ms needs encoding again when the
    // sampling rate changes: at 10 kHz it is 15.
    encoder.encodeReactionTime(ms(1.5), Measurement_t(10.0, PrefixKilo, "Hz"), image());
    EXPECT_EQ(words[ReactionWord], 15u);

    encoder.coders().stateArrayReactionTimeCoder = nullptr;
    EXPECT_FALSE(encoder.hasReactionTime());
    // Without a coder the call does nothing. At 20 kHz it would have stored 30, so the 15 that
    // remains proves that nothing was written.
    encoder.encodeReactionTime(ms(1.5), rate, image());
    EXPECT_EQ(words[ReactionWord], 15u);
}

TEST_F(ProtocolEncoderTest, AChannelIsEnabledOnlyBelowTheChannelCount)
{
    ASSERT_EQ(encoder.encodeStateArrayEnabled(2, true, ChannelsNum, image()), Success);
    EXPECT_EQ(words[EnableWord], 4u);
    // A coder exists for channel 3, but the device has three channels.
    EXPECT_EQ(encoder.encodeStateArrayEnabled(3, true, 3, image()), ErrorValueOutOfRange);
    // The reverse case: channel 4 is below the given count of 8 but has no coder. Both limits are
    // checked, and neither refusal alters the enable word.
    EXPECT_EQ(encoder.encodeStateArrayEnabled(4, true, 8, image()), ErrorValueOutOfRange);
    EXPECT_EQ(words[EnableWord], 4u);
    // As with the items, an empty table means that the device lacks the feature, even for a valid
    // channel.
    encoder.coders().stateArrayEnableCoders.clear();
    EXPECT_EQ(
        encoder.encodeStateArrayEnabled(0, true, ChannelsNum, image()), ErrorFeatureNotImplemented);
}

} // namespace
