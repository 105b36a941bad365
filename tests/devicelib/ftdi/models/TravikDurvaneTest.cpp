// The four- and eight-channel ZQ2 amplifiers built for the partner
// instrument: what their tables compute and their agreement with the
// simulated chips, the register blocks of 15,
// and against their simulated chips on the manual clock the holding and
// offset registers, the default switches and the refusals of a channel or
// readout beyond the model.

#include "devicelib/ftdi/models/TravikConnectFixture.h"
#include "devicelib/ftdi/models/TravikFenraDurvane.h"
#include "devicelib/ftdi/models/TravikGorskDurvane.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifierCatalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

using FenraDurvane = Probe<TravikFenraDurvane>;
using GorskDurvane = Probe<TravikGorskDurvane>;

constexpr uint16_t RegistersOpcode = 0x0802;
constexpr uint16_t SwitchWordsOpcode = 0x0801;

// What both builds compute from their records: the counts and the channel
// words that follow the channel count, the default bits from their code,
// the scaled steps, the rate selected at index 0; and their agreement with
// the simulated amplifier's own description.
template <typename Model>
void expectPartnerTables(
    Model& m, DeviceTypes_t type, uint16_t channels, const std::string& defaults)
{
    EXPECT_EQ(m.fwName, m.deviceName);
    EXPECT_EQ(m.totalChannelsNum, 2 * channels);
    EXPECT_EQ(m.switches.tables().txDataWordsNum, 3 + channels);
    EXPECT_EQ(m.switches.tables().defaultSwitches.lut, switchCode(defaults));
    EXPECT_EQ(m.samplingRatesNum(), 7u);
    EXPECT_EQ(m.samplingRate.value, 1.25);
    EXPECT_EQ(m.vcVoltageRangesArray().at(0).step, 0.0335693359375);
    EXPECT_EQ(m.ccCurrentRangesArray().at(0).step, 0.1678466796875);
    const std::string last = "CH" + std::to_string(channels) + "_";
    EXPECT_EQ(m.switches.tables().switchWordsNames.back().at(0), last + "VC_EN1");
    EXPECT_EQ(m.switches.tables().switchWordsNames.back().at(13), last + "Protocol_EN");

    sim::SimulatedFtdiAmplifierModel sim;
    ASSERT_TRUE(sim::SimulatedFtdiAmplifierCatalogue::find(type, sim));
    EXPECT_EQ(m.currentChannelsNum, sim.channels);
    EXPECT_EQ(m.voltageChannelsNum, sim.channels);
    EXPECT_EQ(m.switches.tables().txDataWordsNum, sim.switchWordsNum);
    EXPECT_EQ(m.channelRegistersStride, sim.registerStride);
    EXPECT_EQ(m.tuners.registers().voltageHoldRegister, sim.holdingVoltageRegister);
    std::vector<double> ratesHz;
    for (const Measurement_t& rate : m.samplingRatesArray()) {
        ratesHz.push_back(rate.value * 1000.0);
    }
    EXPECT_EQ(ratesHz, sim.samplingRatesHz);
}

TEST(TravikDurvane, BothBuildsComputeTheirChannelTablesAndAgreeWithTheirSimulation)
{
    FenraDurvane four("FD0001");
    expectPartnerTables(four, TypeFenraDurvane, 4, "110110110001111100000000100100100100");
    GorskDurvane eight("GD0001");
    expectPartnerTables(
        eight, TypeGorskDurvane, 8, "110110110001111100000000100100100100100100100100");
}

TEST(TravikDurvane, CompensationRegistersOfTheLastChannelsFollowTheStrideOf15)
{
    struct Case {
        uint16_t channel;
        uint16_t first;
    };
    FenraDurvane four("FD0002");
    GorskDurvane eight("GD0002");
    four.initializeCompensations();
    eight.initializeCompensations();
    // Channel 3 of the four-channel build: 49 to 56; channel 7 of the
    // eight-channel build: 109 to 116.
    for (const Case& c : {Case{3, 49}, Case{7, 109}}) {
        SCOPED_TRACE(c.channel);
        std::vector<uint16_t> payload(16, 0);
        if (c.channel < 4) {
            four.selectedChannelIdx = c.channel;
            four.fillCompensationRegisters(payload);
        } else {
            eight.selectedChannelIdx = c.channel;
            eight.fillCompensationRegisters(payload);
        }
        for (uint16_t k = 0; k < 8; ++k) {
            EXPECT_EQ(payload[2 * k], c.first + k);
        }
    }
}

