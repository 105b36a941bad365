// The single-channel ZQ2E amplifier: what its tables compute and their
// agreement with its simulated chip, the ZQ2 compensation registers (the membrane range bit, the
// leak scale that follows the current range, the prediction gain), the
// readout offset conversion, and connect, stream, range and rate against
// its simulated chip on the manual clock.

#include "devicelib/ftdi/models/TravikMirelZQ2E.h"
#include "devicelib/ftdi/models/TravikConnectFixture.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifierCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavu_test {
namespace {

using Zq2e = Probe<TravikMirelZQ2E>;

constexpr uint16_t SwitchWordsOpcode = 0x0801;
constexpr uint16_t RegistersOpcode = 0x0802;
constexpr uint32_t UserParamLeak = 8;

// What the model's tables compute from its records (range steps from
// their maxima, switch bits from their codes, counts from the lists), and
// its agreement with the simulated amplifier's own description.
TEST(TravikMirelZQ2E, TablesFollowTheirCodesAndFormulasAndTheSimulatedDescription)
{
    Zq2e m("ZQ2E0001");
    EXPECT_EQ(m.fwName, m.deviceName);
    EXPECT_EQ(m.upgradeNotes, "");
    EXPECT_EQ(m.totalChannelsNum, 2u);
    EXPECT_EQ(m.switches.tables().txDataWordsNum, 3u);

    // Steps: max x 2^-15, the voltage-clamp voltage and the current-clamp
    // current ranges with the factor 1.5; the reported offset's codes span
    // -750 mV to 750 mV less one step; the bridge's 255 steps span 40 MOhm.
    const double lsb = std::ldexp(1.0, -15);
    EXPECT_EQ(m.vcCurrentRangesArray().at(0).step, 300.0 * lsb);
    EXPECT_EQ(m.vcVoltageRangesArray().at(0).step, 500.0 * lsb * 1.5);
    EXPECT_EQ(m.ccCurrentRangesArray().at(0).step, 2500.0 * lsb * 1.5);
    EXPECT_EQ(m.ccCurrentRangesArray().at(1).step, 100.0 * lsb * 1.5);
    EXPECT_EQ(m.ccVoltageRangesArray().at(0).step, 700.0 * lsb);
    EXPECT_EQ(m.liquidJunctionResolution, m.vcVoltageRangesArray().at(0).step);
    EXPECT_EQ(TravikMirelZQ2E::readoutOffsetParams.max, 750.0 - 750.0 * lsb);
    EXPECT_EQ(TravikZq2Device::bridgeResistanceParams.step, 40.0 / 255.0);
    EXPECT_EQ(m.switches.tables().defaultSwitches.lut, switchCode("1100011011100"));
    EXPECT_EQ(m.switches.tables().vcVoltageFilterSwitches.lut, switchCodes({"11", "10"}));

    const ModelCatalogueEntry_t* entry = ModelCatalogue::find(TypeMirelZQ2E);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->create, nullptr);
    const std::unique_ptr<MessageDispatcher> built = entry->create("ZQ2E0002");
    EXPECT_NE(dynamic_cast<TravikMirelZQ2E*>(built.get()), nullptr);
    sim::SimulatedFtdiAmplifierModel sim;
    ASSERT_TRUE(sim::SimulatedFtdiAmplifierCatalogue::find(TypeMirelZQ2E, sim));
    EXPECT_EQ(m.switches.tables().txDataWordsNum, sim.switchWordsNum);
    EXPECT_EQ(m.channelRegistersStride, sim.registerStride);
    EXPECT_EQ(m.tuners.registers().voltageHoldRegister, sim.holdingVoltageRegister);
    EXPECT_EQ(
        m.compensationBooks.tables().compensationRegistersNum, sim.compensationRegisters.size());
    EXPECT_EQ(m.readoutOffsetZeroCode, sim.offsetZeroCode);
    EXPECT_EQ(m.liquidJunctionResolution, sim.offsetMillivoltsPerCode);
}

