// The compensations of the FTDI family against the simulated amplifier: the
// switch words it received (channel c's second word, 2c + 1, carries bit 4
// for type 0 and type 6, bit 5 set while type 1 is off, and bits 10-11 the
// option of type 1; its first word, 2c, bits 8-9 the option of type 4) and
// its register map (channel c's registers 8c and 8c + 1 hold the pipette-
// and membrane-capacitance codes).

#include "devicelib/core/ChannelModel.h"
#include "devicelib/ftdi/TestFtdiAmplifier.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

using Flags = std::vector<bool>;

// Drives the compensation calls of a two-channel test model through the simulated amplifier and
// compares the outcome in the amplifier and in the device. On the amplifier side the tests read
// the switch words, the registers and the number of frames received. On the device side they read
// the requested flags, the flags in compensationBooks, the controls and the recorded values. Each
// test starts connected, with compensation tables initialized and a zero switch image, and
// operations that may send go through run. A compensation acts only while its group is on, so most
// tests switch both groups on first.
class TravikDeviceCompensations : public FtdiLinkFixture {
protected:
    void SetUp() override
    {
        FtdiLinkFixture::SetUp();
        ASSERT_EQ(connect(), Success);
        device->createChannelData();
        device->initializeCompensations();
        // Starts the device's image of the switch words from zero, so the words compared later
        // hold only bits set by the test's own operations.
        device->setSwitchesStatus({0, 0, 0, 0});
    }

    // Hands the operation to drive and brings its error code out through a captured local.
    ErrorCodes_t run(const std::function<ErrorCodes_t()>& operation)
    {
        // Starts as an error, so an operation that never ran cannot pass for Success.
        ErrorCodes_t result = ErrorUnknown;
        drive([&] { result = operation(); });
        return result;
    }

    // The count runs from the start of the amplifier's life, so a test that wants the messages of
    // one operation takes the difference of two calls.
    std::size_t framesOf(uint16_t opcode) const { return amplifier->receivedFrames(opcode).size(); }

    // The switch words the amplifier holds (all zero before any message).
    std::vector<uint16_t> words() const
    {
        std::vector<uint16_t> w = amplifier->switchWords();
        // Four words are two for each of the two channels. Padding an empty answer lets it compare
        // equal to four zeros.
        w.resize(4, 0);
        return w;
    }

    // Takes the amplifier from zero words to {0, 0x0020, 0, 0x0020}. A failing ASSERT returns from
    // this helper only; the calling test records the failure and goes on.
    void groupsOn()
    {
        ASSERT_EQ(run([&] { return device->enableVcCompensations(true, true); }), Success);
        ASSERT_EQ(run([&] { return device->enableCcCompensations(true, true); }), Success);
    }
};

// One row of the table test: an operation, the state it starts from, and what must be seen
// afterwards.
struct CompensationCase {
    std::string name;
    // Groups on before the operation.
    bool groupsOn;
    // Receives the model as an argument because the loop builds a new one for each row, after the
    // table has been filled.
    std::function<ErrorCodes_t(TestFtdiModel&)> operation;
    ErrorCodes_t expected;
    // The switch words and the registers (of both channels' capacitance
    // codes) the amplifier then holds; empty registers: none written by the
    // operation.
    std::vector<uint16_t> words;
    // Lists only the changes: the loop lays them over the registers read before the operation, so
    // a stray write to another register fails the row too.
    std::map<uint16_t, uint16_t> registers;
    // Messages of each kind the operation sent.
    std::size_t switchMessages;
    // Counts frames, not registers, so a write the device skips because the code is unchanged
    // shows up as 0.
    std::size_t registerMessages;
};

