// The amplifiers on the ZQ3 ab chip (types 51 to 55): what their tables
// compute, their register coding with exact equality, the six-register compensation
// messages with their caches, the mended register rules as the simulated
// amplifier's register map shows them, the refusals of bad input, and the
// Artix-7 boards' channel letters, FPGA boot and protocol limit.

#include "devicelib/ftdi/models/TravikBootingConnect.h"
#include "devicelib/ftdi/models/TravikConnectFixture.h"
#include "devicelib/ftdi/models/TravikFenraDurvane_zq3ab.h"
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab.h"
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab_artix7_PCBV01.h"
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab_artix7_PCBV02_V01.h"
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3ab_artix7_PCBV02_V02.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifierCatalogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

template <typename Model> class Zq3Probe : public Probe<Model> {
public:
    using Probe<Model>::Probe;
    using Model::pipetteCapacitanceOffset;
    using Model::protocolMaxItemsNum;
    using Model::protocolTimeRange;
    using Model::zq3SentRegisters;

    // Sets the selected channel's group, enables and values as a caller
    // of the hooks would find them.
    void set(uint16_t channel, bool vc, bool cc, std::vector<uint32_t> types)
    {
        this->selectedChannelIdx = channel;
        this->areVcCompensationsActivated = vc;
        this->areCcCompensationsActivated = cc;
        for (auto& flags : this->compensationsEnableFlags) {
            if (channel < flags.size()) {
                flags[channel] = false;
            }
        }
        for (uint32_t t : types) {
            this->compensationsEnableFlags[t][channel] = true;
        }
    }
    double& value(uint32_t parameter, uint16_t channel)
    {
        return this->compensationControls[parameter][channel].value;
    }
    std::vector<uint16_t> fill(bool* changed = nullptr)
    {
        std::vector<uint16_t> payload(12, 0);
        const bool c = this->fillCompensationRegisters(payload);
        if (changed != nullptr) {
            *changed = c;
        }
        return payload;
    }
};

using Zq3ab = Zq3Probe<TravikFenraDurvane_zq3ab>;
using Zq3ab8 = Zq3Probe<TravikGorskDurvane_zq3ab>;

constexpr uint16_t RegistersOpcode = 0x0802;
constexpr uint16_t SwitchWordsOpcode = 0x0801;

// What the model computes from its records (the counts, the switch bits
// from their codes, the channel words, the controls from their sets), its
// steps against their maxima, and its agreement with the simulated
// amplifier's own description.
TEST(TravikDurvaneZq3ab, TablesFollowTheirCodesAndFormulasAndTheSimulatedDescription)
{
    Zq3ab m("ZQ3AB0001");
    EXPECT_EQ(m.fwName, m.deviceName);
    EXPECT_EQ(m.totalChannelsNum, 8u);
    EXPECT_EQ(m.switches.tables().txDataWordsNum, 6u);
    // Steps: max x 2^-15, the current-clamp current range's max x 2^-12.
    const double lsb = std::ldexp(1.0, -15);
    for (const RangedMeasurement_t& r : m.vcCurrentRangesArray()) {
        EXPECT_EQ(r.step, r.max * lsb);
    }
    EXPECT_EQ(m.ccCurrentRangesArray().at(0).step, 8000.0 * std::ldexp(1.0, -12));
    EXPECT_EQ(m.ccVoltageRangesArray().at(0).step, 1000.0 * lsb);
    EXPECT_EQ(m.switches.tables().vcCurrentRangeSwitches.lut.at(1), switchCode("10"));
    EXPECT_EQ(m.switches.tables().vcCurrentRangeSwitches.lut.at(2), switchCode("01"));
    EXPECT_EQ(m.samplingRate.value, 6.25);
    EXPECT_EQ(m.switches.tables().switchWordsNames.at(5).at(12), "CH4_ProtocolEN");
    EXPECT_EQ(m.switches.tables().defaultSwitches.lut, switchCode("10110101010"));
    EXPECT_EQ(TravikFenraDurvane_zq3ab::compensations.rsCorrectionRegisterParams.max, 0.4 * 63.0);

    m.initializeCompensations();
    EXPECT_EQ(m.compensationControls[U_CpVc][3].value, m.compensationControls[U_CpVc][3].min);
    EXPECT_FALSE(m.compensationControls[7][0].implemented);
    EXPECT_EQ(m.compValueMatrix[2][U_CpCc], m.compensationControls[U_CpCc][2].min);
    EXPECT_EQ(m.compValueMatrix[2][U_RsPg], m.compensationControls[U_RsPg][2].min);

    sim::SimulatedFtdiAmplifierModel sim;
    ASSERT_TRUE(sim::SimulatedFtdiAmplifierCatalogue::find(TypeFenraDurvane_zq3ab, sim));
    EXPECT_EQ(m.currentChannelsNum, sim.channels);
    EXPECT_EQ(m.switches.tables().txDataWordsNum, sim.switchWordsNum);
    EXPECT_EQ(m.channelRegistersStride, sim.registerStride);
    EXPECT_EQ(m.tuners.registers().voltageHoldRegister, sim.holdingVoltageRegister);
    EXPECT_EQ(
        m.compensationBooks.tables().compensationRegistersNum, sim.compensationRegisters.size());
    EXPECT_EQ(m.readoutOffsetZeroCode, sim.offsetZeroCode);
    EXPECT_EQ(m.liquidJunctionResolution, sim.offsetMillivoltsPerCode);
}

