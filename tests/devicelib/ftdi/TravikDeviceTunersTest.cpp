// Holding values, liquid-junction voltages and calibration offsets of the
// FTDI family, checked on the register map of the simulated amplifier: each
// value goes out as (register, value) pairs with opcode 0x0802, in steps of
// the selected range. Then the offset recalibration and the liquid-junction
// procedure, run end to end against the amplifier on the manual clock.

#include "devicelib/core/ChannelModel.h"
#include "devicelib/ftdi/TestFtdiAmplifier.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

using Registers = std::map<uint16_t, uint16_t>;
using Channels = std::vector<uint16_t>;
using Values = std::vector<Measurement_t>;

// The prefix travels with the number, so pA(-2000) and nA(-2) name the same current. The cases mix
// prefixes on purpose, to check that a setter converts to the prefix of its range before it
// computes a code.
Measurement_t mV(double v)
{
    return Measurement_t(v, PrefixMilli, "V");
}
Measurement_t pA(double v)
{
    return Measurement_t(v, PrefixPico, "A");
}
Measurement_t nA(double v)
{
    return Measurement_t(v, PrefixNano, "A");
}

// NaN makes every ordered comparison false, so a limit check written as "below minimum or above
// maximum" would let it through. The refusal cases use it for that reason.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Registers of channel c (blocks of 8, see TestFtdiModel.h).
uint16_t holdingV(uint16_t c)
{
    // Low half of a 32-bit two's complement code whose high half sits in the next register. For
    // channel 1 these are registers 10 and 11, and a code of -2 fills them with 0xFFFE and 0xFFFF.
    return static_cast<uint16_t>(8 * c + 2);
}
uint16_t holdingI(uint16_t c)
{
    // Low half again, with the high half one register further: channel 1 uses 12 and 13. At a step
    // of 1 pA, -0.003 nA is code -3, sent as 0xFFFD and 0xFFFF.
    return static_cast<uint16_t>(8 * c + 4);
}
uint16_t vcOffset(uint16_t c)
{
    // A single 16-bit register, unlike the holding values. The code is a fraction of the range
    // maximum scaled to 32767, so 2000 pA on the 2000 pA range gives 0x7FFF and -2000 pA gives
    // 0x8001.
    return static_cast<uint16_t>(8 * c + 6);
}
uint16_t ccOffset(uint16_t c)
{
    // Scaled like the voltage-clamp offset but against the current-clamp voltage range: 0.5 mV of
    // 1000 mV is 0.5 * 32767 / 1000 = 16.4, which is sent as 16.
    return static_cast<uint16_t>(8 * c + 7);
}

// Starts each test with a connected device and its channel data in place, so a test can call
// setters at once and compare what the simulated amplifier received.
class TravikDeviceTuners : public FtdiLinkFixture {
protected:
    void SetUp() override
    {
        FtdiLinkFixture::SetUp();
        ASSERT_EQ(connect(), Success);
        // Belongs after every connect. The tests index the per-channel vectors and the channel
        // models directly, so a device made anew inside a test needs this call too.
        device->createChannelData();
    }

    // Runs one device call under drive(), which lets the manual clock move while the call waits,
    // and hands its result back. The operation is held by reference, so it has to finish before
    // drive() returns.
    ErrorCodes_t run(const std::function<ErrorCodes_t()>& operation)
    {
        // Starts as an error so that an operation that did not run cannot be taken for a success.
        ErrorCodes_t result = ErrorUnknown;
        drive([&] { result = operation(); });
        return result;
    }

    // Counts messages with the register opcode since the amplifier began recording. Tests compare
    // it before and after a call, because connecting may already have added frames.
    std::size_t registerFrames() const
    {
        return amplifier->receivedFrames(TravikOpRegisters).size();
    }
};

// One row of the table test below: a device state, a call on it, and what the call must answer,
// write and send.
struct PayloadCase {
    std::string name;
    // Changes the model before the operation (ranges, stored values).
    std::function<void(TestFtdiModel&)> prepare;
    // Runs under the manual clock; its answer is compared with `expected`.
    std::function<ErrorCodes_t(TestFtdiModel&)> operation;
    // An error here does not imply an empty payload: the liquid-junction list {0, 9} sends channel
    // 0 first and is refused at channel 9, so its row has both.
    ErrorCodes_t expected;
    // The registers the amplifier then holds with these values (and no
    // other register changed), and the payload of the one 0x0802 message;
    // no message when it is empty.
    Registers changed;
    // Register and value alternate, channels ascending. Setting channels {1, 0} to -2 and 3 mV
    // gives 2, 3, 3, 0 for channel 0 and then 10, 0xFFFE, 11, 0xFFFF for channel 1.
    std::vector<uint16_t> payload;
};