// Runs each row on a new device and checks the returned code, the final words, the message counts
// and the registers. Expected words build on the idle ones: option 2 of type 1 is 2 << 10 =
// 0x0800, which with bit 5 gives 0x0820 on channel 1. Refused rows expect no messages, except the
// one where a good value stands beside a bad one.
TEST_F(TravikDeviceCompensations, EachOperationLeavesTheAmplifierAsTheTablesSay)
{
    using V = std::vector<uint16_t>;
    using D = std::vector<double>;
    // With both groups on and nothing enabled: type 1 off sets bit 5 of
    // each channel's second word.
    const std::vector<uint16_t> idle{0, 0x0020, 0, 0x0020};
    // clang-format off
    const std::vector<CompensationCase> cases{
        {"type 0 with its group off", false,
            [](TestFtdiModel& d) { return d.enableCompensation(V{0}, CompCfast, Flags{true}, true); },
            ErrorCompensationNotAvailable, {0, 0, 0, 0}, {}, 0, 0},
        {"type 6 with its group off", false,
            [](TestFtdiModel& d) { return d.enableCompensation(V{1}, CompCcCfast, Flags{true}, true); },
            ErrorCompensationNotAvailable, {0, 0, 0, 0}, {}, 0, 0},
        {"type 2 has no enable", true,
            [](TestFtdiModel& d) { return d.enableCompensation(V{0}, static_cast<CompensationTypes_t>(2), Flags{true}, true); },
            ErrorFeatureNotImplemented, idle, {}, 0, 0},
        {"type 3 the model does not offer", true,
            [](TestFtdiModel& d) { return d.enableCompensation(V{0}, CompRsCp, Flags{true}, true); },
            ErrorFeatureNotImplemented, idle, {}, 0, 0},
        {"type 0 on channel 1: its bit; its code of 0 pF is already there", true,
            [](TestFtdiModel& d) { return d.enableCompensation(V{1}, CompCfast, Flags{true}, true); },
            Success, {0, 0x0020, 0, 0x0030}, {}, 1, 0},
        {"type 1 on both channels: one image per channel", true,
            [](TestFtdiModel& d) { return d.enableCompensation(V{0, 1}, CompCslowRs, Flags{true, true}, true); },
            Success, {0, 0, 0, 0}, {}, 2, 0},
        {"type 1 on channel 0 with a value: its register follows", true,
            [](TestFtdiModel& d) {
                // Writing the control directly sends nothing; the value reaches the amplifier only
                // with the enable below.
                d.compensationControls[U_Cm][0].value = 12.5;
                // Enabling clears bit 5 of channel 0's second word and makes the code count: 12.5
                // becomes 25, so one code is 0.5. It goes to register 8 * 0 + 1 = 1.
                return d.enableCompensation(V{0}, CompCslowRs, Flags{true}, true);
            },
            Success, {0, 0, 0, 0x0020}, {{1, 25}}, 1, 1},
        {"more flags than channels", true,
            [](TestFtdiModel& d) { return d.enableCompensation(V{0}, CompCfast, Flags{true, true}, true); },
            ErrorValueOutOfRange, idle, {}, 0, 0},
        {"a channel at the channel count", true,
            [](TestFtdiModel& d) { return d.enableCompensation(V{0, 2}, CompCfast, Flags{true, true}, true); },
            ErrorValueOutOfRange, idle, {}, 0, 0},
        {"a value of a compensation that is off keeps its code of 0", true,
            [](TestFtdiModel& d) { return d.setCompensationValues(V{0}, U_Cm, D{12.5}, true); },
            Success, idle, {}, 0, 0},
        {"a value beyond the control", true,
            [](TestFtdiModel& d) { return d.setCompensationValues(V{1}, U_CpVc, D{10.5}, true); },
            ErrorValueOutOfRange, idle, {}, 0, 0},
        {"one value refused, the other applied", true,
            [](TestFtdiModel& d) {
                // Accounts for both switch messages of this row, one per channel, each turning
                // 0x0020 into 0x0030. No register message follows, as the values are still 0.
                d.enableCompensation(V{0, 1}, CompCfast, Flags{true, true}, true);
                // The bad value on channel 0 does not stop channel 1: 2.0 / 0.25 = 8 goes to
                // register 8, while the call as a whole still returns the error.
                return d.setCompensationValues(V{0, 1}, U_CpVc, D{-1.0, 2.0}, true);
            },
            ErrorValueOutOfRange, {0, 0x0030, 0, 0x0030}, {{8, 8}}, 2, 1},
        {"a user parameter beyond 10", true,
            [](TestFtdiModel& d) { return d.setCompensationValues(V{0}, static_cast<CompensationUserParams_t>(11), D{1.0}, true); },
            ErrorValueOutOfRange, idle, {}, 0, 0},
        {"a parameter the model does not implement", true,
            [](TestFtdiModel& d) { return d.setCompensationValues(V{0}, U_Rs, D{1.0}, true); },
            ErrorFeatureNotImplemented, idle, {}, 0, 0},
        {"fewer values than channels", true,
            [](TestFtdiModel& d) { return d.setCompensationValues(V{0, 1}, U_Cm, D{1.0}, true); },
            ErrorValueOutOfRange, idle, {}, 0, 0},
        {"an empty value list", true,
            [](TestFtdiModel& d) { return d.setCompensationValues(V{}, U_Cm, D{}, true); },
            Success, idle, {}, 0, 0},
        {"option 2 of type 1 on channel 1", true,
            [](TestFtdiModel& d) { return d.setCompensationOptions(V{1}, CompCslowRs, V{2}, true); },
            Success, {0, 0x0020, 0, 0x0820}, {}, 1, 0},
        {"an option index equal to the name count is skipped", true,
            [](TestFtdiModel& d) { return d.setCompensationOptions(V{0, 1}, CompCslowRs, V{3, 1}, true); },
            Success, {0, 0x0020, 0, 0x0420}, {}, 1, 0},
        {"type 4 through the selected channel's option", true,
            [](TestFtdiModel& d) { return d.setCompensationOptions(V{0}, CompRsPg, V{1}, true); },
            Success, {0x0100, 0x0020, 0, 0x0020}, {}, 1, 0},
        {"options of a group that is off", false,
            [](TestFtdiModel& d) { return d.setCompensationOptions(V{0}, CompCslowRs, V{1}, true); },
            ErrorCompensationNotAvailable, {0, 0, 0, 0}, {}, 0, 0},
        {"options of a channel beyond the count", true,
            [](TestFtdiModel& d) { return d.setCompensationOptions(V{2}, CompCslowRs, V{1}, true); },
            ErrorValueOutOfRange, idle, {}, 0, 0},
    };
    // clang-format on
    for (const CompensationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroys the old model before the next is built; a plain assignment would construct the
        // new one, with the same serial, while the old one still existed.
        device.reset();
        device = std::make_unique<TestFtdiModel>(Serial);
        // A failing ASSERT here ends the whole test, so the remaining rows are not run.
        ASSERT_EQ(connect(), Success);
        device->createChannelData();
        device->initializeCompensations();
        device->setSwitchesStatus({0, 0, 0, 0});
        amplifier->refuseFrames(0);
        // The amplifier starts each case with cleared words and registers.
        ASSERT_EQ(send(TravikOpSwitchWords, {0, 0, 0, 0}), Success);
        // The payload is pairs of register and value, here zeros for registers 0, 1, 8 and 9, the
        // two codes of each channel.
        ASSERT_EQ(send(TravikOpRegisters, {0, 0, 1, 0, 8, 0, 9, 0}), Success);
        if (c.groupsOn) {
            groupsOn();
        }
        // Taken after the groups are switched on, so their messages do not count towards the
        // operation's.
        const std::map<uint16_t, uint16_t> before = amplifier->registers();
        const std::size_t switchBefore = framesOf(TravikOpSwitchWords);
        const std::size_t registersBefore = framesOf(TravikOpRegisters);

        EXPECT_EQ(run([&] { return c.operation(*device); }), c.expected);

        EXPECT_EQ(words(), c.words);
        EXPECT_EQ(framesOf(TravikOpSwitchWords) - switchBefore, c.switchMessages);
        EXPECT_EQ(framesOf(TravikOpRegisters) - registersBefore, c.registerMessages);
        std::map<uint16_t, uint16_t> expected = before;
        for (const auto& [reg, value] : c.registers) {
            expected[reg] = value;
        }
        EXPECT_EQ(amplifier->registers(), expected);
        // Holds for operations on channel 1 as well: a call that moves the selection on its way
        // must put it back.
        EXPECT_EQ(device->selectedChannelIdx, 0);
        // Closes the link on the driven clock before the next row destroys this model.
        clock->runDriven([&] { device->disconnect(); });
    }
}