class Zq2eCompensations : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.initializeCompensations();
        model.selectedChannelIdx = 0;
    }
    void setEnables(bool vc, bool cc, std::initializer_list<uint32_t> types)
    {
        model.areVcCompensationsActivated = vc;
        model.areCcCompensationsActivated = cc;
        for (auto& flags : model.compensationsEnableFlags) {
            flags.assign(1, false);
        }
        for (uint32_t t : types) {
            model.compensationsEnableFlags[t] = {true};
        }
    }
    void setValue(uint32_t parameter, double value)
    {
        model.compensationControls[parameter][0].value = value;
    }
    std::vector<uint16_t> registerValues()
    {
        std::vector<uint16_t> payload(16, 0);
        model.fillCompensationRegisters(payload);
        std::vector<uint16_t> values;
        for (std::size_t k = 1; k < payload.size(); k += 2) {
            values.push_back(payload[k]);
        }
        return values;
    }

    Zq2e model{"ZQ2E0003"};
};

TEST_F(Zq2eCompensations, RegisterValuesCarryTheMembraneRangeBitAndTheLeakScaleOfTheRange)
{
    // A row starts as 0, 5, 0, 0, 0, gain 2, 100, 0, 0, 0, 0.
    EXPECT_EQ(model.compValueMatrix.at(0),
        (std::vector<double>{0.0, 5.0, 0.0, 0.0, 0.0, 0.0, 100.0, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(model.compensationControls[U_RsPg][0].value, 2.0);

    setEnables(false, false, {});
    std::vector<uint16_t> payload(16, 0);
    EXPECT_TRUE(model.fillCompensationRegisters(payload));
    for (uint16_t k = 0; k < 8; ++k) {
        EXPECT_EQ(payload[2 * k], k);
    }

    struct Case {
        double cm;
        bool vc;
        std::initializer_list<uint32_t> types;
        uint16_t rangeIdx;
        std::vector<uint16_t> values;
    };
    setValue(U_CpVc, 3.0);
    setValue(U_Rs, 10.0);
    setValue(U_RsCp, 50.0);
    setValue(UserParamLeak, 5.0);
    // Cp 3/0.125 = 24; Cm 44.84375 -> (44.84375-5)/0.15625 = 255, Cm 45 ->
    // (45-40)/1.25 = 4 with the range bit; Rs x Cm 450/6.25 = 72; correction
    // 5/0.1 = 50; prediction 450/2/10 = 22.5 -> 23; leak 5/0.078125 = 64 on
    // range 0, 5/0.78125 = 6.4 -> 6 on the others.
    // clang-format off
    const Case cases[] = {
        {44.84375, false, {},                 0, {255, 255,       255, 255, 255, 255, 255, 255}},
        {45.0,     false, {},                 0, {255, 256 + 255, 255, 255, 255, 255, 255, 255}},
        {44.84375, true,  {1},                0, {255, 0,         183,      255, 255, 255, 255, 255}},
        {45.0,     true,  {1},                0, {255, 507,       183,      255, 255, 255, 255, 255}},
        {45.0,     true,  {0, 1, 3, 4, 5},    0, {231, 507,       183, 205, 232, 191, 255, 255}},
        {45.0,     true,  {5},                1, {255, 256 + 255, 255, 255, 255, 249, 255, 255}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cm << ' ' << c.vc << ' ' << c.rangeIdx);
        setValue(U_Cm, c.cm);
        model.vcCurrentRanges.select(c.rangeIdx);
        setEnables(c.vc, false, c.types);
        EXPECT_EQ(registerValues(), c.values);
    }
}

TEST_F(Zq2eCompensations, RangeChecksFollowTheLeakScaleAndRefuseValuesThatAreNotNumbers)
{
    setEnables(true, false, {});
    // Right after the set-up, with the group on, the values pass.
    EXPECT_TRUE(model.compensationsWithinRanges());
    struct Case {
        uint16_t rangeIdx;
        double leak;
        bool within;
    };
    for (const Case& c : {Case{0, 19.921875, true}, Case{0, 19.921875 + 0.078125 / 2.0, false},
             Case{1, 150.0, true}, Case{1, 199.21875 + 0.78125 / 2.0, false}}) {
        SCOPED_TRACE(testing::Message() << c.rangeIdx << ' ' << c.leak);
        model.vcCurrentRanges.select(c.rangeIdx);
        setValue(UserParamLeak, c.leak);
        EXPECT_EQ(model.compensationsWithinRanges(), c.within);
    }
    setValue(UserParamLeak, 0.0);
    for (double bad :
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        setValue(U_Cm, bad);
        setEnables(false, false, {});
        EXPECT_FALSE(model.compensationsWithinRanges());
    }
    setValue(U_Cm, 5.0);
    // A gain that is not usable never passes while the group is on.
    setEnables(true, false, {4});
    setValue(U_RsPg, 0.0);
    EXPECT_FALSE(model.compensationsWithinRanges());
    EXPECT_EQ(registerValues().at(4), 255);

    // The leak control reports the limits of the selected range.
    for (uint16_t rangeIdx : {uint16_t{0}, uint16_t{2}}) {
        model.vcCurrentRanges.select(rangeIdx);
        CompensationControl_t leak;
        ASSERT_EQ(
            model.getCompensationControl(CompensationUserParams_t(UserParamLeak), leak), Success);
        EXPECT_EQ(leak.max, rangeIdx == 0 ? 19.921875 : 199.21875);
        EXPECT_EQ(leak.step, rangeIdx == 0 ? 0.078125 : 0.78125);
        EXPECT_EQ(leak.decimals, rangeIdx == 0 ? 2 : 1);
    }
}

// A value beyond a register, left behind by a range change (which sends
// nothing) or set past the checks, codes the register's last code instead
// of wrapping into another register value.
TEST_F(Zq2eCompensations, ValuesBeyondARegisterCodeItsLastCode)
{
    setEnables(true, true, {0, 1, 3, 4, 5, 6, 7});
    // 150 nS, taken on a larger current range, is beyond the smallest
    // range's 19.921875 nS: its leak register holds 255 - 255.
    model.vcCurrentRanges.select(1);
    setValue(UserParamLeak, 150.0);
    ASSERT_TRUE(model.compensationsWithinRanges());
    model.vcCurrentRanges.select(0);
    EXPECT_FALSE(model.compensationsWithinRanges());
    EXPECT_EQ(registerValues().at(5), 0);
    setValue(UserParamLeak, 0.0);

    for (uint32_t parameter : {uint32_t{U_CpVc}, uint32_t{U_Cm}, uint32_t{U_Rs}, uint32_t{U_RsCp},
             6u, UserParamLeak, uint32_t{U_CpCc}, 10u}) {
        for (double value : {1e10, -1e10}) {
            SCOPED_TRACE(testing::Message() << parameter << ' ' << value);
            const double kept = model.compensationControls[parameter][0].value;
            setValue(parameter, value);
            const std::vector<uint16_t> values = registerValues();
            for (std::size_t k = 0; k < values.size(); ++k) {
                // Register 1 carries the membrane range bit above its codes.
                EXPECT_LE(values[k], k == 1 ? 256 + 255 : 255) << k;
            }
            setValue(parameter, kept);
        }
    }
    setValue(U_Cm, 1e10);
    EXPECT_EQ(registerValues().at(1), 256 + 255 - 255);
}

TEST_F(Zq2eCompensations, TheReportedOffsetIsConvertedToTheVoltageRangesPrefixOnReadoutOne)
{
    model.readoutOffset = 100 * model.liquidJunctionResolution;
    EXPECT_EQ(model.readoutOffset, 2.288818359375);
    struct Case {
        uint16_t readout;
        int32_t prefix;
        double correction;
    };
    // clang-format off
    const Case cases[] = {
        {1, PrefixMilli, 2.288818359375},
        {1, PrefixNone,  0.002288818359375},
        {0, PrefixMilli, 0.0},
    };
    // clang-format on
    for (const Case& c : cases) {
        model.selectedVoltageReadoutIdx = c.readout;
        model.voltageRange.prefix = c.prefix;
        model.updateReadoutOffset();
        EXPECT_EQ(model.readoutOffsetCorrection, c.correction) << c.readout << ' ' << c.prefix;
    }
}

using ZQ2EConnect = FtdiModelConnect;

class ZQ2EConnected : public ZQ2EConnect {
protected:
    void SetUp() override
    {
        ZQ2EConnect::SetUp();
        chip = attachChipOfType(TypeMirelZQ2E);
        ASSERT_NE(chip, nullptr);
        amplifier = chip->amplifier();
        ASSERT_NE(amplifier, nullptr);
        buildProbe<TravikMirelZQ2E>(TypeMirelZQ2E);
        ASSERT_EQ(connectDevice(chip->serial()), Success);
        model = dynamic_cast<Zq2e*>(device);
        ASSERT_NE(model, nullptr);
    }
    double gain() const { return model->compensationControls[U_RsPg].at(0).value; }

    std::shared_ptr<SimulatedFtdiChip> chip;
    std::shared_ptr<SimulatedFtdiAmplifier> amplifier;
    Zq2e* model = nullptr;
};

TEST_F(ZQ2EConnected, ConnectsStreamsChangesRangeAndRateAndDisconnects)
{
    EXPECT_TRUE(chip->isChannelOpen('B'));
    EXPECT_EQ(amplifier->samplingRateHz(), 1220.703125);
    // All off from register 0: 255, then 255 + 256 x h (Cm 5: h 0), 255 ...
    const std::vector<uint16_t> allOff{
        0, 255, 1, 255, 2, 255, 3, 255, 4, 255, 5, 255, 6, 255, 7, 255};
    bool allOffSent = false;
    for (const SimulatedFtdiAmplifier::ReceivedFrame& f :
        amplifier->receivedFrames(RegistersOpcode)) {
        allOffSent = allOffSent || f.payload == allOff;
    }
    EXPECT_TRUE(allOffSent);
    for (const SimulatedFtdiAmplifier::ReceivedFrame& f :
        amplifier->receivedFrames(SwitchWordsOpcode)) {
        EXPECT_EQ(f.payload.size(), 3u);
    }
    EXPECT_GT(readData(), 0u);
    ASSERT_EQ(run([&] { return device->setVcCurrentRange(3, true); }), Success);
    EXPECT_EQ(amplifier->currentPicoampsPerCode(), 300000.0 / 32768.0);
    EXPECT_EQ(amplifier->switchWords().at(0) & (0x3800 | 0x00C0), 0x3800 | 0x0080);
    ASSERT_EQ(run([&] { return device->setSamplingRate(4, true); }), Success);
    EXPECT_EQ(amplifier->samplingRateHz(), 50000.0);
    EXPECT_GT(readData(), 0u);
    ErrorCodes_t disconnected = ErrorUnknown;
    drive([&] { disconnected = device->disconnect(); });
    EXPECT_EQ(disconnected, Success);
    delete device;
    device = nullptr;
    EXPECT_FALSE(chip->isChannelOpen('B'));
}

TEST_F(ZQ2EConnected, TheGainFollowsOnlyAnAcceptedOptionAndValuesPassRightAfterConnect)
{
    EXPECT_EQ(gain(), 2.0);
    ASSERT_EQ(run([&] { return model->setSelectedChannelOption(1); }), Success);
    EXPECT_EQ(amplifier->switchWords().at(0) & 0x0400, 0x0400);
    EXPECT_EQ(gain(), 3.0);
    EXPECT_EQ(run([&] { return model->setSelectedChannelOption(2); }), ErrorValueOutOfRange);
    amplifier->refuseFrames(-1, SwitchWordsOpcode);
    EXPECT_NE(run([&] { return model->setSelectedChannelOption(0); }), Success);
    EXPECT_EQ(gain(), 3.0);
    amplifier->refuseFrames(0, SwitchWordsOpcode);

    ASSERT_EQ(run([&] { return device->enableVcCompensations(true, true); }), Success);
    ASSERT_EQ(
        run([&] { return device->enableCompensation({0}, CompCslowRs, {true}, true); }), Success);
    ASSERT_EQ(run([&] { return device->setCompensationValues({0}, U_Cm, {45.0}, true); }), Success);
    EXPECT_EQ(amplifier->registers().at(1), 507);
    EXPECT_EQ(run([&] {
        return device->setCompensationValues(
            {0}, U_Cm, {std::numeric_limits<double>::infinity()}, true);
    }),
        ErrorValueOutOfRange);
    EXPECT_EQ(amplifier->registers().at(1), 507);
}

// The compensation operation chooses the prediction-gain option through
// the model's own option setter, while it holds the command lock: the
// switch bit reaches the amplifier and the gain follows, both ways; a
// refused image keeps both and its failure is answered.
TEST_F(ZQ2EConnected, TheOptionOperationChoosesTheGainThroughTheModel)
{
    ASSERT_EQ(run([&] { return device->enableVcCompensations(true, true); }), Success);
    ASSERT_EQ(
        run([&] { return device->setCompensationOptions({0}, CompRsPg, {1}, true); }), Success);
    EXPECT_EQ(amplifier->switchWords().at(0) & 0x0400, 0x0400);
    EXPECT_EQ(gain(), 3.0);
    ASSERT_EQ(
        run([&] { return device->setCompensationOptions({0}, CompRsPg, {0}, true); }), Success);
    EXPECT_EQ(amplifier->switchWords().at(0) & 0x0400, 0);
    EXPECT_EQ(gain(), 2.0);

    amplifier->refuseFrames(-1, SwitchWordsOpcode);
    EXPECT_EQ(run([&] { return device->setCompensationOptions({0}, CompRsPg, {1}, true); }),
        ErrorSendMessageFailed);
    amplifier->refuseFrames(0, SwitchWordsOpcode);
    EXPECT_EQ(amplifier->switchWords().at(0) & 0x0400, 0);
    EXPECT_EQ(gain(), 2.0);
}

// The data consumer decodes the amplifier's offset reports on its own
// thread while the control thread switches between voltage and current
// clamp, which changes the readout and the voltage range that the offset
// correction is derived with: the thread checker watches the state they
// share. Afterwards the correction is the reported offset in current clamp
// and nothing in voltage clamp.
TEST_F(ZQ2EConnected, OffsetReportsAreTakenWhileTheControlThreadChangesTheReadout)
{
    using namespace std::chrono_literals;
    // 100 codes of 0.02288818359375 mV, reported every 5 ms.
    const double offset = 100 * 0.02288818359375;
    amplifier->setVoltageOffset(0, offset);
    amplifier->setOffsetReportPeriod(5ms);

    std::atomic<bool> done{false};
    std::atomic<bool> consuming{false};
    std::atomic<int> reports{0};
    std::thread consumer;
    const auto consume = [&] {
        std::vector<int16_t> data(TravikDevice::RxDataValuesNum);
        while (!done) {
            RxOutput_t out;
            if (device->getNextMessage(out, data.data()) == Success
                && out.msgTypeId == MsgTypeIdVoltageOffset) {
                EXPECT_EQ(data[0], 100);
                ++reports;
            }
        }
        consuming = false;
    };
    clock->runDriven(
        [&] {
            consuming = true;
            consumer = std::thread(consume);
            // Current clamp, voltage clamp, ... ending in voltage clamp.
            for (int change = 0; change < 8 || reports < 8; ++change) {
                EXPECT_EQ(device->setClampingModalityByIndex(change % 2 == 0 ? 2 : 0, true, false),
                    Success);
            }
            EXPECT_EQ(device->setClampingModalityByIndex(0, true, false), Success);
            done = true;
            // Waits on the clock, so that the consumer's wait ends.
            while (consuming) {
                deviceClock().sleepFor(1ms);
            }
        },
        [&]() -> std::size_t {
            const std::lock_guard<std::mutex> lock(probeMutex());
            ModelThreadsView* view = latestProbe();
            if (view != nullptr && view->threadAboutToRun()) {
                return std::numeric_limits<std::size_t>::max();
            }
            return 1 + (consuming ? 1 : 0) + (view != nullptr ? view->idleThreads() : 0);
        });
    consumer.join();
    EXPECT_GE(reports, 8);
    EXPECT_EQ(model->readoutOffset.load(), offset);
    // The last change went back to voltage clamp (readout 0): no correction.
    EXPECT_EQ(model->selectedVoltageReadoutIdx, 0);
    EXPECT_EQ(model->readoutOffsetCorrection.load(), 0.0);
    ASSERT_EQ(run([&] { return device->setClampingModalityByIndex(2, true, false); }), Success);
    EXPECT_EQ(model->readoutOffsetCorrection.load(), offset);
}

// Every compensation value is checked against its limits whichever group
// is on: the values beyond them (not numbers, infinities, 1e10, a step
// beyond either end) are refused with the registers, the frames sent and
// the recorded values as they were; the limits themselves are taken. A value
// taken while its group was off would reach the registers once the group is
// switched on (a membrane capacitance of 1e10 pF came back in voltage clamp
// as register value 0xFEFF).
TEST_F(ZQ2EConnected, EveryCompensationValueIsCheckedWhicheverGroupIsOn)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Limits {
        const char* what;
        uint32_t parameter;
        double min;
        double max;
        double step;
    };
    // The leak conductance's limits follow the VC current range: the
    // smallest range in voltage clamp, the largest in current clamp.
    const auto limits = [](bool voltageClamp) {
        const double leakMax = voltageClamp ? 19.921875 : 199.21875;
        const double leakStep = voltageClamp ? 0.078125 : 0.78125;
        // clang-format off
        return std::vector<Limits>{
            {"VC pipette capacitance", U_CpVc,          0.0, 31.875,  0.125},
            {"membrane capacitance",   U_Cm,            5.0, 358.75,  0.15625},
            {"access resistance",      U_Rs,            0.0, 100.0,   0.1},
            {"correction percentage",  U_RsCp,          0.0, 100.0,   1.0},
            {"prediction percentage",  6,               0.0, 150.0,   1.0},
            {"leak conductance",       UserParamLeak,   0.0, leakMax, leakStep},
            {"CC pipette capacitance", U_CpCc,          0.0, 31.875,  0.125},
            {"bridge resistance",      10,              0.0, 40.0,    40.0 / 255.0},
        };
        // clang-format on
    };
    const auto setValue = [&](uint32_t parameter, double value) {
        return run([&] {
            return device->setCompensationValues(
                {0}, CompensationUserParams_t(parameter), {value}, true);
        });
    };

    for (const bool voltageClamp : {false, true}) {
        SCOPED_TRACE(voltageClamp ? "voltage clamp" : "current clamp");
        // Current clamp: only the current-clamp group is on. Voltage clamp:
        // only its group, with every voltage-clamp compensation requested.
        ASSERT_EQ(run([&] {
            return device->setClampingModalityByIndex(voltageClamp ? 0 : 2, true, false);
        }),
            Success);
        ASSERT_EQ(model->areVcCompensationsActivated, voltageClamp);
        ASSERT_EQ(model->areCcCompensationsActivated, !voltageClamp);
        if (voltageClamp) {
            for (CompensationTypes_t type : {CompCfast, CompCslowRs, CompRsCp, CompRsPg}) {
                ASSERT_EQ(run([&] { return device->enableCompensation({0}, type, {true}, true); }),
                    Success);
            }
        }
        for (const Limits& l : limits(voltageClamp)) {
            const double initial = model->compValueMatrix.at(0).at(l.parameter);
            const std::vector<std::pair<double, bool>> values{{nan, false}, {inf, false},
                {-inf, false}, {1e10, false}, {-1e10, false}, {l.max + l.step, false},
                {l.min - l.step, false}, {l.max, true}, {l.min, true}};
            for (const auto& [value, taken] : values) {
                SCOPED_TRACE(testing::Message() << l.what << ' ' << value);
                const auto registers = amplifier->registers();
                const std::size_t frames = amplifier->receivedFrames(RegistersOpcode).size();
                const double before = model->compensationControls[l.parameter].at(0).value;
                const ErrorCodes_t result = setValue(l.parameter, value);
                if (!taken) {
                    EXPECT_EQ(result, ErrorValueOutOfRange);
                    EXPECT_EQ(amplifier->registers(), registers);
                    EXPECT_EQ(amplifier->receivedFrames(RegistersOpcode).size(), frames);
                    EXPECT_EQ(model->compensationControls[l.parameter].at(0).value, before);
                    EXPECT_EQ(model->compValueMatrix.at(0).at(l.parameter), initial);
                    continue;
                }
                EXPECT_EQ(result, Success);
                EXPECT_EQ(model->compValueMatrix.at(0).at(l.parameter), value);
                ASSERT_EQ(setValue(l.parameter, initial), Success);
            }
        }
    }
    // Register 1 codes the membrane capacitance of 5 pF (code 0, sent as
    // 255 - code), not a value refused in current clamp.
    EXPECT_EQ(amplifier->registers().at(1), 255);
}

} // namespace
} // namespace tavu_test
