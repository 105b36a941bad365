// The switch-word operations of the FTDI family, checked on what the
// simulated amplifier received: every change is the whole image sent with
// opcode 0x0801, kept only once the amplifier accepted it.

#include "devicelib/core/ChannelModel.h"
#include "devicelib/ftdi/TestFtdiAmplifier.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

// Two views of the switch words are compared here: image() reads the device's own record,
// amplifier->switchWords() what arrived at the other end. An accepted change must show in both, a
// refused one must leave the first as it was.
class TravikDeviceSwitches : public FtdiLinkFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since connect() works on the device and amplifier it
        // prepares. Channel models are not made here; a test that reads them calls
        // createChannelData() itself.
        FtdiLinkFixture::SetUp();
        ASSERT_EQ(connect(), Success);
    }

    // Runs an operation on the clock and answers its result.
    ErrorCodes_t run(const std::function<ErrorCodes_t()>& operation)
    {
        // Starting from ErrorUnknown keeps an operation that never ran from passing as Success.
        // The result is read as soon as drive() returns, so the operation must have ended by then.
        ErrorCodes_t result = ErrorUnknown;
        drive([&] { result = operation(); });
        return result;
    }

    // The count runs on through a test, so callers note it before an operation and compare the
    // difference. Messages with other opcodes, such as the channel selection, are not in it.
    std::size_t switchFramesReceived() const
    {
        return amplifier->receivedFrames(TravikOpSwitchWords).size();
    }

    // This is the device's record, not proof that anything was sent; pair it with a frame count or
    // with amplifier->switchWords().
    std::vector<uint16_t> image()
    {
        std::vector<uint16_t> words;
        device->getSwitchesStatus(words);
        return words;
    }
};

// An image with bits no operation of the table below touches, and the
// voltage-clamp current reader of channel 0 off (its bit is set when off).
const std::vector<uint16_t> StartImage{0x00A4, 0x0040, 0x0000, 0x0040};

// One row of the table test. The image serves twice: as the device's record afterwards and, when
// sends is not zero, as the words the amplifier must hold.
struct SwitchCase {
    std::string name;
    std::function<ErrorCodes_t(TestFtdiModel&)> operation;
    ErrorCodes_t expected;
    // The image afterwards; the start image when nothing may change.
    std::vector<uint16_t> image;
    // 0x0801 messages sent.
    std::size_t sends;
};