// Each row gets its own device. The whole register map is compared, not just the expected entries,
// so a stray write to another register or channel fails the row as well.
TEST_F(TravikDeviceTuners, EachValueReachesItsRegistersInStepsOfTheSelectedRange)
{
    // Replaces the first voltage range with the same limits on a finer step. 0.0625 is a power of
    // two and exact in binary, so 500.0625 mV is precisely one step past the 500 mV maximum.
    const auto fineSteps = [](TestFtdiModel& d) {
        RangedMeasurement_t fine = d.vcVoltageRangesArray()[0];
        fine.step = 0.0625;
        d.vcVoltageRanges.setEntry(0, fine);
    };
    // Stores a liquid-junction voltage straight into the device, with no message sent, and refines
    // the step. A holding voltage of 10 mV then goes out as (10 - 2.5) / 0.0625 = 120, which is
    // 0x0078.
    const auto junction = [](double millivolts) {
        return [millivolts](TestFtdiModel& d) {
            RangedMeasurement_t fine = d.vcVoltageRangesArray()[0];
            fine.step = 0.0625;
            d.vcVoltageRanges.setEntry(0, fine);
            d.selectedLiquidJunctionVector[0] = mV(millivolts);
        };
    };
    // For rows that run on the device as it is after connecting.
    const auto nothing = [](TestFtdiModel&) {};
    // clang-format off
    const std::vector<PayloadCase> cases{
        {"10 mV holding with -2.5 mV of liquid junction on steps of 0.0625 mV", junction(-2.5),
            [](TestFtdiModel& d) { return d.setHoldingVoltageTuner({0}, {mV(10)}, true); },
            Success, {{2, 0x0078}, {3, 0x0000}}, {2, 0x0078, 3, 0x0000}},
        {"a code of -1 fills both halves", nothing,
            [](TestFtdiModel& d) { return d.setHoldingVoltageTuner({1}, {mV(-1)}, false); },
            Success, {{10, 0xFFFF}, {11, 0xFFFF}}, {10, 0xFFFF, 11, 0xFFFF}},
        {"while the liquid-junction procedure runs the holding voltage is left out",
            [&](TestFtdiModel& d) {
                // Same stored junction as in the first row, but with the compensating flag set the
                // 10 mV are left out: -2.5 / 0.0625 = -40, so the halves are 0xFFD8 and 0xFFFF.
                junction(-2.5)(d);
                d.channelGrid.channelModels()[0]->setCompensatingLiquidJunction(true);
            },
            [](TestFtdiModel& d) { return d.setHoldingVoltageTuner({0}, {mV(10)}, true); },
            Success, {{2, 0xFFD8}, {3, 0xFFFF}}, {2, 0xFFD8, 3, 0xFFFF}},
        {"a holding voltage at the range maximum", nothing,
            [](TestFtdiModel& d) { return d.setHoldingVoltageTuner({0}, {mV(500)}, true); },
            Success, {{2, 500}, {3, 0}}, {2, 500, 3, 0}},
        {"volts on a millivolt range", nothing,
            [](TestFtdiModel& d) { return d.setHoldingVoltageTuner({0}, {Measurement_t(0.01, PrefixNone, "V")}, true); },
            Success, {{2, 10}, {3, 0}}, {2, 10, 3, 0}},
        {"a channel listed twice goes out once with its last value", nothing,
            [](TestFtdiModel& d) { return d.setHoldingVoltageTuner({1, 1}, {mV(5), mV(7)}, true); },
            Success, {{10, 7}, {11, 0}}, {10, 7, 11, 0}},
        {"channels go out in ascending order", nothing,
            [](TestFtdiModel& d) { return d.setHoldingVoltageTuner({1, 0}, {mV(-2), mV(3)}, true); },
            Success, {{2, 3}, {3, 0}, {10, 0xFFFE}, {11, 0xFFFF}}, {2, 3, 3, 0, 10, 0xFFFE, 11, 0xFFFF}},
        {"a holding current on the current-clamp range", nothing,
            [](TestFtdiModel& d) { return d.setHoldingCurrentTuner({1}, {nA(-0.003)}, true); },
            Success, {{12, 0xFFFD}, {13, 0xFFFF}}, {12, 0xFFFD, 13, 0xFFFF}},
        {"an offset equal to the range maximum", nothing,
            [](TestFtdiModel& d) { return d.setCalibVcCurrentOffset({0}, {pA(2000)}, true); },
            Success, {{6, 0x7FFF}}, {6, 0x7FFF}},
        {"an offset equal to minus the maximum", nothing,
            [](TestFtdiModel& d) { return d.setCalibVcCurrentOffset({1}, {nA(-2)}, true); },
            Success, {{14, 0x8001}}, {14, 0x8001}},
        {"1 nA on a range of 200 nA",
            [](TestFtdiModel& d) { d.vcCurrentRanges.setEntry(0, {-200.0, 200.0, 0.01, PrefixNano, "A"}); },
            [](TestFtdiModel& d) { return d.setCalibVcCurrentOffset({0}, {nA(1)}, true); },
            Success, {{6, 164}}, {6, 164}},
        {"a current-clamp voltage offset", nothing,
            [](TestFtdiModel& d) { return d.setCalibCcVoltageOffset({0, 1}, {mV(-1000), mV(0.5)}, true); },
            Success, {{7, 0x8001}, {15, 16}}, {7, 0x8001, 15, 16}},
        {"liquid junction on {0, 9}: channel 0 applied, then refused", nothing,
            [](TestFtdiModel& d) { return d.setLiquidJunctionVoltage({0, 9}, {mV(-3), mV(1)}, true); },
            ErrorValueOutOfRange, {{2, 0xFFFD}, {3, 0xFFFF}}, {2, 0xFFFD, 3, 0xFFFF}},
        {"liquid junction added to the holding voltage",
            [](TestFtdiModel& d) { d.selectedVoltageHoldVector[1] = mV(20); },
            [](TestFtdiModel& d) { return d.setLiquidJunctionVoltage({1}, {mV(-4)}, true); },
            Success, {{10, 16}, {11, 0}}, {10, 16, 11, 0}},
        {"an empty liquid-junction list", nothing,
            [](TestFtdiModel& d) { return d.setLiquidJunctionVoltage({}, {}, true); },
            Success, {}, {}},
        // Refusals: nothing stored, nothing sent.
        {"one step above the range maximum", fineSteps,
            [](TestFtdiModel& d) { return d.setHoldingVoltageTuner({0}, {mV(500.0625)}, true); },
            ErrorValueOutOfRange, {}, {}},
        {"a holding voltage that is not a number", nothing,
            [](TestFtdiModel& d) { return d.setHoldingVoltageTuner({0}, {mV(NaN)}, true); },
            ErrorValueOutOfRange, {}, {}},
        {"an infinite holding current", nothing,
            [](TestFtdiModel& d) { return d.setHoldingCurrentTuner({0}, {pA(INFINITY)}, true); },
            ErrorValueOutOfRange, {}, {}},
        {"an offset that is not a number", nothing,
            [](TestFtdiModel& d) { return d.setCalibVcCurrentOffset({0}, {pA(NaN)}, true); },
            ErrorValueOutOfRange, {}, {}},
        {"a liquid-junction voltage that is not a number", nothing,
            [](TestFtdiModel& d) { return d.setLiquidJunctionVoltage({0}, {mV(NaN)}, true); },
            ErrorValueOutOfRange, {}, {}},
        {"a liquid-junction voltage beyond the voltage-clamp range", nothing,
            [](TestFtdiModel& d) { return d.setLiquidJunctionVoltage({0}, {mV(-501)}, true); },
            ErrorValueOutOfRange, {}, {}},
        {"more values than channels", nothing,
            [](TestFtdiModel& d) { return d.setHoldingVoltageTuner({0}, {mV(1), mV(2)}, true); },
            ErrorValueOutOfRange, {}, {}},
        {"fewer liquid-junction values than channels", nothing,
            [](TestFtdiModel& d) { return d.setLiquidJunctionVoltage({0, 1}, {mV(1)}, true); },
            ErrorValueOutOfRange, {}, {}},
        {"fewer offsets than channels", nothing,
            [](TestFtdiModel& d) { return d.setCalibCcVoltageOffset({0, 1}, {mV(1)}, true); },
            ErrorValueOutOfRange, {}, {}},
        {"a channel at the channel count", nothing,
            [](TestFtdiModel& d) { return d.setHoldingVoltageTuner({0, 2}, {mV(1), mV(2)}, true); },
            ErrorValueOutOfRange, {}, {}},
        {"an empty holding list", nothing,
            [](TestFtdiModel& d) { return d.setHoldingCurrentTuner({}, {}, true); },
            ErrorValueOutOfRange, {}, {}},
        {"an offset update of a channel beyond the count", nothing,
            [](TestFtdiModel& d) { return d.updateCalibVcCurrentOffset({2}, true); },
            ErrorValueOutOfRange, {}, {}},
        {"an offset the model does not have",
            [](TestFtdiModel& d) { d.vcCurrentOffsetImplemented = false; },
            [](TestFtdiModel& d) { return d.setCalibVcCurrentOffset({0}, {pA(1)}, true); },
            ErrorFeatureNotImplemented, {}, {}},
        {"a liquid junction without the holding tuner",
            [](TestFtdiModel& d) { d.voltageHoldTunerImplemented = false; },
            [](TestFtdiModel& d) { return d.setLiquidJunctionVoltage({0}, {mV(1)}, true); },
            ErrorFeatureNotImplemented, {}, {}},
    };
    // clang-format on
    for (const PayloadCase& c : cases) {
        // Adds the row's name to each failure inside the loop, since all rows share the same
        // assertion lines.
        SCOPED_TRACE(c.name);
        // Every case starts from a freshly configured device.
        device.reset();
        device = std::make_unique<TestFtdiModel>(Serial);
        ASSERT_EQ(connect(), Success);
        device->createChannelData();
        // Has to come after the channel data is created, because one row sets a flag on a channel
        // model. Running after connect also keeps its direct changes from being part of the
        // connection.
        c.prepare(*device);
        // Taken after prepare, so that values a row stores itself count as the state a refusal
        // must leave alone.
        const std::vector<Measurement_t> holdingBefore = device->selectedVoltageHoldVector;
        const Registers before = amplifier->registers();
        // The amplifier outlives the device of each row, so its frames accumulate; only the
        // difference from this count belongs to the operation.
        const std::size_t framesBefore = registerFrames();

        EXPECT_EQ(run([&] { return c.operation(*device); }), c.expected);

        // The rows list just the registers that change. Laying them over the earlier map turns
        // them into a check of the full map, and an empty list then means that nothing may change.
        Registers expected = before;
        for (const auto& [reg, value] : c.changed) {
            expected[reg] = value;
        }
        EXPECT_EQ(amplifier->registers(), expected);
        const auto frames = amplifier->receivedFrames(TravikOpRegisters);
        if (c.payload.empty()) {
            EXPECT_EQ(frames.size(), framesBefore);
            // The empty liquid-junction list also sends nothing but succeeds, so the check for
            // unchanged stored values is limited to refusals.
            if (c.expected != Success) {
                EXPECT_EQ(device->selectedVoltageHoldVector.size(), holdingBefore.size());
                for (std::size_t i = 0; i < holdingBefore.size(); ++i) {
                    // An exact comparison is right here: a refused call must not touch the stored
                    // value, not even to round or convert it.
                    EXPECT_EQ(device->selectedVoltageHoldVector[i].value, holdingBefore[i].value);
                }
            }
        } else {
            // Exactly one message, even for several channels. The assertion is fatal so that
            // back() below is reached only with a frame present.
            ASSERT_EQ(frames.size(), framesBefore + 1);
            EXPECT_EQ(frames.back().payload, c.payload);
        }
        // The device goes through an orderly disconnect under the manual clock before the next row
        // destroys it and connects a new one to the same amplifier.
        clock->runDriven([&] { device->disconnect(); });
    }
}

