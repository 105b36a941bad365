// Protocol and state-array programming of the FPGA-board devices on the
// command test model, without threads: a table of programming, start and
// stop cases on the register image, the changed window and the queued
// messages.

#include "devicelib/fpga/CommandCases.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace tavu_test;

Measurement_t ms(double v)
{
    return Measurement_t(v, PrefixMilli, "s");
}

Measurement_t hertz(double v)
{
    return Measurement_t(v, PrefixNone, "Hz");
}

// The table needs register addresses before a case has its model, so one model is made on the
// first call and kept only to be asked for them. It uses the same configuration as the tests
// below, or the addresses would not agree.
uint16_t itemWordAt(uint32_t k, uint16_t offset)
{
    static const CommandTestModel model(tableConfig());
    return model.itemWord(k, offset);
}

// The words of item k at the given offsets, with their codes.
std::vector<WordIs> itemWords(
    uint32_t k, const std::vector<std::pair<uint16_t, int32_t>>& offsetsAndCodes)
{
    std::vector<WordIs> out;
    for (const auto& oc : offsetsAndCodes) {
        // The codes are given signed and turned into the 16-bit register value, so -400 is
        // expected as 0xFE70.
        out.push_back({itemWordAt(k, oc.first), twos(oc.second)});
    }
    return out;
}

uint16_t stateWordAt(uint32_t k, uint16_t offset)
{
    static const CommandTestModel model(tableConfig());
    return model.stateWord(k, offset);
}

// The value of word w in a sent message (which must hold it).
uint16_t wordOf(const SentMessage& m, uint16_t w)
{
    EXPECT_GE(w, m.offsetWord);
    EXPECT_LT(w, m.offsetWord + m.words.size());
    // A message holds only a slice of the image, so the image address is counted from the slice's
    // first word: word 5 of a message that starts at word 4 is words[1].
    return m.words[w - m.offsetWord];
}

// Takes away the reset bit, which sends start and stop down their other path: a start sends the
// whole image, and a stop starts a holding protocol. It has the signature of a preparation step,
// so cases use it directly or call it first in their own.
void withoutResetCoder(CommandTestModel& m)
{
    m.protocolEncoder.coders().protocolResetCoder = nullptr;
}

using M = CommandTestModel;
constexpr uint16_t Flags = M::ItemFlags;
constexpr uint16_t Reps = M::ItemReps;
// First of four consecutive words: the value, its step, the second value (a ramp's end or a sine's
// amplitude) and that value's step. The current words are laid out the same way, with a set for
// each range.
constexpr uint16_t V0 = M::ItemVoltage0;
constexpr uint16_t I1 = M::ItemCurrent1;
constexpr uint16_t Time = M::ItemTime;
constexpr uint16_t TimeStep = M::ItemTimeStep;
constexpr uint16_t Freq = M::ItemFrequency;
constexpr uint16_t FreqStep = M::ItemFrequencyStep;
const std::vector<int32_t> Protocol = {TxMsgTypeProtocol};

