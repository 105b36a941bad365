// The clamping modality and the procedure switches of the FPGA-board devices
// on the command test model: a table of the per-channel switches, then each
// branch of the device modality as seen in the register image, the queued
// messages, the reader and stimulus switches it calls and the data filter.

#include "devicelib/core/ChannelModel.h"
#include "devicelib/fpga/CommandCases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace tavu_test;
using M = CommandTestModel;

// Channels 0 and 2 in voltage clamp, 1 and 3 not.
void someChannelsInVoltageClamp(M& m)
{
    // Passing false leaves the change unqueued, so a case using this setup starts from 0x5 in the
    // switch word: bit 0 for channel 0 and bit 2 for channel 2.
    m.setChannelsClampingModality(
        {0, 1, 2, 3}, {VoltageClamp, CurrentClamp, VoltageClamp, CurrentClamp}, false);
}

std::vector<CommandCase> switchCases()
{
    const CommandTestLayout l = L();
    // Half-open span of a single word. In the table it stands either in the place of the words
    // sent, when the last argument of the command is true, or in the last place, for words changed
    // but still waiting to be queued.
    const auto one = [](uint16_t w) { return Span{w, static_cast<uint16_t>(w + 1)}; };
    return {
        // ---- per-channel voltage-clamp switch ----
        {"voltage-clamp switch per channel", nullptr,
            [](M& m) {
                // One bit per channel, set only for VoltageClamp. Channels 0 and 3 give 0x1 + 0x8
                // = 0x9; the two current-clamp modalities leave their bits clear.
                return m.setChannelsClampingModality({0, 1, 2, 3},
                    {VoltageClamp, CurrentClamp, ZeroCurrentClamp, VoltageClamp}, true);
            },
            Accepted, {{l.vcSwitchWord, 0x9}}, OneCommand, one(l.vcSwitchWord), {}},
        {"dynamic clamp in the list: the channels before it encoded, the rest left, nothing queued",
            someChannelsInVoltageClamp,
            [](M& m) {
                // The list is worked through in order and stops at the first modality without
                // support. From 0x5, channel 1 sets bit 1, giving 0x7; channel 2 ends the call
                // with Absent, so channel 3 never sets bit 3. Although true is passed, the changed
                // word stays waiting.
                return m.setChannelsClampingModality(
                    {1, 2, 3}, {VoltageClamp, DynamicClamp, VoltageClamp}, true);
            },
            Absent, {{l.vcSwitchWord, 0x7}}, {}, {}, one(l.vcSwitchWord)},
        {"the modality count in the list", nullptr,
            [](M& m) { return m.setChannelsClampingModality({0}, {ClampingModalitiesNum}, true); },
            Absent},
        {"values beyond the modalities are skipped", someChannelsInVoltageClamp,
            [](M& m) {
                // The value 9 skips channel 0 without an error, so its bit keeps the value from
                // the setup. Channel 1 is still handled: 0x5 becomes 0x7 and the call is accepted.
                return m.setChannelsClampingModality(
                    {0, 1}, {static_cast<ClampingModality_t>(9), VoltageClamp}, false);
            },
            Accepted, {{l.vcSwitchWord, 0x7}}, {}, {}, one(l.vcSwitchWord)},
        {"voltage-clamp switch the model lacks",
            [](M& m) { m.coders.record().vcSwitchCoders.clear(); },
            [](M& m) { return m.setChannelsClampingModality({0}, {VoltageClamp}, true); }, Absent},
        {"voltage-clamp switch of a channel beyond the count", nullptr,
            [](M& m) { return m.setChannelsClampingModality({4}, {VoltageClamp}, true); },
            OutOfRange},

        // ---- procedure switches ----
        {"offset recalibration started on one channel, an idle one switched off", nullptr,
            [](M& m) {
                // Both procedures write the same word, one bit per channel. Channel 1 sets bit 1,
                // hence 0x2; channel 3 was idle and its bit stays clear.
                return m.turnOffsetRecalibrationOnOff({1, 3}, {true, false}, true);
            },
            Accepted, {{l.digitalOffsetWord, 0x2}}, OneCommand, one(l.digitalOffsetWord), {},
            [](M& m, const std::vector<SentMessage>&) {
                // The call only requests the start: the state moves to 1 while the status still
                // reads not started.
                EXPECT_EQ(m.procedures.offsetRecalibStates()[1], 1);
                EXPECT_EQ(m.procedures.offsetRecalibStatuses()[1], ProcedureNotStarted);
                EXPECT_EQ(m.procedures.offsetRecalibStates()[3], 0);
                EXPECT_TRUE(m.procedures.anyOffsetRecalibrationActive());
                // Starting a recalibration also turns on the current sums, which getNextMessage
                // adds up from the samples it delivers.
                EXPECT_TRUE(m.procedures.keepsCurrentSums());
                EXPECT_TRUE(m.channelGrid.channelModels()[1]->isRecalibratingOffset());
                EXPECT_FALSE(m.channelGrid.channelModels()[3]->isRecalibratingOffset());
            }},
        {"liquid junction refused while an offset recalibration runs",
            [](M& m) { m.turnOffsetRecalibrationOnOff({0}, {true}, false); },
            [](M& m) { return m.turnLjcOnOff({2}, {true}, true); },
            ErrorLiquidJunctionAndRecalibration, {}, {}, {}, {},
            [](M& m, const std::vector<SentMessage>&) {
                // The refusal comes before any change: the channel state, the overall active flag
                // and the channel model all still show the procedure as off.
                EXPECT_EQ(m.procedures.liquidJunctionStates()[2], 0);
                EXPECT_FALSE(m.procedures.anyLiquidJunctionActive());
                EXPECT_FALSE(m.channelGrid.channelModels()[2]->isCompensatingLiquidJunction());
            }},
        {"offset recalibration refused while the liquid junction runs",
            [](M& m) { m.turnLjcOnOff({3}, {true}, false); },
            [](M& m) { return m.turnOffsetRecalibrationOnOff({3}, {false}, true); },
            ErrorLiquidJunctionAndRecalibration},
        {"liquid junction: a running channel switched on keeps its state, one switched off is "
         "asked to stop",
            [](M& m) {
                // The states are written directly, without a call that starts the procedure, so
                // the active flag checked afterwards can only come from the command under test.
                m.procedures.liquidJunctionStates()[0] = 3;
                m.procedures.liquidJunctionStates()[1] = 3;
            },
            [](M& m) {
                // The register bit follows the request at once, so only channel 0 remains in 0x1,
                // while the state of channel 1 moves on to a stop request instead of dropping
                // straight to idle.
                return m.turnLjcOnOff({0, 1}, {true, false}, false);
            },
            Accepted, {{l.digitalOffsetWord, 0x1}}, {}, {}, one(l.digitalOffsetWord),
            [](M& m, const std::vector<SentMessage>&) {
                EXPECT_EQ(m.procedures.liquidJunctionStates()[0], 3);
                EXPECT_EQ(m.procedures.liquidJunctionStates()[1], 8);
                // Channel 0 is still running and channel 1 has yet to stop, so the procedure
                // counts as active and would still refuse an offset recalibration.
                EXPECT_TRUE(m.procedures.anyLiquidJunctionActive());
                EXPECT_TRUE(m.channelGrid.channelModels()[0]->isCompensatingLiquidJunction());
                EXPECT_FALSE(m.channelGrid.channelModels()[1]->isCompensatingLiquidJunction());
            }},
        // Switching a procedure off on channels where it is idle leaves it
        // inactive, so the other one may start at once. Marked active, it
        // would refuse the other one until the procedure worker's next
        // cycle with samples: the default configuration switches the liquid
        // junction off on every channel, and the offset-correction sequence
        // switches the recalibration off and the liquid junction on straight
        // after.
        {"idle channels switched off leave the offset recalibration free",
            [](M& m) {
                m.turnLjcOnOff({0, 1, 2, 3}, {false, false, false, false}, true);
            },
            [](M& m) { return m.turnOffsetRecalibrationOnOff({0}, {true}, false); }, Accepted,
            {{l.digitalOffsetWord, 0x1}}, {}, {}, one(l.digitalOffsetWord),
            [](M& m, const std::vector<SentMessage>&) {
                EXPECT_FALSE(m.procedures.anyLiquidJunctionActive());
            }},
        {"finished recalibration switched off leaves the liquid junction free",
            [](M& m) {
                m.turnOffsetRecalibrationOnOff({0, 1, 2, 3}, {false, false, false, false}, true);
            },
            [](M& m) { return m.turnLjcOnOff({2}, {true}, false); }, Accepted,
            {{l.digitalOffsetWord, 0x4}}, {}, {}, one(l.digitalOffsetWord),
            [](M& m, const std::vector<SentMessage>&) {
                // The two active flags are separate: switching the recalibration off leaves its
                // flag false, and starting the liquid junction on channel 2 then raises only the
                // other one.
                EXPECT_FALSE(m.procedures.anyOffsetRecalibrationActive());
                EXPECT_TRUE(m.procedures.anyLiquidJunctionActive());
            }},
        {"procedure switch the model lacks",
            [](M& m) { m.coders.record().digitalOffsetCompensationCoders.clear(); },
            [](M& m) { return m.turnLjcOnOff({0}, {true}, true); }, Absent},
        {"procedure switch with fewer flags than channels", nullptr,
            [](M& m) {
                // Channels and flags are matched by position, so channel 1 has no flag here and
                // the list is refused.
                return m.turnOffsetRecalibrationOnOff({0, 1}, {true}, true);
            },
            OutOfRange},
        {"procedure switch of a channel beyond the count", nullptr,
            [](M& m) { return m.turnLjcOnOff({4}, {true}, true); }, OutOfRange},
    };
}