// Separates two sets of flags: compensationsEnableFlags keeps what was asked for, while
// compensationBooks holds what is in force. Switching the group off clears only the second, which
// is how switching it on again can restore channel 0 without another enableCompensation.
TEST_F(TravikDeviceCompensations, SwitchingAGroupOffKeepsTheRequestedCompensations)
{
    groupsOn();
    ASSERT_EQ(run([&] {
        return device->enableCompensation({0, 1}, CompCslowRs, {true, false}, true);
    }),
        Success);
    EXPECT_EQ(words(), (std::vector<uint16_t>{0, 0, 0, 0x0020}));
    EXPECT_TRUE(device->channelGrid.channelModels()[0]->isCompensatingCslowRs());
    EXPECT_FALSE(device->channelGrid.channelModels()[1]->isCompensatingCslowRs());

    ASSERT_EQ(run([&] { return device->enableVcCompensations(false, true); }), Success);
    // Channel 0's bit 5 is set again, the same words as with nothing enabled.
    EXPECT_EQ(words(), (std::vector<uint16_t>{0, 0x0020, 0, 0x0020}));
    EXPECT_FALSE(device->areVcCompensationsActivated);
    EXPECT_EQ(device->compensationsEnableFlags[CompCslowRs], (Flags{true, false}));
    EXPECT_EQ(device->compensationBooks.compensationsEnabled(CompCslowRs), (Flags{false, false}));

    ASSERT_EQ(run([&] { return device->enableVcCompensations(true, true); }), Success);
    // Channel 1 stays off: the group brings back the request of each channel, not the whole type.
    EXPECT_EQ(words(), (std::vector<uint16_t>{0, 0, 0, 0x0020}));
    EXPECT_EQ(device->compensationBooks.compensationsEnabled(CompCslowRs), (Flags{true, false}));
}

