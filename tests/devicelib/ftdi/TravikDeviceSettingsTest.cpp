// Ranges, filters, the sampling rate, the readouts and the clamping modality
// of the FTDI family, as the simulated amplifier saw them: options go out in
// the switch words (0x0801), the rate with 0x0401 and a reset pulse, the
// readouts as registers (0x0802).

#include "devicelib/ftdi/TestFtdiAmplifier.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

using namespace std::chrono_literals;

const RangedMeasurement_t Small{-200.0, 200.0, 0.00610, PrefixPico, "A"};
const RangedMeasurement_t Large{-20.0, 20.0, 0.00061, PrefixNano, "A"};
const RangedMeasurement_t CcSmall{-100.0, 100.0, 0.1, PrefixPico, "A"};
const RangedMeasurement_t CcLarge{-10.0, 10.0, 0.01, PrefixNano, "A"};

class TravikDeviceSettings : public FtdiLinkFixture {
protected:
    void SetUp() override
    {
        FtdiLinkFixture::SetUp();
        prepare(*device);
        ASSERT_EQ(connect(), Success);
        device->createChannelData();
        device->initializeCompensations();
    }

    // Two voltage-clamp current ranges on a three-bit table in word 2, a
    // voltage filter bit, two current-clamp current ranges without bits and
    // a current readout in register 40.
    static void prepare(TestFtdiModel& d)
    {
        d.vcCurrentRanges.assign({Small, Large});
        d.switches.tables().vcCurrentRangeSwitches
            = {{2, 2, 2}, {0x0010, 0x0020, 0x0040}, {{false, true, false}, {true, false, true}}};
        d.ccCurrentRanges.assign({CcSmall, CcLarge});
        d.vcVoltageFilters.setCount(2);
        d.switches.tables().vcVoltageFilterSwitches = {{0}, {0x0800}, {{false}, {true}}};
        d.currentReadoutRegistersNum = 1;
        d.currentReadoutValues = {0, 1};
        d.currentReadoutRegisters = {40};
    }

    ErrorCodes_t run(const std::function<ErrorCodes_t()>& operation)
    {
        ErrorCodes_t result = ErrorUnknown;
        drive([&] { result = operation(); });
        return result;
    }

    std::size_t framesOf(uint16_t opcode) const { return amplifier->receivedFrames(opcode).size(); }

    std::vector<uint16_t> image()
    {
        std::vector<uint16_t> words;
        device->getSwitchesStatus(words);
        return words;
    }
};

const std::vector<uint16_t> StartImage{0x1111, 0x2222, 0x0025, 0x4444};

struct SettingCase {
    std::string name;
    std::function<ErrorCodes_t(TestFtdiModel&)> operation;
    ErrorCodes_t expected;
    // The image afterwards (the start image when nothing may change) and the
    // messages sent with 0x0801 and 0x0802.
    std::vector<uint16_t> image;
    std::size_t switchMessages;
    std::size_t registerMessages;
    // What the device then records.
    std::function<void(TestFtdiModel&)> check;
};