// The rows show the bit layout: channel 0 uses words 0 and 1, channel 1 words 2 and 3. Turning
// channel 0's calibration resistor on takes word 0 from 0x00A4 to 0x00A6 (bit 0x0002). The current
// reader is inverted: on for channel 0 clears 0x0004, giving 0x00A0, while off for channel 1 sets
// 0x0004 in word 2. A list with one bad entry is refused whole, so the valid channel beside it
// must not change either.
TEST_F(TravikDeviceSwitches, EachOperationSendsAndKeepsTheImageItsTableGives)
{
    using V = std::vector<uint16_t>;
    using B = std::vector<bool>;
    using M = std::vector<ClampingModality_t>;
    // clang-format off
    const std::vector<SwitchCase> cases{
        {"channel 1 on changes only words 2 and 3",
            [](TestFtdiModel& d) { return d.turnChannelsOnOff(V{1}, B{true}, false); },
            Success, {0x00A4, 0x0040, 0x0001, 0x0040}, 1},
        {"calibration resistors on for 0, off for 1",
            [](TestFtdiModel& d) { return d.turnCalibrationResistorsOnOff(V{0, 1}, B{true, false}, true); },
            Success, {0x00A6, 0x0040, 0x0000, 0x0040}, 1},
        {"a bit whose value when on is false is cleared when turned on",
            [](TestFtdiModel& d) { return d.turnVcCurrentReaderOnOff(V{0}, B{true}, true); },
            Success, {0x00A0, 0x0040, 0x0000, 0x0040}, 1},
        {"and set when turned off",
            [](TestFtdiModel& d) { return d.turnVcCurrentReaderOnOff(V{1}, B{false}, true); },
            Success, {0x00A4, 0x0040, 0x0004, 0x0040}, 1},
        {"voltage clamp on channel 0, current clamp on channel 1",
            [](TestFtdiModel& d) { return d.setChannelsClampingModality(V{0, 1}, M{VoltageClamp, CurrentClamp}, true); },
            Success, {0x00AC, 0x0040, 0x0000, 0x0040}, 1},
        {"dynamic clamp anywhere in the list",
            [](TestFtdiModel& d) { return d.setChannelsClampingModality(V{0, 1}, M{VoltageClamp, DynamicClamp}, true); },
            ErrorFeatureNotImplemented, StartImage, 0},
        {"no modality",
            [](TestFtdiModel& d) { return d.setChannelsClampingModality(V{1}, M{ClampingModalitiesNum}, true); },
            ErrorFeatureNotImplemented, StartImage, 0},
        {"more modalities than channels",
            [](TestFtdiModel& d) { return d.setChannelsClampingModality(V{0}, M{VoltageClamp, VoltageClamp}, true); },
            ErrorValueOutOfRange, StartImage, 0},
        {"an empty channel list",
            [](TestFtdiModel& d) { return d.turnChannelsOnOff(V{}, B{}, true); },
            ErrorValueOutOfRange, StartImage, 0},
        {"a channel at the channel count",
            [](TestFtdiModel& d) { return d.turnCalibrationResistorsOnOff(V{0, 2}, B{true, true}, true); },
            ErrorValueOutOfRange, StartImage, 0},
        {"fewer values than channels",
            [](TestFtdiModel& d) { return d.turnChannelsOnOff(V{0, 1}, B{true}, true); },
            ErrorValueOutOfRange, StartImage, 0},
        {"voltage stimulus on, repeated over the voltage channels",
            [](TestFtdiModel& d) { return d.turnVcVoltageStimulusOn(true, true); },
            Success, {0x00A4, 0x0041, 0x0000, 0x0041}, 1},
        {"current stimulus on, in its absolute word",
            [](TestFtdiModel& d) { return d.turnCcCurrentStimulusOn(true, true); },
            Success, {0x00A4, 0x0040, 0x0000, 0x8040}, 1},
        {"a device-wide table without bits",
            [](TestFtdiModel& d) { return d.turnVcCurrentReaderOn(true, true); },
            ErrorFeatureNotImplemented, StartImage, 0},
        {"stimulus on for 1 and off for 0: one message per channel",
            [](TestFtdiModel& d) { return d.turnStimulusOnOff(V{1, 0}, B{true, false}, true); },
            Success, {0x00A4, 0x0040, 0x0010, 0x0040}, 2},
        {"stimulus of a channel beyond the count",
            [](TestFtdiModel& d) { return d.turnStimulusOnOff(V{0, 2}, B{true, true}, true); },
            ErrorValueOutOfRange, StartImage, 0},
        {"hardware reset",
            [](TestFtdiModel& d) { return d.resetHw(true, false); },
            Success, {0x00A4, 0x8040, 0x0000, 0x0040}, 1},
        {"option 1 of the selected channel",
            [](TestFtdiModel& d) { return d.setSelectedChannelOption(1); },
            Success, {0x01A4, 0x0040, 0x0000, 0x0040}, 1},
        {"option 3 with two names",
            [](TestFtdiModel& d) { return d.setSelectedChannelOption(3); },
            ErrorValueOutOfRange, StartImage, 0},
        {"selecting a channel clears the channel-select bit",
            [](TestFtdiModel& d) { return d.selectChannel(1); },
            Success, {0x00A4, 0x0040, 0x0000, 0x0040}, 1},
        {"selecting a channel beyond the count",
            [](TestFtdiModel& d) { return d.selectChannel(2); },
            ErrorValueOutOfRange, StartImage, 0},
    };
    // clang-format on
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the same image, so rows can be added or reordered without changing
        // the expected words of the others.
        device->setSwitchesStatus(StartImage);
        // The chosen option is recorded outside the switch image, so resetting the image alone
        // would leave option 1 in force for the rows that follow the one choosing it.
        device->compensationBooks.optionFields(5).assign(2, 0);
        // Taken after the reset and just before the operation, so that the difference below
        // belongs to this row alone.
        const std::size_t before = switchFramesReceived();
        EXPECT_EQ(run([&] { return c.operation(*device); }), c.expected);
        EXPECT_EQ(image(), c.image);
        // A wrong count ends the whole test, not just this row, because comparing the amplifier's
        // words would then mean little.
        ASSERT_EQ(switchFramesReceived(), before + c.sends);
        // Without a message the amplifier still holds the words of an earlier row, so they can be
        // compared only after a send.
        if (c.sends > 0) {
            EXPECT_EQ(amplifier->switchWords(), c.image);
        }
    }
}