TEST(TravikDurvaneZq3ab, CapacitancesAreCodedInRangesOf64Steps)
{
    struct Case {
        double picofarads;
        uint16_t word;
    };
    Zq3ab m("ZQ3AB0002");
    m.initializeCompensations();
    // clang-format off
    const Case cases[] = {
        {6.25,        0x003F},  // at a range's maximum: the lower range
        {6.2501,      0x0040},  // range 1, below its minimum
        {3.173828125, 0x0000},
        {50.0,        0x00FF},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picofarads);
        m.set(1, true, false, {CompCfast});
        m.value(U_CpVc, 1) = c.picofarads;
        const std::vector<uint16_t> words = m.fill();
        EXPECT_EQ(words[0], 13 + 4);
        EXPECT_EQ(words[1], c.word);
        // Current clamp codes the CC value (no offset) in the same register.
        m.set(1, false, true, {CompCcCfast});
        m.value(U_CpCc, 1) = c.picofarads;
        EXPECT_EQ(m.fill()[1], c.word);
    }
}

TEST(TravikDurvaneZq3ab, ThePipetteGetsTheMembraneRangesOffsetAndItsLimitShrinks)
{
    Zq3ab m("ZQ3AB0003");
    m.initializeCompensations();
    m.set(2, true, false, {CompCfast, CompCslowRs});
    m.value(U_CpVc, 2) = 10.0;
    m.value(U_Cm, 2) = 20.0;
    m.value(U_Rs, 2) = 5.0;
    ASSERT_TRUE(m.compensationsWithinRanges());
    EXPECT_EQ(m.pipetteCapacitanceOffset, 15.0);
    bool changed = false;
    const std::vector<uint16_t> words = m.fill(&changed);
    EXPECT_TRUE(changed);
    const std::vector<uint16_t> first{30, 0x00BF, 31, 0x004A, 32, 0x00C7};
    EXPECT_EQ(std::vector<uint16_t>(words.begin(), words.begin() + 6), first);

    // Cm 100: 45 pF is added, and the pipette can take at most 5 pF more.
    m.value(U_Cm, 2) = 100.0;
    m.value(U_CpVc, 2) = 4.0;
    ASSERT_TRUE(m.compensationsWithinRanges());
    EXPECT_EQ(m.pipetteCapacitanceOffset, 45.0);
    EXPECT_EQ(m.compensationControls[U_CpVc][2].compensableMax, 5.0);

    // What was stored is compared: the same words again change nothing.
    std::vector<uint16_t> sent = m.fill();
    m.storeCompensationRegisters(sent);
    m.fill(&changed);
    EXPECT_FALSE(changed);
    // Neither group: nothing to send, the pipette pair stays empty.
    m.set(2, false, false, {});
    const std::vector<uint16_t> none = m.fill(&changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(none[0], 0);
    EXPECT_EQ(none[1], 0);
}

// Every value is checked whichever group is on and whether or not its
// compensation is asked for, each against its own limits; the register
// checks of a compensation apply once the channel asks for it. A pipette
// capacitance below its register's minimum stays possible: the membrane
// range's offset raises it into the register.
TEST(TravikDurvaneZq3ab, EveryValueIsCheckedWhicheverGroupIsOn)
{
    Zq3ab m("ZQ3AB0007");
    m.initializeCompensations();
    struct Case {
        const char* what;
        uint32_t parameter;
        double value;
        bool within;
    };
    // clang-format off
    const Case cases[] = {
        {"membrane capacitance 1e10",       U_Cm,     1e10,  false},
        {"membrane capacitance 405",        U_Cm,     405.0, true},
        {"access resistance 1e10",          U_Rs,     1e10,  false},
        {"access resistance 100",           U_Rs,     100.0, true},
        {"correction -1e10",                U_RsCp,   -1e10, false},
        {"correction 101",                  U_RsCp,   101.0, false},
        {"gain 0",                          U_RsPg,   0.0,   false},
        {"gain 5",                          U_RsPg,   5.0,   true},
        {"CC pipette capacitance 100",      U_CpCc,   100.0, false},
        {"pipette capacitance 51",          U_CpVc,   51.0,  false},
        {"pipette capacitance 1",           U_CpVc,   1.0,   true},
    };
    // clang-format on
    for (const bool vc : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (vc ? " in VC" : " with no group"));
            m.set(0, vc, false, {});
            const double kept = m.value(c.parameter, 0);
            m.value(c.parameter, 0) = c.value;
            EXPECT_EQ(m.compensationsWithinRanges(), c.within);
            m.value(c.parameter, 0) = kept;
        }
    }
    // Asked for, the pipette capacitance of 1 pF needs the offset of the
    // membrane compensation (5 pF below 15 pF of membrane capacitance).
    m.value(U_CpVc, 0) = 1.0;
    m.set(0, false, false, {CompCfast});
    EXPECT_FALSE(m.compensationsWithinRanges());
    m.set(0, false, false, {CompCfast, CompCslowRs});
    EXPECT_TRUE(m.compensationsWithinRanges());
}