TEST(TravikDurvane, TheFactoryBuildsBothClasses)
{
    const ModelCatalogueEntry_t* four = ModelCatalogue::find(TypeFenraDurvane);
    const ModelCatalogueEntry_t* eight = ModelCatalogue::find(TypeGorskDurvane);
    ASSERT_NE(four, nullptr);
    ASSERT_NE(eight, nullptr);
    ASSERT_NE(four->create, nullptr);
    ASSERT_NE(eight->create, nullptr);
    EXPECT_NE(dynamic_cast<TravikFenraDurvane*>(four->create("FD0003").get()), nullptr);
    EXPECT_NE(dynamic_cast<TravikGorskDurvane*>(eight->create("GD0003").get()), nullptr);
}

class DurvaneConnected : public FtdiModelConnect {
protected:
    template <typename Model> void connectType(DeviceTypes_t type)
    {
        chip = attachChipOfType(type);
        ASSERT_NE(chip, nullptr);
        amplifier = chip->amplifier();
        ASSERT_NE(amplifier, nullptr);
        buildProbe<Model>(type);
        ASSERT_EQ(connectDevice(chip->serial()), Success);
    }
    std::size_t frames(uint16_t opcode) const { return amplifier->receivedFrames(opcode).size(); }
    uint16_t reg(uint16_t address) const
    {
        const auto registers = amplifier->registers();
        const auto it = registers.find(address);
        return it == registers.end() ? 0xDEAD : it->second;
    }

    std::shared_ptr<SimulatedFtdiChip> chip;
    std::shared_ptr<SimulatedFtdiAmplifier> amplifier;
};

TEST_F(DurvaneConnected, FourChannelsHoldingAndOffsetGoToTheChannelsBlock)
{
    connectType<TravikFenraDurvane>(TypeFenraDurvane);
    // The default switches leave word 2 bit 7 set.
    EXPECT_EQ(amplifier->switchWords().at(2) & 0x0080, 0x0080);

    // 10 mV in steps of 0.0335693359375 mV: code 298, in 42 (low) and 43.
    ASSERT_EQ(run([&] {
        return device->setHoldingVoltageTuner({2}, {Measurement_t(10.0, PrefixMilli, "V")}, true);
    }),
        Success);
    EXPECT_EQ(reg(42), 298);
    EXPECT_EQ(reg(43), 0);
    // 30 pA of the +-300 pA range: round(30 x 32767 / 300) = 3277 in 47.
    ASSERT_EQ(run([&] {
        return device->setCalibVcCurrentOffset({2}, {Measurement_t(30.0, PrefixPico, "A")}, true);
    }),
        Success);
    EXPECT_EQ(reg(47), 3277);

    // Channel 3's compensation registers as the amplifier receives them.
    ASSERT_EQ(run([&] { return device->enableVcCompensations(true, true); }), Success);
    ASSERT_EQ(
        run([&] { return device->enableCompensation({3}, CompCfast, {true}, true); }), Success);
    ASSERT_EQ(
        run([&] { return device->setCompensationValues({3}, U_CpVc, {10.0}, true); }), Success);
    EXPECT_EQ(reg(49), 255 - 80);
    for (uint16_t r = 50; r <= 56; ++r) {
        EXPECT_NE(reg(r), 0xDEAD) << r;
    }

    // A channel beyond the four: refused, nothing sent.
    const std::size_t sent = frames(RegistersOpcode);
    EXPECT_EQ(run([&] {
        return device->setHoldingVoltageTuner({4}, {Measurement_t(1.0, PrefixMilli, "V")}, true);
    }),
        ErrorValueOutOfRange);
    EXPECT_EQ(frames(RegistersOpcode), sent);
}

