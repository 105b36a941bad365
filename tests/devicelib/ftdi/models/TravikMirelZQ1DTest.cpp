// The single-channel FTDI amplifier, its firmware revisions and the
// cross-wired board, without a link: the revision table, what the
// reference model's tables compute from its records, the agreement of each
// class with its simulated amplifier's description, and the compensation
// arithmetic (range checks, compensable maxima, register codes, switch
// combinations) through the model's hooks.

#include "devicelib/ModelCatalogue.h"
#include "devicelib/core/DeviceTypes.h"
#include "devicelib/ftdi/models/TravikMirelWenz.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V00.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1D_V04.h"
#include "devicelib/ftdi/models/TravikModelProbe.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifierCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

using Zq1d = Probe<TravikMirelZQ1D_V04>;

// What a test reads of one class, built directly.
struct ClassFacts {
    std::string fwName;
    std::string upgradeNotes;
    std::string deviceName;
    uint32_t maxOutputTriggerEventsNum = 0;
    bool repetitiveTriggersAvailable = false;
    bool voltageHoldTunerImplemented = false;
    // The family's answer to the liquid-junction feature query.
    ErrorCodes_t liquidJunction = ErrorUnknown;
    char spiChannel = 0;
    char rxChannel = 0;
    char txChannel = 0;
    // For the comparison with the simulated description.
    uint16_t currentChannelsNum = 0;
    uint16_t voltageChannelsNum = 0;
    uint16_t txDataWordsNum = 0;
    uint16_t channelRegistersStride = 0;
    uint16_t voltageHoldRegister = 0;
    uint16_t compensationRegistersNum = 0;
    double readoutOffsetZeroCode = 0.0;
    double liquidJunctionResolution = 0.0;
    int32_t spiBootMode = 0;
    uint16_t maxTxPayloadWords = 0;
    uint32_t maxRxPayloadWords = 0;
    std::vector<double> ratesHz;
};

template <typename Model> ClassFacts factsOf()
{
    Probe<Model> m("ZQ1D0001");
    ClassFacts f;
    f.fwName = m.fwName;
    f.upgradeNotes = m.upgradeNotes;
    f.deviceName = m.deviceName;
    f.maxOutputTriggerEventsNum = m.maxOutputTriggerEventsNum;
    f.repetitiveTriggersAvailable = m.repetitiveTriggersAvailable;
    f.voltageHoldTunerImplemented = m.voltageHoldTunerImplemented;
    f.liquidJunction = m.hasLiquidJunction();
    f.spiChannel = m.spiChannel;
    f.rxChannel = m.rxChannel;
    f.txChannel = m.txChannel;
    f.currentChannelsNum = m.currentChannelsNum;
    f.voltageChannelsNum = m.voltageChannelsNum;
    f.txDataWordsNum = m.switches.tables().txDataWordsNum;
    f.channelRegistersStride = m.channelRegistersStride;
    f.voltageHoldRegister = m.tuners.registers().voltageHoldRegister;
    f.compensationRegistersNum = m.compensationBooks.tables().compensationRegistersNum;
    f.readoutOffsetZeroCode = m.readoutOffsetZeroCode;
    f.liquidJunctionResolution = m.liquidJunctionResolution;
    f.spiBootMode = m.spiBootMode;
    f.maxTxPayloadWords = m.maxTxPayloadWords;
    f.maxRxPayloadWords = m.maxRxPayloadWords;
    for (const Measurement_t& rate : m.samplingRatesArray()) {
        f.ratesHz.push_back(rate.getNoPrefixValue());
    }
    return f;
}

template <typename Model> bool builtAs(const MessageDispatcher* device)
{
    return dynamic_cast<const Model*>(device) != nullptr;
}

struct RevisionCase {
    DeviceTypes_t type;
    std::function<ClassFacts()> facts;
    std::function<bool(const MessageDispatcher*)> isClass;
    const char* fwName;
    std::vector<std::string> noteLines;
    uint32_t outputTriggers;
    bool repetitiveTriggers;
    bool holdingTuner;
    char spi, rx, tx;
};

