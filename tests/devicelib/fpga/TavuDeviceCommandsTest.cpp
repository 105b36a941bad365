// The device commands of the FPGA-board devices on the command test model,
// without threads: one table of cases, each asserting on the answer, the
// register image, the changed window and the queued messages; then the
// commands that need more than one step to show what they do.

#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/Clock.h"
#include "devicelib/fpga/CommandCases.h"
#include "devicelib/fpga/FrameBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using tavu_test::CommandTestLayout;
using tavu_test::CommandTestModel;
using tavu_test::SentMessage;
using tavu_test::TestModelConfig;
using namespace tavu_test;

// A case lists, in order: its name, an optional setup, the command, the expected answer, the image
// words it leaves, the types of the messages queued, the span those messages cover, the span still
// changed but unsent, and an optional check. A command without apply therefore fills the second
// span and one with apply the first. Zap fills both, because it clears its bits after queuing its
// message. Refused cases stop at the answer and leave the rest empty.
std::vector<CommandCase> commandCases()
{
    const CommandTestLayout l = L();
    const tavu_test::TestModelLayout t = T();
    // Spans are half open, so a single word w runs from w to w + 1. The cast is needed because w +
    // 1 is computed as int, and brace initialisation refuses to narrow that back to 16 bits.
    const auto one = [](uint16_t w) { return Span{w, static_cast<uint16_t>(w + 1)}; };
    return {
        // ---- per-channel switches ----
        {"stimulus switch without apply stays in the window", nullptr,
            [](CommandTestModel& m) {
                // The switches share one word with a bit per channel: channels 1 and 3 give 0x0002
                // + 0x0008 = 0x000A. The channel models must follow even without apply, since the
                // state changes at once and just the sending waits.
                return m.turnStimulusOnOff({1, 3}, {true, true}, false);
            },
            Accepted, {{l.stimulusOnOffWord, 0x000A}}, {}, {}, one(l.stimulusOnOffWord),
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                EXPECT_FALSE(m.channelGrid.channelModels()[0]->isStimulusOn());
                EXPECT_TRUE(m.channelGrid.channelModels()[1]->isStimulusOn());
                EXPECT_TRUE(m.channelGrid.channelModels()[3]->isStimulusOn());
            }},
        {"channel switch with apply is queued", nullptr,
            [](CommandTestModel& m) {
                // Flags pair with channels by position: channel 0 gets true and channel 2 false,
                // so bit 0 alone is set and the word is 0x0001.
                return m.turnChannelsOnOff({0, 2}, {true, false}, true);
            },
            Accepted, {{t.channelOnOffWord, 0x0001}}, OneCommand, one(t.channelOnOffWord), {},
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                EXPECT_TRUE(m.channelGrid.channelModels()[0]->isOn());
                EXPECT_FALSE(m.channelGrid.channelModels()[2]->isOn());
            }},
        {"switch of an empty channel list", nullptr,
            [](CommandTestModel& m) { return m.turnCalibrationResistorsOnOff({}, {}, true); },
            OutOfRange},
        {"switch of a channel beyond the count", nullptr,
            [](CommandTestModel& m) {
                // Channel 1 exists, but channel 4 is past the last index, 3. One bad index refuses
                // the whole call, so channel 1 is not switched either.
                return m.turnVcCurrentReaderOnOff({1, 4}, {true, true}, true);
            },
            OutOfRange},
        {"switch with fewer flags than channels", nullptr,
            [](CommandTestModel& m) {
                return m.turnCcVoltageReaderOnOff({0, 1}, {true}, true);
            },
            OutOfRange},
        {"switch the model lacks",
            [](CommandTestModel& m) { m.coders.record().ccStimulusOnOffCoders.clear(); },
            [](CommandTestModel& m) { return m.turnCcCurrentStimulusOnOff({0}, {true}, true); },
            Absent},

        // ---- per-channel and per-board values ----
        {"holding voltage is re-expressed in the range's prefix", nullptr,
            [](CommandTestModel& m) { return m.setHoldingVoltageTuner({2}, {volt(0.1)}, false); },
            Accepted, {{static_cast<uint16_t>(l.vHold[0] + 2), 800}}, {}, {},
            one(static_cast<uint16_t>(l.vHold[0] + 2)),
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                // 0.1 V is stored as 100 mV, the prefix of voltage range 0. At 0.125 mV per step
                // that is code 100 / 0.125 = 800. The selected vector and the channel model must
                // hold the same re-expressed value.
                expectMeasurement(m.selectedVoltageHoldVector[2], 100.0, PrefixMilli);
                expectMeasurement(
                    m.channelGrid.channelModels()[2]->getVoltageHoldTuner(), 100.0, PrefixMilli);
            }},
        {"holding voltage beyond the range is clipped, applied and queued", nullptr,
            [](CommandTestModel& m) {
                // Range 0 ends at 500 mV, code 500 / 0.125 = 4000, so 600 mV is clipped there
                // while -20 mV passes as -160. The answer reports the clipping, yet both channels
                // are written and sent, and the clipped 500 mV is what gets stored.
                return m.setHoldingVoltageTuner({0, 1}, {milliVolt(600), milliVolt(-20)}, true);
            },
            Clipped, block(l.vHold[0], {4000, -160}), OneCommand,
            Span{l.vHold[0], static_cast<uint16_t>(l.vHold[0] + 2)}, {},
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                expectMeasurement(m.selectedVoltageHoldVector[0], 500.0, PrefixMilli);
                expectMeasurement(
                    m.channelGrid.channelModels()[0]->getVoltageHoldTuner(), 500.0, PrefixMilli);
            }},
        {"holding voltage outside voltage clamp", toCurrentClamp,
            [](CommandTestModel& m) {
                return m.setHoldingVoltageTuner({0}, {milliVolt(10)}, true);
            },
            WrongModality},
        {"holding current in voltage clamp", nullptr,
            [](CommandTestModel& m) { return m.setHoldingCurrentTuner({0}, {nanoAmp(1)}, true); },
            WrongModality},
        {"holding current in current clamp", toCurrentClamp,
            [](CommandTestModel& m) {
                // 500 pA becomes 0.5 nA in current range 0, whose step is 1 pA, hence code 500.
                // The setup has to select current clamp first, or the call would be refused as in
                // the case above.
                return m.setHoldingCurrentTuner({1}, {picoAmp(500)}, false);
            },
            Accepted, {{static_cast<uint16_t>(l.cHold[0] + 1), 500}}, {}, {},
            one(static_cast<uint16_t>(l.cHold[0] + 1)),
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                expectMeasurement(m.selectedCurrentHoldVector[1], 0.5, PrefixNano);
                expectMeasurement(
                    m.channelGrid.channelModels()[1]->getCurrentHoldTuner(), 0.5, PrefixNano);
            }},
        {"voltage half value", nullptr,
            [](CommandTestModel& m) { return m.setVoltageStimHalf({3}, {milliVolt(-1)}, false); },
            Accepted, {{static_cast<uint16_t>(l.vHalf[0] + 3), twos(-8)}}, {}, {},
            one(static_cast<uint16_t>(l.vHalf[0] + 3)),
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                expectMeasurement(
                    m.channelGrid.channelModels()[3]->getVoltageHalf(), -1.0, PrefixMilli);
            }},
        {"current half value beyond the range", toCurrentClamp,
            [](CommandTestModel& m) { return m.setCurrentStimHalf({0}, {nanoAmp(-9)}, true); },
            Clipped, {{l.cHalf[0], twos(-8000)}}, OneCommand, one(l.cHalf[0]), {},
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                // -9 nA is clipped to the end of the range, -8 nA, which at 1 pA per step is code
                // -8000. The stored value is the clipped one, so it agrees with the register and
                // not with the request.
                expectMeasurement(m.selectedCurrentHalfVector[0], -8.0, PrefixNano);
            }},
        {"current half value in voltage clamp", nullptr,
            [](CommandTestModel& m) { return m.setCurrentStimHalf({0}, {nanoAmp(1)}, true); },
            WrongModality},
        {"gate voltage of one board, in any modality", toCurrentClamp,
            [](CommandTestModel& m) { return m.setGateVoltages({1}, {volt(1)}, true); }, Accepted,
            {{static_cast<uint16_t>(t.gateWord + 1), 39322}}, OneCommand,
            one(static_cast<uint16_t>(t.gateWord + 1)), {},
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                // Gate codes count 65536 steps up from -5 V over 10 V: (1 + 5) / 10 * 65536 =
                // 39321.6, rounded to 39322. What is stored is the voltage that code stands for,
                // about 1.00006 V, so the check decodes the code instead of comparing with 1 V.
                ASSERT_EQ(m.selectedGateVoltageVector.size(), 2u);
                EXPECT_NEAR(
                    m.selectedGateVoltageVector[1].value, 39322 * 10.0 / 65536.0 - 5.0, 1e-12);
            }},
        {"gate voltage of a board beyond the count", nullptr,
            [](CommandTestModel& m) { return m.setGateVoltages({2}, {volt(0)}, true); },
            OutOfRange},
        {"source voltage beyond the range without apply", nullptr,
            [](CommandTestModel& m) { return m.setSourceVoltages({0}, {volt(-3)}, false); },
            Clipped, {{l.source, twos(-2000)}}, {}, {}, one(l.source)},
        {"value setter with fewer values than channels", nullptr,
            [](CommandTestModel& m) {
                return m.setVoltageStimHalf({0, 1}, {milliVolt(1)}, true);
            },
            OutOfRange},

        // ---- liquid-junction voltages ----
        {"liquid-junction voltage in voltage clamp", nullptr,
            [](CommandTestModel& m) {
                return m.setLiquidJunctionVoltage({0}, {milliVolt(10)}, true);
            },
            Accepted, {{l.liquidJunction[0], 80}}, OneCommand, one(l.liquidJunction[0]), {},
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                expectMeasurement(m.selectedLiquidJunctionVector[0], 10.0, PrefixMilli);
                expectMeasurement(m.channelGrid.channelModels()[0]->getLiquidJunctionVoltage(),
                    10.0, PrefixMilli);
            }},
        {"liquid-junction voltage outside voltage clamp", toCurrentClamp,
            [](CommandTestModel& m) {
                return m.setLiquidJunctionVoltage({0}, {milliVolt(10)}, true);
            },
            WrongModality},
        {"liquid-junction voltage with series-resistance correction adds the calibration",
            [](CommandTestModel& m) {
                // The flag turns the correction on for channel 0 alone. Its calibration value is
                // given in V, so it must be brought to the mV of the range before it is added;
                // added as it stands, 0.002 would vanish in the rounding.
                m.compensationsEnableFlags[CompRsCp] = {true, false, false, false};
                m.calibration.params().rsCalibration[0][0] = volt(0.002);
            },
            [](CommandTestModel& m) {
                return m.setLiquidJunctionVoltage({0}, {milliVolt(10)}, false);
            },
            Accepted, {{l.liquidJunction[0], 96}}, {}, {}, one(l.liquidJunction[0]),
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                // The register takes the sum, 10 mV + 2 mV = 12 mV, code 12 / 0.125 = 96. The
                // stored voltage stays at 10 mV, so a later encoding can add the calibration
                // afresh without piling it up.
                expectMeasurement(m.selectedLiquidJunctionVector[0], 10.0, PrefixMilli);
            }},

        // ---- range selectors ----
        {"range index beyond the ranges", nullptr,
            [](CommandTestModel& m) { return m.setVcCurrentRange(2, true); }, OutOfRange},
        {"range selector the model lacks",
            [](CommandTestModel& m) { m.coders.record().vcVoltageRangeCoder = nullptr; },
            [](CommandTestModel& m) { return m.setVcVoltageRange(1, true); }, Absent},
        {"voltage-clamp current range re-encodes the calibration of the new range", nullptr,
            [](CommandTestModel& m) { return m.setVcCurrentRange(1, false); }, Accepted,
            join({{{l.selectorsWord, 0x0001}}, block(l.vcCurrentGain, {1280, 1281, 1282, 1283}),
                block(l.vcCurrentOffset[1], {20, 40, 60, 80}),
                block(l.shConductance[1], {20, 40, 60, 80})}),
            {}, {}, Span{l.selectorsWord, static_cast<uint16_t>(l.shConductance[1] + 4)},
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                // The selector, the reading range and its resolution change together: range 1 is
                // in pA, with 200 pA over 32768 steps. Gains have one block of words that both
                // ranges share, so it must be rewritten for the new range, while offsets and
                // shunts have a block per range and the new one is filled.
                EXPECT_EQ(m.selectedVcCurrentRangeIdx(), 1u);
                EXPECT_EQ(m.currentRange.prefix, PrefixPico);
                EXPECT_DOUBLE_EQ(m.currentResolution, 200.0 / 32768.0);
            }},
        {"current-clamp voltage range without apply", nullptr,
            [](CommandTestModel& m) { return m.setCcVoltageRange(1, false); }, Accepted,
            join({{{l.selectorsWord, 0x0040}}, block(l.ccVoltageGain, {1280, 1281, 1282, 1283}),
                block(l.ccVoltageOffset[1], {20, 40, 60, 80})}),
            {}, {}, Span{l.selectorsWord, static_cast<uint16_t>(l.ccVoltageOffset[1] + 4)},
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                EXPECT_EQ(m.voltageRange.prefix, PrefixNone);
                EXPECT_DOUBLE_EQ(m.voltageResolution, 10.0 / 32768.0);
            }},
        // The stored holding voltages are re-expressed in the new range's
        // prefix before they are encoded. Encoded as stored, 100 (mV) would
        // be read in the volt range as 100 V: the channel would jump to the
        // range's end, 2 V, instead of holding 0.1 V.
        {"voltage-clamp voltage range queues once although apply is false, holding voltages in the "
         "new prefix",
            [](CommandTestModel& m) { m.setHoldingVoltageTuner({1}, {milliVolt(100)}, false); },
            [](CommandTestModel& m) { return m.setVcVoltageRange(1, false); }, Accepted,
            join({{{l.selectorsWord, 0x0004}, {static_cast<uint16_t>(l.vHold[1] + 1), 100}},
                block(l.vcVoltageGain, {1280, 1281, 1282, 1283}),
                block(l.vcVoltageOffset[1], {20, 40, 60, 80})}),
            OneCommand, Span{l.selectorsWord, static_cast<uint16_t>(l.vcVoltageOffset[1] + 4)}, {},
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                // Here the liquid-junction range follows the voltage range, and selecting it
                // queues a message by itself, which is why one goes out with apply false. The
                // stored 100 mV becomes 0.1 V, code 100 at the 1 mV step of range 1.
                EXPECT_EQ(m.selectedLiquidJunctionRangeIdx(), 1u);
                expectMeasurement(m.selectedVoltageHoldVector[1], 0.1, PrefixNone);
            }},
        {"voltage-clamp voltage range in current clamp queues nothing without apply",
            toCurrentClamp, [](CommandTestModel& m) { return m.setVcVoltageRange(1, false); },
            Accepted,
            join({{{l.selectorsWord, 0x0004}}, block(l.vcVoltageGain, {1280, 1281, 1282, 1283}),
                block(l.vcVoltageOffset[1], {20, 40, 60, 80})}),
            {}, {}, Span{l.selectorsWord, static_cast<uint16_t>(l.vcVoltageOffset[1] + 4)}},
        {"liquid-junction range always queues, voltages in the new prefix",
            [](CommandTestModel& m) { m.setLiquidJunctionVoltage({0}, {milliVolt(10)}, true); },
            [](CommandTestModel& m) { return m.setLiquidJunctionRange(1); }, Accepted,
            {{l.liquidJunction[1], 10}}, OneCommand,
            Span{l.liquidJunction[1], static_cast<uint16_t>(l.liquidJunction[1] + 4)}, {},
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                // 10 mV is 0.01 V in range 1, code 0.01 / 0.001 = 10. The span covers four words
                // although one voltage was set: a range change encodes the channels together, not
                // just those changed before.
                expectMeasurement(m.selectedLiquidJunctionVector[0], 0.01, PrefixNone);
                EXPECT_DOUBLE_EQ(m.liquidJunctionResolution, 0.001);
            }},
        {"liquid-junction range beyond the ranges", nullptr,
            [](CommandTestModel& m) { return m.setLiquidJunctionRange(2); }, OutOfRange},
        // As above: 0.5 (nA) encoded as stored would be 0.5 pA in the
        // picoampere range instead of 500 pA. Every current channel is
        // re-encoded, channel 3 beyond the two voltage channels too: left
        // out, its field in the new range would keep another value than the
        // one stored for it.
        {"current-clamp current range: shunt zeroed, every channel's holding current in the new "
         "prefix",
            [](CommandTestModel& m) {
                // Non-zero shunt codes are written first, so that their zeroing by the range
                // change can be seen. The modality has to change before the holding current is
                // set, because the tuner refuses currents in voltage clamp.
                m.updateCalibShConductance(m.allChannelIndexes, false);
                toCurrentClamp(m);
                m.setHoldingCurrentTuner({3}, {nanoAmp(0.5)}, false);
            },
            [](CommandTestModel& m) { return m.setCcCurrentRange(1, true); }, Accepted,
            join({{{l.selectorsWord, 0x0010}, {static_cast<uint16_t>(l.cHold[1] + 3), 5000}},
                block(t.shConductanceWord, {0, 0, 0, 0}),
                block(l.ccCurrentGain, {1280, 1281, 1282, 1283}),
                block(l.ccCurrentOffset[1], {20, 40, 60, 80})}),
            OneCommand, Span{t.shConductanceWord, static_cast<uint16_t>(l.ccCurrentOffset[1] + 4)},
            {},
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                // 0.5 nA is stored as 500 pA. Range 1 steps by 0.1 pA, so the register gets 500 /
                // 0.1 = 5000, where the same current was code 500 in range 0.
                expectMeasurement(m.selectedCurrentHoldVector[3], 500.0, PrefixPico);
                EXPECT_EQ(m.currentRange.prefix, PrefixPico);
            }},

        // ---- filters and sampling rate ----
        {"filter index beyond the filters", nullptr,
            [](CommandTestModel& m) { return m.setVcVoltageFilter(2, true); }, OutOfRange},
        {"current-clamp current filter", nullptr,
            [](CommandTestModel& m) { return m.setCcCurrentFilter(1, false); }, Accepted,
            {{l.selectorsWord, 0x1000}}, {}, {}, one(l.selectorsWord)},
        {"sampling rate with its mapped filter and the reaction time in samples",
            [](CommandTestModel& m) {
                // The reaction time is kept as a time but encoded in samples: 1 ms is 10 samples
                // at 10 kHz and 20 at 20 kHz. A rate change must encode it again, or a register
                // left at 10 would mean 0.5 ms at the faster rate.
                m.stateArrayReactionTime = Measurement_t(1.0, PrefixMilli, "s");
            },
            [](CommandTestModel& m) { return m.setSamplingRate(0, true); }, Accepted,
            {{t.samplingRateWord, 0x5}, {l.selectorsWord, 0x0200}, {l.reactionTimeWord, 10}},
            OneCommand, Span{t.samplingRateWord, static_cast<uint16_t>(l.reactionTimeWord + 1)}, {},
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                // Rate 0 is mapped to filter 2, which appears in the selectors word as 2 shifted
                // up by 8 bits, 0x0200. The integration step is the inverse of the rate: 10 kHz
                // gives 100 us.
                EXPECT_EQ(m.selectedVcCurrentFilterIdx(), 2u);
                EXPECT_EQ(m.samplingRate.value, 10.0);
                EXPECT_EQ(m.integrationStep.value, 100.0);
            }},
        {"unmapped sampling rate selects filter 0",
            [](CommandTestModel& m) {
                // Rate 0 is selected first because it brings in filter 2. Only then does the fall
                // back to filter 0 show as a change of the selectors word, from 0x0200 to 0x0000.
                m.stateArrayReactionTime = Measurement_t(1.0, PrefixMilli, "s");
                m.setSamplingRate(0, false);
            },
            [](CommandTestModel& m) { return m.setSamplingRate(1, false); }, Accepted,
            {{t.samplingRateWord, 0xA}, {l.selectorsWord, 0x0000}, {l.reactionTimeWord, 20}}, {},
            {}, Span{t.samplingRateWord, static_cast<uint16_t>(l.reactionTimeWord + 1)},
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                EXPECT_EQ(m.selectedVcCurrentFilterIdx(), 0u);
                EXPECT_EQ(m.selectedSamplingRateIdx(), 1u);
                // Looking up a rate that has no entry adds one to the map, so rate 1 is a key
                // afterwards. Code that tells mapped from unmapped rates by the presence of a key
                // would see a different answer after this call.
                EXPECT_EQ(m.samplingRateCurrentFilterMap.count(1), 1u);
            }},
        {"sampling rate in current clamp sets the voltage reading filter", toCurrentClamp,
            [](CommandTestModel& m) { return m.setSamplingRate(0, false); }, Accepted,
            {{t.samplingRateWord, 0x5}, {l.selectorsWord, 0x4000}}, {}, {},
            Span{t.samplingRateWord, static_cast<uint16_t>(l.reactionTimeWord + 1)}},
        {"sampling rate beyond the rates", nullptr,
            [](CommandTestModel& m) { return m.setSamplingRate(2, true); }, OutOfRange},

        // ---- readouts and custom controls ----
        {"voltage readout through its map", nullptr,
            [](CommandTestModel& m) { return m.selectVoltageReadout(1, true); }, Accepted,
            {{l.optionsWord, 0xC}}, OneCommand, one(l.optionsWord), {}},
        {"voltage readout beyond the map writes the first pattern", nullptr,
            [](CommandTestModel& m) { return m.selectVoltageReadout(5, false); }, Accepted,
            {{l.optionsWord, 0x3}}, {}, {}, one(l.optionsWord),
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                // An index without a map entry is accepted: the register gets the first pattern,
                // 0x3, but the index is stored as given. The stored 5 therefore does not tell
                // which pattern the register holds.
                EXPECT_EQ(m.selectedVoltageReadoutIdx, 5u);
            }},
        {"readout the model lacks",
            [](CommandTestModel& m) { m.coders.record().voltageReadoutCoder = nullptr; },
            [](CommandTestModel& m) { return m.selectVoltageReadout(0, true); }, Absent},
        {"current readout", nullptr,
            [](CommandTestModel& m) { return m.selectCurrentReadout(2, false); }, Accepted,
            {{l.optionsWord, 0x20}}, {}, {}, one(l.optionsWord)},
        {"custom flag", nullptr, [](CommandTestModel& m) { return m.setCustomFlag(1, true, true); },
            Accepted, {{l.optionsWord, 0x200}}, OneCommand, one(l.optionsWord), {}},
        {"custom flag beyond the flags", nullptr,
            [](CommandTestModel& m) { return m.setCustomFlag(2, true, true); }, OutOfRange},
        {"custom flag on a model without any",
            [](CommandTestModel& m) {
                // The coders and the count are emptied together to stand for a model without
                // flags. The answer is OutOfRange and not Absent as for other lacking controls,
                // since with a count of 0 the index 0 is already beyond the flags.
                m.coders.record().customFlagsCoders.clear();
                m.customFlagsNum = 0;
            },
            [](CommandTestModel& m) { return m.setCustomFlag(0, true, true); }, OutOfRange},
        {"custom option", nullptr,
            [](CommandTestModel& m) { return m.setCustomOption(0, 2, false); }, Accepted,
            {{l.optionsWord, 0x800}}, {}, {}, one(l.optionsWord)},
        {"custom option value beyond its texts", nullptr,
            [](CommandTestModel& m) { return m.setCustomOption(0, 3, true); }, OutOfRange},
        {"custom double, clamped by its coder", nullptr,
            [](CommandTestModel& m) { return m.setCustomDouble(0, 120.0, false); }, Accepted,
            {{l.customDoubleWord, 200}}, {}, {}, one(l.customDoubleWord)},
        {"custom double beyond the numbers", nullptr,
            [](CommandTestModel& m) { return m.setCustomDouble(1, 1.0, true); }, OutOfRange},

        // ---- debug writes ----
        {"debug bit 17 is bit 1 of the following word, always queued", nullptr,
            [](CommandTestModel& m) { return m.setDebugBit(5, 17, true); }, Accepted, {{6, 0x0002}},
            OneCommand, one(6), {}},
        {"debug word at the image's last word", nullptr,
            [](CommandTestModel& m) {
                // The last valid offset is the image size minus 1. This case and the next one, a
                // single word further, fix both sides of that limit.
                return m.setDebugWord(static_cast<uint16_t>(m.txWords.size() - 1), 0xBEEF);
            },
            Accepted, {{static_cast<uint16_t>(l.totalWords - 1), 0xBEEF}}, OneCommand,
            one(static_cast<uint16_t>(l.totalWords - 1)), {}},
        {"debug word beyond the image", nullptr,
            [](CommandTestModel& m) {
                return m.setDebugWord(static_cast<uint16_t>(m.txWords.size()), 1);
            },
            OutOfRange},
        {"debug bit beyond the image", nullptr,
            [](CommandTestModel& m) {
                // Bit 16 counts as bit 0 of the following word, so the word given is inside the
                // image but the word reached is not. The limit has to be tested on the word
                // reached. In the case below, 0xFFFF plus that one word wraps to 0 in 16 bits,
                // which would pass for a valid offset.
                return m.setDebugBit(static_cast<uint16_t>(m.txWords.size() - 1), 16, true);
            },
            OutOfRange},
        {"debug bit whose word offset wraps", nullptr,
            [](CommandTestModel& m) { return m.setDebugBit(0xFFFF, 16, true); }, OutOfRange},

        // ---- zap ----
        {"zap pulses the channels' bits in a zap message only", nullptr,
            [](CommandTestModel& m) {
                // The duration is encoded in steps of 1 us, so 500 us is code 500 and the range's
                // maximum, 1 ms, is code 1000. Unlike the holding values, a duration above the
                // maximum is refused and not clipped.
                return m.zap({1, 2}, Measurement_t(500.0, PrefixMicro, "s"));
            },
            Accepted, {{l.zapDurationWord, 500}}, {TxMsgTypeZap},
            Span{l.zapWord, static_cast<uint16_t>(l.zapDurationWord + 1)}, one(l.zapWord),
            [](CommandTestModel& m, const std::vector<SentMessage>& sent) {
                // The pulse exists in the queued copy alone: channels 1 and 2 give 0x0002 + 0x0004
                // = 0x0006 there, while the image is already back at 0. That clearing is itself a
                // change, so the zap word stays in the unsent window. Message words are indexed
                // from the message's own first word, hence the subtraction.
                const SentMessage& zap = sent.back();
                EXPECT_EQ(zap.words[m.commandLayout().zapWord - zap.offsetWord], 0x0006);
                EXPECT_EQ(m.txWords[m.commandLayout().zapWord], 0);
            }},
        {"zap duration at the range's maximum", nullptr,
            [](CommandTestModel& m) { return m.zap({0}, Measurement_t(0.001, PrefixNone, "s")); },
            Accepted, {{l.zapDurationWord, 1000}}, {TxMsgTypeZap},
            Span{l.zapWord, static_cast<uint16_t>(l.zapDurationWord + 1)}, one(l.zapWord)},
        {"zap duration above the range's maximum", nullptr,
            [](CommandTestModel& m) { return m.zap({0}, Measurement_t(1.001, PrefixMilli, "s")); },
            OutOfRange},
        {"negative zap duration passes", nullptr,
            [](CommandTestModel& m) { return m.zap({3}, Measurement_t(-1.0, PrefixMilli, "s")); },
            Accepted, {}, {TxMsgTypeZap},
            Span{l.zapWord, static_cast<uint16_t>(l.zapDurationWord + 1)}, one(l.zapWord)},
        // A NaN duration passes the comparison with the maximum (it is
        // false); it and the infinities are no duration.
        {"zap duration that is not a number", nullptr,
            [](CommandTestModel& m) {
                return m.zap({0}, Measurement_t(std::nan(""), PrefixMilli, "s"));
            },
            OutOfRange},
        {"infinitely negative zap duration", nullptr,
            [](CommandTestModel& m) {
                return m.zap({0}, Measurement_t(-HUGE_VAL, PrefixMilli, "s"));
            },
            OutOfRange},
        {"zap of an empty channel list", nullptr,
            [](CommandTestModel& m) { return m.zap({}, Measurement_t(0.5, PrefixMilli, "s")); },
            OutOfRange},
        {"zap without its duration coder",
            [](CommandTestModel& m) { m.coders.record().zapDurationCoder = nullptr; },
            [](CommandTestModel& m) { return m.zap({0}, Measurement_t(0.5, PrefixMilli, "s")); },
            Absent},

        // ---- multi-range compensation values ----
        {"compensation range fixed and the quantised value passed on",
            [](CommandTestModel& m) { m.compValueMatrix.assign(4, std::vector<double>(11, 5.0)); },
            [](CommandTestModel& m) { return m.updateCompensationValues({1}, U_CpVc, {1}, false); },
            Accepted, {{t.pipetteRangeWord, 0x0002}}, {}, {},
            Span{t.pipetteRangeWord, static_cast<uint16_t>(t.pipetteValueWord + 4 + 1 + 1)},
            [](CommandTestModel& m, const std::vector<SentMessage>&) {
                // The kept 5.0 is encoded in the range the caller names, not in the one its size
                // would choose, and what is handed on is the value the coder could hold. The
                // channels, the parameter and the apply flag must arrive unchanged. The range
                // index 1 sits in channel 1's bit of the range word, 0x0002.
                ASSERT_EQ(m.compensationCalls.size(), 1u);
                EXPECT_EQ(m.compensationCalls[0].channels, std::vector<uint16_t>{1});
                EXPECT_EQ(m.compensationCalls[0].parameter, U_CpVc);
                // Range 1 starts at 10: the value is clamped there.
                EXPECT_EQ(m.compensationCalls[0].values, std::vector<double>{10.0});
                EXPECT_FALSE(m.compensationCalls[0].apply);
            }},
        {"compensation values of an empty channel list", nullptr,
            [](CommandTestModel& m) { return m.updateCompensationValues({}, U_Cm, {}, true); },
            OutOfRange},
        {"compensation values with fewer range indexes than channels",
            [](CommandTestModel& m) { m.compValueMatrix.assign(4, std::vector<double>(11, 5.0)); },
            [](CommandTestModel& m) {
                // Values are kept for all four channels, so the refusal here comes from the short
                // list of range indexes and not from a missing value.
                return m.updateCompensationValues({0, 1}, U_CpVc, {0}, true);
            },
            OutOfRange},
        {"compensation type 2 has no multi-range coders",
            [](CommandTestModel& m) { m.compValueMatrix.assign(4, std::vector<double>(11, 5.0)); },
            [](CommandTestModel& m) { return m.updateCompensationValues({0}, U_Rs, {0}, true); },
            Absent},
    };
}