// A case gives, in order: its name, the preparation, the command under test, the expected answer,
// the expected image words, the types of the messages queued, the window of the last message, the
// changed window still unsent, and further checks. Columns left off at the end stay empty.
// Programming calls therefore have an empty message list and a filled unsent window, while a start
// or stop has it the other way round.
std::vector<CommandCase> protocolCases()
{
    const CommandTestLayout l = L();
    // Spans are half-open, so a single word w ends at w + 1.
    const auto one = [](uint16_t w) { return Span{w, static_cast<uint16_t>(w + 1)}; };
    // Here last is the offset of the last word included, hence the added 1.
    const auto item = [](uint32_t k, uint16_t first, uint16_t last) {
        return Span{itemWordAt(k, first), static_cast<uint16_t>(itemWordAt(k, last) + 1)};
    };
    const Span whole{0, l.totalWords};
    // The header runs from the protocol id through the rest voltage of range 0, with the item and
    // sweep counts between them.
    const Span header{l.protocolIdWord, static_cast<uint16_t>(l.vRest[0] + 1)};
    return {
        // ---- structure ----
        {"voltage structure with the most items, its rest value in the range's prefix", nullptr,
            [](M& m) { return m.setVoltageProtocolStructure(7, 3, 2, volt(-0.06), false); },
            Accepted,
            {{l.protocolIdWord, 7}, {l.protocolItemsWord, 3}, {l.protocolSweepsWord, 2},
                {l.vRest[0], twos(-480)}},
            {}, {}, header,
            [](M& m, const std::vector<SentMessage>&) {
                // The rest value of -0.06 V is -60 mV, which at 0.125 mV per code gives the -480
                // expected above.
                EXPECT_EQ(m.selectedProtocolId, 7u);
                EXPECT_EQ(m.selectedProtocolItemsNum, 3u);
                // Kept as given; encoded in millivolts.
                expectMeasurement(m.selectedProtocolVrest, -0.06, PrefixNone);
            }},
        {"one item more than the most", nullptr,
            [](M& m) { return m.setVoltageProtocolStructure(7, 4, 2, milliVolt(0), true); },
            OutOfRange},
        {"rest value outside the range, the stop not done", nullptr,
            [](M& m) { return m.setVoltageProtocolStructure(1, 1, 1, milliVolt(600), true); },
            OutOfRange},
        {"rest voltage given in amperes", nullptr,
            [](M& m) { return m.setVoltageProtocolStructure(1, 1, 1, nanoAmp(0), false); },
            OutOfRange},
        {"structure that stops first: the reset bit goes out before the new header", nullptr,
            [](M& m) { return m.setVoltageProtocolStructure(1, 2, 1, milliVolt(0), true); },
            Accepted,
            {{l.protocolResetWord, 1}, {l.protocolIdWord, 1}, {l.protocolItemsWord, 2},
                {l.protocolSweepsWord, 1}},
            Protocol, one(l.protocolResetWord), header,
            [](M& m, const std::vector<SentMessage>&) {
                // The encoder remembers that it is stopped. A start then has no need to set the
                // reset bit again before releasing it, which is why the start cases below differ
                // in their first message.
                EXPECT_TRUE(m.protocolEncoder.stopped());
            }},
        {"current structure in the selected current-clamp range",
            [](M& m) { m.ccCurrentRanges.select(1); },
            [](M& m) { return m.setCurrentProtocolStructure(2, 1, 1, nanoAmp(0.5), false); },
            Accepted,
            {{l.protocolIdWord, 2}, {l.protocolItemsWord, 1}, {l.protocolSweepsWord, 1},
                {l.iRest[1], 5000}},
            {}, {}, Span{l.protocolIdWord, static_cast<uint16_t>(l.iRest[1] + 1)},
            [](M& m, const std::vector<SentMessage>&) {
                // In range 1 a code is 0.1 pA, so 0.5 nA becomes 5000. Each range has its own rest
                // register, and the window therefore ends at the one of the selected range.
                expectMeasurement(m.selectedProtocolIrest, 0.5, PrefixNano);
            }},
        {"structure without rest coders",
            [](M& m) { m.protocolEncoder.coders().voltageProtocolRestCoders.clear(); },
            [](M& m) { return m.setVoltageProtocolStructure(1, 1, 1, milliVolt(0), true); },
            Absent},

        // ---- items ----
        {"voltage step after a ramp: values in the range's prefix, second value zeroed, negative "
         "time step",
            [](M& m) {
                // The ramp leaves 800 and 16 in the words of the second value. A step has no
                // second value and must zero them, or the old ramp end would remain in the item.
                m.setVoltageProtocolRamp(1, 2, 5, true, milliVolt(10), milliVolt(1), milliVolt(100),
                    milliVolt(2), ms(50), ms(1), true);
            },
            [](M& m) {
                // At 0.125 mV per code -50 mV gives -400 and -1.25 mV gives -10; at 0.1 ms per
                // code 0.1 s gives 1000 and -5 ms gives -50. The first two arguments, 1 and 2, are
                // the low hex digits of the expected 0x321.
                return m.setVoltageProtocolStep(1, 2, 5, true, volt(-0.05), milliVolt(-1.25),
                    Measurement_t(0.1, 5, "s"), ms(-5), true);
            },
            Accepted,
            itemWords(1,
                {{Flags, 0x321}, {V0, -400}, {V0 + 1, -10}, {V0 + 2, 0}, {V0 + 3, 0}, {Time, 1000},
                    {TimeStep, -50}}),
            {}, {}, item(1, Flags, TimeStep)},
        {"current ramp in picoamperes in the selected current-clamp range",
            [](M& m) { m.ccCurrentRanges.select(1); },
            [](M& m) {
                // The three prefixes end in the same unit of 0.1 pA: -0.2 nA is -2000, 300 pA is
                // 3000 and -10 pA is -100.
                return m.setCurrentProtocolRamp(0, 1, 1, false, nanoAmp(-0.2), picoAmp(0),
                    picoAmp(300), picoAmp(-10), ms(10), Measurement_t(0.0, 5, "s"), false);
            },
            Accepted,
            itemWords(0,
                {{Flags, 0x410}, {Reps, 1}, {I1, -2000}, {I1 + 2, 3000}, {I1 + 3, -100},
                    {Time, 100}}),
            {}, {}, item(0, Flags, TimeStep)},
        {"sine writes the frequency pair and leaves the item's times",
            [](M& m) {
                // Fills the item's time words first, so that there is something for the sine to
                // leave alone.
                m.setVoltageProtocolStep(
                    2, 0, 1, false, milliVolt(0), milliVolt(0), ms(100), ms(0), false);
            },
            [](M& m) {
                // A frequency code is 1/32 Hz, so 50 Hz gives 1600 and the step of -0.5 Hz gives
                // -16. The amplitude of 20 mV gives 160.
                return m.setVoltageProtocolSine(2, 0, 3, false, milliVolt(0), milliVolt(0),
                    milliVolt(20), milliVolt(0), hertz(50), hertz(-0.5), false);
            },
            Accepted,
            itemWords(2, {{Flags, 0x802}, {Reps, 3}, {V0 + 2, 160}, {Freq, 1600}, {FreqStep, -16}}),
            {}, {}, item(2, Flags, FreqStep)},
        {"item index equal to the most items", nullptr,
            [](M& m) {
                // Items count from 0, so with three items at most index 3 is the first one
                // refused.
                return m.setVoltageProtocolStep(
                    3, 0, 1, false, milliVolt(0), milliVolt(0), ms(1), ms(0), false);
            },
            OutOfRange},
        {"negative duration", nullptr,
            [](M& m) {
                // Only the duration has to be non-negative; the step case above accepts a time
                // step of -5 ms.
                return m.setVoltageProtocolStep(
                    0, 0, 1, false, milliVolt(0), milliVolt(0), ms(-1), ms(0), false);
            },
            OutOfRange},
        {"voltage item given in amperes", nullptr,
            [](M& m) {
                // The number would fit the voltage range, so it is the unit that refuses it.
                return m.setVoltageProtocolStep(
                    0, 0, 1, false, nanoAmp(1), milliVolt(0), ms(1), ms(0), false);
            },
            OutOfRange},
        {"ramp end beyond the range", nullptr,
            [](M& m) {
                // The start value is valid here, which shows that the second value is checked
                // against the range as well.
                return m.setVoltageProtocolRamp(0, 0, 1, false, milliVolt(0), milliVolt(0),
                    milliVolt(600), milliVolt(0), ms(1), ms(0), false);
            },
            OutOfRange},
        {"frequency step beyond its range", nullptr,
            [](M& m) {
                // The frequency of 10 Hz is accepted by itself; the step has limits of its own.
                return m.setCurrentProtocolSine(0, 0, 1, false, nanoAmp(0), nanoAmp(0), nanoAmp(1),
                    nanoAmp(0), hertz(10), hertz(-2000), false);
            },
            OutOfRange},
        {"sine the model does not offer", [](M& m) { m.voltageProtocolSinImplemented = false; },
            [](M& m) {
                // The flag decides alone: the coders are still there, yet the sine is refused.
                return m.setVoltageProtocolSine(0, 0, 1, false, milliVolt(0), milliVolt(0),
                    milliVolt(1), milliVolt(0), hertz(1), hertz(0), false);
            },
            Absent},
        {"current items offered without their registers",
            [](M& m) { m.protocolEncoder.coders().currentProtocolStim0Coders.clear(); },
            [](M& m) {
                // The opposite of the case before: the model still claims the current items, but
                // without coders for their values they cannot be written.
                return m.setCurrentProtocolRamp(0, 0, 1, false, nanoAmp(0), nanoAmp(0), nanoAmp(1),
                    nanoAmp(0), ms(1), ms(0), false);
            },
            Absent},
        {"without stimulus-half coders the half flag writes nothing",
            [](M& m) { m.protocolEncoder.coders().protocolStimHalfCoders.clear(); },
            [](M& m) {
                // Unlike the value coders, the stimulus-half coders are optional. The call
                // succeeds with its last argument true, and the rest of the item is written as
                // usual.
                return m.setVoltageProtocolStep(
                    0, 0, 1, false, milliVolt(0), milliVolt(0), ms(1), ms(0), true);
            },
            Accepted, itemWords(0, {{Reps, 1}, {Time, 10}}), {}, {}, item(0, Flags, TimeStep)},

        // ---- start and stop through the protocol-reset bit ----
        {"first start sends the programmed words, then releases the reset bit", nullptr,
            [](M& m) {
                // Nothing is stopped or sent here, so the header waits in the changed window for
                // the start to take it along.
                m.setVoltageProtocolStructure(4, 1, 1, milliVolt(0), false);
                return m.startProtocol();
            },
            Accepted, {{l.protocolIdWord, 4}, {l.protocolItemsWord, 1}, {l.protocolSweepsWord, 1}},
            {TxMsgTypeCommand, TxMsgTypeCommand}, one(l.protocolResetWord), {},
            [l](M& m, const std::vector<SentMessage>& sent) {
                ASSERT_EQ(sent.size(), 2u);
                // The order matters: the words must be on the board before the reset bit is
                // released, or it would run what its registers held before.
                EXPECT_EQ(wordOf(sent[0], l.protocolIdWord), 4);
                EXPECT_EQ(wordOf(sent[1], l.protocolResetWord), 0);
                EXPECT_FALSE(m.protocolEncoder.stopped());
            }},
        {"a start after a start stops first and releases again", [](M& m) { m.startProtocol(); },
            [](M& m) { return m.startProtocol(); }, Accepted, {},
            {TxMsgTypeProtocol, TxMsgTypeCommand}, one(l.protocolResetWord), {},
            [l](M&, const std::vector<SentMessage>& sent) {
                // The bit is already 0 after the first start, and writing 0 again would change
                // nothing. A restart has to set it to 1 in a message of its own before clearing
                // it.
                ASSERT_EQ(sent.size(), 2u);
                EXPECT_EQ(wordOf(sent[0], l.protocolResetWord), 1);
                EXPECT_EQ(wordOf(sent[1], l.protocolResetWord), 0);
            }},
        {"stop sets the reset bit in a protocol message with the words programmed before", nullptr,
            [](M& m) {
                m.setVoltageProtocolStep(
                    0, 0, 1, false, milliVolt(-10), milliVolt(0), ms(5), ms(0), false);
                // The stop sends the entire changed window, so its message reaches from the reset
                // word to the end of item 0 and the step programmed above is not lost.
                return m.stopProtocol();
            },
            Accepted,
            join({{{l.protocolResetWord, 1}}, itemWords(0, {{Reps, 1}, {V0, -80}, {Time, 50}})}),
            Protocol, Span{l.protocolResetWord, static_cast<uint16_t>(itemWordAt(0, TimeStep) + 1)},
            {},
            [](M& m, const std::vector<SentMessage>&) {
                EXPECT_TRUE(m.protocolEncoder.stopped());
            }},

        {"a start on a link that dropped a message reports it",
            [](M& m) { m.setMessageDropped(true); }, [](M& m) { return m.startProtocol(); },
            ErrorSendMessageFailed, {}, OneCommand, one(l.protocolResetWord), {}},

        // ---- start and stop without a protocol-reset coder ----
        {"start sends the whole image as a protocol message", withoutResetCoder,
            [](M& m) { return m.startProtocol(); }, Accepted, {}, Protocol, whole, {}},
        {"stop after protocol 0 starts the holding protocol 65535 in voltage clamp",
            [](M& m) {
                withoutResetCoder(m);
                // Protocol 0 is the edge case, since a holding protocol takes the id one below the
                // protocol it stops.
                m.setVoltageProtocolStructure(0, 2, 1, milliVolt(-20), false);
            },
            [](M& m) { return m.stopProtocol(); }, Accepted,
            join({{{l.protocolIdWord, 65535}, {l.protocolItemsWord, 1}},
                itemWords(0, {{Flags, 0x10}, {Reps, 1}, {Time, 200}})}),
            Protocol, whole, {},
            [l](M& m, const std::vector<SentMessage>& sent) {
                // One below 0 wraps round in 16 bits to 65535. The holding protocol is a single
                // step of 200 time codes, 20 ms, and its rest of -20 mV is the code -160.
                EXPECT_EQ(m.selectedProtocolId, 65535u);
                // The rest value of the protocol being stopped is held.
                EXPECT_EQ(wordOf(sent.back(), l.vRest[0]), twos(-160));
            }},
        {"stop in current clamp holds the current rest",
            [](M& m) {
                withoutResetCoder(m);
                // The clamp mode decides which rest value is held, so it is switched before the
                // stop; the structure then supplies the current to hold.
                toCurrentClamp(m);
                m.setCurrentProtocolStructure(5, 1, 1, nanoAmp(0.25), false);
            },
            [](M& m) { return m.stopProtocol(); }, Accepted,
            join({{{l.protocolIdWord, 4}}, itemWords(0, {{Flags, 0x10}, {Reps, 1}, {Time, 200}})}),
            Protocol, whole, {},
            [l](M& m, const std::vector<SentMessage>& sent) {
                EXPECT_EQ(m.selectedProtocolId, 4u);
                // In range 0 a code is 1 pA, ten times that of range 1, so 0.25 nA is 250.
                EXPECT_EQ(wordOf(sent.back(), l.iRest[0]), 250);
            }},
        // A holding protocol that cannot be programmed is not started: the
        // registers still hold the protocol being stopped (or a mix of it and
        // the holding structure), and the start that sends them would run it
        // again. The failure is answered instead of a success.
        {"stop whose holding rest no longer fits the range starts nothing",
            [](M& m) {
                withoutResetCoder(m);
                // The structure has to be programmed in the wider range, as 1.5 V would be refused
                // in range 0. Going back to range 0 afterwards leaves a stored rest value that the
                // holding structure cannot encode.
                m.vcVoltageRanges.select(1);
                m.setVoltageProtocolStructure(6, 1, 1, volt(1.5), false);
                m.vcVoltageRanges.select(0);
            },
            [](M& m) { return m.stopProtocol(); }, OutOfRange, {}, {}, {}, {},
            [](M& m, const std::vector<SentMessage>&) { EXPECT_EQ(m.selectedProtocolId, 6u); }},
        {"stop whose holding step is not offered starts nothing",
            [](M& m) {
                withoutResetCoder(m);
                m.setVoltageProtocolStructure(3, 1, 1, milliVolt(0), false);
                // Only the step is refused. The holding structure was written before it, so id 2
                // is already in the registers and the header stays unsent, but no message starts
                // it.
                m.voltageProtocolStepImplemented = false;
            },
            [](M& m) { return m.stopProtocol(); }, Absent, {{l.protocolIdWord, 2}}, {}, {}, header},
        // A device of no protocol items starts and stops as any other: the
        // start sends what the registers hold; the stop's holding protocol
        // of one item is refused, so nothing is started.
        {"start on a device without protocol items",
            [](M& m) {
                withoutResetCoder(m);
                // A start does not look at the item count, so the limit of 0 does not hinder it.
                m.protocolMaxItemsNum = 0;
            },
            [](M& m) { return m.startProtocol(); }, Accepted, {}, Protocol, whole, {}},
        {"stop on a device without protocol items",
            [](M& m) {
                withoutResetCoder(m);
                // The holding protocol needs one item, which is already more than the limit of 0.
                m.protocolMaxItemsNum = 0;
            },
            [](M& m) { return m.stopProtocol(); }, OutOfRange},

        // ---- state array ----
        {"state-array structure with the most states, the reaction time in samples", nullptr,
            [](M& m) { return m.setStateArrayStructure(2, 1, ms(1.5)); }, Accepted,
            {{l.stateArrayWord, 0x12}, {l.reactionTimeWord, 15}}, {}, {},
            Span{l.reactionTimeWord, static_cast<uint16_t>(l.stateArrayWord + 1)},
            [](M& m, const std::vector<SentMessage>&) {
                // The rate in use gives 10 samples per ms, so 1.5 ms is 15 samples. The time is
                // kept as a duration because the register holds samples: in the next case the new
                // rate turns 1 ms into 20 of them.
                expectMeasurement(m.stateArrayReactionTime, 1.5, PrefixMilli);
            }},
        {"a new sampling rate keeps the reaction time's duration",
            [](M& m) { m.setStateArrayStructure(2, 0, ms(1)); },
            [](M& m) { return m.setSamplingRate(1, false); }, Accepted,
            {{T().samplingRateWord, 0xA}, {l.reactionTimeWord, 20}}, {}, {},
            Span{T().samplingRateWord, static_cast<uint16_t>(l.reactionTimeWord + 1)}},
        {"more states than the most", nullptr,
            [](M& m) { return m.setStateArrayStructure(3, 0, ms(1)); }, OutOfRange},
        {"initial state equal to the state count", nullptr,
            [](M& m) { return m.setStateArrayStructure(2, 2, ms(1)); }, OutOfRange},
        {"state with its voltage, flags, time-out and trigger window", nullptr,
            [](M& m) {
                // The time-out counts whole milliseconds, not the 0.1 ms of protocol items. The
                // trigger limits are rounded to the nearest code: with 32768 codes for 10 nA, -1
                // nA is -3276.8 and becomes -3277, and 500 pA is 1638.4 and becomes 1638.
                return m.setStateArrayState(
                    1, milliVolt(-70), true, ms(250), 0, nanoAmp(-1), picoAmp(500), 1, false, true);
            },
            Accepted,
            {{stateWordAt(1, M::StateVoltage), twos(-560)}, {stateWordAt(1, M::StateFlags), 0x105},
                {stateWordAt(1, M::StateTimeout), 250},
                {stateWordAt(1, M::StateMinTrigger), twos(-3277)},
                {stateWordAt(1, M::StateMaxTrigger), 1638}},
            {}, {},
            Span{stateWordAt(1, 0), static_cast<uint16_t>(stateWordAt(1, M::StateMaxTrigger) + 1)}},
        {"state index beyond its coders", nullptr,
            [](M& m) {
                // The states are 0 and 1, so index 2 is the first without a coder.
                return m.setStateArrayState(
                    2, milliVolt(0), false, ms(1), 0, nanoAmp(0), nanoAmp(0), 0, false, false);
            },
            OutOfRange},
        {"state array enabled on one channel", nullptr,
            [](M& m) { return m.setStateArrayEnabled(2, true); }, Accepted,
            {{l.stateEnableWord, 0x4}}, {}, {}, one(l.stateEnableWord)},
        {"state array enabled on a channel beyond the count", nullptr,
            [](M& m) { return m.setStateArrayEnabled(4, true); }, OutOfRange},
        {"state-array start stops the protocol, then sends the whole image", nullptr,
            [](M& m) { return m.startStateArray(); }, Accepted, {{l.protocolResetWord, 1}},
            {TxMsgTypeProtocol, TxMsgTypeStateArray}, whole, {}},
        {"state array the model lacks",
            [](M& m) { m.protocolEncoder.coders().stateArrayStatesNumCoder = nullptr; },
            [](M& m) { return m.startStateArray(); }, Absent},
        {"states the model lacks",
            [](M& m) { m.protocolEncoder.coders().stateVoltageCoders.clear(); },
            [](M& m) {
                // Index 0 lies beyond an empty coder list too. The missing feature must be found
                // before the index is checked, or the answer would be out of range.
                return m.setStateArrayState(
                    0, milliVolt(0), false, ms(1), 0, nanoAmp(0), nanoAmp(0), 0, false, false);
            },
            Absent},
    };
}