// Every setter of a value refuses what lies beyond its limits (not a
// number, an infinity, 1e10, one step beyond either end) with nothing sent,
// so the amplifier's registers and protocol stay as they were, and takes
// its limits.
TEST_F(TravikDeviceTuners, EverySetterRefusesValuesBeyondItsLimitsWithNothingSent)
{
    const double inf = std::numeric_limits<double>::infinity();
    const auto pF = [](double v) { return Measurement_t(v, PrefixPico, "F"); };
    const auto ms = [](double v) { return Measurement_t(v, PrefixMilli, "s"); };
    const auto hz = [](double v) { return Measurement_t(v, PrefixNone, "Hz"); };
    using Set = std::function<ErrorCodes_t(TestFtdiModel&, Measurement_t)>;
    // A setter reduced to one number: `make` gives the number its unit and `set` puts it into the
    // argument under test, with harmless values in the other arguments.
    struct Setter {
        const char* what;
        // Its limits and step, in the unit of `make`.
        double min;
        double max;
        double step;
        // The two capacitance rows pass on just the number, since setCompensationValues takes
        // plain doubles; for them the prefix has no effect.
        std::function<Measurement_t(double)> make;
        // An item is sent after a structure of two items and one sweep.
        bool item;
        Set set;
    };
    // clang-format off
    const Setter setters[] = {
        {"holding voltage",              -500.0,  500.0,  1.0,   mV, false,
            [](TestFtdiModel& d, Measurement_t v) { return d.setHoldingVoltageTuner({0}, {v}, true); }},
        {"holding current",              -2000.0, 2000.0, 1.0,   pA, false,
            [](TestFtdiModel& d, Measurement_t v) { return d.setHoldingCurrentTuner({1}, {v}, true); }},
        {"liquid-junction voltage",      -500.0,  500.0,  1.0,   mV, false,
            [](TestFtdiModel& d, Measurement_t v) { return d.setLiquidJunctionVoltage({0}, {v}, true); }},
        {"voltage-clamp current offset", -2000.0, 2000.0, 1.0,   pA, false,
            [](TestFtdiModel& d, Measurement_t v) { return d.setCalibVcCurrentOffset({1}, {v}, true); }},
        {"current-clamp voltage offset", -1000.0, 1000.0, 0.125, mV, false,
            [](TestFtdiModel& d, Measurement_t v) { return d.setCalibCcVoltageOffset({0}, {v}, true); }},
        {"pipette capacitance",          0.0,     10.0,   0.25,  pF, false,
            [](TestFtdiModel& d, Measurement_t v) { return d.setCompensationValues({0}, U_CpVc, {v.value}, true); }},
        {"membrane capacitance",         0.0,     100.0,  0.5,   pF, false,
            [](TestFtdiModel& d, Measurement_t v) { return d.setCompensationValues({1}, U_Cm, {v.value}, true); }},
        {"voltage rest value",           -500.0,  500.0,  1.0,   mV, false,
            [](TestFtdiModel& d, Measurement_t v) { return d.setVoltageProtocolStructure(1, 2, 1, v, false); }},
        {"current rest value",           -2000.0, 2000.0, 1.0,   pA, false,
            [](TestFtdiModel& d, Measurement_t v) { return d.setCurrentProtocolStructure(1, 2, 1, v, false); }},
        {"step level",                   -500.0,  500.0,  1.0,   mV, true,
            [=](TestFtdiModel& d, Measurement_t v) { return d.setVoltageProtocolStep(0, 1, 1, false, v, mV(0), ms(1), ms(0), false); }},
        {"step duration",                0.0,     214748364.7, 0.1, ms, true,
            [=](TestFtdiModel& d, Measurement_t v) { return d.setVoltageProtocolStep(0, 1, 1, false, mV(0), mV(0), v, ms(0), false); }},
        {"ramp end",                     -500.0,  500.0,  1.0,   mV, true,
            [=](TestFtdiModel& d, Measurement_t v) { return d.setVoltageProtocolRamp(0, 1, 1, false, mV(0), mV(0), v, mV(0), ms(1), ms(0), false); }},
        {"sine amplitude about 0 mV",    0.0,     500.0,  1.0,   mV, true,
            [=](TestFtdiModel& d, Measurement_t v) { return d.setVoltageProtocolSine(0, 1, 1, false, mV(0), mV(0), v, mV(0), hz(10), hz(0), false); }},
        {"sine frequency",               0.0,     10000.0, 0.1,  hz, true,
            [=](TestFtdiModel& d, Measurement_t v) { return d.setVoltageProtocolSine(0, 1, 1, false, mV(0), mV(0), mV(1), mV(0), v, hz(0), false); }},
    };
    // clang-format on
    for (const Setter& setter : setters) {
        // Seven values to refuse, then the two limits to accept. For the holding voltage the near
        // misses are 501 and -501 mV; for the current-clamp offset, with a step of 0.125, they are
        // 1000.125 and -1000.125 mV. The 1e10 pair lies outside all the listed ranges, including
        // the long one of the step duration.
        const std::vector<std::pair<double, bool>> values{{NaN, false}, {inf, false}, {-inf, false},
            {1e10, false}, {-1e10, false}, {setter.max + setter.step, false},
            {setter.min - setter.step, false}, {setter.max, true}, {setter.min, true}};
        for (const auto& [value, taken] : values) {
            SCOPED_TRACE(testing::Message() << setter.what << ' ' << value);
            if (setter.item) {
                // A new structure for every value, so that each item is judged against the same
                // protocol, whatever the previous value did. It is sent before the snapshots
                // below, which keeps its own frames out of the count.
                ASSERT_EQ(
                    run([&] { return device->setVoltageProtocolStructure(1, 2, 1, mV(0), false); }),
                    Success);
            }
            const Registers registers = amplifier->registers();
            // Counts frames of every opcode, not just register writes, because the compensation
            // and protocol setters are held to the same rule of sending nothing.
            const std::size_t frames = amplifier->receivedFrames().size();
            const ErrorCodes_t result
                = run([&] { return setter.set(*device, setter.make(value)); });
            // An accepted limit is free to send and to change registers, so the checks for an
            // untouched amplifier are skipped for it.
            if (taken) {
                EXPECT_EQ(result, Success);
                continue;
            }
            EXPECT_EQ(result, ErrorValueOutOfRange);
            EXPECT_EQ(amplifier->registers(), registers);
            EXPECT_EQ(amplifier->receivedFrames().size(), frames);
        }
    }
}