TEST(TavuDeviceCommands, TableOfCommandCases)
{
    runCommandCases(commandCases());
}

// ---- what the table does not show --------------------------------------------------

class Commands : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every test starts from a freshly
    // prepared model, with no queue, window or stored value left by another.
    void SetUp() override { model.prepare(); }

    // No device thread runs in these tests, so queued messages wait until this sends them on the
    // calling thread. It returns the messages sent by this call and skips the earlier ones by
    // their count, so it can be used several times in one test.
    std::vector<SentMessage> takeQueued()
    {
        // The count has to be taken before sending. Taken afterwards it would equal the full size,
        // and the result would be empty.
        const std::size_t before = model.sentCount();
        model.sendQueuedMessages();
        const std::vector<SentMessage> all = model.sentMessages();
        return std::vector<SentMessage>(
            all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    CommandTestModel model{tableConfig()};
};

TEST_F(Commands, ValuesSetWithoutApplyRideOnTheNextQueuedCommand)
{
    const CommandTestLayout& l = model.commandLayout();
    // Neither call queues anything; both widen the same window of changed words. The flag set with
    // apply then sends the whole window, including the words between the switch and the half
    // values that did not change.
    ASSERT_EQ(model.setVoltageStimHalf({0}, {milliVolt(1)}, false), Success);
    ASSERT_EQ(model.turnStimulusOnOff({0}, {true}, false), Success);
    EXPECT_EQ(model.queuedCount(), 0u);
    ASSERT_EQ(model.setCustomFlag(0, true, true), Success);

    const std::vector<SentMessage> sent = takeQueued();
    ASSERT_EQ(sent.size(), 1u);
    // One message from the switch word to the half values.
    EXPECT_EQ(sent[0].offsetWord, l.stimulusOnOffWord & ~1u);
    // A message begins and ends on an even word, so the start is rounded down and the end up. The
    // window ends one past channel 0's half value; if that value is in word 20, the end 21 becomes
    // 22, and if it is in word 21, the end is 22 already.
    EXPECT_EQ(sent[0].offsetWord + sent[0].words.size(), (l.vHalf[0] + 2u) & ~1u);
    // 1 mV at 0.125 mV per step is code 8, read at its image position minus the message's first
    // word.
    EXPECT_EQ(sent[0].words[l.vHalf[0] - sent[0].offsetWord], 8);
}

TEST_F(Commands, CommandsThatSendReportALinkFailure)
{
    // The link state is set by hand, since no board is attached. It makes commands that send
    // answer with the failure although their arguments are valid.
    model.setMessageDropped(true);
    // Stored only: nothing was sent, nothing to report.
    EXPECT_EQ(model.setVoltageStimHalf({0}, {milliVolt(1)}, false), Success);
    EXPECT_EQ(model.setVoltageStimHalf({0}, {milliVolt(1)}, true), ErrorSendMessageFailed);
    EXPECT_EQ(model.setCustomFlag(0, true, true), ErrorSendMessageFailed);
    EXPECT_EQ(model.zap({0}, Measurement_t(0.2, PrefixMilli, "s")), ErrorSendMessageFailed);
    // A lost board outranks a clipped value.
    model.setLinkLost(ErrorDeviceConnectionFailed);
    // Three conditions hold at once here: the board is lost, a message is still marked as dropped,
    // and 1e6 mV would be clipped. The lost board's code is the one that must come back.
    EXPECT_EQ(model.setVoltageStimHalf({0}, {milliVolt(1e6)}, true), ErrorDeviceConnectionFailed);
    // Both marks have to be taken back before a command succeeds again. With the board back but
    // the message still marked as dropped, the answer would be ErrorSendMessageFailed.
    model.setLinkLost(Success);
    model.setMessageDropped(false);
    EXPECT_EQ(model.setCustomFlag(0, false, true), Success);
}

TEST_F(Commands, ZapBitsLeftClearedGoOutWithTheNextCommand)
{
    const CommandTestLayout& l = model.commandLayout();
    // Zap queues its message with the bit set, then clears the bit in the image and leaves the
    // word marked as changed. The next command carries the zero to the board, whose register would
    // otherwise keep the pulse bit.
    ASSERT_EQ(model.zap({0}, Measurement_t(0.2, PrefixMilli, "s")), Success);
    ASSERT_EQ(model.setCustomFlag(0, true, true), Success);
    const std::vector<SentMessage> sent = takeQueued();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, TxMsgTypeZap);
    EXPECT_EQ(sent[1].type, TxMsgTypeCommand);
    EXPECT_LE(sent[1].offsetWord, l.zapWord);
    EXPECT_EQ(sent[1].words[l.zapWord - sent[1].offsetWord], 0);
}

