// The offset-recalibration and liquid-junction procedures end to end: a
// model on the Opal Kelly transport, connected to the simulated module on
// the manual clock, whose channels measure what hangs on them (a quiet cell,
// an open input, a saturated input) with the board's liquid-junction
// voltages added to the command and its current offsets added to the
// readings. The procedure worker runs on the means that getNextMessage
// gathers while the test drains the stream.

#include "devicelib/fpga/TestOpalKellyBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using sim::SimulatedCell;
using sim::SimulatedDeviceRegistry;
using sim::SimulatedFpgaBoardModel;
using sim::SimulatedOpalKellyModule;
using tavu_test::OpalKellyFixture;
using tavu_test::Received;
using tavu_test::TestOpalKellyModel;

// Current codes of the model's only voltage-clamp current range, in pA.
constexpr double PicoampsPerCode = 10000.0 / 32768.0;

// TestOpalKellyModel with the procedure registers, in its free words:
//   18, 19  liquid-junction voltage of channel 0, 1: two's complement,
//           0.125 mV (the voltage-clamp voltage range)
//   20, 21  current offset of channel 0, 1: two's complement, one current
//           code (10 nA / 32768)
//   22      bits 0, 1: digital offset compensation of channel 0, 1
// Its calibration is all zero offsets instead of files.
class ProcedureModel : public TestOpalKellyModel {
public:
    static constexpr uint16_t LiquidJunctionWord = 18;
    static constexpr uint16_t CurrentOffsetWord = 20;
    static constexpr uint16_t DigitalOffsetWord = 22;

    explicit ProcedureModel(std::string serial)
        : TestOpalKellyModel(std::move(serial))
    {
        deviceName = "ProcedureModel";
        liquidJunctionRanges.assign(vcVoltageRangesArray());
        liquidJunctionRanges.setCount(1);
        liquidJunctionRange = liquidJunctionRangesArray()[0];
        liquidJunctionResolution = liquidJunctionRange.step;
        const RangedMeasurement_t offsets(-10.0, 10.0, 10.0 / 32768.0, PrefixNano, "A");
        calibValues.ranges().calibVcCurrentOffsetRanges = {offsets};
        coders.record().liquidJunctionVoltageCoders.resize(1);
        coders.record().calibVcCurrentOffsetCoders.resize(1);
        for (uint16_t c = 0; c < currentChannelsNum; ++c) {
            coders.record().liquidJunctionVoltageCoders[0].push_back(
                make<DoubleTwosCompCoder>(DoubleCoder::CoderConfig_t{
                    static_cast<uint16_t>(LiquidJunctionWord + c), 0, 16, 0.125, -500.0, 500.0}));
            coders.record().calibVcCurrentOffsetCoders[0].push_back(make<DoubleTwosCompCoder>(
                DoubleCoder::CoderConfig_t{static_cast<uint16_t>(CurrentOffsetWord + c), 0, 16,
                    offsets.step, offsets.min, offsets.max}));
            coders.record().digitalOffsetCompensationCoders.push_back(
                make<BoolArrayCoder>(BoolCoder::CoderConfig_t{DigitalOffsetWord, c, 1}));
        }
    }

    static std::unique_ptr<MessageDispatcher> create(DeviceTypes_t, const std::string& serial)
    {
        return std::make_unique<ProcedureModel>(serial);
    }

protected:
    void loadCalibration() override
    {
        const std::vector<Measurement_t> zeros(
            currentChannelsNum, Measurement_t(0.0, PrefixNano, "A"));
        calibration.params() = CalibrationParams_t();
        calibration.params().vcCurrentOffsets = {zeros};
        calibration.loadedParams() = calibration.params();
        calibration.setLoadingError(Success);
    }

private:
    template <typename T, typename Config> T* make(Config config)
    {
        coders.owned().push_back(std::make_unique<T>(config));
        return static_cast<T*>(coders.owned().back().get());
    }
};

// A cell that answers the command quietly: 200 MOhm in all, resting at
// -20 mV, so that 100 pA flow at 0 mV and none at -20 mV.
SimulatedCell quietCell()
{
    SimulatedCell cell;
    cell.accessMegaohm = 10.0;
    cell.leakMegaohm = 190.0;
    cell.restingMillivolts = -20.0;
    cell.noisePicoamps = 0.5;
    cell.eventRateHz = 0.0;
    return cell;
}