const std::string Repetitive = "- Repetitive output trigger events\n";
const std::string Increased = "- Increased maximum amout of output trigger events\n";
const std::string Tuner = "- Implemented holding voltage tuner\n";
const std::string DigitalOutput = "- Implemented programmable digital output\n";

std::vector<RevisionCase> revisionCases()
{
    // clang-format off
    return {
        {TypeMirelZQ1D_V04, factsOf<TravikMirelZQ1D_V04>, builtAs<TravikMirelZQ1D_V04>, "MirelZq1D",     {},                                            83, true,  true,  'A', 'B', 'B'},
        {TypeMirelZQ1D_V03, factsOf<TravikMirelZQ1D_V03>, builtAs<TravikMirelZQ1D_V03>, "MirelZq1D_V03", {Repetitive},                                  83, false, true,  'A', 'B', 'B'},
        {TypeMirelZQ1D_V02, factsOf<TravikMirelZQ1D_V02>, builtAs<TravikMirelZQ1D_V02>, "MirelZq1D_V02", {Repetitive, Increased},                       21, false, true,  'A', 'B', 'B'},
        {TypeMirelZQ1D_V01, factsOf<TravikMirelZQ1D_V01>, builtAs<TravikMirelZQ1D_V01>, "MirelZq1D_V01", {Repetitive, Increased, Tuner},                21, false, false, 'A', 'B', 'B'},
        {TypeMirelZQ1D_V00, factsOf<TravikMirelZQ1D_V00>, builtAs<TravikMirelZQ1D_V00>, "MirelZq1D_V00", {Repetitive, Increased, Tuner, DigitalOutput}, 1,  false, false, 'A', 'B', 'B'},
        {TypeMirelWenz,     factsOf<TravikMirelWenz>,     builtAs<TravikMirelWenz>,     "MirelZq1D_V03", {Repetitive},                                  83, false, true,  'B', 'A', 'A'},
    };
    // clang-format on
}

TEST(TravikMirelZQ1D, EachRevisionIsTheNewerOneWithOneFeatureOffAndItsNoteAppended)
{
    for (const RevisionCase& c : revisionCases()) {
        SCOPED_TRACE(c.fwName + std::string(" type ") + std::to_string(c.type));
        const ClassFacts f = c.facts();
        EXPECT_EQ(f.deviceName, "MirelZq1D");
        EXPECT_EQ(f.fwName, c.fwName);
        std::string notes;
        for (const std::string& line : c.noteLines) {
            notes += line;
        }
        EXPECT_EQ(f.upgradeNotes, notes);
        EXPECT_EQ(f.maxOutputTriggerEventsNum, c.outputTriggers);
        EXPECT_EQ(f.repetitiveTriggersAvailable, c.repetitiveTriggers);
        EXPECT_EQ(f.voltageHoldTunerImplemented, c.holdingTuner);
        EXPECT_EQ(f.liquidJunction, c.holdingTuner ? Success : ErrorFeatureNotImplemented);
        EXPECT_EQ(f.spiChannel, c.spi);
        EXPECT_EQ(f.rxChannel, c.rx);
        EXPECT_EQ(f.txChannel, c.tx);

        // The factory builds this class for the type.
        const ModelCatalogueEntry_t* entry = ModelCatalogue::find(c.type);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->create, nullptr);
        const std::unique_ptr<MessageDispatcher> built = entry->create("ZQ1D0002");
        EXPECT_TRUE(c.isClass(built.get()));
    }
}