TEST_F(Commands, HoldingVoltagesFollowTheRangeBackAndForth)
{
    const CommandTestLayout& l = model.commandLayout();
    // In range 0 the step is 0.125 mV, in range 1 it is 1 mV. The second value, 1.5 mV, is chosen
    // because range 1 cannot hold it exactly.
    ASSERT_EQ(
        model.setHoldingVoltageTuner({0, 3}, {milliVolt(-250), milliVolt(1.5)}, false), Success);
    // With this off, the voltage range leaves the liquid-junction range alone. The check at the
    // end, that its index is still 0, depends on it.
    model.liquidJunctionSameRangeAsVcDac = false;
    ASSERT_EQ(model.setVcVoltageRange(1, false), Success);
    EXPECT_EQ(model.txWords[l.vHold[1] + 0], twos(-250));
    // 1.5 mV rounds to code 2 in range 1. Back in range 0 the code must be 1.5 / 0.125 = 12; it
    // would be 16 if the rounded 2 mV had been stored, so the stored value has to keep its full
    // precision across range changes.
    EXPECT_EQ(model.txWords[l.vHold[1] + 3], twos(2));
    ASSERT_EQ(model.setVcVoltageRange(0, false), Success);
    EXPECT_EQ(model.txWords[l.vHold[0] + 0], twos(-2000));
    EXPECT_EQ(model.txWords[l.vHold[0] + 3], twos(12));
    expectMeasurement(model.selectedVoltageHoldVector[0], -250.0, PrefixMilli);
    // The model ties no liquid-junction range to the voltage range here.
    EXPECT_EQ(model.selectedLiquidJunctionRangeIdx(), 0u);
}