// An input with nothing on it: the current no longer follows the command,
// and the amplifier's input offset of 100 pA stays.
SimulatedCell openInput()
{
    SimulatedCell cell;
    cell.accessMegaohm = 1.0e12;
    cell.noisePicoamps = 0.0;
    cell.eventRateHz = 0.0;
    cell.offsetPicoamps = 100.0;
    return cell;
}

// An input far beyond the reading range whatever the command.
SimulatedCell saturatedInput()
{
    SimulatedCell cell = openInput();
    cell.offsetPicoamps = 50000.0;
    return cell;
}

// The board that imitates ProcedureModel, from its description above.
SimulatedFpgaBoardModel procedureBoard(const SimulatedCell& secondChannel)
{
    SimulatedFpgaBoardModel m = tavu_test::testOpalKellyBoard();
    m.name = "ProcedureModel";
    m.liquidJunctionVoltages.firstWord = ProcedureModel::LiquidJunctionWord;
    m.liquidJunctionVoltages.signedCode = true;
    m.liquidJunctionVoltages.millivoltsPerCode = 0.125;
    m.currentOffsets.firstWord = ProcedureModel::CurrentOffsetWord;
    m.currentOffsets.signedCode = true;
    m.currentOffsets.picoampsPerCode = PicoampsPerCode;
    m.currentReadoutPicoampsPerCode = {PicoampsPerCode};
    m.cells = {quietCell(), secondChannel};
    return m;
}

class Procedures : public OpalKellyFixture {
protected:
    // Replaces the fixture's board by the procedure board and connects the
    // procedure model to it.
    void connectTo(const SimulatedCell& secondChannel)
    {
        SimulatedDeviceRegistry::global().detach(BoardSerial);
        module = std::make_shared<SimulatedOpalKellyModule>(
            BoardSerial, procedureBoard(secondChannel));
        ASSERT_TRUE(SimulatedDeviceRegistry::global().attach(module));
        ModelCatalogue::setModelCreator(BoardType, &ProcedureModel::create);
        ASSERT_EQ(connect(), Success);
        ASSERT_NE(device, nullptr);
        // The stream is running and the procedure worker has sums to work
        // on before anything is asked of it.
        const Received r = receive(2000);
        ASSERT_GE(r.samples.size(), 2000u * 4);
    }

    std::vector<ProcedureStatus_t> offsetStatuses()
    {
        std::vector<ProcedureStatus_t> statuses;
        device->getOffsetRecalibStatuses({0, 1}, statuses);
        return statuses;
    }
    std::vector<ProcedureStatus_t> ljStatuses()
    {
        std::vector<ProcedureStatus_t> statuses;
        device->getLiquidJunctionStatuses({0, 1}, statuses);
        return statuses;
    }

    // Drains the stream until statuses() holds the expected ones (at most
    // 10 s of real time); answers the samples of the last 2000 frames.
    Received drainUntil(const std::function<std::vector<ProcedureStatus_t>()>& statuses,
        const std::vector<ProcedureStatus_t>& expected)
    {
        return receiveUntil([&](const Received&) { return statuses() == expected; });
    }

    // Mean current (codes) of channel c over the last n samples received.
    static double meanCurrent(const Received& r, std::size_t c, std::size_t n)
    {
        const std::size_t samples = r.samples.size() / 4;
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t s = samples - std::min(samples, n); s < samples; ++s, ++count) {
            sum += r.samples[4 * s + 2 + c];
        }
        return count == 0 ? NAN : sum / static_cast<double>(count);
    }

    // The code of word w in the image the board has applied.
    int16_t appliedCode(uint16_t w) const
    {
        return static_cast<int16_t>(module->appliedImage().at(w));
    }
};