TEST(TavuDeviceModality, TableOfChannelAndProcedureSwitches)
{
    runCommandCases(switchCases());
}

// ---- the device modality -----------------------------------------------------------

class Modality : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As constructed: no modality selected yet.
        model.prepare(ClampingModalitiesNum);
    }

    // Queues what is pending and sends everything queued; answers what was
    // sent since the last call.
    std::vector<SentMessage> takeSent()
    {
        // Only messages already queued go out here. Words still waiting in the modified window
        // stay there, which lets a test check that window after this call; flush queues them
        // first.
        model.sendQueuedMessages();
        const std::vector<SentMessage> all = model.sentMessages();
        // sentMessages holds the whole history, so the part already handed out is skipped by
        // index.
        const std::vector<SentMessage> out(
            all.begin() + static_cast<std::ptrdiff_t>(sentSoFar), all.end());
        sentSoFar = all.size();
        return out;
    }

    // Gives a test a clean starting point: no words waiting, nothing queued, earlier messages
    // counted as taken and the recorded switch calls forgotten. What is checked afterwards then
    // belongs to the next command alone.
    void flush()
    {
        // Queuing the waiting words must come before takeSent, which sends only what is in the
        // queue.
        model.stackOutgoingMessage(model.txWords, TxMsgTypeCommand);
        takeSent();
        model.switchCalls.clear();
    }

    static std::vector<int32_t> types(const std::vector<SentMessage>& sent)
    {
        std::vector<int32_t> out;
        for (const SentMessage& m : sent) {
            out.push_back(m.type);
        }
        return out;
    }

    // The value of word w in the last of the messages that carries it; -1
    // when none does.
    static int32_t lastSentValue(const std::vector<SentMessage>& sent, uint16_t w)
    {
        int32_t value = -1;
        for (const SentMessage& m : sent) {
            // A message covers words from its offset up to, but not including, offset plus size.
            // With offset 10 and three words, word 11 is found at index 1 and word 13 is not
            // carried. Later messages overwrite the value, so the last one wins.
            if (w >= m.offsetWord && w < m.offsetWord + m.words.size()) {
                value = m.words[w - m.offsetWord];
            }
        }
        return value;
    }

    // Reads the register image, which already shows changes that have not been queued or sent;
    // lastSentValue tells what actually went out.
    uint16_t word(uint16_t w) const { return model.txWords[w]; }

    M model{tableConfig()};
    // Refers into model, so model has to be declared before it: members are initialised in
    // declaration order.
    const CommandTestLayout& l = model.commandLayout();
    std::size_t sentSoFar = 0;
};