// What the device stores may have another prefix than what the caller passed. Code that reads the
// stored values can then compare them with the range without converting.
TEST_F(TravikDeviceTuners, StoredValuesTakeThePrefixOfTheirRange)
{
    ASSERT_EQ(run([&] {
        // 0.01 V on the millivolt range must be stored as 10 with the milli prefix.
        return device->setHoldingVoltageTuner({0}, {Measurement_t(0.01, PrefixNone, "V")}, true);
    }),
        Success);
    EXPECT_EQ(device->selectedVoltageHoldVector[0].prefix, PrefixMilli);
    EXPECT_DOUBLE_EQ(device->selectedVoltageHoldVector[0].value, 10.0);

    ASSERT_EQ(run([&] { return device->setCalibVcCurrentOffset({1}, {nA(0.5)}, true); }), Success);
    // The table is indexed by range first and channel second, so this is channel 1 on the first
    // current range. 0.5 nA is held there as 500 pA.
    const Measurement_t& offset = device->calibration.params().vcCurrentOffsets[0][1];
    EXPECT_EQ(offset.prefix, PrefixPico);
    EXPECT_DOUBLE_EQ(offset.value, 500.0);

    // A liquid-junction voltage is taken as given and re-expressed once sent.
    ASSERT_EQ(run([&] {
        // -0.002 V is -2 mV. The stored value and the channel model must both show -2 afterwards.
        return device->setLiquidJunctionVoltage(
            {0}, {Measurement_t(-0.002, PrefixNone, "V")}, true);
    }),
        Success);
    EXPECT_EQ(device->selectedLiquidJunctionVector[0].prefix, PrefixMilli);
    EXPECT_DOUBLE_EQ(device->selectedLiquidJunctionVector[0].value, -2.0);
    EXPECT_DOUBLE_EQ(
        device->channelGrid.channelModels()[0]->getLiquidJunctionVoltage().value, -2.0);
    // The holding voltage of 10 mV goes with it.
    EXPECT_EQ(amplifier->registers().at(holdingV(0)), 8);
}