TEST(TavuDeviceProtocols, TableOfProgrammingCases)
{
    runCommandCases(protocolCases());
}

// A whole protocol as the application sends it, through the reset bit: the
// programmed words ride on the start, and a stop later carries only the bit.
TEST(TavuDeviceProtocols, ProgrammedProtocolGoesOutWithItsStart)
{
    CommandTestModel model(tableConfig());
    model.prepare();
    const CommandTestLayout& l = model.commandLayout();
    // The last argument stops the running protocol first, which queues the first of the four
    // messages.
    ASSERT_EQ(model.setVoltageProtocolStructure(9, 2, 3, milliVolt(-70), true), Success);
    ASSERT_EQ(model.setVoltageProtocolStep(
                  0, 1, 1, false, milliVolt(-70), milliVolt(0), ms(10), ms(0), false),
        Success);
    ASSERT_EQ(model.setVoltageProtocolRamp(1, 2, 1, false, milliVolt(-70), milliVolt(0),
                  milliVolt(50), milliVolt(0), ms(100), ms(0), false),
        Success);
    ASSERT_EQ(model.startProtocol(), Success);
    ASSERT_EQ(model.stopProtocol(), Success);
    model.sendQueuedMessages();
    const std::vector<SentMessage> sent = model.sentMessages();
    // One message from the structure's stop, two from the start and one from the final stop; the
    // two item calls queue none.
    ASSERT_EQ(sent.size(), 4u);
    // The stop that opens the structure call, with nothing programmed yet.
    EXPECT_EQ(sent[0].type, TxMsgTypeProtocol);
    // The programmed words, then the release of the bit.
    EXPECT_EQ(sent[1].type, TxMsgTypeCommand);
    EXPECT_EQ(wordOf(sent[1], l.protocolIdWord), 9);
    // The ramp's end of 50 mV at 0.125 mV per code.
    EXPECT_EQ(wordOf(sent[1], model.itemWord(1, M::ItemVoltage0 + 2)), 400);
    // The bit set by the first stop is still 1 while the programmed words go out; only the next
    // message clears it.
    EXPECT_EQ(wordOf(sent[1], l.protocolResetWord), 1);
    EXPECT_EQ(wordOf(sent[2], l.protocolResetWord), 0);
    // Just the reset word has changed, and the window is widened to an even pair of words.
    EXPECT_EQ(sent[2].words.size(), 2u);
    EXPECT_EQ(sent[3].type, TxMsgTypeProtocol);
    EXPECT_EQ(sent[3].words.size(), 2u);
    EXPECT_EQ(wordOf(sent[3], l.protocolResetWord), 1);
}

// Without a reset bit every stop is a new holding protocol one id lower.
TEST(TavuDeviceProtocols, EachHoldingStopLowersTheProtocolId)
{
    CommandTestModel model(tableConfig());
    model.prepare();
    model.protocolEncoder.coders().protocolResetCoder = nullptr;
    ASSERT_EQ(model.setVoltageProtocolStructure(1, 1, 1, milliVolt(0), false), Success);
    EXPECT_EQ(model.stopProtocol(), Success);
    EXPECT_EQ(model.stopProtocol(), Success);
    EXPECT_EQ(model.stopProtocol(), Success);
    // Three stops count down from id 1 to 0, then wrap to 65535 and end at 65534.
    EXPECT_EQ(model.selectedProtocolId, 65534u);
    EXPECT_EQ(model.txWords[model.commandLayout().protocolIdWord], 65534);
    model.sendQueuedMessages();
    // Each stop sends its holding protocol in one message, with no separate message to stop the
    // old one.
    EXPECT_EQ(model.sentCount(), 3u);
}

} // namespace