TEST_F(Commands, LiquidJunctionVoltageIsZeroOutsideVoltageClampAndComesBack)
{
    const CommandTestLayout& l = model.commandLayout();
    ASSERT_EQ(model.setLiquidJunctionVoltage({1}, {milliVolt(-5)}, false), Success);
    EXPECT_EQ(model.txWords[l.liquidJunction[0] + 1], twos(-40));

    // The modality is set directly, which encodes nothing by itself. The update that follows
    // writes 0 to the register but leaves the stored -5 mV alone, and this is what lets the second
    // update bring back code -5 / 0.125 = -40.
    model.selectedClampingModality = CurrentClamp;
    ASSERT_EQ(model.updateLiquidJunctionVoltage(1, false), Success);
    EXPECT_EQ(model.txWords[l.liquidJunction[0] + 1], 0);
    expectMeasurement(model.selectedLiquidJunctionVector[1], -5.0, PrefixMilli);

    model.selectedClampingModality = VoltageClamp;
    ASSERT_EQ(model.updateLiquidJunctionVoltage(1, true), Success);
    EXPECT_EQ(model.txWords[l.liquidJunction[0] + 1], twos(-40));
    // Of the calls above, just the last one had apply set, so a single message is queued.
    EXPECT_EQ(takeQueued().size(), 1u);
    EXPECT_EQ(model.updateLiquidJunctionVoltage(4, true), ErrorValueOutOfRange);
}