// The corrections describe what the amplifier really applies to the samples, so they may move only
// once it has accepted the message. The stored holding value moves earlier, before the outcome of
// the send is known.
TEST_F(TravikDeviceTuners, TheReadoutCorrectionsFollowOnlyAnAcceptedHoldingValue)
{
    ASSERT_EQ(run([&] {
        return device->setHoldingVoltageTuner({0, 1}, {mV(12), mV(-7)}, true);
    }),
        Success);
    EXPECT_EQ(device->tuners.voltageTunerCorrections(), (std::vector<double>{12.0, -7.0}));

    // With -1 the refusal does not run out: both the voltage and the current setter below meet it.
    amplifier->refuseFrames(-1, TravikOpRegisters);
    EXPECT_EQ(run([&] { return device->setHoldingVoltageTuner({1}, {mV(30)}, true); }),
        ErrorSendMessageFailed);
    // Stored, but the samples keep the correction of what the amplifier holds.
    EXPECT_DOUBLE_EQ(device->selectedVoltageHoldVector[1].value, 30.0);
    EXPECT_EQ(device->tuners.voltageTunerCorrections(), (std::vector<double>{12.0, -7.0}));
    // Still the value from the accepted message; -7 appears in the low half as 65529.
    EXPECT_EQ(amplifier->registers().at(holdingV(1)), static_cast<uint16_t>(-7));

    EXPECT_EQ(run([&] { return device->setHoldingCurrentTuner({0}, {pA(40)}, true); }),
        ErrorSendMessageFailed);
    EXPECT_EQ(device->tuners.currentTunerCorrections(), (std::vector<double>{0.0, 0.0}));
    // The register is absent from the map rather than zero, because no accepted message has named
    // it.
    EXPECT_EQ(amplifier->registers().count(holdingI(0)), 0u);
}

