// Protocol programming and the debug access of the FTDI family: the words
// each operation queues (before the threads run every command is only
// queued, so the transmit queue shows exactly what would go out), the range
// tests, and a protocol played back by the simulated amplifier.

#include "devicelib/ftdi/TestFtdiAmplifier.h"
#include "devicelib/ftdi/TestFtdiModel.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

using tavu_test::TestFtdiModel;
using Words = std::vector<uint16_t>;
using Message = std::pair<uint16_t, Words>;

// The test model with the protocol state and helpers in reach.
class ProtocolModel : public TestFtdiModel {
public:
    using MessageDispatcher::selectedClampingModality;
    using TestFtdiModel::TestFtdiModel;
    using TravikDevice::outputTriggersNum;
    using TravikDevice::protocols;
    using TravikDevice::protocolsImplemented;
    using TravikDevice::setOutputTriggerEvent;
    using TravikDevice::setRepetitiveOutputTrigger;
};

// These helpers only tag a number with its prefix and unit; scaling to whole units on the wire is
// left to the device, so fractional and out-of-range values can be passed in unchanged.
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
Measurement_t hz(double v)
{
    return Measurement_t(v, PrefixNone, "Hz");
}
const Measurement_t none(0.0, PrefixNone, "s");
// Each ordered comparison with a NaN is false, so a range test that only looks for "below minimum"
// or "above maximum" would let it through. The cases using it pin that it is refused.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Every message queued from index `from` on.
std::vector<Message> stackedSince(ProtocolModel& device, uint32_t from)
{
    // Reads the queue without removing anything. When `from` equals the number of stacked messages
    // the result is empty, which is what a refused call must produce.
    std::vector<Message> messages;
    for (uint32_t i = from; i < device.stackedMessages(); ++i) {
        messages.emplace_back(device.txQueue.at(i).opcode, device.stackedWords(i));
    }
    return messages;
}

// Expected in front of each voltage structure, before the repetitive triggers, as long as the
// model has trigger outputs. Current structures queue neither message.
const Words triggerEvent{0, 0x8100, 0, 0};
// 32-bit values take two words, low word first, in two's complement: the closing 0xFFFF, 0xFFFF is
// -1.
const Words repetitiveTriggers{0, 0x8000, 0, 0, 1, 0, 0, 0, 0xFFFF, 0xFFFF};
// A and B fill words 8 to 11 of each step message. A ramp uses the same place for its duration, so
// the two layouts are not interchangeable.
const uint16_t A = 0xF00D;
const uint16_t B = 0xBAAD;