TEST_F(TravikDeviceSettings, EachSettingIsSentAndRecordedAsItsTableSays)
{
    const auto nothing = [](TestFtdiModel&) {};
    // clang-format off
    const std::vector<SettingCase> cases{
        {"option 1 of the three-bit table sets 0x0010 and 0x0040 and clears 0x0020",
            [](TestFtdiModel& d) { return d.setVcCurrentRange(1, true); },
            Success, {0x1111, 0x2222, 0x0055, 0x4444}, 1, 0,
            [](TestFtdiModel& d) {
                EXPECT_EQ(d.selectedVcCurrentRangeIdx(), 1u);
                EXPECT_EQ(d.currentRange.max, Large.max);
                EXPECT_EQ(d.currentRange.prefix, PrefixNano);
                EXPECT_EQ(d.currentResolution, Large.step);
                EXPECT_EQ(d.readoutCorrectionsSelected, 1);
            }},
        {"a range index equal to the count",
            [](TestFtdiModel& d) { return d.setVcCurrentRange(2, true); },
            ErrorValueOutOfRange, StartImage, 0, 0,
            [](TestFtdiModel& d) {
                EXPECT_EQ(d.selectedVcCurrentRangeIdx(), 0u);
                EXPECT_EQ(d.readoutCorrectionsSelected, 0);
            }},
        {"a current-clamp current range replaces the current range",
            [](TestFtdiModel& d) { return d.setCcCurrentRange(1, true); },
            Success, StartImage, 1, 0,
            [](TestFtdiModel& d) {
                EXPECT_EQ(d.selectedCcCurrentRangeIdx(), 1u);
                EXPECT_EQ(d.currentRange.max, CcLarge.max);
                EXPECT_EQ(d.currentResolution, CcLarge.step);
            }},
        {"a voltage filter", [](TestFtdiModel& d) { return d.setVcVoltageFilter(1, true); },
            Success, {0x1911, 0x2222, 0x0025, 0x4444}, 1, 0,
            [](TestFtdiModel& d) { EXPECT_EQ(d.selectedVcVoltageFilterIdx(), 1u); }},
        {"a filter index beyond the options",
            [](TestFtdiModel& d) { return d.setVcVoltageFilter(2, true); },
            ErrorValueOutOfRange, StartImage, 0, 0,
            [](TestFtdiModel& d) { EXPECT_EQ(d.selectedVcVoltageFilterIdx(), 0u); }},
        {"a filter table without options", [](TestFtdiModel& d) { return d.setCcCurrentFilter(0, true); },
            ErrorValueOutOfRange, StartImage, 0, 0, nothing},
        {"the current readout 1 is recorded as the readout",
            [](TestFtdiModel& d) { return d.selectCurrentReadout(1, true); },
            Success, StartImage, 0, 1,
            [](TestFtdiModel& d) {
                EXPECT_EQ(d.selectedVoltageReadoutIdx, 1);
                EXPECT_EQ(d.readoutCorrectionsSelected, 1);
            }},
        {"a readout value not accepted",
            [](TestFtdiModel& d) { return d.selectCurrentReadout(2, true); },
            ErrorValueOutOfRange, StartImage, 0, 0,
            [](TestFtdiModel& d) { EXPECT_EQ(d.selectedVoltageReadoutIdx, 0); }},
        {"a readout without registers",
            [](TestFtdiModel& d) {
                d.voltageReadoutRegistersNum = 0;
                return d.selectVoltageReadout(0, true);
            },
            ErrorFeatureNotImplemented, StartImage, 0, 0, nothing},
    };
    // clang-format on
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.name);
        device->setSwitchesStatus(StartImage);
        device->vcCurrentRanges.select(0);
        device->vcVoltageFilters.select(0);
        device->selectedVoltageReadoutIdx = 0;
        device->readoutCorrectionsSelected = 0;
        const std::size_t switchBefore = framesOf(TravikOpSwitchWords);
        const std::size_t registersBefore = framesOf(TravikOpRegisters);

        EXPECT_EQ(run([&] { return c.operation(*device); }), c.expected);

        EXPECT_EQ(image(), c.image);
        ASSERT_EQ(framesOf(TravikOpSwitchWords) - switchBefore, c.switchMessages);
        EXPECT_EQ(framesOf(TravikOpRegisters) - registersBefore, c.registerMessages);
        if (c.switchMessages > 0) {
            EXPECT_EQ(amplifier->switchWords(), c.image);
        }
        c.check(*device);
    }
    EXPECT_EQ(amplifier->registers().at(40), 1);
}

TEST_F(TravikDeviceSettings, ARefusedSettingChangesNothing)
{
    device->setSwitchesStatus(StartImage);
    amplifier->refuseFrames(-1);
    EXPECT_EQ(run([&] { return device->setVcCurrentRange(1, true); }), ErrorSendMessageFailed);
    EXPECT_EQ(image(), StartImage);
    EXPECT_EQ(device->selectedVcCurrentRangeIdx(), 0u);
    EXPECT_EQ(device->currentRange.max, 2000.0);
    EXPECT_EQ(device->currentResolution, 1.0);
    EXPECT_EQ(device->readoutCorrectionsSelected, 0);

    EXPECT_EQ(run([&] { return device->selectCurrentReadout(1, true); }), ErrorSendMessageFailed);
    EXPECT_EQ(device->selectedVoltageReadoutIdx, 0);
    EXPECT_EQ(device->readoutCorrectionsSelected, 0);
}