TEST_F(DurvaneConnected, EightChannelsReachTheLastBlockAndRefuseReadoutFour)
{
    connectType<TravikGorskDurvane>(TypeGorskDurvane);
    // Every channel word: CH_VC_EN1 set, CH_VC_CorrBW and CH_VC_Pred_range clear.
    for (uint16_t w = 3; w <= 10; ++w) {
        EXPECT_EQ(amplifier->switchWords().at(w) & 0x0601, 0x0001) << w;
    }
    ASSERT_EQ(run([&] {
        return device->setHoldingVoltageTuner({7}, {Measurement_t(-10.0, PrefixMilli, "V")}, true);
    }),
        Success);
    EXPECT_EQ(reg(117), static_cast<uint16_t>(-298));
    EXPECT_EQ(reg(118), 0xFFFF);

    ASSERT_EQ(run([&] { return device->enableVcCompensations(true, true); }), Success);
    ASSERT_EQ(
        run([&] { return device->enableCompensation({7}, CompCfast, {true}, true); }), Success);
    ASSERT_EQ(
        run([&] { return device->setCompensationValues({7}, U_CpVc, {1.0}, true); }), Success);
    EXPECT_EQ(reg(109), 255 - 8);
    EXPECT_NE(reg(116), 0xDEAD);

    const std::size_t sent = frames(RegistersOpcode);
    for (uint16_t readout : {2, 3}) {
        EXPECT_EQ(run([&] { return device->selectVoltageReadout(readout, true); }), Success);
    }
    EXPECT_EQ(run([&] { return device->selectVoltageReadout(4, true); }), ErrorValueOutOfRange);
    EXPECT_EQ(run([&] { return device->selectCurrentReadout(4, true); }), ErrorValueOutOfRange);
    EXPECT_EQ(frames(RegistersOpcode), sent + 2);
    const std::size_t switches = frames(SwitchWordsOpcode);
    EXPECT_EQ(run([&] { return device->enableCompensation({8}, CompCfast, {true}, true); }),
        ErrorValueOutOfRange);
    EXPECT_EQ(frames(SwitchWordsOpcode), switches);
}

// A protocol stop after a range change: the rest value taken under the
// larger range is held at the smaller range's end, and the rest protocol is
// sent and started (before, the stop was refused and the protocol ran on).
TEST_F(DurvaneConnected, AStopAfterARangeChangeStopsWithTheRestHeldAtTheRangesEnd)
{
    connectType<TravikFenraDurvane>(TypeFenraDurvane);
    auto* model = dynamic_cast<FenraDurvane*>(device);
    ASSERT_NE(model, nullptr);
    constexpr uint16_t CurrentStructureOpcode = 0x1001;
    constexpr uint16_t StartOpcode = 0x0C05;
    ASSERT_EQ(run([&] { return device->setClampingModalityByIndex(2, true, true); }), Success);
    ASSERT_EQ(run([&] { return device->setCcCurrentRange(1, true); }), Success);
    ASSERT_EQ(run([&] {
        return device->setCurrentProtocolStructure(
            3, 2, 1, Measurement_t(50.0, PrefixNano, "A"), false);
    }),
        Success);
    ASSERT_EQ(run([&] { return device->startProtocol(); }), Success);
    // 50 nA is beyond the +-2500 pA range.
    ASSERT_EQ(run([&] { return device->setCcCurrentRange(0, true); }), Success);
    const std::size_t structures = frames(CurrentStructureOpcode);
    const std::size_t starts = frames(StartOpcode);
    EXPECT_EQ(run([&] { return device->stopProtocol(); }), Success);
    const auto sent = amplifier->receivedFrames(CurrentStructureOpcode);
    ASSERT_EQ(sent.size(), structures + 1);
    const RangedMeasurement_t& range = model->ccCurrentRangesArray().at(0);
    const auto code = static_cast<uint32_t>(std::lround(range.max / range.step));
    EXPECT_EQ(sent.back().payload,
        (std::vector<uint16_t>{
            2, 2, 1, static_cast<uint16_t>(code & 0xFFFF), static_cast<uint16_t>(code >> 16)}));
    EXPECT_EQ(frames(StartOpcode), starts + 1);
}

} // namespace
} // namespace tavu_test