TEST_F(TravikDeviceSwitches, SelectingAChannelSendsItsIndexAfterTheSwitchWords)
{
    // The channel-select bit, 0x4000 of word 1, starts set so that its clearing is visible in the
    // words sent.
    device->setSwitchesStatus({0, 0x4000, 0, 0});
    EXPECT_EQ(run([&] { return device->selectChannel(1); }), Success);
    const auto frames = amplifier->receivedFrames();
    // Guards the index below: with fewer than two frames, size() - 2 would wrap around to a huge
    // unsigned value.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2].opcode, TravikOpSwitchWords);
    EXPECT_EQ(frames[frames.size() - 2].payload, (std::vector<uint16_t>{0, 0, 0, 0}));
    EXPECT_EQ(frames.back().opcode, TravikOpSelectChannel);
    EXPECT_EQ(frames.back().payload, std::vector<uint16_t>{1});
    // Selecting a channel on the amplifier does not move selectedChannelIdx, the index that
    // decides which channel setSelectedChannelOption() works on.
    EXPECT_EQ(device->selectedChannelIdx, 0);
}

TEST_F(TravikDeviceSwitches, ARefusedImageIsNotKept)
{
    device->setSwitchesStatus({0, 0, 0, 0});
    // Acknowledgements stay away for the rest of the test, so the three operations below all fail.
    // What the amplifier did with the words is left open; only the device's own state is checked.
    amplifier->dropAcks(-1);
    EXPECT_EQ(
        run([&] { return device->turnChannelsOnOff({0}, {true}, true); }), ErrorSendMessageFailed);
    EXPECT_EQ(image(), (std::vector<uint16_t>{0, 0, 0, 0}));

    // A refused option goes back to the one before.
    device->compensationBooks.optionFields(5).assign(2, 0);
    // Option 1 would be recorded as 1 for channel 0; the check below needs the earlier 0 back, or
    // the record would disagree with the image.
    EXPECT_EQ(run([&] { return device->setSelectedChannelOption(1); }), ErrorSendMessageFailed);
    EXPECT_EQ(device->compensationBooks.optionFields(5)[0], 0);

    // The stimulus bit of channel 1 was refused: its model stays off.
    device->createChannelData();
    EXPECT_EQ(
        run([&] { return device->turnStimulusOnOff({1}, {true}, true); }), ErrorSendMessageFailed);
    // The model may follow the switch only after the acknowledgement; set earlier, it would show a
    // stimulus the device never got confirmed.
    EXPECT_FALSE(device->channelGrid.channelModels()[1]->isStimulusOn());
}

TEST_F(TravikDeviceSwitches, AcceptedStimulusSwitchesSetTheChannelModels)
{
    device->createChannelData();
    // Channels and values pair up by position: channel 0 gets off, channel 1 gets on.
    EXPECT_EQ(run([&] { return device->turnStimulusOnOff({0, 1}, {false, true}, true); }), Success);
    EXPECT_FALSE(device->channelGrid.channelModels()[0]->isStimulusOn());
    EXPECT_TRUE(device->channelGrid.channelModels()[1]->isStimulusOn());
}