// A correction or gain beyond its set, set past the checks, codes the count
// of the set's maximum (62 for 25.2 MOhm, 63 for a gain of 5), never more.
TEST(TravikDurvaneZq3ab, ValuesBeyondACountRegisterCodeTheCountOfItsSetsMaximum)
{
    Zq3ab m("ZQ3AB0006");
    m.initializeCompensations();
    m.set(0, true, false, {CompRsCp, CompRsPg});
    m.value(U_Rs, 0) = 10.0;
    m.value(U_RsCp, 0) = 100.0;
    m.value(U_RsPg, 0) = 5.0;
    std::vector<uint16_t> words = m.fill();
    EXPECT_EQ(words[7], 24); // (10 - 0.4) / 0.4
    EXPECT_EQ(words[9], 63);
    m.value(U_RsCp, 0) = 1e10;
    m.value(U_RsPg, 0) = 1e10;
    words = m.fill();
    EXPECT_EQ(words[7], 62);
    EXPECT_EQ(words[9], 63);
}

TEST(TravikDurvaneZq3ab, TheReportedOffsetIsCorrectedInTheVoltageRangesPrefix)
{
    Zq3ab m("ZQ3AB0004");
    // Code 32776: (32776 - 32768) x 0.125 = 1 mV.
    m.readoutOffset = (32776.0 - m.readoutOffsetZeroCode) * m.liquidJunctionResolution;
    EXPECT_EQ(m.readoutOffset.load(), 1.0);
    m.selectedVoltageReadoutIdx = 1;
    m.updateReadoutOffset();
    EXPECT_EQ(m.readoutOffsetCorrection.load(), 1.0);
    m.voltageRange.prefix = PrefixNone;
    m.updateReadoutOffset();
    EXPECT_EQ(m.readoutOffsetCorrection.load(), 0.001);
    m.selectedVoltageReadoutIdx = 0;
    m.updateReadoutOffset();
    EXPECT_EQ(m.readoutOffsetCorrection.load(), 0.0);
}