// Follows channel 1's pipette code in register 8 through a value set while off, the enable, a
// change too small for a new code, a refused value and the group's switch-off.
TEST_F(TravikDeviceCompensations, TheRegistersFollowTheValuesAndTheEnables)
{
    groupsOn();
    ASSERT_EQ(
        run([&] { return device->setCompensationValues({1}, U_CpVc, {2.5}, true); }), Success);
    // Off: code 0.
    EXPECT_EQ(amplifier->registers().at(8), 0);
    // The enable sends the value stored earlier; it need not be set again.
    ASSERT_EQ(
        run([&] { return device->enableCompensation({1}, CompCfast, {true}, true); }), Success);
    // On: 2.5 pF in steps of 0.25 pF.
    EXPECT_EQ(amplifier->registers().at(8), 10);
    EXPECT_EQ(device->compValueMatrix[1][U_CpVc], 2.5);

    // A value with the same code sends nothing, but is taken.
    const std::size_t before = framesOf(TravikOpRegisters);
    // 2.6 / 0.25 = 10.4, which gives code 10, the same as for 2.5.
    ASSERT_EQ(
        run([&] { return device->setCompensationValues({1}, U_CpVc, {2.6}, true); }), Success);
    EXPECT_EQ(framesOf(TravikOpRegisters), before);
    EXPECT_EQ(device->compValueMatrix[1][U_CpVc], 2.6);

    // Refused by the model: the control and the recorded value stay.
    EXPECT_EQ(run([&] { return device->setCompensationValues({1}, U_CpVc, {11.0}, true); }),
        ErrorValueOutOfRange);
    // The two tables are indexed the other way round: compensationControls by parameter and then
    // channel, compValueMatrix by channel and then parameter.
    EXPECT_EQ(device->compensationControls[U_CpVc][1].value, 2.6);
    EXPECT_EQ(device->compValueMatrix[1][U_CpVc], 2.6);
    EXPECT_EQ(framesOf(TravikOpRegisters), before);

    // Switching the group off zeroes the codes of every channel.
    ASSERT_EQ(run([&] { return device->enableVcCompensations(false, true); }), Success);
    EXPECT_EQ(amplifier->registers().at(8), 0);
}

// Checks that device state changes only once the message has gone through: after each refused send
// the control, recorded value, flags, group state and options read as before the call.
TEST_F(TravikDeviceCompensations, ARefusedMessageLeavesEveryFlagAndValueAsItWas)
{
    groupsOn();
    // Type 1 must be on here. A value of a compensation that is off keeps code 0 and sends
    // nothing, so the refusal below would never be met.
    ASSERT_EQ(
        run([&] { return device->enableCompensation({0}, CompCslowRs, {true}, true); }), Success);
    // The count of -1 refuses every such frame, so sending again does not get the message through.
    amplifier->refuseFrames(-1, TravikOpRegisters);
    EXPECT_EQ(run([&] { return device->setCompensationValues({0}, U_Cm, {30.0}, true); }),
        ErrorSendMessageFailed);
    EXPECT_EQ(device->compensationControls[U_Cm][0].value, 0.0);
    EXPECT_EQ(device->compValueMatrix[0][U_Cm], 0.0);

    amplifier->refuseFrames(-1, TravikOpSwitchWords);
    EXPECT_EQ(run([&] {
        return device->enableCompensation({0, 1}, CompCfast, {true, true}, true);
    }),
        ErrorSendMessageFailed);
    // Requested flags, flags in force and the channel models are checked separately, since each
    // could be updated too early on its own.
    EXPECT_EQ(device->compensationsEnableFlags[CompCfast], (Flags{false, false}));
    EXPECT_EQ(device->compensationBooks.compensationsEnabled(CompCfast), (Flags{false, false}));
    EXPECT_FALSE(device->channelGrid.channelModels()[0]->isCompensatingCfast());
    EXPECT_FALSE(device->channelGrid.channelModels()[1]->isCompensatingCfast());

    EXPECT_EQ(
        run([&] { return device->enableCcCompensations(false, true); }), ErrorSendMessageFailed);
    // The group still counts as on, because the amplifier never took the words that would switch
    // it off.
    EXPECT_TRUE(device->areCcCompensationsActivated);

    EXPECT_EQ(run([&] { return device->setCompensationOptions({1}, CompCslowRs, {1}, true); }),
        ErrorSendMessageFailed);
    EXPECT_EQ(device->compensationBooks.optionFields(2)[1], 0);
    EXPECT_EQ(run([&] { return device->setCompensationOptions({1}, CompRsPg, {1}, true); }),
        ErrorSendMessageFailed);
    EXPECT_EQ(device->compensationBooks.optionFields(5)[1], 0);
    // The failed calls were for channel 1, so the selection must be restored on the error path
    // too.
    EXPECT_EQ(device->selectedChannelIdx, 0);
}