TEST_F(TravikDeviceSettings, ARateChangePulsesTheResetOnTheDeviceClock)
{
    device->setSwitchesStatus({0, 0, 0, 0});
    clock->clearSleepLog();
    ASSERT_EQ(run([&] { return device->setSamplingRate(2, true); }), Success);
    EXPECT_EQ(amplifier->samplingRateHz(), 20000.0);
    EXPECT_EQ(device->selectedSamplingRateIdx(), 2);
    EXPECT_EQ(device->samplingRate.value, 20.0);
    const auto sleeps = clock->sleepLog();
    EXPECT_NE(
        std::find(sleeps.begin(), sleeps.end(), std::chrono::nanoseconds(10ms)), sleeps.end());
    // The reset bit (word 1, 0x8000) set, then cleared.
    const auto frames = amplifier->receivedFrames(TravikOpSwitchWords);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2].payload[1] & 0x8000, 0x8000);
    EXPECT_EQ(frames.back().payload[1] & 0x8000, 0);

    // A rate the amplifier refuses is not recorded; the pulse still runs.
    amplifier->refuseFrames(-1, TravikOpSamplingRate);
    const std::size_t switchBefore = frames.size();
    EXPECT_EQ(run([&] { return device->setSamplingRate(0, true); }), ErrorSendMessageFailed);
    EXPECT_EQ(device->selectedSamplingRateIdx(), 2);
    EXPECT_EQ(device->samplingRate.value, 20.0);
    EXPECT_EQ(framesOf(TravikOpSwitchWords), switchBefore + 2);

    const std::size_t rateFrames = framesOf(TravikOpSamplingRate);
    EXPECT_EQ(run([&] { return device->setSamplingRate(3, true); }), ErrorValueOutOfRange);
    EXPECT_EQ(framesOf(TravikOpSamplingRate), rateFrames);
}

class TravikDeviceModality : public TravikDeviceSettings {
protected:
    void SetUp() override
    {
        FtdiLinkFixture::SetUp();
        prepare(*device);
        device->clampingModalities.assign(
            {VoltageClamp, ZeroCurrentClamp, CurrentClamp, DynamicClamp});
        ASSERT_EQ(connect(), Success);
        device->createChannelData();
        device->initializeCompensations();
    }

    ErrorCodes_t modality(uint32_t idx)
    {
        return run([&] { return device->setClampingModalityByIndex(idx, true, false); });
    }
};

TEST_F(TravikDeviceModality, TheFirstChangeAlwaysRunsAndTheSameIndexAgainDoesNothing)
{
    ASSERT_EQ(modality(0), Success);
    EXPECT_GT(framesOf(TravikOpSwitchWords), 0u);
    EXPECT_TRUE(device->areVcCompensationsActivated);
    // The holding registers of both channels were sent.
    EXPECT_EQ(amplifier->registers().count(2), 1u);
    EXPECT_EQ(amplifier->registers().count(10), 1u);
    const std::size_t frames = amplifier->receivedFrames().size();
    ASSERT_EQ(modality(0), Success);
    EXPECT_EQ(amplifier->receivedFrames().size(), frames);
    EXPECT_EQ(run([&] { return device->setClampingModalityByIndex(4, true, false); }),
        ErrorValueOutOfRange);
    EXPECT_EQ(amplifier->receivedFrames().size(), frames);
}