TEST(TravikMirelZQ1D, EachClassAgreesWithTheDescriptionItsSimulatedAmplifierKeeps)
{
    for (const RevisionCase& c : revisionCases()) {
        SCOPED_TRACE(c.fwName + std::string(" type ") + std::to_string(c.type));
        sim::SimulatedFtdiAmplifierModel sim;
        ASSERT_TRUE(sim::SimulatedFtdiAmplifierCatalogue::find(c.type, sim));
        const ClassFacts f = c.facts();
        EXPECT_EQ(f.currentChannelsNum, sim.channels);
        EXPECT_EQ(f.voltageChannelsNum, sim.channels);
        EXPECT_EQ(f.txDataWordsNum, sim.switchWordsNum);
        EXPECT_EQ(f.channelRegistersStride, sim.registerStride);
        EXPECT_EQ(f.voltageHoldRegister, sim.holdingVoltageRegister);
        EXPECT_EQ(f.compensationRegistersNum, sim.compensationRegisters.size());
        EXPECT_EQ(f.readoutOffsetZeroCode, sim.offsetZeroCode);
        EXPECT_EQ(f.liquidJunctionResolution, sim.offsetMillivoltsPerCode);
        EXPECT_EQ(f.rxChannel, sim.dataChannel);
        EXPECT_EQ(f.spiChannel, sim.spiChannel);
        EXPECT_EQ(f.spiBootMode == 1, sim.needsBoot);
        EXPECT_EQ(f.maxTxPayloadWords, sim.maxHostPayloadWords);
        EXPECT_EQ(f.maxRxPayloadWords, sim.maxDataPayloadWords);
        EXPECT_EQ(f.ratesHz, sim.samplingRatesHz);

        // The chip's identity finds the type, except the cross-wired board,
        // which no identification row names: its V03 identity finds V03.
        DeviceTypes_t identified{};
        ASSERT_TRUE(findFtdiDeviceType(
            DeviceIdentity_t{sim.deviceVersion, sim.deviceSubversion, sim.fwVersion}, identified));
        EXPECT_EQ(identified, c.type == TypeMirelWenz ? TypeMirelZQ1D_V03 : c.type);
    }
    for (const DeviceIdentityRow_t& row : ftdiDeviceIdTable()) {
        EXPECT_NE(row.type, TypeMirelWenz);
    }
}

// ---- tables and constants of the reference model -----------------------------------

void expectRange(const RangedMeasurement_t& r, double min, double max, double step, int32_t prefix,
    const std::string& unit)
{
    EXPECT_EQ(r.min, min);
    EXPECT_EQ(r.max, max);
    EXPECT_EQ(r.step, step);
    EXPECT_EQ(r.prefix, prefix);
    EXPECT_EQ(r.unit, unit);
}

// What the model's tables compute from its records: the range steps from
// the maxima, the switch bits from the code strings, the counts from the
// lists, the stored register constants from their DAC steps, and the
// settings selected at index 0. (Numbers the record holds as they stand
// are compared with the simulated amplifier's own description above.)
TEST(TravikMirelZQ1D, TablesFollowTheirCodesAndFormulas)
{
    Zq1d m("ZQ1D0003");
    EXPECT_EQ(m.totalChannelsNum, 2);

    // Current ranges: step = max x 2^-15; bits Range1-3 of each code.
    ASSERT_EQ(m.vcCurrentRangesNum(), 4u);
    for (const RangedMeasurement_t& r : m.vcCurrentRangesArray()) {
        EXPECT_EQ(r.step, r.max * std::ldexp(1.0, -15));
    }
    const std::vector<std::vector<bool>> rangeBits
        = {{false, false, false}, {false, true, false}, {true, true, false}, {true, true, true}};
    EXPECT_EQ(m.switches.tables().vcCurrentRangeSwitches.lut, rangeBits);
    // The voltage range's empty code: one option without bits.
    EXPECT_EQ(m.switches.tables().vcVoltageRangeSwitches.num(), 0);
    EXPECT_EQ(m.switches.tables().vcVoltageRangeSwitches.lut, std::vector<std::vector<bool>>(1));
    // The stimulus filter's code "0": Ext_Cap cleared.
    EXPECT_EQ(
        m.switches.tables().vcVoltageFilterSwitches.lut, std::vector<std::vector<bool>>{{false}});

    // Counts from the lists; the image starts as zeros.
    EXPECT_EQ(m.samplingRatesNum(), 7u);
    EXPECT_EQ(m.switches.tables().txDataWordsNum, 2);
    EXPECT_EQ(m.switches.txSwitchWords(), (std::vector<uint16_t>{0, 0}));
    EXPECT_EQ(m.voltageReadoutRegistersNum, 0);
    EXPECT_EQ(m.currentReadoutRegistersNum, 0);

    // The register constants follow from a DAC of 256 codes: maximum =
    // minimum + 255 steps; the correction step is 100 / 1023 and the
    // reported offset's 100 / 1024, with zero at half its 1024 codes.
    using M = TravikMirelZQ1D_V04;
    EXPECT_EQ(M::cpMax, M::cpMin + 15.0 * M::cpStep);
    EXPECT_EQ(M::cmMax, M::cmMin + 255.0 * M::cmStep);
    EXPECT_DOUBLE_EQ(M::tauMax, M::tauMin + 255.0 * M::tauStep);
    EXPECT_DOUBLE_EQ(M::rsLagMax, M::rsLagMin + 255.0 * M::rsLagStep);
    EXPECT_DOUBLE_EQ(M::rsPredTauMax, M::rsPredTauMin + 255.0 * M::rsPredTauStep);
    EXPECT_EQ(M::rsCorrStep, 100.0 / 1023.0);
    EXPECT_EQ(M::offsetStep, 100.0 / 1024.0);
    EXPECT_EQ(m.readoutOffsetZeroCode, 512.0);

    // Selected settings at index 0, nothing sent.
    expectRange(m.currentRange, -200.0, 200.0, 0.006103515625, PrefixPico, "A");
    EXPECT_EQ(m.currentResolution, 0.006103515625);
    EXPECT_EQ(m.voltageResolution, 1.0);
    EXPECT_EQ(m.samplingRate.value, 1.220703125);
}