// Each channel of the list travels in its own message. A failed send does not stop the list,
// unlike a channel number out of range, and the failure is still the answer although the last
// channel succeeded.
TEST_F(TravikDeviceTuners, ALiquidJunctionListGoesOnPastARefusedSendAndAnswersIt)
{
    // The five tries of channel 0's message are refused; channel 1's passes.
    amplifier->refuseFrames(5, TravikOpRegisters);
    EXPECT_EQ(run([&] {
        return device->setLiquidJunctionVoltage({0, 1}, {mV(-6), mV(-9)}, true);
    }),
        ErrorSendMessageFailed);
    const Registers regs = amplifier->registers();
    EXPECT_EQ(regs.count(holdingV(0)), 0u);
    // The holding voltage is 0, so the code is the liquid junction alone: -9 steps of 1 mV.
    EXPECT_EQ(regs.at(holdingV(1)), static_cast<uint16_t>(-9));
    // The channel models show what the amplifier took.
    EXPECT_DOUBLE_EQ(device->channelGrid.channelModels()[0]->getLiquidJunctionVoltage().value, 0.0);
    EXPECT_DOUBLE_EQ(
        device->channelGrid.channelModels()[1]->getLiquidJunctionVoltage().value, -9.0);
}

TEST_F(TravikDeviceTuners, AnOffsetUpdateSendsTheTableOfTheSelectedRange)
{
    // Becomes the second range, index 1; the first stays selected until select() below.
    device->vcCurrentRanges.append({-200.0, 200.0, 0.01, PrefixNano, "A"});
    // One row of offsets per range, one entry per channel. The last entry is -20 nA written in
    // amperes, to show that an update converts what it finds in the table.
    device->calibration.params().vcCurrentOffsets
        = {{pA(100), pA(-100)}, {nA(10), Measurement_t(-2e-8, PrefixNone, "A")}};
    // 100 pA of 2000 pA is 100 * 32767 / 2000 = 1638.35, so 1638, and channel 1 gets its negative.
    // The channels are given in reverse to show that the order of the list does not decide which
    // offset goes where.
    ASSERT_EQ(run([&] { return device->updateCalibVcCurrentOffset({1, 0}, true); }), Success);
    EXPECT_EQ(amplifier->registers().at(vcOffset(0)), 1638);
    EXPECT_EQ(amplifier->registers().at(vcOffset(1)), static_cast<uint16_t>(-1638));

    // The range change itself sends nothing; the update sends the new table.
    device->vcCurrentRanges.select(1);
    ASSERT_EQ(run([&] { return device->updateCalibVcCurrentOffset({0, 1}, true); }), Success);
    // The same code as before, since 10 nA of 200 nA is also a twentieth of the range. Channel 1
    // and the payload are what show the new table: -20 * 32767 / 200 = -3276.7, so -3277.
    EXPECT_EQ(amplifier->registers().at(vcOffset(0)), 1638);
    EXPECT_EQ(amplifier->registers().at(vcOffset(1)), static_cast<uint16_t>(-3277));
    EXPECT_EQ(amplifier->receivedFrames(TravikOpRegisters).back().payload,
        (std::vector<uint16_t>{6, 1638, 14, static_cast<uint16_t>(-3277)}));
    // Stored back in the range's prefix.
    EXPECT_EQ(device->calibration.params().vcCurrentOffsets[1][1].prefix, PrefixNano);
    EXPECT_DOUBLE_EQ(device->calibration.params().vcCurrentOffsets[1][1].value, -20.0);
}