TEST_F(Commands, SamplingRateDropsTheQueuedDataAndRecomputesTheFilter)
{
    // Data queued at the old rate must not be read as if sampled at the new one, so the rate
    // change has to empty the queue. One entry is published beforehand, because an empty queue
    // would prove nothing.
    model.publishEntry(MsgTypeIdAcquisitionData, std::vector<int16_t>(6, 1));
    ASSERT_EQ(model.pendingMessages(), 1u);
    model.dataFilter.setActiveFlag(true);
    model.dataFilter.setCurrentFlag(true);
    model.dataFilter.setCutoffFrequency(Measurement_t(1.0, PrefixKilo, "Hz"));
    ASSERT_EQ(model.setSamplingRate(1, false), Success);
    EXPECT_EQ(model.pendingMessages(), 0u);
    // A first-order low-pass at 1 kHz sampled every 50 us.
    const double w = 2.0 * 3.14159265358979323846 * 1.0e-3 * 50.0;
    // With the cutoff in cycles per us and the period in us, w is 2 pi * 0.001 * 50 = 0.314. The
    // expected coefficient is -(2 - 0.314) / (2 + 0.314), about -0.728. It depends on the sampling
    // period, so a filter left at another rate's coefficients would miss it.
    EXPECT_NEAR(model.dataFilter.iirIDen()[1], -(2.0 - w) / (2.0 + w), 1e-12);
}