// ---- compensation controls and arithmetic ----------------------------------------------

TEST(TravikMirelZQ1D, InitializedCompensationsHoldSixControlsAndCachesNoCodeEquals)
{
    Zq1d m("ZQ1D0004");
    m.initializeCompensations();
    // Parameters 0-4 and 6 on the one channel, each starting at its minimum
    // (the prediction at 100 %) with the whole range compensable; the value
    // matrix starts with those values.
    const std::vector<uint32_t> implemented{0, 1, 2, 3, 4, 6};
    for (uint32_t p = 0; p < CompensationUserParamsNum; ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(m.compensationControls[p].size(), 1u);
        const CompensationControl_t& k = m.compensationControls[p][0];
        const bool offered
            = std::find(implemented.begin(), implemented.end(), p) != implemented.end();
        EXPECT_EQ(k.implemented, offered);
        if (!offered) {
            continue;
        }
        EXPECT_EQ(k.value, p == 6 ? 100.0 : k.min);
        EXPECT_EQ(k.compensableMin, 0.0);
        EXPECT_EQ(k.compensableMax, k.max);
        EXPECT_EQ(m.compValueMatrix[0][p], k.value);
    }

    // The caches hold codes no computation gives: the first codes (all 0
    // with every compensation off) differ and are to be sent.
    EXPECT_EQ(m.cpRegisterCache(), std::vector<uint16_t>{15});
    EXPECT_EQ(m.rsCorrRegisterCache(), std::vector<uint16_t>{255});
    std::vector<uint16_t> payload(12, 0);
    EXPECT_TRUE(m.fillCompensationRegisters(payload));
    EXPECT_EQ(payload, (std::vector<uint16_t>{0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0}));
    m.storeCompensationRegisters(payload);
    EXPECT_FALSE(m.fillCompensationRegisters(payload));
}

// A model with its compensations initialized and values set directly on the
// controls of channel 0.
class Zq1dCompensations : public ::testing::Test {
protected:
    void SetUp() override { m.initializeCompensations(); }

    void set(uint32_t parameter, double value)
    {
        m.compensationControls[parameter][0].value = value;
    }
    double compensableMax(uint32_t parameter)
    {
        return m.compensationControls[parameter][0].compensableMax;
    }
    // Switches the voltage-clamp group and the enables of types 0, 1, 2 as
    // the flags name them (type 2 directly: no family operation serves it).
    void enable(bool group, bool cp, bool cm, bool rs)
    {
        m.areVcCompensationsActivated = group;
        m.compensationsEnableFlags[0] = {cp};
        m.compensationsEnableFlags[1] = {cm};
        m.compensationsEnableFlags[2] = {rs};
    }
    std::vector<uint16_t> codes()
    {
        std::vector<uint16_t> payload(12, 0);
        m.fillCompensationRegisters(payload);
        return {payload[1], payload[3], payload[5], payload[7], payload[9], payload[11]};
    }

    Zq1d m{"ZQ1D0005"};
};

