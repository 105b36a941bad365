// The eight-channel amplifiers on the ZQ3 cd chip (types 57 and 56): what
// their tables compute, their register coding with exact equality, the limits of the
// corrected resistance, and against their simulated chips on the manual
// clock the rate bits sent before the rate, the default registers, the
// register blocks of 14 and the FPGA boot of the PCBV01 board only.

#include "devicelib/ftdi/models/TravikBootingConnect.h"
#include "devicelib/ftdi/models/TravikConnectFixture.h"
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3cd_artix7_PCBV01.h"
#include "devicelib/ftdi/models/TravikGorskDurvane_zq3cd_artix7_PCBV02.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifierCatalogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

// The probe opens up a board model so the table tests can work without a device: set() picks the
// channel and the compensations that are on, value() writes the control values, and fill() returns
// the register words computed from them. The model's initializeCompensations() has to run before
// value(), because the controls it returns references into must exist. The connected tests further
// down use the plain board models instead and look at what reaches the simulated chip.
template <typename Model> class Zq3cdProbe : public Probe<Model> {
public:
    using Probe<Model>::Probe;
    using Model::protocolTimeRange;
    using Model::samplingRateSwitches;

    // Leaves exactly the listed types on for the channel, with voltage clamp active and current
    // clamp inactive. Flags of other channels keep their state, so a test that changes channel
    // still carries the earlier channel's flags.
    void set(uint16_t channel, std::vector<uint32_t> types)
    {
        this->selectedChannelIdx = channel;
        this->areVcCompensationsActivated = true;
        this->areCcCompensationsActivated = false;
        // The flag vectors may be shorter than the channel index, so the size is tested before
        // clearing.
        for (auto& flags : this->compensationsEnableFlags) {
            if (channel < flags.size()) {
                flags[channel] = false;
            }
        }
        // No size test here: a listed type must have a flag for this channel.
        for (uint32_t t : types) {
            this->compensationsEnableFlags[t][channel] = true;
        }
    }
    // Always channel 0's control, whatever channel set() chose. The reference writes the stored
    // value directly, with no setter in between.
    double& value(uint32_t parameter) { return this->compensationControls[parameter][0].value; }
    std::vector<uint16_t> fill()
    {
        // Twelve words are six pairs, a register address at each even index and its value at the
        // odd index after it.
        std::vector<uint16_t> payload(12, 0);
        this->fillCompensationRegisters(payload);
        return payload;
    }
};

using Zq3cd = Zq3cdProbe<TravikGorskDurvane_zq3cd_artix7_PCBV01>;
using Zq3cd2 = Zq3cdProbe<TravikGorskDurvane_zq3cd_artix7_PCBV02>;

constexpr uint16_t SamplingRateOpcode = 0x0401;
constexpr uint16_t SwitchWordsOpcode = 0x0801;

// What the two boards compute from their records (the counts, the channel
// words, the default bits and registers of every channel, the boot mode the
// PCBV02 board drops, the controls' initial values), and their agreement
// with the simulated amplifier's own description.
TEST(TravikDurvaneZq3cd, TablesFollowTheirCodesAndTheSimulatedDescription)
{
    // No device is connected here; the constructors alone must have filled everything read up to
    // initializeCompensations().
    Zq3cd m("ZQ3CD0001");
    Zq3cd2 v2("ZQ3CD0002");
    EXPECT_EQ(m.fwName, m.deviceName);
    EXPECT_TRUE(m.upgradeNotes.empty());
    EXPECT_EQ(m.switches.tables().txDataWordsNum, 10u);
    EXPECT_EQ(m.spiBootMode, 1);
    EXPECT_EQ(v2.spiBootMode, 0);
    EXPECT_EQ(v2.rxChannel, m.rxChannel);
    EXPECT_EQ(m.switches.tables().switchWordsNames.at(9).at(0), "CH8_Input_SW");
    EXPECT_EQ(m.switches.tables().switchWordsNames.at(9).at(15), "CH8_PIn_SW");
    // The code reads as 101 followed by 1000 eight times, 35 characters in all, with as many
    // repeats as the board has channels.
    EXPECT_EQ(
        m.switches.tables().defaultSwitches.lut, switchCode("10110001000100010001000100010001000"));
    // One register per channel, 14 apart: 17 + 14 x 0 = 17 up to 17 + 14 x 7 = 115.
    EXPECT_EQ(m.switches.tables().defaultRegisters.addresses,
        (std::vector<uint16_t>{17, 31, 45, 59, 73, 87, 101, 115}));
    EXPECT_EQ(m.switches.tables().defaultRegisters.values, std::vector<uint16_t>(8, 0x0040));
    EXPECT_EQ(m.samplingRate.value, 5.0);

    m.initializeCompensations();
    // The two tables are indexed in opposite order, the matrix by channel and then parameter, the
    // controls by parameter and then channel.
    EXPECT_EQ(m.compValueMatrix[7][U_Cm], m.compensationControls[U_Cm][7].min);

    // The generic parameter lets one lambda take both board types. An ASSERT that fails in it
    // leaves the lambda only, so the other board is still compared.
    const auto agrees = [](const auto& board, DeviceTypes_t type) {
        SCOPED_TRACE(type);
        sim::SimulatedFtdiAmplifierModel sim;
        ASSERT_TRUE(sim::SimulatedFtdiAmplifierCatalogue::find(type, sim));
        EXPECT_EQ(board.currentChannelsNum, sim.channels);
        EXPECT_EQ(board.switches.tables().txDataWordsNum, sim.switchWordsNum);
        EXPECT_EQ(board.channelRegistersStride, sim.registerStride);
        EXPECT_EQ(board.tuners.registers().voltageHoldRegister, sim.holdingVoltageRegister);
        EXPECT_EQ(board.rxChannel, sim.dataChannel);
        EXPECT_EQ(board.spiChannel, sim.spiChannel);
        EXPECT_EQ(board.spiBootMode == 1, sim.needsBoot);
    };
    agrees(m, TypeGorskDurvane_zq3cd_artix7_PCBV01);
    agrees(v2, TypeGorskDurvane_zq3cd_artix7_PCBV02);
}