// Commands from two threads never interleave, and the values the procedure
// worker reads under ljMutex are written under it.
TEST_F(Commands, CommandsFromTwoThreadsAreSerialised)
{
    const CommandTestLayout& l = model.commandLayout();
    std::atomic<bool> stop{false};
    // This thread stands in for the procedure worker: it reads the voltage and the calibration
    // offset under ljMutex while the other threads write. The sum uses the values read; it cannot
    // be negative, as the values written are zero or positive.
    std::thread reader([&] {
        double sum = 0.0;
        while (!stop) {
            const std::lock_guard<std::mutex> lock(model.ljMutex);
            sum += model.selectedLiquidJunctionVector[0].value
                + model.calibration.params().vcCurrentOffsets[0][1].value;
        }
        EXPECT_GE(sum, 0.0);
    });
    // The two writers touch different words but share the image and its changed window. Each
    // thread repeats its values in its own cycle, so the final words are known whatever the
    // interleaving.
    std::thread other([&] {
        for (int k = 0; k < 300; ++k) {
            model.setLiquidJunctionVoltage({0}, {milliVolt(k % 7)}, false);
            model.setCalibVcCurrentOffset({1}, {nanoAmp(0.001 * (k % 5))}, false);
        }
    });
    for (int k = 0; k < 300; ++k) {
        model.setHoldingVoltageTuner({2}, {milliVolt(k % 11)}, false);
        model.turnChannelsOnOff({3}, {k % 2 == 0}, false);
    }
    // The writer is joined before stop is set, so the reader keeps running during all the writes.
    // Setting stop has to come before the reader's join, which would otherwise never return.
    other.join();
    stop = true;
    reader.join();
    // The last pass is k = 299: 299 % 11 = 2 gives 2 mV, code 16; 299 % 7 = 5 gives 5 mV, code 40;
    // 299 % 5 = 4 gives 0.004 nA, code 4 at 1 pA per step. A lost update would leave another code.
    EXPECT_EQ(model.txWords[l.vHold[0] + 2], (299 % 11) * 8);
    EXPECT_EQ(model.txWords[l.liquidJunction[0]], (299 % 7) * 8);
    EXPECT_EQ(model.txWords[l.vcCurrentOffset[0] + 1], (299 % 5));
}