// The table keeps the requested offset even though the amplifier refused it, so the table alone
// does not tell what the amplifier holds; the returned error does.
TEST_F(TravikDeviceTuners, ARefusedOffsetStaysInTheTableAndIsAnswered)
{
    amplifier->refuseFrames(-1, TravikOpRegisters);
    EXPECT_EQ(run([&] { return device->setCalibVcCurrentOffset({0}, {pA(25)}, true); }),
        ErrorSendMessageFailed);
    EXPECT_DOUBLE_EQ(device->calibration.params().vcCurrentOffsets[0][0].value, 25.0);
    EXPECT_EQ(amplifier->registers().count(vcOffset(0)), 0u);
    EXPECT_EQ(amplifier->registers().count(ccOffset(0)), 0u);
}

// ---- the procedures, end to end ------------------------------------------------------

class TravikDeviceProcedures : public TravikDeviceTuners {
protected:
    void SetUp() override
    {
        TravikDeviceTuners::SetUp();
        // One buffer serves all the getNextMessage calls of a test. It is allocated after the
        // device is connected and released in TearDown before the device goes.
        ASSERT_EQ(MessageDispatcher::allocateRxDataBuffer(data), Success);
    }

    void TearDown() override
    {
        MessageDispatcher::deallocateRxDataBuffer(data);
        TravikDeviceTuners::TearDown();
    }

    // A cell without events or noticeable noise, resting at restMillivolts,
    // with a constant offset at the amplifier's input.
    static sim::SimulatedCell quietCell(double restMillivolts, double offsetPicoamps)
    {
        // The noise of 0.2 pA stays well under the 2 pA the tests allow, and without events the
        // mean current depends just on the resting voltage, the applied voltage and the offset.
        sim::SimulatedCell cell;
        cell.restingMillivolts = restMillivolts;
        cell.noisePicoamps = 0.2;
        cell.eventRateHz = 0.0;
        cell.offsetPicoamps = offsetPicoamps;
        return cell;
    }

    // Runs start on the clock, then takes the received data (which gathers
    // the procedure's currents) until active() turns false or 30 s of the
    // clock have passed; the mean current of each channel over the last
    // 100 ms of data goes to lastMeans.
    void runProcedure(
        const std::function<ErrorCodes_t()>& start, const std::function<bool()>& active)
    {
        // Everything runs inside a single drive() because the procedure advances by the data taken
        // here: without these calls it would gather no currents and not finish.
        drive([&] {
            ASSERT_EQ(device->sendCommand(TravikOpSamplingRate, {0}, 1), Success);
            ASSERT_EQ(start(), Success);
            // Read from the manual clock, so the 30 s are simulated time. The limit ends the loop
            // for a procedure that does not settle; the test then sees it still active and fails.
            const Clock::time_point t0 = clock->now();
            while (active() && clock->now() - t0 < std::chrono::seconds(30)) {
                takeData();
            }
            // 100 ms more with the values found.
            lastMeans.assign(2, 0.0);
            std::vector<double> sums(2, 0.0);
            std::size_t samples = 0;
            const Clock::time_point t1 = clock->now();
            while (clock->now() - t1 < std::chrono::milliseconds(100)) {
                samples += takeData(&sums);
            }
            // The sample count guards the division; without samples the means keep the 0.0
            // assigned above.
            for (std::size_t c = 0; c < 2 && samples > 0; ++c) {
                lastMeans[c] = sums[c] / static_cast<double>(samples);
            }
        });
    }