// Table-driven: each case prepares a fresh device, makes one call, and compares the error code and
// the exact messages added by that call. A refusal must leave the queue untouched, so a call that
// sends part of its words before failing is caught too.
TEST(TravikDeviceProtocols, EachOperationQueuesItsWordsOrRefusesWithNothingSent)
{
    using Call = std::function<ErrorCodes_t(ProtocolModel&)>;
    // A voltage protocol of three items and two sweeps, to program items of.
    const Call threeItems
        = [](ProtocolModel& d) { return d.setVoltageProtocolStructure(1, 3, 2, mV(0), false); };
    // Returns Success because the loop asserts the result of every setup, even one that does no
    // work.
    const Call nothing = [](ProtocolModel&) { return Success; };
    // `setup` must succeed, and what it queues is not compared; `sent` holds just the messages of
    // `call`, in order, and is empty for a refusal.
    struct Case {
        const char* name;
        Call setup;
        Call call;
        ErrorCodes_t result;
        std::vector<Message> sent;
    };
    // clang-format off
    const Case cases[] = {
        {"a voltage structure follows its output triggers", nothing,
            [](ProtocolModel& d) { return d.setVoltageProtocolStructure(3, 2, 4, mV(-1), false); },
            Success, {{0x1804, triggerEvent}, {0x1806, repetitiveTriggers},
                {0x0C01, {3, 2, 4, 0xFFFF, 0xFFFF}}}},
        {"a current structure", nothing,
            [](ProtocolModel& d) { return d.setCurrentProtocolStructure(5, 1, 1, pA(3), false); },
            Success, {{0x1001, {5, 1, 1, 3, 0}}}},
        {"a rest in another prefix", nothing,
            [](ProtocolModel& d) {
                // The rest is converted before the range test and the split into words: 0.2 V
                // becomes 200 mV and goes out as 200, 0.
                return d.setVoltageProtocolStructure(0, 15, 1, Measurement_t(0.2, PrefixNone, "V"), false);
            },
            Success, {{0x1804, triggerEvent}, {0x1806, repetitiveTriggers},
                {0x0C01, {0, 15, 1, 200, 0}}}},
        {"one item more than the model takes", nothing,
            [](ProtocolModel& d) { return d.setVoltageProtocolStructure(0, 16, 1, mV(0), false); },
            ErrorValueOutOfRange, {}},
        {"a rest beyond half a step over the range", nothing,
            [](ProtocolModel& d) { return d.setVoltageProtocolStructure(0, 2, 1, mV(500.6), false); },
            ErrorValueOutOfRange, {}},
        {"a rest that is not a number", nothing,
            [](ProtocolModel& d) { return d.setVoltageProtocolStructure(0, 2, 1, mV(nan), false); },
            ErrorValueOutOfRange, {}},
        {"a step", threeItems,
            [](ProtocolModel& d) {
                // Voltages go out in whole mV and times in tenths of a millisecond, so 5 ms is 50
                // and the 0.5 ms increment is 5. The last four words are the item, the next item,
                // the repetitions and the per-repetition flag.
                return d.setVoltageProtocolStep(0, 1, 0, false, mV(10), mV(2), ms(5), ms(0.5), false);
            },
            Success, {{0x0C02, {10, 0, 2, 0, 50, 0, 5, 0, A, B, A, B, 0, 1, 0, 0}}}},
        {"a step half a step over the range", threeItems,
            [](ProtocolModel& d) {
                // The tolerance of half a step is inclusive and the value is rounded afterwards,
                // not clamped: 500.5 mV passes and is sent as 501.
                return d.setVoltageProtocolStep(0, 0, 0, false, mV(500.5), mV(0), ms(1), ms(0), false);
            },
            Success, {{0x0C02, {501, 0, 0, 0, 10, 0, 0, 0, A, B, A, B, 0, 0, 0, 0}}}},
        {"a step slightly more", threeItems,
            [](ProtocolModel& d) {
                return d.setVoltageProtocolStep(0, 0, 0, false, mV(500.51), mV(0), ms(1), ms(0), false);
            },
            ErrorValueOutOfRange, {}},
        // Two sweeps: the last one is at v0 + vStep.
        {"a step whose last sweep leaves the range", threeItems,
            [](ProtocolModel& d) {
                // Both values are fine alone, but the second sweep is at 400 + 101 = 501 mV, past
                // the 500.5 mV limit.
                return d.setVoltageProtocolStep(0, 0, 0, false, mV(400), mV(101), ms(1), ms(0), false);
            },
            ErrorValueOutOfRange, {}},
        // Steps per repetition: (5 - 1) + 1 steps.
        {"a step whose last repetition leaves the range", threeItems,
            [](ProtocolModel& d) {
                // Five steps of 100.2 mV make 501 mV, which is refused. Counting one step fewer
                // would give 400.8 mV and wrongly pass.
                return d.setVoltageProtocolStep(0, 0, 5, true, mV(0), mV(100.2), ms(1), ms(0), false);
            },
            ErrorValueOutOfRange, {}},
        {"a step whose duration shrinks below zero", threeItems,
            [](ProtocolModel& d) {
                // The second sweep would last 1 - 1.2 = -0.2 ms, so durations are tested over the
                // sweeps just like voltages.
                return d.setVoltageProtocolStep(0, 0, 0, false, mV(0), mV(0), ms(1), ms(-1.2), false);
            },
            ErrorValueOutOfRange, {}},
        {"a step increment that is not a number", threeItems,
            [](ProtocolModel& d) {
                return d.setVoltageProtocolStep(0, 0, 0, false, mV(0), mV(nan), ms(1), ms(0), false);
            },
            ErrorValueOutOfRange, {}},
        {"an item index at the item count", threeItems,
            [](ProtocolModel& d) {
                // Items count from 0, so a structure of three accepts indexes 0 to 2.
                return d.setVoltageProtocolStep(3, 0, 0, false, mV(0), mV(0), ms(1), ms(0), false);
            },
            ErrorValueOutOfRange, {}},
        {"a ramp", threeItems,
            [](ProtocolModel& d) {
                // The increments of 99 are deliberately conspicuous: a ramp sends 0 in their
                // places. The start of -20 mV is 0xFFEC, 0xFFFF and the duration of 1 s is 10000
                // tenths of a millisecond.
                return d.setVoltageProtocolRamp(0, 1, 3, true, mV(-20), mV(99), mV(40), mV(99),
                    Measurement_t(1, PrefixNone, "s"), ms(99), false);
            },
            Success, {{0x0C03, {0xFFEC, 0xFFFF, 0, 0, 40, 0, 0, 0, 10000, 0, 0, 0, 0, 1, 3, 1}}}},
        {"a ramp ending beyond the range", threeItems,
            [](ProtocolModel& d) {
                // The start is in range, so this shows that the final voltage is tested on its
                // own.
                return d.setVoltageProtocolRamp(0, 1, 0, false, mV(0), mV(0), mV(-501), mV(0), ms(1), ms(0), false);
            },
            ErrorValueOutOfRange, {}},
        {"a sine", threeItems,
            [](ProtocolModel& d) {
                // Frequency is sent in tenths of a hertz, 12.5 Hz as 125. As with the ramp, the
                // increments of 99 go out as 0.
                return d.setVoltageProtocolSine(0, 0, 0, false, mV(100), mV(99), mV(50), mV(99), hz(12.5), hz(99), false);
            },
            Success, {{0x0C04, {100, 0, 0, 0, 50, 0, 0, 0, 125, 0, 0, 0, 0, 0, 0, 0}}}},
        {"a sine swinging beyond the range", threeItems,
            [](ProtocolModel& d) {
                // The rest and the amplitude each fit, but the peak is 480 + 30 = 510 mV, so the
                // sum has to be tested.
                return d.setVoltageProtocolSine(0, 0, 0, false, mV(480), mV(0), mV(30), mV(0), hz(1), hz(0), false);
            },
            ErrorValueOutOfRange, {}},
        {"a sine of negative amplitude", threeItems,
            [](ProtocolModel& d) {
                // The swing between -1 and 1 mV would fit the range; the sign of the amplitude
                // alone causes the refusal.
                return d.setVoltageProtocolSine(0, 0, 0, false, mV(0), mV(0), mV(-1), mV(0), hz(1), hz(0), false);
            },
            ErrorValueOutOfRange, {}},
        {"a current step", [](ProtocolModel& d) { return d.setCurrentProtocolStructure(1, 1, 1, pA(0), false); },
            [](ProtocolModel& d) {
                // Same word layout as a voltage step under another opcode, with currents in whole
                // pA: -1 is 0xFFFF, 0xFFFF, and 2 ms is 20.
                return d.setCurrentProtocolStep(0, 1, 0, false, pA(-1), pA(0), ms(2), ms(0), false);
            },
            Success, {{0x1002, {0xFFFF, 0xFFFF, 0, 0, 20, 0, 0, 0, A, B, A, B, 0, 1, 0, 0}}}},
        {"a start", nothing, [](ProtocolModel& d) { return d.startProtocol(); },
            Success, {{0x0C05, {}}}},
        {"a start without protocols", nothing,
            [](ProtocolModel& d) {
                // Cleared inside the call, just before the start, to show that the flag is
                // consulted at that moment and that nothing is queued when it is off.
                d.protocolsImplemented = false;
                return d.startProtocol();
            },
            ErrorFeatureNotImplemented, {}},
        {"a stop after protocol id 0", [](ProtocolModel& d) { return d.setVoltageProtocolStructure(0, 3, 1, mV(-1), false); },
            [](ProtocolModel& d) { return d.stopProtocol(); },
            Success, {{0x1804, triggerEvent}, {0x1806, repetitiveTriggers},
                {0x0C01, {65535, 2, 1, 0xFFFF, 0xFFFF}},
                {0x0C02, {0, 0, 0, 0, 20, 0, 0, 0, A, B, A, B, 0, 1, 1, 0}},
                {0x0C02, {0, 0, 0, 0, 20, 0, 0, 0, A, B, A, B, 1, 2, 1, 0}},
                {0x0C05, {}}}},
        {"a stop in current clamp",
            [](ProtocolModel& d) {
                // The clamping modality decides which family of messages a stop uses. With current
                // clamp selected the rest protocol goes out as 0x1001 and 0x1002, without trigger
                // messages.
                d.selectedClampingModality = CurrentClamp;
                // A stop programs and starts a short rest protocol with the last id minus one,
                // here 7 - 1 = 6, and keeps the rest value of 5 pA. The subtraction wraps at 16
                // bits, so id 0 gives 65535 in the voltage case above.
                return d.setCurrentProtocolStructure(7, 3, 1, pA(5), false);
            },
            [](ProtocolModel& d) { return d.stopProtocol(); },
            Success, {{0x1001, {6, 2, 1, 5, 0}},
                {0x1002, {0, 0, 0, 0, 20, 0, 0, 0, A, B, A, B, 0, 1, 1, 0}},
                {0x1002, {0, 0, 0, 0, 20, 0, 0, 0, A, B, A, B, 1, 2, 1, 0}},
                {0x0C05, {}}}},
        {"a structure that stops the running protocol first", nothing,
            [](ProtocolModel& d) { return d.setVoltageProtocolStructure(9, 1, 1, mV(0), true); },
            Success, {{0x1804, triggerEvent}, {0x1806, repetitiveTriggers},
                {0x0C01, {65535, 2, 1, 0, 0}},
                {0x0C02, {0, 0, 0, 0, 20, 0, 0, 0, A, B, A, B, 0, 1, 1, 0}},
                {0x0C02, {0, 0, 0, 0, 20, 0, 0, 0, A, B, A, B, 1, 2, 1, 0}},
                {0x0C05, {}},
                {0x1804, triggerEvent}, {0x1806, repetitiveTriggers}, {0x0C01, {9, 1, 1, 0, 0}}}},
        {"a model without trigger outputs", [](ProtocolModel& d) { d.outputTriggersNum = 0; return Success; },
            [](ProtocolModel& d) { return d.setVoltageProtocolStructure(2, 1, 1, mV(0), false); },
            Success, {{0x0C01, {2, 1, 1, 0, 0}}}},
        {"a trigger event beyond the model's events", nothing,
            [](ProtocolModel& d) { return d.setOutputTriggerEvent(83, true, false, 0, ms(1)); },
            ErrorValueOutOfRange, {}},
        {"a trigger output beyond the model's", nothing,
            [](ProtocolModel& d) { return d.setRepetitiveOutputTrigger(1, true, true, 1, ms(0), ms(0), ms(1), ms(1)); },
            ErrorValueOutOfRange, {}},
        // A negative period allows no repetition and clears flag B.
        {"repetitive triggers of a negative period", nothing,
            [](ProtocolModel& d) {
                // Times are again in tenths of a millisecond. The 80 is 10 ms less 2 ms, and the
                // period of -3 ms is -30, sent as 0xFFE2, 0xFFFF.
                return d.setRepetitiveOutputTrigger(5, true, true, 0, ms(1), ms(2), ms(10), ms(-3));
            },
            Success, {{0x1806, {0, 0, 10, 0, 80, 0, 0xFFE2, 0xFFFF, 20, 0}}}},
        {"a debug bit", nothing, [](ProtocolModel& d) { return d.setDebugBit(1, 3, true); },
            Success, {{0x0801, {1, 0x000A, 3, 4}}}},
        {"a debug bit beyond a word", nothing, [](ProtocolModel& d) { return d.setDebugBit(1, 20, true); },
            Success, {{0x0801, {1, 2, 3, 4}}}},
        {"a debug bit beyond the image", nothing, [](ProtocolModel& d) { return d.setDebugBit(4, 0, true); },
            ErrorValueOutOfRange, {}},
        {"a debug word", nothing, [](ProtocolModel& d) { return d.setDebugWord(7, 0xABCD); },
            Success, {{0x0802, {7, 0xABCD}}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A new device for each case keeps the queue, the protocol id, the modality and the
        // changed flags of one case from reaching the next.
        ProtocolModel device("FTPROT01");
        ASSERT_EQ(device.allocateBuffers(), Success);
        // The debug bit cases build on this image of four words. Setting bit 3 of word 1 turns 2
        // into 2 + 8 = 0x000A and sends the whole image; bit 20 lies outside a 16-bit word and
        // changes nothing, while word 4 is past the end and is refused.
        device.switches.setImage({1, 2, 3, 4});
        ASSERT_EQ(c.setup(device), Success) << c.name;
        // Taken after the setup, so that the structure messages it queued are left out of the
        // comparison.
        const uint32_t before = device.stackedMessages();
        EXPECT_EQ(c.call(device), c.result) << c.name;
        EXPECT_EQ(stackedSince(device, before), c.sent) << c.name;
    }
}

// The next item may lie at most one past the items programmed so far. These calls pin that limit
// and which refused calls still advance the count it depends on.
TEST(TravikDeviceProtocols, LoopsMayGoBackOrOneItemOn)
{
    ProtocolModel device("FTPROT02");
    ASSERT_EQ(device.allocateBuffers(), Success);
    // Voltage and duration are harmless constants, so only the two indexes can cause a refusal.
    const auto step = [&](uint16_t item, uint16_t next) {
        return device.setVoltageProtocolStep(
            item, next, 1, false, mV(0), mV(0), ms(1), ms(0), false);
    };
    ASSERT_EQ(device.setVoltageProtocolStructure(1, 3, 1, mV(0), false), Success);
    EXPECT_EQ(step(0, 1), Success);
    EXPECT_EQ(step(1, 2), Success);
    // Item 3 does not exist in a structure of three; naming the item count as the next item is
    // accepted for the last item.
    EXPECT_EQ(step(2, 3), Success);
    EXPECT_EQ(device.protocols.encoder().itemsSet(), 3);

    // Refused but counted: the next item may then jump one further.
    ASSERT_EQ(device.setVoltageProtocolStructure(1, 3, 1, mV(0), false), Success);
    const uint32_t before = device.stackedMessages();
    // With no item programmed yet, item 0 may lead to item 1 at the furthest, so 2 is refused.
    EXPECT_EQ(step(0, 2), ErrorInvalidProtocolLoop);
    EXPECT_EQ(device.stackedMessages(), before) << "nothing sent";
    // The count was 3 before the new structure, so this 1 shows both that a structure restarts it
    // and that the refused loop was counted.
    EXPECT_EQ(device.protocols.encoder().itemsSet(), 1);
    EXPECT_EQ(step(1, 2), Success);
    // An item refused for its values is not counted.
    EXPECT_EQ(device.setVoltageProtocolStep(2, 0, 1, false, mV(900), mV(0), ms(1), ms(0), false),
        ErrorValueOutOfRange);
    // Items 0 and 1 are counted, the 900 mV one is not: the value tests come before the counting
    // and the loop test after it.
    EXPECT_EQ(device.protocols.encoder().itemsSet(), 2);
}

TEST(TravikDeviceProtocols, HugeSweepAndRepetitionCountsStayInTheRangeTests)
{
    ProtocolModel device("FTPROT03");
    ASSERT_EQ(device.allocateBuffers(), Success);
    // No sweep: the values at sweep -1 are tested.
    ASSERT_EQ(device.setVoltageProtocolStructure(1, 1, 0, mV(0), false), Success);
    // At sweep -1 the voltage is -499 - 2 = -501 mV, below the lower limit of -500.5 mV.
    EXPECT_EQ(device.setVoltageProtocolStep(0, 0, 0, false, mV(-499), mV(2), ms(1), ms(0), false),
        ErrorValueOutOfRange);
    // Here it is -499 - 1.5 = -500.5 mV, exactly on the inclusive limit.
    EXPECT_EQ(device.setVoltageProtocolStep(0, 0, 0, false, mV(-499), mV(1.5), ms(1), ms(0), false),
        Success);

    // 65,535 sweeps and repetitions: the step counts are taken whole.
    ASSERT_EQ(device.setVoltageProtocolStructure(1, 1, 65535, mV(0), false), Success);
    // The steps are 65534 + 65534 = 131068, giving about 1311 mV. Held in a signed 16-bit number
    // that count would become -4 and the voltage would seem to fit.
    EXPECT_EQ(
        device.setVoltageProtocolStep(0, 0, 65535, true, mV(0), mV(0.01), ms(1), ms(0), false),
        ErrorValueOutOfRange);
    // The same 131068 steps of 0.003 mV reach about 393 mV. The steps of sweeps and repetitions
    // are added; multiplying them would refuse this.
    EXPECT_EQ(
        device.setVoltageProtocolStep(0, 0, 65535, true, mV(0), mV(0.003), ms(1), ms(0), false),
        Success);
    // 1e12 ms is 1e13 tenths of a millisecond, too large for the two words of a duration, so it
    // has to be refused and not wrapped.
    EXPECT_EQ(
        device.setVoltageProtocolStep(0, 0, 65535, true, mV(0), mV(0), ms(1e12), ms(0), false),
        ErrorValueOutOfRange);
}

// ---- end to end: the protocol comes back in the samples -------------------------------

class TravikProtocolPlayback : public tavu_test::FtdiLinkFixture {
protected:
    // Voltage samples of channel 0, in codes of the readings, taken until
    // `count` more have come.
    void collect(std::vector<int16_t>& voltages, std::size_t count, int16_t* data)
    {
        RxOutput_t out;
        // Counted from the present size, so samples already collected do not shorten the wait.
        // Whole messages are appended, so the vector may end up longer than the target.
        const std::size_t target = voltages.size() + count;
        while (voltages.size() < target) {
            const ErrorCodes_t result = device->getNextMessage(out, data);
            // Having no data yet is normal while streaming and leads to another try. A failed
            // assertion here leaves only this function, not the calling test.
            ASSERT_TRUE(result == Success || result == ErrorNoDataAvailable) << std::hex << result;
            if (result == Success && out.msgTypeId == TravikRxData) {
                // Values are interleaved, four to a sampling instant, with the voltage of channel
                // 0 first; a step of 4 yields one entry per sampling instant.
                for (uint32_t k = 0; k < out.dataLen; k += 4) {
                    voltages.push_back(data[k]);
                }
            }
        }
    }
};

// Whether every sample of [first, first + n) lies within 2 codes of code.
bool holds(const std::vector<int16_t>& v, std::size_t first, std::size_t n, int code)
{
    // The caller must make sure that first + n does not exceed the size of v, as the elements are
    // read without a bounds check.
    for (std::size_t k = first; k < first + n; ++k) {
        if (std::abs(v[k] - code) > 2) {
            return false;
        }
    }
    return true;
}

// Runs the whole way round: commands go out over the link, the simulated amplifier plays the
// protocol, and its voltage returns in the sample stream. Samples are collected in three phases
// and judged only after the link work is done.
TEST_F(TravikProtocolPlayback, AProgrammedProtocolComesBackInTheVoltageSamples)
{
    ASSERT_EQ(connect(), Success);
    int16_t* data = nullptr;
    ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    std::vector<int16_t> before;
    std::vector<int16_t> playing;
    std::vector<int16_t> stopped;
    drive([&] {
        // 20 kHz; readings of 0.0625 mV per code.
        ASSERT_EQ(device->sendCommand(TravikOpSamplingRate, {2}, 1), Success);
        collect(before, 200, data);
        // Two steps of 20 ms (400 samples), looping until stopped; 10 mV of
        // rest.
        ASSERT_EQ(device->setVoltageProtocolStructure(4, 2, 1, mV(10), false), Success);
        // Item 0 leads to item 1 and item 1 back to item 0. That jump back with 0 repetitions is
        // what keeps the protocol looping.
        ASSERT_EQ(
            device->setVoltageProtocolStep(0, 1, 1, false, mV(40), mV(0), ms(20), ms(0), false),
            Success);
        ASSERT_EQ(
            device->setVoltageProtocolStep(1, 0, 0, false, mV(-30), mV(0), ms(20), ms(0), false),
            Success);
        // Started only once the structure and both items are programmed, in that order.
        ASSERT_EQ(device->startProtocol(), Success);
        // Four steps of 400 samples are checked later; the other 800 leave room for samples from
        // before the start.
        collect(playing, 2400, data);
        ASSERT_EQ(device->stopProtocol(), Success);
        // The rest protocol lasts 2 x 2 ms, or 80 samples. Taking 1000 and checking the last 400
        // leaves ample room for samples still under way when the stop was sent.
        collect(stopped, 1000, data);
    });
    // Placed after the driven part, when nothing collects into the buffer any more. It is also
    // reached when an assertion inside the lambda fails, since that returns from the lambda alone.
    MessageDispatcher::deallocateRxDataBuffer(data);

    // Only the last 100 samples are judged, so earlier ones may still come from before the
    // sampling rate was set.
    ASSERT_TRUE(holds(before, before.size() - 100, 100, 0)) << "the holding voltage";
    // The first 40 mV sample (640 codes); samples of the stream that were
    // made before the start may still come first.
    std::size_t first = 0;
    // The size is tested before the element is read, so a stream without any 40 mV sample ends the
    // search at the end of the vector.
    while (first < playing.size() && std::abs(playing[first] - 640) > 2) {
        ++first;
    }
    // Guarantees that the four windows below, 4 x 400 samples, lie inside the vector.
    ASSERT_LT(first + 1600, playing.size());
    EXPECT_TRUE(holds(playing, first, 400, 640));
    // At 0.0625 mV per code, -30 mV is -480. The windows adjoin without a gap, so a step that is a
    // few samples too long or too short fails as well.
    EXPECT_TRUE(holds(playing, first + 400, 400, -480));
    EXPECT_TRUE(holds(playing, first + 800, 400, 640)) << "the loop";
    EXPECT_TRUE(holds(playing, first + 1200, 400, -480));
    // The rest protocol: two items of 2 ms at 0 V, then the rest value.
    EXPECT_TRUE(holds(stopped, stopped.size() - 400, 400, 160));
    // Unlike the looping protocol, the rest protocol ends by itself after its second item, so the
    // amplifier must be idle by now.
    EXPECT_FALSE(amplifier->protocolPlaying());
}

} // namespace