TEST_F(TravikDeviceSwitches, ChosenOptionsSurviveLaterImages)
{
    // The option goes to the channel in selectedChannelIdx, which the test moves by hand between
    // the two choices. The second choice must leave the first channel's bit alone.
    device->setSwitchesStatus({0, 0, 0, 0});
    device->selectedChannelIdx = 0;
    ASSERT_EQ(run([&] { return device->setSelectedChannelOption(1); }), Success);
    device->selectedChannelIdx = 1;
    ASSERT_EQ(run([&] { return device->setSelectedChannelOption(1); }), Success);
    // Another setting sends the whole image again.
    ASSERT_EQ(run([&] { return device->turnChannelsOnOff({0}, {true}, true); }), Success);
    // Word 0 is 0x0100 for channel 0's option plus 0x0001 for the channel being on; word 2 holds
    // 0x0100, the option of channel 1.
    EXPECT_EQ(amplifier->switchWords(), (std::vector<uint16_t>{0x0101, 0, 0x0100, 0}));
}

TEST_F(TravikDeviceSwitches, AnOptionFieldWithoutNamesIsNotACommand)
{
    // With no names left even option 0 is refused, and with ErrorCommandNotImplemented. An index
    // past existing names answers ErrorValueOutOfRange instead, as the table test's option 3
    // shows.
    device->setCompensationOptionNames(5, {});
    const std::size_t before = switchFramesReceived();
    EXPECT_EQ(run([&] { return device->setSelectedChannelOption(0); }), ErrorCommandNotImplemented);
    EXPECT_EQ(switchFramesReceived(), before);
}

TEST_F(TravikDeviceSwitches, ATableWithoutBitsIsAMissingFeature)
{
    // The has... queries answer an error code, not a bool: Success means the feature is there.
    // Used as a condition, the value could be read the wrong way round.
    EXPECT_EQ(device->hasChannelOnOff(), Success);
    EXPECT_EQ(device->hasCalibrationResistors(), Success);
    // The tables are emptied on a connected device, so the queries and operations must look at the
    // table at each call rather than keep an answer from connecting.
    device->switches.tables().channelOnSwitches = SwitchTable_t();
    device->switches.tables().calibResSwitches = SwitchTable_t();
    device->switches.tables().vcSwitches = SwitchTable_t();
    EXPECT_EQ(device->hasChannelOnOff(), ErrorFeatureNotImplemented);
    EXPECT_EQ(device->hasCalibrationResistors(), ErrorFeatureNotImplemented);
    const std::size_t before = switchFramesReceived();
    // The arguments of these three calls are valid, so the missing table is what refuses them.
    EXPECT_EQ(run([&] { return device->turnChannelsOnOff({0}, {true}, true); }),
        ErrorFeatureNotImplemented);
    EXPECT_EQ(run([&] { return device->turnCalibrationResistorsOnOff({0}, {true}, true); }),
        ErrorFeatureNotImplemented);
    EXPECT_EQ(run([&] { return device->setChannelsClampingModality({0}, {VoltageClamp}, true); }),
        ErrorFeatureNotImplemented);
    EXPECT_EQ(switchFramesReceived(), before);
}