TEST_F(TravikDeviceModality, TheVoltageClampRangeIsStoredOnLeavingAndRestoredOnReturn)
{
    ASSERT_EQ(modality(0), Success);
    ASSERT_EQ(device->selectedVcCurrentRangeIdx(), 0u);
    ASSERT_EQ(modality(2), Success);
    EXPECT_EQ(device->selectedVcCurrentRangeIdx(), 1u) << "the largest while in current clamp";
    EXPECT_EQ(device->storedVcCurrentRangeIdx, 0u);
    EXPECT_FALSE(device->areVcCompensationsActivated);
    EXPECT_TRUE(device->areCcCompensationsActivated);
    EXPECT_EQ(device->selectedVoltageReadoutIdx, 1);
    ASSERT_EQ(modality(0), Success);
    EXPECT_EQ(device->selectedVcCurrentRangeIdx(), 0u);
    EXPECT_EQ(device->currentRange.max, Small.max);
    EXPECT_EQ(device->selectedVoltageReadoutIdx, 0);

    // Current clamp, dynamic clamp, voltage clamp: the largest stays.
    ASSERT_EQ(modality(2), Success);
    ASSERT_EQ(modality(3), Success);
    ASSERT_EQ(modality(0), Success);
    EXPECT_EQ(device->selectedVcCurrentRangeIdx(), 1u);

    // Zero-current and current clamp touch no voltage-clamp range and keep
    // the voltage-clamp group off.
    ASSERT_EQ(modality(2), Success);
    device->storedVcCurrentRangeIdx = 0;
    ASSERT_EQ(modality(1), Success);
    ASSERT_EQ(modality(2), Success);
    EXPECT_EQ(device->storedVcCurrentRangeIdx, 0u);
    EXPECT_EQ(device->selectedVcCurrentRangeIdx(), 1u);
    EXPECT_FALSE(device->areVcCompensationsActivated);
}

TEST_F(TravikDeviceModality, TheWholeSequenceRunsAndItsFirstFailureIsAnswered)
{
    ASSERT_EQ(modality(0), Success);
    amplifier->refuseFrames(-1, TravikOpRegisters);
    const std::size_t switchBefore = framesOf(TravikOpSwitchWords);
    // The holding registers are refused; the switch words still go out.
    EXPECT_EQ(modality(2), ErrorSendMessageFailed);
    EXPECT_GT(framesOf(TravikOpSwitchWords), switchBefore);
    EXPECT_EQ(device->selectedClampingModality, CurrentClamp);
    EXPECT_TRUE(device->areCcCompensationsActivated);
}

// A protocol stop asked before a modality change always stops: a rest value
// that the selected range no longer holds (taken under a larger range) is
// held at the range's end instead of refusing the stop, which left the
// protocol running. A stop that fails on a model with protocols is
// answered, never taken for a step the model lacks.
TEST_F(TravikDeviceModality, AStopAskedFirstAlwaysStopsAndItsFailureIsAnswered)
{
    ASSERT_EQ(modality(2), Success);
    ASSERT_EQ(run([&] { return device->setCcCurrentRange(1, true); }), Success);
    ASSERT_EQ(run([&] {
        return device->setCurrentProtocolStructure(
            7, 2, 1, Measurement_t(5.0, PrefixNano, "A"), false);
    }),
        Success);
    ASSERT_EQ(run([&] { return device->startProtocol(); }), Success);
    // 5 nA does not fit the +-100 pA range.
    ASSERT_EQ(run([&] { return device->setCcCurrentRange(0, true); }), Success);
    const std::size_t structures = framesOf(TravikOpCurrentProtocolStruct);
    const std::size_t starts = framesOf(TravikOpStartProtocol);
    EXPECT_EQ(run([&] { return device->setClampingModalityByIndex(0, true, true); }), Success);
    // The rest protocol (id 6) holds 100 pA, 1000 steps of 0.1 pA, and is
    // started.
    const auto sent = amplifier->receivedFrames(TravikOpCurrentProtocolStruct);
    ASSERT_EQ(sent.size(), structures + 1);
    EXPECT_EQ(sent.back().payload, (std::vector<uint16_t>{6, 2, 1, 1000, 0}));
    EXPECT_EQ(framesOf(TravikOpStartProtocol), starts + 1);
    EXPECT_EQ(device->selectedClampingModality, VoltageClamp);

    // A rest protocol the model cannot take (a single item at most) is a
    // failed stop: answered, and the change still runs.
    device->protocolMaxItemsNum = 1;
    EXPECT_EQ(run([&] { return device->setClampingModalityByIndex(2, true, true); }),
        ErrorValueOutOfRange);
    EXPECT_EQ(device->selectedClampingModality, CurrentClamp);
    // A model without protocols has nothing to stop.
    device->protocolsImplemented = false;
    EXPECT_EQ(run([&] { return device->setClampingModalityByIndex(0, true, true); }), Success);
}

} // namespace
} // namespace tavu_test