TEST(TravikDurvaneZq3cd, RegisterWordsFollowTheChipsRangesAndCodes)
{
    // One row: the types switched on, the five control values written before the fill, and the one
    // payload word that is checked.
    struct Case {
        const char* what;
        std::vector<uint32_t> types;
        double cp, cm, rs, pc, gain;
        // Index into the payload of 12, odd because values follow their addresses.
        std::size_t word;
        // The value holds a range code above an 8-bit count. Cp 10 and 17.6 share code 0x100 with
        // counts 141 and 255, so a count is 7.6 / 114 = 1/15; 5.87 then gives 255 - 11.73 x 15 =
        // 79.05, hence 0x4F. For tau the first range counts in steps of 0.5 from 0.5 and the
        // second in steps of 5 from 5: 200 gives (200 - 5) / 5 = 39, or 0x27 under code 0x100.
        uint16_t value;
    };
    // clang-format off
    const Case cases[] = {
        // pipette (word 1), ranges with codes 0x000, 0x100, 0x300
        {"Cp 0.1",        {CompCfast}, 0.1,               1, 0, 0, 1.0625, 1, 0x0000},
        {"Cp 5.8667",     {CompCfast}, 5.866666666666666, 1, 0, 0, 1.0625, 1, 0x00FF},
        {"Cp 5.87",       {CompCfast}, 5.87,              1, 0, 0, 1.0625, 1, 0x014F},
        {"Cp 10",         {CompCfast}, 10.0,              1, 0, 0, 1.0625, 1, 0x018D},
        {"Cp 17.6",       {CompCfast}, 17.6,              1, 0, 0, 1.0625, 1, 0x01FF},
        {"Cp 17.61",      {CompCfast}, 17.61,             1, 0, 0, 1.0625, 1, 0x034F},
        {"Cp 20",         {CompCfast}, 20.0,              1, 0, 0, 1.0625, 1, 0x035B},
        {"Cp 52.8",       {CompCfast}, 52.79999999999999, 1, 0, 0, 1.0625, 1, 0x03FF},
        // tau = Rs x Cm (word 5), codes 0x000 and 0x100
        {"tau 0.5",       {CompCslowRs}, 0.2, 1, 0.5,   0, 1.0625, 5, 0x0000},
        {"tau 1",         {CompCslowRs}, 0.2, 1, 1.0,   0, 1.0625, 5, 0x0001},
        {"tau 128",       {CompCslowRs}, 0.2, 1, 128.0, 0, 1.0625, 5, 0x00FF},
        {"tau 128.5",     {CompCslowRs}, 0.2, 1, 128.5, 0, 1.0625, 5, 0x0119},
        {"tau 200",       {CompCslowRs}, 0.2, 1, 200.0, 0, 1.0625, 5, 0x0127},
        {"tau 1280",      {CompCslowRs}, 0.2, 1, 1280.0, 0, 1.0625, 5, 0x01FF},
        // membrane (word 3): the count held to the 8 bits below the code
        {"Cm at range 0's max", {CompCslowRs}, 0.2, 74.710027100271,    0, 0, 1.0625, 3, 0x00FF},
        {"Cm 1 pF",             {CompCslowRs}, 0.2, 1.0,                0, 0, 1.0625, 3, 0x0022},
        {"Cm at the maximum",   {CompCslowRs}, 0.2, 3586.0813008130085, 0, 0, 1.0625, 3, 0x03FF},
        // corrected resistance (word 7), prediction gain (9) and tau (11)
        {"Rs 10 at 40 %", {CompRsCp}, 0.2, 1, 10.0, 40.0, 1.0625, 7,  9},
        {"gain 2",        {CompRsPg}, 0.2, 1, 0.0,  0,    2.0,    9,  15},
        {"Rs x Cm 300",   {CompRsPg}, 0.2, 100, 3.0, 0,   2.0,    11, 75},
        {"Rs 0",          {CompRsPg}, 0.2, 100, 0.0, 0,   2.0,    11, 0},
    };
    // clang-format on
    Zq3cd m("ZQ3CD0003");
    m.initializeCompensations();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous row's types too. With all five values rewritten below, no row
        // depends on the one before it.
        m.set(0, c.types);
        m.value(U_CpVc) = c.cp;
        m.value(U_Cm) = c.cm;
        m.value(U_Rs) = c.rs;
        m.value(U_RsCp) = c.pc;
        m.value(U_RsPg) = c.gain;
        const std::vector<uint16_t> words = m.fill();
        // Channel 0's block starts at register 4, so word 7 must follow address 4 + 6 / 2 = 7.
        // Checking the address shows that the value goes to the intended register.
        EXPECT_EQ(words.at(c.word - 1), 4 + (c.word - 1) / 2);
        EXPECT_EQ(words.at(c.word), c.value);
    }

    // Channel 7's registers: 102 to 107.
    m.set(7, {});
    // With every type off the addresses are still filled in.
    const std::vector<uint16_t> words = m.fill();
    for (uint16_t k = 0; k < 6; ++k) {
        // 102 is 14 x 7 + 4, the same offset of 4 that channel 0 has.
        EXPECT_EQ(words[2 * k], 102 + k);
    }
}