TEST(TravikDurvaneZq3ab, EightChannelsEndWithRegisters95To100)
{
    Zq3ab8 m("ZQ3AB0005");
    EXPECT_EQ(m.switches.tables().txDataWordsNum, 10u);
    EXPECT_EQ(m.switches.tables().switchWordsNames.at(9).at(0), "CH8_Input_SW");
    EXPECT_EQ(m.switches.tables().switchWordsNames.at(9).at(12), "CH8_ProtocolEN");
    EXPECT_EQ(m.switches.tables().defaultSwitches.lut, switchCode("1011010101010101010"));
    m.initializeCompensations();
    m.set(7, true, false, {});
    const std::vector<uint16_t> words = m.fill();
    for (uint16_t k = 0; k < 6; ++k) {
        EXPECT_EQ(words[2 * k], 95 + k);
    }
}

// ---- against the simulated amplifier ------------------------------------------------------

class Zq3abConnected : public FtdiModelConnect {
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
    ErrorCodes_t connectBooting(char dataChannel)
    {
        return connectBootingDevice(clock, *chip, dataChannel, device);
    }
    std::size_t frames(uint16_t opcode) const { return amplifier->receivedFrames(opcode).size(); }
    uint16_t reg(uint16_t address) const
    {
        const auto registers = amplifier->registers();
        const auto it = registers.find(address);
        return it == registers.end() ? 0xDEAD : it->second;
    }
    ErrorCodes_t set(uint16_t channel, CompensationUserParams_t p, double v)
    {
        return run([&] { return device->setCompensationValues({channel}, p, {v}, true); });
    }
    ErrorCodes_t enable(uint16_t channel, CompensationTypes_t t, bool on = true)
    {
        return run([&] { return device->enableCompensation({channel}, t, {on}, true); });
    }
    ErrorCodes_t vcGroup(bool on)
    {
        return run([&] { return device->enableVcCompensations(on, true); });
    }
    ErrorCodes_t ccGroup(bool on)
    {
        return run([&] { return device->enableCcCompensations(on, true); });
    }
    CompensationControl_t control(CompensationUserParams_t p)
    {
        CompensationControl_t c;
        EXPECT_EQ(run([&] { return device->getCompensationControl(p, c); }), Success);
        return c;
    }

    std::shared_ptr<SimulatedFtdiChip> chip;
    std::shared_ptr<SimulatedFtdiAmplifier> amplifier;
};

TEST_F(Zq3abConnected, ThePipetteRegisterIsComparedWithWhatItHoldsInEitherMode)
{
    connectType<TravikFenraDurvane_zq3ab>(TypeFenraDurvane_zq3ab);
    // VC 10 pF: range 1, count 37.
    ASSERT_EQ(vcGroup(true), Success);
    ASSERT_EQ(enable(0, CompCfast), Success);
    ASSERT_EQ(set(0, U_CpVc, 10.0), Success);
    EXPECT_EQ(reg(4), 0x0040 | 37);
    // CC 20 pF in the same register: range 2, count 37.
    ASSERT_EQ(vcGroup(false), Success);
    ASSERT_EQ(ccGroup(true), Success);
    ASSERT_EQ(enable(0, CompCcCfast), Success);
    ASSERT_EQ(set(0, U_CpCc, 20.0), Success);
    EXPECT_EQ(reg(4), 0x0080 | 37);
    // Back to voltage clamp: the VC value goes to the register again.
    ASSERT_EQ(ccGroup(false), Success);
    ASSERT_EQ(vcGroup(true), Success);
    EXPECT_EQ(reg(4), 0x0040 | 37);
}