TEST_F(Zq1dCompensations, RangeChecksAreStrictAndRefuseValuesThatAreNotNumbers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        uint32_t parameter;
        double value;
        uint32_t range;
        bool within;
    };
    // clang-format off
    const Case cases[] = {
        {"Cp at its maximum",                     0, 11.25,  0, true},
        {"Cp half a step above (strict bound)",   0, 11.625, 0, false},
        {"Cp just below half a step above",       0, 11.62,  0, true},
        {"Cp below half a step under 0",          0, -0.375, 0, false},
        {"Cm at its maximum",                     1, TravikMirelZQ1D_V04::cmMax, 0, true},
        {"Cp not a number",                       0, nan,    0, false},
        {"Cm infinite",                           1, inf,    0, false},
        {"Rs not a number",                       2, nan,    0, false},
        {"Lag below its range",                   4, -2.0,   0, false},
        {"Lag not a number",                      4, nan,    0, false},
        {"Prediction infinite",                   6, inf,    0, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.initializeCompensations();
        m.vcCurrentRanges.select(c.range);
        set(c.parameter, c.value);
        EXPECT_EQ(m.compensationsWithinRanges(), c.within);
    }
}

TEST_F(Zq1dCompensations, CorrectionIsCheckedAgainstTheRangesLargestCorrectedResistance)
{
    enable(true, false, false, true);
    set(2, 10.0); // Rs, MOhm
    set(3, 100.0); // correction, %
    // +-200 nA: Rmax 2.25 MOhm, 10 MOhm corrected is too much.
    m.vcCurrentRanges.select(3);
    EXPECT_FALSE(m.compensationsWithinRanges());
    // +-200 pA: Rmax 2250 MOhm; code round(1023 x 10 / 2250) = 5.
    m.vcCurrentRanges.select(0);
    EXPECT_TRUE(m.compensationsWithinRanges());
    EXPECT_EQ(codes()[3], 5);
}

TEST_F(Zq1dCompensations, PipetteCapacitanceAtItsMaximumCodesFifteen)
{
    enable(true, true, false, false);
    set(0, 11.25);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{15, 0, 0, 0, 0, 0}));
}

TEST_F(Zq1dCompensations, RegistersCodeEachValueWhileItsEnableIsOnAndZeroOtherwise)
{
    set(0, 3.0); // Cp: 4 steps
    set(1, 50.0); // Cm
    set(2, 10.0); // Rs
    set(3, 50.0); // correction
    set(4, 100.0); // lag
    set(6, 100.0); // prediction
    using M = TravikMirelZQ1D_V04;
    const auto code = [](double x) { return static_cast<uint16_t>(std::round(x)); };
    const uint16_t cm = code((50.0 - M::cmMin) / M::cmStep);
    const uint16_t tau = code((500.0 - M::tauMin) / M::tauStep);
    const uint16_t corr = code(50.0 / M::rsCorrStep * 10.0 / 2250.0);
    const uint16_t lag = code((100.0 - M::rsLagMin) / M::rsLagStep);
    const uint16_t pred = code((500.0 - M::rsPredTauMin) / M::rsPredTauStep);
    struct Case {
        bool group, cp, cmOn, rs;
        std::vector<uint16_t> codes;
    };
    // clang-format off
    const Case cases[] = {
        {false, true,  true,  true,  {0, 0,  0,   0,    0,   0}},
        {true,  false, false, false, {0, 0,  0,   0,    0,   0}},
        {true,  true,  false, false, {4, 0,  0,   0,    0,   0}},
        {true,  false, true,  false, {0, cm, tau, 0,    0,   0}},
        {true,  false, false, true,  {0, 0,  0,   corr, lag, pred}},
        {true,  true,  true,  true,  {4, cm, tau, corr, lag, pred}},
    };
    // clang-format on
    for (const Case& c : cases) {
        enable(c.group, c.cp, c.cmOn, c.rs);
        EXPECT_EQ(codes(), c.codes) << c.group << c.cp << c.cmOn << c.rs;
    }
    // The registers of channel 0 are 0 to 5.
    std::vector<uint16_t> payload(12, 0);
    m.fillCompensationRegisters(payload);
    for (uint16_t k = 0; k < 6; ++k) {
        EXPECT_EQ(payload[2 * k], k);
    }
}