TEST(TravikDurvaneZq3cd, TheCorrectedResistanceLimitAndTheMaximaItSets)
{
    struct Case {
        double rs;
        bool ok;
    };
    Zq3cd m("ZQ3CD0004");
    m.initializeCompensations();
    m.set(0, {CompRsCp});
    // At 100 % the corrected resistance equals the access resistance, so the rows below probe the
    // limit directly: it lies between 25.2 and 25.3.
    m.value(U_RsCp) = 100.0;
    for (const Case& c : {Case{25.2, true}, Case{25.3, false}}) {
        SCOPED_TRACE(c.rs);
        m.value(U_Rs) = c.rs;
        EXPECT_EQ(m.compensationsWithinRanges(), c.ok);
    }
    // Access resistance 0: the limits divide by the record's step 0.1.
    m.value(U_Rs) = 0.0;
    // This call has to come before the maxima are read, since they are worked out for the values
    // set at that time.
    ASSERT_TRUE(m.compensationsWithinRanges());
    // With 0.1 in place of zero, even 25.2 would allow 25200 %, so the maximum stays at the
    // control's own 100 %.
    EXPECT_EQ(m.compensationControls[U_RsCp][0].compensableMax, 100.0);
    // Exact equality, so the literal carries the rounding of the computed value instead of a plain
    // 52.8.
    EXPECT_EQ(m.compensationControls[U_CpVc][0].compensableMax, 52.79999999999999);
    EXPECT_EQ(m.compensationControls[U_Cm][0].compensableMax, 3586.0813008130085);
}

class Zq3cdConnected : public FtdiModelConnect {
protected:
    // The chip has to be attached and the probe's creator in place before connecting. A failed
    // ASSERT returns from this function only, which is why the caller tests device before using
    // it.
    template <typename Model> void connectType(DeviceTypes_t type)
    {
        chip = attachChipOfType(type);
        ASSERT_NE(chip, nullptr);
        amplifier = chip->amplifier();
        ASSERT_NE(amplifier, nullptr);
        buildProbe<Model>(type);
        // Both readings come from the fixture's manual clock, so a wait of 35 seconds is measured
        // without being spent in real time.
        const auto start = clock->now();
        ASSERT_EQ(connectBootingDevice(clock, *chip, 'A', device), Success);
        took = clock->now() - start;
    }
    // A register that was never written reads as 0xDEAD, which differs from every value expected
    // here, so a missing write fails the comparison instead of passing as zero.
    uint16_t reg(uint16_t address) const
    {
        // A local copy, so the iterator stays valid until the value is returned.
        const auto registers = amplifier->registers();
        const auto it = registers.find(address);
        return it == registers.end() ? 0xDEAD : it->second;
    }

    std::shared_ptr<SimulatedFtdiChip> chip;
    std::shared_ptr<SimulatedFtdiAmplifier> amplifier;
    Clock::duration took{};
};