// Option names come by type, and a control comes from the selected channel. Both calls return
// ErrorFeatureNotImplemented for what the model does not have.
TEST_F(TravikDeviceCompensations, OptionsAndControlsAreThoseOfTheModel)
{
    std::vector<std::string> names;
    EXPECT_EQ(device->getCompensationOptions(CompCslowRs, names), Success);
    EXPECT_EQ(names, (std::vector<std::string>{"Slow", "Medium", "Fast"}));
    EXPECT_EQ(device->getCompensationOptions(CompRsPg, names), Success);
    EXPECT_EQ(names, (std::vector<std::string>{"Option A", "Option B"}));
    // Emptied so that the check after the two refused calls can tell that they left the list
    // alone.
    names.clear();
    EXPECT_EQ(device->getCompensationOptions(CompCfast, names), ErrorFeatureNotImplemented);
    EXPECT_EQ(device->getCompensationOptions(static_cast<CompensationTypes_t>(8), names),
        ErrorFeatureNotImplemented);
    EXPECT_TRUE(names.empty());

    // Only channel 1 gets 42.0, so reading it back shows that the selected channel's control was
    // returned, not channel 0's.
    device->compensationControls[U_Cm][1].value = 42.0;
    device->selectedChannelIdx = 1;
    CompensationControl_t control;
    ASSERT_EQ(device->getCompensationControl(U_Cm, control), Success);
    EXPECT_EQ(control.value, 42.0);
    EXPECT_EQ(control.name, "Membrane capacitance");
    EXPECT_EQ(device->getCompensationControl(U_Rs, control), ErrorFeatureNotImplemented);
    // A parameter beyond the last one, 10, gives ErrorFeatureNotImplemented here, whereas
    // setCompensationValues answers it with ErrorValueOutOfRange.
    EXPECT_EQ(device->getCompensationControl(static_cast<CompensationUserParams_t>(11), control),
        ErrorFeatureNotImplemented);
}

// Switches the groups and one compensation on first, so that a second initialization has something
// to clear, then checks flags, options, controls and values for two channels.
TEST_F(TravikDeviceCompensations, InitializingSizesEveryTableToTheChannels)
{
    groupsOn();
    ASSERT_EQ(
        run([&] { return device->enableCompensation({1}, CompCfast, {true}, true); }), Success);
    device->initializeCompensations();
    EXPECT_FALSE(device->areVcCompensationsActivated);
    EXPECT_FALSE(device->areCcCompensationsActivated);
    for (uint32_t type = 0; type < CompensationTypesNum; ++type) {
        EXPECT_EQ(device->compensationBooks.compensationsEnabled(type), (Flags{false, false}))
            << type;
        EXPECT_EQ(device->compensationsEnableFlags[type], (Flags{false, false})) << type;
    }
    for (const std::vector<uint16_t>& options :
        device->compensationBooks.selectedCompensationOptions()) {
        EXPECT_EQ(options, (std::vector<uint16_t>{0, 0}));
    }
    for (uint32_t p = 0; p < CompensationUserParamsNum; ++p) {
        // An ASSERT because the next line indexes the vector, which would be undefined if it were
        // empty.
        ASSERT_EQ(device->compensationControls[p].size(), 2u) << p;
        // Only these two parameters are implemented in the test model, which is why setting U_Rs
        // is refused in the table test.
        EXPECT_EQ(device->compensationControls[p][0].implemented, p == U_CpVc || p == U_Cm) << p;
    }
    // Also guards the index on the next line: one row per channel, each with one entry per user
    // parameter.
    ASSERT_EQ(device->compValueMatrix.size(), 2u);
    EXPECT_EQ(device->compValueMatrix[1].size(), std::size_t{CompensationUserParamsNum});
}

} // namespace
} // namespace tavu_test