// A value beyond a register codes the register's last code instead of
// running past its bits: a correction taken on the most sensitive range
// stays when a range with a smaller correction limit is chosen (the checks
// then keep the registers as they were, but an enable change still sends
// them), and values set past the checks.
TEST_F(Zq1dCompensations, ValuesBeyondARegisterCodeItsLastCode)
{
    enable(true, true, true, true);
    // 10 MOhm at 100 % on the +-200 pA range codes round(1023 x 10 / 2250)
    // = 5; on the +-200 nA range (2.25 MOhm) it is beyond the 10 bits.
    set(U_Rs, 10.0);
    set(U_RsCp, 100.0);
    m.vcCurrentRanges.select(0);
    ASSERT_TRUE(m.compensationsWithinRanges());
    EXPECT_EQ(codes().at(3), 5);
    m.vcCurrentRanges.select(3);
    EXPECT_FALSE(m.compensationsWithinRanges());
    EXPECT_EQ(codes().at(3), 1023);

    m.vcCurrentRanges.select(0);
    set(U_RsCp, 0.0);
    set(U_Rs, 0.0);
    for (uint32_t parameter :
        {uint32_t{U_CpVc}, uint32_t{U_Cm}, uint32_t{U_Rs}, uint32_t{U_RsCp}, 4u, 6u}) {
        for (double value : {1e10, -1e10}) {
            SCOPED_TRACE(testing::Message() << parameter << ' ' << value);
            const double kept = m.compensationControls[parameter][0].value;
            set(parameter, value);
            const std::vector<uint16_t> c = codes();
            EXPECT_LE(c.at(0), 15);
            EXPECT_LE(c.at(3), 1023);
            for (std::size_t k : {1, 2, 4, 5}) {
                EXPECT_LE(c.at(k), 255) << k;
            }
            set(parameter, kept);
        }
    }
}

TEST_F(Zq1dCompensations, PassingValuesLowerTheCompensableMaxima)
{
    set(1, 50.0); // Cm, pF
    set(2, 10.0); // Rs, MOhm
    set(3, 0.0); // correction 0 %: its step divides instead
    set(6, 100.0); // prediction
    ASSERT_TRUE(m.compensationsWithinRanges());
    EXPECT_EQ(compensableMax(1), 996.69375 * 100.0 / (100.0 * 10.0));
    EXPECT_EQ(compensableMax(2), 996.69375 * 100.0 / (50.0 * 100.0));
    EXPECT_EQ(compensableMax(3), 100.0);
    EXPECT_EQ(compensableMax(6), 150.0);

    // An access resistance of 0 divides by its step: every maximum stays a
    // number.
    set(2, 0.0);
    ASSERT_TRUE(m.compensationsWithinRanges());
    for (uint32_t p : {1u, 2u, 3u, 6u}) {
        EXPECT_TRUE(std::isfinite(compensableMax(p))) << p;
    }
    EXPECT_EQ(compensableMax(1), TravikMirelZQ1D_V04::cmMax);

    // A refused value changes no maximum.
    const double before = compensableMax(2);
    set(0, 20.0);
    EXPECT_FALSE(m.compensationsWithinRanges());
    EXPECT_EQ(compensableMax(2), before);
}

TEST_F(Zq1dCompensations, ReadoutsShiftTheVoltageByTheHoldingVoltageAndFilterOnlyCurrents)
{
    m.selectedVoltageHoldVector = {{-20.0, PrefixMilli, "V"}};
    m.tuners.voltageTunerCorrections() = {0.0};
    m.readoutOffset = 30.0;
    EXPECT_EQ(m.selectReadoutCorrections(), Success);
    EXPECT_EQ(m.tuners.voltageTunerCorrections(), std::vector<double>{-20.0});
    EXPECT_FALSE(m.dataFilter.rawDataFilterVoltageFlag());
    EXPECT_TRUE(m.dataFilter.rawDataFilterCurrentFlag());
    // The reported offset is kept, never added.
    EXPECT_EQ(m.readoutOffsetCorrection.load(), 0.0);
    EXPECT_EQ(m.readoutOffset.load(), 30.0);
}

} // namespace
} // namespace tavu_test