    // One hand-out of received data; adds the currents of its samples to
    // sums and answers the sample count.
    std::size_t takeData(std::vector<double>* sums = nullptr)
    {
        RxOutput_t out;
        // A failed call and any message other than data count as zero samples, so callers can
        // simply loop until their time is up.
        if (device->getNextMessage(out, data) != Success || out.msgTypeId != TravikRxData) {
            return 0;
        }
        // A sample is four 16-bit words, with the currents of channels 0 and 1 in the third and
        // fourth. A dataLen of 400 is therefore 100 samples.
        const std::size_t samples = out.dataLen / 4;
        // Without sums the data is discarded. The call still matters then, since taking the data
        // is what feeds the procedure.
        for (std::size_t s = 0; sums != nullptr && s < samples; ++s) {
            (*sums)[0] += data[4 * s + 2];
            (*sums)[1] += data[4 * s + 3];
        }
        return samples;
    }

    int16_t* data = nullptr;
    std::vector<double> lastMeans;
};

// With no voltage applied, the resting voltage and the input offset both drive a current. The
// procedure must find the offset that brings their sum to zero, send it and end by itself.
TEST_F(TravikDeviceProcedures, AnOffsetRecalibrationCancelsTheCurrentAndEnds)
{
    amplifier->setCell(0, quietCell(-60.0, 35.0));
    amplifier->setCell(1, quietCell(-20.0, -250.0));
    runProcedure(
        [&] {
            return device->turnOffsetRecalibrationOnOff({0, 1}, {true, true}, true);
        },
        [&] { return device->procedures.anyOffsetRecalibrationActive(); });

    EXPECT_FALSE(device->procedures.anyOffsetRecalibrationActive());
    std::vector<ProcedureStatus_t> statuses;
    ASSERT_EQ(device->getOffsetRecalibStatuses({0, 1}, statuses), Success);
    EXPECT_EQ(statuses, (std::vector<ProcedureStatus_t>{ProcedureSucceeded, ProcedureSucceeded}));
    for (uint16_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(lastMeans[c], 0.0, 2.0);
        // The amplifier holds the code of the offset in the table.
        const double offset = device->calibration.params().vcCurrentOffsets[0][c].value;
        // The register must match the table through the same scaling as the setters: about -152.6
        // pA times 32767 / 2000 is close to -2500, held as a 16-bit two's complement value.
        EXPECT_EQ(amplifier->registers().at(vcOffset(c)),
            static_cast<uint16_t>(std::lround(offset * 32767.0 / 2000.0)));
    }
    // 60 mV over 510 MOhm plus 35 pA, and 20 mV over 510 MOhm minus 250 pA.
    EXPECT_NEAR(device->calibration.params().vcCurrentOffsets[0][0].value, -152.6, 2.0);
    // The table holds the opposite of the measured current: 20 mV over 510 MOhm is 39.2 pA, less
    // 250 pA is -210.8 pA, so the offset is 210.8 pA.
    EXPECT_NEAR(device->calibration.params().vcCurrentOffsets[0][1].value, 210.8, 2.0);
}

// Here the procedure varies the voltage instead of the offset, until no current flows.
TEST_F(TravikDeviceProcedures, ALiquidJunctionProcedureFindsTheZeroCurrentVoltageAndEnds)
{
    // A zero input offset makes the zero-current voltage equal to the resting voltage, so the
    // expected results are simply the two resting values.
    amplifier->setCell(0, quietCell(-60.0, 0.0));
    amplifier->setCell(1, quietCell(-45.0, 0.0));
    runProcedure(
        [&] {
            return device->turnLjcOnOff({0, 1}, {true, true}, true);
        },
        [&] { return device->procedures.anyLiquidJunctionActive(); });

    EXPECT_FALSE(device->procedures.anyLiquidJunctionActive());
    std::vector<ProcedureStatus_t> statuses;
    ASSERT_EQ(device->getLiquidJunctionStatuses({0, 1}, statuses), Success);
    EXPECT_EQ(statuses, (std::vector<ProcedureStatus_t>{ProcedureSucceeded, ProcedureSucceeded}));
    std::vector<Measurement_t> voltages;
    ASSERT_EQ(device->getLiquidJunctionVoltages({0, 1}, voltages), Success);
    const double expected[2] = {-60.0, -45.0};
    for (uint16_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        // Converts a copy to millivolts, so the check does not depend on the prefix of the answer.
        // The tolerance is one 1 mV step; over 510 MOhm that is just under 2 pA, which fits the
        // limit on the mean current below.
        EXPECT_NEAR(Measurement_t(voltages[c]).convertToPrefix(PrefixMilli), expected[c], 1.0);
        EXPECT_NEAR(lastMeans[c], 0.0, 2.0);
        // While the procedure is on, the registers carry the liquid junction
        // alone, in steps of 1 mV.
        EXPECT_EQ(amplifier->registers().at(holdingV(c)),
            static_cast<uint16_t>(std::lround(device->selectedLiquidJunctionVector[c].value)));
    }
}

} // namespace
} // namespace tavu_test