TEST_F(TravikDeviceSwitches, ADeviceWideModalitySwitchFollowsTheFirstListedChannel)
{
    // One bit for the whole device: 0x0100 of word 1, set for voltage clamp. The per-channel flag
    // must be cleared with it, so that the bit is not taken as one per channel.
    device->switches.tables().vcSwitches = {{1}, {0x0100}, {true}};
    device->switches.tables().vcSwitchesPerChannel = false;
    device->setSwitchesStatus({0, 0, 0, 0});
    // Channel 1 is listed first with voltage clamp, so the bit is set; the current clamp of
    // channel 0, second in the list, has no say.
    EXPECT_EQ(run([&] {
        return device->setChannelsClampingModality({1, 0}, {VoltageClamp, CurrentClamp}, true);
    }),
        Success);
    EXPECT_EQ(amplifier->switchWords(), (std::vector<uint16_t>{0, 0x0100, 0, 0}));
    const std::size_t before = switchFramesReceived();
    // Following the first entry alone would clear 0x0100. The dynamic clamp in second place must
    // refuse the list before that, so the bit stays set.
    EXPECT_EQ(run([&] {
        return device->setChannelsClampingModality({1, 0}, {CurrentClamp, DynamicClamp}, true);
    }),
        ErrorFeatureNotImplemented);
    EXPECT_EQ(switchFramesReceived(), before);
    EXPECT_EQ(image(), (std::vector<uint16_t>{0, 0x0100, 0, 0}));
}

TEST_F(TravikDeviceSwitches, TunerFeaturesFollowTheirFlags)
{
    std::vector<RangedMeasurement_t> ranges;
    EXPECT_EQ(device->hasLiquidJunction(), Success);
    EXPECT_EQ(device->getLiquidJunctionFeatures(ranges), Success);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].max, 500.0);
    // Emptied so that the check below proves the refused query added nothing.
    ranges.clear();
    EXPECT_EQ(device->getHoldingCurrentTunerFeatures(ranges), ErrorFeatureNotImplemented);
    EXPECT_TRUE(ranges.empty());
    // One flag governs both the liquid junction and the holding-voltage tuner, so clearing it must
    // take both away.
    device->voltageHoldTunerImplemented = false;
    EXPECT_EQ(device->hasLiquidJunction(), ErrorFeatureNotImplemented);
    EXPECT_EQ(device->getHoldingVoltageTunerFeatures(ranges), ErrorFeatureNotImplemented);
}

TEST_F(TravikDeviceSwitches, CompensationBitsOfTheGroupWrittenLastWinASharedBit)
{
    // Channel 1: type 0 on, type 6 off (they share bit 4 of its second
    // word), type 1 on (bit 5 is set while it is off).
    device->selectedChannelIdx = 1;
    // The lists are indexed by channel. Type 1 is off for channel 0, which would set a bit if that
    // channel were written; words 0 and 1 staying zero shows that only the selected channel's bits
    // are touched.
    device->compensationBooks.compensationsEnabled(0) = {false, true};
    device->compensationBooks.compensationsEnabled(6) = {false, false};
    device->compensationBooks.compensationsEnabled(1) = {false, true};
    std::vector<uint16_t> words{0, 0, 0, 0x0020};

    device->areVcCompensationsActivated = true;
    // The vector is changed in place. Type 1, being on, clears 0x0020; type 0 is written after
    // type 6 and sets bit 4, which leaves 0x0010.
    device->updateCompensationSwitches(words);
    EXPECT_EQ(words, (std::vector<uint16_t>{0, 0, 0, 0x0010}));

    device->areVcCompensationsActivated = false;
    // Works on the result of the first call. Type 6, off, now decides bit 4 and clears 0x0010. Bit
    // 5 stays clear, so type 1 is not treated as off merely because its group is inactive.
    device->updateCompensationSwitches(words);
    EXPECT_EQ(words, (std::vector<uint16_t>{0, 0, 0, 0x0000}));
    // Nothing was sent.
    EXPECT_TRUE(amplifier->receivedFrames(TravikOpSwitchWords).empty());
}

// ---- procedure switches ------------------------------------------------------------

class TravikDeviceProcedureSwitches : public TravikDeviceSwitches {
protected:
    void SetUp() override
    {
        // The device must be connected before its channel data are made.
        TravikDeviceSwitches::SetUp();
        // The clock stands still outside run(), so the procedure worker
        // does not move the states the tests look at.
        device->createChannelData();
    }
};