TEST_F(Modality, FirstCallRunsTheWholeVoltageClampSequenceAndARepeatDoesNothing)
{
    // The second argument queues the result and the third asks for a protocol stop. With the third
    // false, no message of the protocol type appears among those sent.
    ASSERT_EQ(model.setClampingModalityByIndex(0, true, false), Success);
    EXPECT_TRUE(model.clampingModalitySet);
    EXPECT_EQ(model.selectedClampingModality, VoltageClamp);
    // The order matters as well as the content: compensations go off first, the new reader and
    // stimulus come on before the other side's are switched off, and the new compensations come
    // last. The last field marks a switch that queues its own message, here only the voltage
    // stimulus.
    EXPECT_EQ(model.switchCalls,
        (std::vector<SwitchCall>{{"ccCompensations", false, false},
            {"vcCurrentReader", true, false}, {"vcVoltageStimulus", true, true},
            {"ccCurrentStimulus", false, false}, {"ccVoltageReader", false, false},
            {"vcCompensations", true, false}}));
    EXPECT_EQ(word(l.modalityWord), 0);
    EXPECT_EQ(word(l.vcSwitchWord), 0xF);
    EXPECT_EQ(word(l.vcCurrentReaderWord), 0xF);
    EXPECT_EQ(word(l.stimulusOnOffWord), 0xF);
    EXPECT_EQ(word(l.ccStimulusWord), 0);
    // Only the low six bits are compared. Voltage clamp sets bits 0 and 1, while current clamp
    // gives 0x1C, bits 2 to 4, so the two patterns share no bit.
    EXPECT_EQ(word(l.optionsWord) & 0x3F, 0x3);
    EXPECT_FALSE(model.dataFilter.rawDataFilterVoltageFlag());
    EXPECT_TRUE(model.dataFilter.rawDataFilterCurrentFlag());
    // The voltage stimulus and the liquid-junction range queue on their own,
    // then the modality's own message.
    const std::vector<SentMessage> sent = takeSent();
    EXPECT_EQ(
        types(sent), (std::vector<int32_t>{TxMsgTypeCommand, TxMsgTypeCommand, TxMsgTypeCommand}));
    // The window is half-open, so a start at or beyond the end means that no word is waiting.
    EXPECT_GE(model.txModifiedStartingWord, model.txModifiedEndingWord);

    model.switchCalls.clear();
    // Selecting the modality already in force returns Success early. Even with both flags true
    // there is no switch call, no stop and no message.
    EXPECT_EQ(model.setClampingModalityByIndex(0, true, true), Success);
    EXPECT_TRUE(model.switchCalls.empty());
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(Modality, LeavingVoltageClampQueuesTheWidestRangeAndReturningRestoresTheStoredOne)
{
    ASSERT_EQ(model.setClampingModalityByIndex(0, false, false), Success);
    // Range 1 differs from the widest range, index 0, so the test can tell a stored range from the
    // one selected on leaving voltage clamp.
    ASSERT_EQ(model.setVcCurrentRange(1, false), Success);
    flush();

    ASSERT_EQ(model.setClampingModalityByIndex(2, false, true), Success);
    EXPECT_EQ(model.selectedClampingModality, CurrentClamp);
    EXPECT_EQ(model.previousClampingModality, VoltageClamp);
    EXPECT_EQ(model.storedVcCurrentRangeIdx, 1u);
    EXPECT_EQ(model.selectedVcCurrentRangeIdx(), 0u);
    // The mirror image of the voltage-clamp sequence. This time the current stimulus is the switch
    // that queues its own message.
    EXPECT_EQ(model.switchCalls,
        (std::vector<SwitchCall>{{"vcCompensations", false, false},
            {"ccVoltageReader", true, false}, {"ccCurrentStimulus", true, true},
            {"vcVoltageStimulus", false, false}, {"vcCurrentReader", false, false},
            {"ccCompensations", true, false}}));
    EXPECT_EQ(word(l.modalityWord), 2);
    EXPECT_EQ(word(l.vcSwitchWord), 0);
    EXPECT_EQ(word(l.ccVoltageReaderWord), 0xF);
    EXPECT_EQ(word(l.ccStimulusWord), 0xF);
    EXPECT_EQ(word(l.stimulusOnOffWord), 0);
    EXPECT_EQ(word(l.optionsWord) & 0x3F, 0x1C);
    EXPECT_TRUE(model.dataFilter.rawDataFilterVoltageFlag());
    EXPECT_FALSE(model.dataFilter.rawDataFilterCurrentFlag());
    // Apply was false: the stop, the widest range and the current stimulus
    // went out on their own; the rest waits in the window.
    const std::vector<SentMessage> sent = takeSent();
    ASSERT_EQ(
        types(sent), (std::vector<int32_t>{TxMsgTypeProtocol, TxMsgTypeCommand, TxMsgTypeCommand}));
    // The second message carries the range in the low two bits of the selector word. Had it not
    // carried that word, the result would be -1, whose low two bits are 3, and the check would
    // fail.
    EXPECT_EQ(lastSentValue({sent[1]}, l.selectorsWord) & 0x3, 0);
    EXPECT_LT(model.txModifiedStartingWord, model.txModifiedEndingWord);

    // Zero-current clamp from current clamp keeps the stored range.
    model.switchCalls.clear();
    ASSERT_EQ(model.setClampingModalityByIndex(1, true, false), Success);
    // The range is stored only when voltage clamp is left. Storing it again here would replace 1
    // with the 0 now selected, and the user's range would be lost.
    EXPECT_EQ(model.storedVcCurrentRangeIdx, 1u);
    EXPECT_EQ(model.selectedVcCurrentRangeIdx(), 0u);
    // Zero-current clamp uses the same switch as current clamp but turns the stimulus off, and
    // still queues that on its own.
    EXPECT_EQ(model.switchCalls[1], (SwitchCall{"ccCurrentStimulus", false, true}));
    EXPECT_EQ(word(l.ccStimulusWord), 0);
    EXPECT_EQ(word(l.modalityWord), 1);

    ASSERT_EQ(model.setClampingModalityByIndex(0, true, false), Success);
    EXPECT_EQ(model.selectedVcCurrentRangeIdx(), 1u);
    EXPECT_EQ(word(l.selectorsWord) & 0x3, 1);
    // The restored range reached the board.
    EXPECT_EQ(lastSentValue(takeSent(), l.selectorsWord) & 0x3, 1);
}

TEST_F(Modality, LiquidJunctionVoltagesBecomeVoltageOffsetsOutsideVoltageClamp)
{
    ASSERT_EQ(model.setClampingModalityByIndex(0, false, false), Success);
    model.ccVoltageRanges.setEntry(
        0, RangedMeasurement_t(-1000.0, 1000.0, 0.125, PrefixMilli, "V"));
    // The same voltage is given in two prefixes: 0.0125 V equals 12.5 mV, so channels 0 and 2 must
    // end with equal offsets.
    model.selectedLiquidJunctionVector
        = {milliVolt(12.5), milliVolt(-12.49), volt(0.0125), milliVolt(0)};

    ASSERT_EQ(model.setClampingModalityByIndex(2, false, false), Success);
    // Each offset is the voltage divided by the 0.125 mV step of the range: 12.5 / 0.125 = 100.
    // For channel 1 the quotient is -99.92 and the fraction is dropped, giving -99.
    EXPECT_EQ(model.ccLiquidJunctionOffsets, (std::vector<int16_t>{100, -99, 100, 0}));
    // The registers are cleared because getNextMessage now subtracts the offsets from the voltage
    // samples; leaving both in place would compensate twice.
    for (uint16_t ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(word(static_cast<uint16_t>(l.liquidJunction[0] + ch)), 0) << "channel " << ch;
    }
    // The value is kept, in the prefix of the current-clamp voltage range.
    expectMeasurement(model.selectedLiquidJunctionVector[2], 12.5, PrefixMilli);

    ASSERT_EQ(model.setClampingModalityByIndex(0, false, false), Success);
    // Back in voltage clamp the roles swap: the offsets return to zero and the kept voltages are
    // written to the registers again.
    EXPECT_EQ(model.ccLiquidJunctionOffsets, (std::vector<int16_t>{0, 0, 0, 0}));
    EXPECT_EQ(word(l.liquidJunction[0] + 0), 100);
    // The register value is rounded to the nearest step and stored in two's complement, so -12.49
    // mV becomes -100 here, although the sample offset for the same voltage was -99.
    EXPECT_EQ(word(l.liquidJunction[0] + 1), twos(-100));
    EXPECT_EQ(word(l.liquidJunction[0] + 2), 100);
}

TEST_F(Modality, DynamicClampClearsTheFilterSignalsAndTouchesNothingElse)
{
    ASSERT_EQ(model.setClampingModalityByIndex(0, false, false), Success);
    ASSERT_EQ(model.setLiquidJunctionVoltage({0}, {milliVolt(5)}, false), Success);
    flush();
    // Taken after the flush, so the comparison of the whole image shows that the modality word,
    // now holding index 3, is the only one changed.
    std::vector<uint16_t> expected = model.txWords;
    expected[l.modalityWord] = 3;

    ASSERT_EQ(model.setClampingModalityByIndex(3, false, false), Success);
    EXPECT_EQ(model.selectedClampingModality, DynamicClamp);
    EXPECT_EQ(model.txWords, expected);
    // Start and end enclose exactly one word, which is still waiting because the call did not
    // apply it.
    EXPECT_EQ(model.txModifiedStartingWord, l.modalityWord);
    EXPECT_EQ(model.txModifiedEndingWord, l.modalityWord + 1);
    EXPECT_FALSE(model.dataFilter.rawDataFilterVoltageFlag());
    EXPECT_FALSE(model.dataFilter.rawDataFilterCurrentFlag());
    EXPECT_TRUE(model.switchCalls.empty());
    EXPECT_TRUE(takeSent().empty());
    // The 5 mV set on channel 0 is not turned into a sample offset, unlike in current clamp.
    EXPECT_EQ(model.ccLiquidJunctionOffsets, (std::vector<int16_t>{0, 0, 0, 0}));
}

TEST_F(Modality, DataFilterCoefficientsFollowTheRecordedSignal)
{
    model.dataFilter.setActiveFlag(true);
    model.dataFilter.setCutoffFrequency(Measurement_t(1.0, PrefixKilo, "Hz"));
    // With these coefficients each output equals its input, since neither the previous input nor
    // the previous output contributes.
    const auto passThrough = [](const double num[2], const double den[2]) {
        return num[0] == 1.0 && num[1] == 0.0 && den[0] == 1.0 && den[1] == 0.0;
    };

    // Voltage clamp records the current, so only the current side gets real filter coefficients.
    // The following calls check the opposite for current clamp and, for dynamic clamp, neither
    // side.
    ASSERT_EQ(model.setClampingModalityByIndex(0, false, false), Success);
    EXPECT_FALSE(passThrough(model.dataFilter.iirINum(), model.dataFilter.iirIDen()));
    EXPECT_TRUE(passThrough(model.dataFilter.iirVNum(), model.dataFilter.iirVDen()));

    ASSERT_EQ(model.setClampingModalityByIndex(2, false, false), Success);
    EXPECT_FALSE(passThrough(model.dataFilter.iirVNum(), model.dataFilter.iirVDen()));
    EXPECT_TRUE(passThrough(model.dataFilter.iirINum(), model.dataFilter.iirIDen()));

    ASSERT_EQ(model.setClampingModalityByIndex(3, false, false), Success);
    EXPECT_TRUE(passThrough(model.dataFilter.iirVNum(), model.dataFilter.iirVDen()));
    EXPECT_TRUE(passThrough(model.dataFilter.iirINum(), model.dataFilter.iirIDen()));
}

TEST_F(Modality, RefusedIndexAndAbsentCoder)
{
    // Index 4 is one past dynamic clamp. It is refused before any state changes, so no modality
    // counts as set and nothing is sent despite both flags being true.
    EXPECT_EQ(model.setClampingModalityByIndex(4, true, true), ErrorValueOutOfRange);
    EXPECT_FALSE(model.clampingModalitySet);
    EXPECT_TRUE(takeSent().empty());

    // Without a modality coder only the device state and the follow-ups
    // change.
    model.coders.record().clampingModalityCoder = nullptr;
    ASSERT_EQ(model.setClampingModalityByIndex(2, false, false), Success);
    EXPECT_EQ(model.selectedClampingModality, CurrentClamp);
    EXPECT_EQ(model.selectedClampingModalityIdx(), 2u);
    EXPECT_EQ(word(l.modalityWord), 0);
    // The voltage reader is on for all four channels although the modality word was never written,
    // so the follow-up switches do not depend on the coder.
    EXPECT_EQ(word(l.ccVoltageReaderWord), 0xF);
}

// The sample conversion reads the offsets and the filter under ljMutex
// while modality changes write them.
TEST_F(Modality, ChangesWhileTheSamplesAreConverted)
{
    model.dataFilter.setActiveFlag(true);
    model.dataFilter.setCutoffFrequency(Measurement_t(1.0, PrefixKilo, "Hz"));
    model.selectedLiquidJunctionVector.assign(4, milliVolt(3));
    std::atomic<bool> stop{false};
    std::thread converter([&] {
        int64_t sum = 0;
        while (!stop) {
            // The lock is taken anew in each round, so the thread changing the modality gets its
            // turn between two reads.
            const std::lock_guard<std::mutex> lock(model.ljMutex);
            sum += model.ccLiquidJunctionOffsets[1]
                + (model.dataFilter.rawDataFilterVoltageFlag() ? 1 : 0)
                + static_cast<int64_t>(
                    model.dataFilter.iirVNum()[0] + model.selectedLiquidJunctionVector[1].value);
        }
        // Every term is non-negative for a 3 mV junction voltage, so the sum cannot fall below
        // zero.
        EXPECT_GE(sum, 0);
    });
    for (int k = 0; k < 200; ++k) {
        // Even k selects current clamp and odd k voltage clamp, while every third call applies its
        // changes, so both modalities are entered with and without applying. The last k, 199, is
        // odd, which is why the test ends in voltage clamp.
        model.setClampingModalityByIndex(k % 2 == 0 ? 2 : 0, k % 3 == 0, false);
        // No communication loop here: empty the queue before it fills.
        model.sendQueuedMessages();
    }
    // Must precede the join, as the converter loops until it sees the flag.
    stop = true;
    converter.join();
    EXPECT_EQ(model.selectedClampingModality, VoltageClamp);
}

// The data thread converts samples with the resolution of the current range
// while the GUI thread selects another range: every value is a whole number
// of one range's steps, never a mixture.
TEST_F(Modality, CurrentRangeChangesWhileTheSamplesAreConverted)
{
    std::vector<RangedMeasurement_t> ranges;
    uint16_t defaultRange = 0;
    ASSERT_EQ(model.getVCCurrentRanges(ranges, defaultRange), Success);
    ASSERT_GE(ranges.size(), 2u);
    const double steps[] = {ranges[0].step, ranges[1].step};
    // With equal steps a mixture of two ranges would give the same values and go unnoticed.
    ASSERT_NE(steps[0], steps[1]);
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::thread converter([&] {
        const int16_t in[] = {3, -3};
        double out[2] = {0.0, 0.0};
        while (!stop) {
            // A failed assertion inside the lambda returns from the lambda only, so the converter
            // ends and can still be joined.
            ASSERT_EQ(model.convertCurrentValues(in, out, 2), Success);
            const bool whole = (out[0] == 3 * steps[0] || out[0] == 3 * steps[1]);
            // Both samples of one call must use the same step. If the range changed between them,
            // 3 * steps[0] would be paired with -3 * steps[1]: each is a whole number of steps,
            // but they are not opposites, so the pair is counted.
            if (!whole || out[1] != -out[0]) {
                ++mixed;
            }
        }
    });
    for (int k = 0; k < 200; ++k) {
        ASSERT_EQ(model.setVcCurrentRange(static_cast<uint16_t>(k % 2), false), Success);
    }
    stop = true;
    converter.join();
    EXPECT_EQ(mixed, 0);
    // The last k is 199, which selects range 1.
    EXPECT_EQ(model.selectedVcCurrentRangeIdx(), 1u);
}

} // namespace