TEST_F(Procedures, OffsetRecalibrationBringsEveryChannelsMeanCurrentToZero)
{
    connectTo(openInput());
    const Received before = receive(2500);
    EXPECT_NEAR(meanCurrent(before, 0, 2500), 100.0 / PicoampsPerCode, 3.0);
    EXPECT_NEAR(meanCurrent(before, 1, 2500), 100.0 / PicoampsPerCode, 1.0);

    ASSERT_EQ(device->turnOffsetRecalibrationOnOff({0, 1}, {true, true}, true), Success);
    drainUntil([&] { return offsetStatuses(); }, {ProcedureSucceeded, ProcedureSucceeded});
    EXPECT_EQ(
        offsetStatuses(), (std::vector<ProcedureStatus_t>{ProcedureSucceeded, ProcedureSucceeded}));

    // The offsets the board adds cancel the 100 pA of each channel.
    EXPECT_NEAR(appliedCode(ProcedureModel::CurrentOffsetWord), -328, 2);
    EXPECT_NEAR(appliedCode(ProcedureModel::CurrentOffsetWord + 1), -328, 1);
    EXPECT_EQ(module->appliedImage().at(ProcedureModel::DigitalOffsetWord) & 0x3, 0x3);
    const Received after = receive(2500);
    EXPECT_LT(std::fabs(meanCurrent(after, 0, 2500)), 5.0);
    EXPECT_LT(std::fabs(meanCurrent(after, 1, 2500)), 5.0);
    // A cycle later the worker is idle again, and the other procedure free.
    receive(12500);
    EXPECT_EQ(device->turnLjcOnOff({0}, {true}, true), Success);
}

TEST_F(Procedures, LiquidJunctionConvergesOnACellAndFailsOnAnOpenInput)
{
    connectTo(openInput());
    ASSERT_EQ(device->turnLjcOnOff({0, 1}, {true, true}, true), Success);
    // The other procedure waits while this one runs.
    EXPECT_EQ(device->turnOffsetRecalibrationOnOff({0}, {true}, true),
        ErrorLiquidJunctionAndRecalibration);
    // Until both have ended and the open input's restored voltage is on the
    // board.
    receiveUntil([&](const Received&) {
        return ljStatuses() == std::vector<ProcedureStatus_t>{ProcedureSucceeded, ProcedureFailed}
        && appliedCode(ProcedureModel::LiquidJunctionWord + 1) == 0;
    });
    ASSERT_EQ(ljStatuses(), (std::vector<ProcedureStatus_t>{ProcedureSucceeded, ProcedureFailed}));

    // The cell's current vanishes at its resting potential, -20 mV.
    std::vector<Measurement_t> voltages;
    ASSERT_EQ(device->getLiquidJunctionVoltages({0, 1}, voltages), Success);
    EXPECT_NEAR(voltages[0].getNoPrefixValue(), -0.020, 0.00026);
    EXPECT_NEAR(appliedCode(ProcedureModel::LiquidJunctionWord), -160, 2);
    const Received after = receive(2500);
    EXPECT_LT(std::fabs(meanCurrent(after, 0, 2500)), 5.0);
    // Nothing answered on the open input: its voltage from before is back.
    EXPECT_NEAR(voltages[1].getNoPrefixValue(), 0.0, 1e-12);
    EXPECT_EQ(appliedCode(ProcedureModel::LiquidJunctionWord + 1), 0);
}

TEST_F(Procedures, SaturatedInputRestoresItsVoltageAndAStopInterrupts)
{
    connectTo(saturatedInput());
    ASSERT_EQ(device->turnLjcOnOff({0, 1}, {true, true}, true), Success);
    // Channel 0 is stopped once it has made its first step.
    receiveUntil(
        [&](const Received&) { return appliedCode(ProcedureModel::LiquidJunctionWord) != 0; });
    ASSERT_EQ(ljStatuses(), (std::vector<ProcedureStatus_t>{ProcedureRunning, ProcedureRunning}));
    ASSERT_EQ(device->turnLjcOnOff({0}, {false}, true), Success);
    receiveUntil([&](const Received&) {
        return ljStatuses()
            == std::vector<ProcedureStatus_t>{ProcedureInterrupted, ProcedureSaturated}
        && appliedCode(ProcedureModel::LiquidJunctionWord + 1) == 0;
    });
    ASSERT_EQ(
        ljStatuses(), (std::vector<ProcedureStatus_t>{ProcedureInterrupted, ProcedureSaturated}));

    std::vector<Measurement_t> voltages;
    ASSERT_EQ(device->getLiquidJunctionVoltages({0, 1}, voltages), Success);
    // Eleven steps of -12.5 mV went nowhere: the voltage from before is back.
    EXPECT_NEAR(voltages[1].getNoPrefixValue(), 0.0, 1e-12);
    EXPECT_EQ(appliedCode(ProcedureModel::LiquidJunctionWord + 1), 0);
    // The interrupted channel keeps the voltage it had reached.
    voltages[0].convertToPrefix(PrefixMilli);
    EXPECT_LT(voltages[0].value, 0.0);
    EXPECT_EQ(
        appliedCode(ProcedureModel::LiquidJunctionWord), std::lround(voltages[0].value / 0.125));
}

} // namespace