TEST_F(Zq3cdConnected, OnlyThePcbv01BoardBootsAndBothKeepTheSameRegisters)
{
    // The model is a template argument and can't be chosen from the type at run time, so each row
    // carries a call with its model already fixed.
    struct Case {
        DeviceTypes_t type;
        std::function<void()> connect;
        bool boots;
    };
    const Case cases[] = {
        {TypeGorskDurvane_zq3cd_artix7_PCBV01,
            [this] {
                connectType<TravikGorskDurvane_zq3cd_artix7_PCBV01>(
                    TypeGorskDurvane_zq3cd_artix7_PCBV01);
            },
            true},
        {TypeGorskDurvane_zq3cd_artix7_PCBV02,
            [this] {
                connectType<TravikGorskDurvane_zq3cd_artix7_PCBV02>(
                    TypeGorskDurvane_zq3cd_artix7_PCBV02);
            },
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Removes the chip of the previous pass, leaving only the one that connect() attaches.
        SimulatedDeviceRegistry::global().clear();
        c.connect();
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(chip->isChannelOpen('A'));
        EXPECT_FALSE(chip->isChannelOpen('B'));
        EXPECT_EQ(chip->gpioWrites().size(), c.boots ? 2u : 0u);
        if (c.boots) {
            EXPECT_GE(took, std::chrono::seconds(35));
            // Measures the wait itself: channel A may be opened for the last time only 35 seconds
            // or more after the second GPIO write.
            EXPECT_GE(
                chip->lastOpenTime('A') - chip->gpioWrites()[1].time, std::chrono::seconds(35));
        } else {
            EXPECT_LT(took, std::chrono::seconds(35));
        }
        // Default registers of every channel, the last at 115.
        for (uint16_t ch = 0; ch < 8; ++ch) {
            EXPECT_EQ(reg(14 * ch + 17), 0x0040) << ch;
        }
        // Channel 7's holding voltage goes to 108 and 109 (codes of 0.125 mV).
        ASSERT_EQ(run([&] {
            return device->setHoldingVoltageTuner(
                {7}, {Measurement_t(12.5, PrefixMilli, "V")}, true);
        }),
            Success);
        // 12.5 mV / 0.125 mV = 100, in register 14 x 7 + 10 = 108.
        EXPECT_EQ(reg(108), 100);
        EXPECT_EQ(reg(109), 0);

        // Starts as an error, so the check also fails if the driven call never runs.
        ErrorCodes_t disconnected = ErrorUnknown;
        drive([&] { disconnected = device->disconnect(); });
        EXPECT_EQ(disconnected, Success);
        delete device;
        device = nullptr;
        // Drops this pass's probe creator before the next row puts its own in place.
        ModelCatalogue::resetModelCreators();
    }
}

TEST_F(Zq3cdConnected, TheRateBitsGoOutBeforeTheRateAndABadRateSendsNothing)
{
    connectType<TravikGorskDurvane_zq3cd_artix7_PCBV02>(TypeGorskDurvane_zq3cd_artix7_PCBV02);
    // Connecting sends frames as well; the search starts after them.
    const std::size_t before = amplifier->receivedFrames().size();
    ASSERT_EQ(run([&] { return device->setSamplingRate(5, true); }), Success);
    const auto frames = amplifier->receivedFrames();
    // The frame count stands for "not found", as no index can reach it. Only the first frame of
    // each opcode is kept.
    std::size_t switchesAt = frames.size();
    std::size_t rateAt = frames.size();
    for (std::size_t i = before; i < frames.size(); ++i) {
        if (frames[i].opcode == SwitchWordsOpcode && switchesAt == frames.size()) {
            switchesAt = i;
        }
        if (frames[i].opcode == SamplingRateOpcode && rateAt == frames.size()) {
            rateAt = i;
        }
    }
    // Both indexes must be real before they are compared or used to read a payload.
    ASSERT_LT(switchesAt, frames.size());
    ASSERT_LT(rateAt, frames.size());
    EXPECT_LT(switchesAt, rateAt);
    // VC_ADC_Filter3 and 2 set, Filter1 clear; ClockDiv 1 and 0 clear.
    EXPECT_EQ(frames[switchesAt].payload.at(0) & 0x0070, 0x0060);
    EXPECT_EQ(frames[switchesAt].payload.at(1) & 0xC000, 0);
    EXPECT_EQ(amplifier->samplingRateHz(), 160000.0);

    // Index 5 was accepted above and 6 is the first one refused; an equal frame count shows that
    // neither switch words nor a rate went out.
    const std::size_t sent = amplifier->receivedFrames().size();
    EXPECT_EQ(run([&] { return device->setSamplingRate(6, true); }), ErrorValueOutOfRange);
    EXPECT_EQ(amplifier->receivedFrames().size(), sent);
}

} // namespace
} // namespace tavu_test