TEST_F(Zq3abConnected, ThePredictionTauIsCheckedAndCodedFromRsTimesCm)
{
    connectType<TravikFenraDurvane_zq3ab>(TypeFenraDurvane_zq3ab);
    ASSERT_EQ(vcGroup(true), Success);
    ASSERT_EQ(enable(1, CompRsPg), Success);
    // Rs 0: the prediction tau is 0, not 0xFFFF.
    ASSERT_EQ(set(1, U_RsPg, 2.0), Success);
    EXPECT_EQ(reg(13 + 8), 15);
    EXPECT_EQ(reg(13 + 9), 0);

    // With the membrane compensation off, Rs x Cm still limits the
    // prediction: 100 pF x 10 MOhm / 2 = 500 fits, x 11 does not.
    ASSERT_EQ(set(1, U_Cm, 100.0), Success);
    ASSERT_EQ(set(1, U_Rs, 10.0), Success);
    EXPECT_EQ(reg(13 + 9), 250); // ((1000 - 2) / 2) / 2 = 249.5
    const std::size_t sent = frames(RegistersOpcode);
    EXPECT_EQ(set(1, U_Rs, 11.0), ErrorValueOutOfRange);
    EXPECT_EQ(frames(RegistersOpcode), sent);
    EXPECT_EQ(reg(13 + 9), 250);
    EXPECT_EQ(control(U_Rs).value, 0.0); // channel 0 is the selected one
}

TEST_F(Zq3abConnected, ARefusedValueLeavesTheLimitsTheUserIsShown)
{
    connectType<TravikFenraDurvane_zq3ab>(TypeFenraDurvane_zq3ab);
    ASSERT_EQ(vcGroup(true), Success);
    ASSERT_EQ(enable(0, CompCfast), Success);
    ASSERT_EQ(enable(0, CompCslowRs), Success);
    ASSERT_EQ(set(0, U_CpVc, 10.0), Success);
    ASSERT_EQ(set(0, U_Cm, 20.0), Success);
    EXPECT_EQ(control(U_CpVc).compensableMax, 35.0);
    const double cmLimit = control(U_Cm).compensableMax;
    // Cm 100 would add 45 pF to the 10 pF: refused, limits unchanged.
    const std::size_t sent = frames(RegistersOpcode);
    EXPECT_EQ(set(0, U_Cm, 100.0), ErrorValueOutOfRange);
    EXPECT_EQ(frames(RegistersOpcode), sent);
    EXPECT_EQ(control(U_CpVc).compensableMax, 35.0);
    EXPECT_EQ(control(U_Cm).compensableMax, cmLimit);
    EXPECT_EQ(control(U_Cm).value, 20.0);
}

TEST_F(Zq3abConnected, BadInputIsRefusedWithNothingSent)
{
    connectType<TravikFenraDurvane_zq3ab>(TypeFenraDurvane_zq3ab);
    ASSERT_EQ(vcGroup(true), Success);
    ASSERT_EQ(enable(0, CompCfast), Success);
    const std::size_t registers = frames(RegistersOpcode);
    const std::size_t switches = frames(SwitchWordsOpcode);
    struct Case {
        const char* what;
        std::function<ErrorCodes_t()> call;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"channel 4 value", [&] { return set(4, U_CpVc, 10.0); }},
        {"channel 4 enable", [&] { return enable(4, CompCfast); }},
        {"channel 4 holding",
            [&] {
                return run([&] {
                    return device->setHoldingVoltageTuner(
                        {4}, {Measurement_t(1.0, PrefixMilli, "V")}, true);
                });
            }},
        {"voltage readout 4",
            [&] { return run([&] { return device->selectVoltageReadout(4, true); }); }},
        {"current readout 4",
            [&] { return run([&] { return device->selectCurrentReadout(4, true); }); }},
        {"NaN pipette", [&] { return set(0, U_CpVc, nan); }},
        {"infinite access resistance", [&] { return set(0, U_Rs, inf); }},
        {"NaN CC pipette while its group is off", [&] { return set(0, U_CpCc, nan); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), ErrorValueOutOfRange);
    }
    EXPECT_EQ(frames(RegistersOpcode), registers);
    EXPECT_EQ(frames(SwitchWordsOpcode), switches);
}