TEST_F(TravikDeviceProcedureSwitches, StoppingAnIdleChannelWritesOnlyTheLiquidJunctionEndStep)
{
    // Called without run() so that the clock does not advance and the states can be read as the
    // call left them. An idle recalibration stays at 0.
    EXPECT_EQ(device->turnOffsetRecalibrationOnOff({1}, {false}, true), Success);
    EXPECT_EQ(device->procedures.offsetRecalibStates()[1], 0);

    // Unlike the recalibration, a liquid-junction stop writes its end step, 8, even when nothing
    // was running.
    EXPECT_EQ(device->turnLjcOnOff({0}, {false}, true), Success);
    EXPECT_EQ(device->procedures.liquidJunctionStates()[0], 8);
    EXPECT_FALSE(device->channelGrid.channelModels()[0]->isCompensatingLiquidJunction());
    // Nothing started: no resting protocol.
    EXPECT_TRUE(amplifier->receivedFrames(TravikOpStartProtocol).empty());
}

TEST_F(TravikDeviceProcedureSwitches, AStartRunsTheRestingProtocolAndBlocksTheOtherProcedure)
{
    // A start sends messages and waits for their acknowledgements, so it needs the running clock
    // that run() provides.
    EXPECT_EQ(run([&] { return device->turnLjcOnOff({1}, {true}, true); }), Success);
    EXPECT_TRUE(device->channelGrid.channelModels()[1]->isCompensatingLiquidJunction());
    EXPECT_TRUE(device->procedures.anyLiquidJunctionActive());
    // Two items that hold the rest value, then the start.
    EXPECT_EQ(amplifier->receivedFrames(TravikOpVoltageProtocolStruct).size(), 1u);
    EXPECT_EQ(amplifier->receivedFrames(TravikOpVoltageProtocolStep).size(), 2u);
    EXPECT_EQ(amplifier->receivedFrames(TravikOpStartProtocol).size(), 1u);

    const std::size_t frames = amplifier->receivedFrames().size();
    // The liquid junction runs on channel 1 and the recalibration is asked for channel 0: the
    // block holds across channels. The frame count covers every opcode, so not even a resting
    // protocol may go out.
    EXPECT_EQ(device->turnOffsetRecalibrationOnOff({0}, {true}, true),
        ErrorLiquidJunctionAndRecalibration);
    EXPECT_EQ(device->procedures.offsetRecalibStates()[0], 0);
    EXPECT_EQ(amplifier->receivedFrames().size(), frames);
}

TEST_F(TravikDeviceProcedureSwitches, RequestsTheProcedureCannotServeChangeNothing)
{
    // Lists of unequal length are refused in both directions, as are channel 2 of two and an empty
    // list.
    EXPECT_EQ(device->turnLjcOnOff({0, 1}, {true}, true), ErrorValueOutOfRange);
    EXPECT_EQ(device->turnOffsetRecalibrationOnOff({0}, {true, true}, true), ErrorValueOutOfRange);
    EXPECT_EQ(device->turnLjcOnOff({2}, {true}, true), ErrorValueOutOfRange);
    EXPECT_EQ(device->turnOffsetRecalibrationOnOff({}, {}, true), ErrorValueOutOfRange);
    // Without the holding-voltage tuner no liquid-junction procedure starts.
    device->voltageHoldTunerImplemented = false;
    EXPECT_EQ(device->turnLjcOnOff({0}, {true}, true), ErrorFeatureNotImplemented);
    // Zeros also rule out the end step 8, which an accepted stop would have left.
    EXPECT_EQ(device->procedures.liquidJunctionStates(), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(device->procedures.offsetRecalibStates(), (std::vector<int32_t>{0, 0}));
    EXPECT_FALSE(device->channelGrid.channelModels()[0]->isCompensatingLiquidJunction());
    // The log is empty from the start of the test, so neither the set-up nor a refused request may
    // have sent anything.
    EXPECT_TRUE(amplifier->receivedFrames().empty());
}

} // namespace
} // namespace tavu_test