// Connected, with the board streaming: the default configuration goes out
// in voltage clamp, and commands issued while the parser fills the queue
// (the sampling rate purges it) reach the board in order.
TEST(TavuDeviceCommandsConnected, CommandsReachTheBoardWhileTheDeviceThreadsRun)
{
    // Declared before the model, the clock is destroyed after it, so the manual clock is in place
    // for the model's whole life.
    ScopedManualClock clock;
    CommandTestModel model(tableConfig());
    model.selectedClampingModality = VoltageClamp;
    // The start value is an error, so a connect that never ran or never returned a code is not
    // taken for a success.
    ErrorCodes_t result = ErrorUnknown;
    clock->runDriven([&] { result = model.connect("FW"); });
    ASSERT_EQ(result, Success);
    const CommandTestLayout& l = model.commandLayout();
    const tavu_test::TestModelLayout& t = model.layout();
    // The device's own threads send here, so the test waits until the queue is empty before it
    // looks at the messages. Otherwise the start-up messages could still arrive among those
    // counted further down.
    ASSERT_TRUE(eventually([&] { return model.queuedCount() == 0; }));
    // The liquid-junction range that follows the voltage range queued its
    // message before the whole image went out.
    std::vector<SentMessage> sent = model.sentMessages();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.back().words.size(), model.txWords.size());

    for (int f = 0; f < 200; ++f) {
        // 200 frames of six samples keep the parser busy while the commands below are issued, so
        // that the purge by the sampling rate meets a queue in use.
        model.pushInput(tavu_test::frameBytes(0, std::vector<int16_t>(6, static_cast<int16_t>(f))));
    }
    // The baseline for the count: the four commands below all have apply set, so exactly four more
    // messages are expected, in the order of the calls.
    const std::size_t before = sent.size();
    EXPECT_EQ(model.setSamplingRate(1, true), Success);
    EXPECT_EQ(model.setHoldingVoltageTuner({3}, {milliVolt(-2)}, true), Success);
    EXPECT_EQ(model.setLiquidJunctionVoltage({1}, {milliVolt(3)}, true), Success);
    EXPECT_EQ(model.turnChannelsOnOff({2}, {false}, true), Success);
    ASSERT_TRUE(eventually([&] { return model.sentCount() == before + 4; }));
    sent = model.sentMessages();
    EXPECT_EQ(sent[before].words[t.samplingRateWord - sent[before].offsetWord], 0xA);
    // -2 mV / 0.125 mV is code -16, and the 3 mV of the next check is code 24. Channel 3's word is
    // its position in the range 0 block, less the message's first word.
    EXPECT_EQ(sent[before + 1].words[l.vHold[0] + 3 - sent[before + 1].offsetWord], twos(-16));
    EXPECT_EQ(sent[before + 2].words[l.liquidJunction[0] + 1 - sent[before + 2].offsetWord], 24);
    // Switching channel 2 off takes bit 2 from a word with all four channels on: 0xF - 0x4 = 0xB.
    EXPECT_EQ(sent[before + 3].words[t.channelOnOffWord - sent[before + 3].offsetWord], 0xB);
    EXPECT_EQ(model.disconnect(), Success);
}

} // namespace