TEST_F(Zq3abConnected, Artix7BoardsSwapTheChannelsAndOnlyPcbv01WaitsForItsBoot)
{
    struct Case {
        DeviceTypes_t type;
        std::function<void()> buildProbe;
        bool boots;
        uint16_t maxItems;
    };
    const Case cases[] = {
        {TypeGorskDurvane_zq3ab_artix7_PCBV01,
            [this] {
                buildProbe<TravikGorskDurvane_zq3ab_artix7_PCBV01>(
                    TypeGorskDurvane_zq3ab_artix7_PCBV01);
            },
            true, 15},
        {TypeGorskDurvane_zq3ab_artix7_PCBV02_V01,
            [this] {
                buildProbe<TravikGorskDurvane_zq3ab_artix7_PCBV02_V01>(
                    TypeGorskDurvane_zq3ab_artix7_PCBV02_V01);
            },
            false, 15},
        {TypeGorskDurvane_zq3ab_artix7_PCBV02_V02,
            [this] {
                buildProbe<TravikGorskDurvane_zq3ab_artix7_PCBV02_V02>(
                    TypeGorskDurvane_zq3ab_artix7_PCBV02_V02);
            },
            false, 255},
        {TypeGorskDurvane_zq3ab,
            [this] { buildProbe<TravikGorskDurvane_zq3ab>(TypeGorskDurvane_zq3ab); }, false, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SimulatedDeviceRegistry::global().clear();
        chip = attachChipOfType(c.type);
        ASSERT_NE(chip, nullptr);
        c.buildProbe();
        const auto start = clock->now();
        const char data = c.type == TypeGorskDurvane_zq3ab ? 'B' : 'A';
        ASSERT_EQ(connectBooting(data), Success);
        EXPECT_TRUE(chip->isChannelOpen(data));
        EXPECT_FALSE(chip->isChannelOpen(data == 'A' ? 'B' : 'A'));
        const auto gpio = chip->gpioWrites();
        if (c.boots) {
            ASSERT_EQ(gpio.size(), 2u);
            EXPECT_EQ(gpio[1].value, 0x08);
            EXPECT_GE(chip->lastOpenTime('A') - gpio[1].time, std::chrono::seconds(35));
            EXPECT_GE(clock->now() - start, std::chrono::seconds(35));
        } else {
            EXPECT_TRUE(gpio.empty());
            EXPECT_LT(clock->now() - start, std::chrono::seconds(35));
        }
        // The protocol limit: exactly the model's item count is taken.
        const Measurement_t rest(0.0, PrefixMilli, "V");
        EXPECT_EQ(
            run([&] { return device->setVoltageProtocolStructure(1, c.maxItems, 1, rest, false); }),
            Success);
        EXPECT_EQ(run([&] {
            return device->setVoltageProtocolStructure(
                1, static_cast<uint16_t>(c.maxItems + 1), 1, rest, false);
        }),
            ErrorValueOutOfRange);

        ErrorCodes_t disconnected = ErrorUnknown;
        drive([&] { disconnected = device->disconnect(); });
        EXPECT_EQ(disconnected, Success);
        delete device;
        device = nullptr;
        ModelCatalogue::resetModelCreators();
    }
}

} // namespace
} // namespace tavu_test
