// The single-channel ZQ1F amplifiers (4D, 4E and 4F builds and their
// revisions), without a link: the revision table, the tables each build
// shares with its base, what the tables compute from their codes and
// formulas, and the compensation and readout arithmetic through the
// model's hooks.

#include "devicelib/ModelCatalogue.h"
#include "devicelib/core/DeviceTypes.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV02_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4D_PCBV03_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V00.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV02_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV03_V02.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV03_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4E_PCBV03_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV02_V04.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV03_V03.h"
#include "devicelib/ftdi/models/TravikMirelZQ1F_4F_PCBV03_V04.h"
#include "devicelib/ftdi/models/TravikModelProbe.h"
#include "devicelib/platform/simulated/SimulatedFtdiAmplifierCatalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tavu_test {
namespace {

using Zq1f = Probe<TravikMirelZQ1F_4D_PCBV03_V04>;

// What the revision table reads of one class, built directly.
struct ZQ1FFacts {
    // The factory name: the revisions of one build share it, while fwName usually tells them
    // apart. Both stay outside the tables string, so that builds with equal tables can still be
    // told apart by name.
    std::string deviceName;
    std::string fwName;
    std::string upgradeNotes;
    uint32_t maxOutputTriggerEventsNum = 0;
    bool repetitiveTriggersAvailable = false;
    bool voltageHoldTunerImplemented = false;
    bool currentHoldTunerImplemented = false;
    uint16_t voltageChannelsNum = 0;
    uint16_t currentChannelsNum = 0;
    uint16_t totalChannelsNum = 0;
    // The names of the 16 bits of word 1, indexed by bit number. They are kept apart from tables
    // because builds with the same switch codes may name these bits differently.
    std::vector<std::string> word1Names;
    std::vector<uint16_t> voltageReadoutValues;
    // Every table the family reads, written out with all digits.
    std::string tables;
};

// Writes one record in a fixed field order and closes it with a semicolon, so neighbouring records
// cannot run together. The digits written depend on the precision the caller has set on the
// stream.
void put(std::ostringstream& out, const RangedMeasurement_t& r)
{
    out << r.min << ' ' << r.max << ' ' << r.step << ' ' << r.prefix << ' ' << r.unit << ';';
}
void put(std::ostringstream& out, const Measurement_t& m)
{
    out << m.value << ' ' << m.prefix << ' ' << m.unit << ';';
}
// Writes the word indices and masks that locate a group of switches, ended by a bar. The bit codes
// in lut are left to the caller, because some tables hold one code per option and others a single
// flat row.
template <typename Table> void putSwitches(std::ostringstream& out, const Table& t)
{
    for (uint16_t w : t.words) {
        out << w << ',';
    }
    for (uint16_t m : t.masks) {
        out << m << ',';
    }
    out << '|';
}

// The tables of a model except its names.
template <typename Model> std::string tablesOf(Probe<Model>& m)
{
    std::ostringstream out;
    // Seventeen significant digits tell any two different doubles apart. With the default six, a
    // step of 0.11444091796875 would print as 0.114441, and a build whose step differs only in a
    // later digit would compare as equal.
    out.precision(17);
    for (const auto& r : m.vcCurrentRangesArray()) {
        put(out, r);
    }
    for (const auto& r : m.ccCurrentRangesArray()) {
        put(out, r);
    }
    for (const auto& r : m.vcVoltageRangesArray()) {
        put(out, r);
    }
    for (const auto& r : m.ccVoltageRangesArray()) {
        put(out, r);
    }
    for (const auto& f : m.vcVoltageFiltersArray()) {
        put(out, f);
    }
    for (const auto& f : m.ccCurrentFiltersArray()) {
        put(out, f);
    }
    for (const auto& r : m.samplingRatesArray()) {
        put(out, r);
    }
    for (const auto& r : m.realSamplingRatesArray) {
        put(out, r);
    }
    putSwitches(out, m.switches.tables().vcCurrentRangeSwitches);
    putSwitches(out, m.switches.tables().ccCurrentRangeSwitches);
    putSwitches(out, m.switches.tables().vcVoltageFilterSwitches);
    putSwitches(out, m.switches.tables().ccCurrentFilterSwitches);
    putSwitches(out, m.switches.tables().defaultSwitches);
    putSwitches(out, m.switches.tables().compensationSwitches);
    putSwitches(out, m.switches.tables().vcVoltageStimulusSwitches);
    putSwitches(out, m.switches.tables().ccCurrentStimulusSwitches);
    for (const auto& lut : m.switches.tables().vcCurrentRangeSwitches.lut) {
        // Each code bit is written as 0 or 1, option by option, so a changed bit or a changed
        // option order alters the string.
        for (bool b : lut) {
            out << b;
        }
    }
    for (bool b : m.switches.tables().defaultSwitches.lut) {
        out << b;
    }
    for (bool b : m.switches.tables().compensationSwitches.lut) {
        out << b;
    }
    for (uint16_t t : m.switches.tables().compensationSwitchesTypes) {
        out << t << ',';
    }
    for (bool b : m.compensationBooks.tables().compensationsImplemented) {
        out << b;
    }
    // The words, masks and shifts are read with the index of the option names, so the four tables
    // must run in parallel: entry k of each describes the same compensation.
    for (std::size_t k = 0; k < m.compensationBooks.tables().compensationOptionNames.size(); ++k) {
        for (const std::string& name : m.compensationBooks.tables().compensationOptionNames[k]) {
            out << name << ',';
        }
        out << m.compensationBooks.tables().compensationOptionWords[k] << ' '
            << m.compensationBooks.tables().compensationOptionMasks[k] << ' '
            << m.compensationBooks.tables().compensationOptionShifts[k] << ';';
    }
    // The single values follow: register addresses and stride, readout constants, the reset bit
    // and the payload limits. Spaces keep them apart, so 1 followed by 12 cannot read like 11
    // followed by 2.
    out << m.channelRegistersStride << ' ' << m.tuners.registers().voltageHoldRegister << ' '
        << m.tuners.registers().currentHoldRegister << ' '
        << m.compensationBooks.tables().compensationRegistersNum << ' ' << m.readoutOffsetZeroCode
        << ' ' << m.liquidJunctionResolution << ' ' << m.switches.tables().resetSwitchWord << ' '
        << m.switches.tables().resetSwitchMask << ' ' << m.maxTxPayloadWords << ' '
        << m.maxRxPayloadWords << ';';
    for (uint16_t r : m.voltageReadoutRegisters) {
        out << r << ',';
    }
    for (uint16_t r : m.currentReadoutRegisters) {
        out << r << ',';
    }
    return out.str();
}

// Builds the model itself, without the catalogue and without connecting, and copies what the tests
// compare into a plain struct. The model dies on return, and the common struct lets unrelated
// model classes share one table of cases.
template <typename Model> ZQ1FFacts factsOf()
{
    Probe<Model> m("ZQ1F0001");
    ZQ1FFacts f;
    f.deviceName = m.deviceName;
    f.fwName = m.fwName;
    f.upgradeNotes = m.upgradeNotes;
    f.maxOutputTriggerEventsNum = m.maxOutputTriggerEventsNum;
    f.repetitiveTriggersAvailable = m.repetitiveTriggersAvailable;
    f.voltageHoldTunerImplemented = m.voltageHoldTunerImplemented;
    f.currentHoldTunerImplemented = m.currentHoldTunerImplemented;
    f.voltageChannelsNum = m.voltageChannelsNum;
    f.currentChannelsNum = m.currentChannelsNum;
    f.totalChannelsNum = m.totalChannelsNum;
    // at() throws if the model has no names for word 1, which fails the test at once instead of
    // reading past the table.
    f.word1Names = m.switches.tables().switchWordsNames.at(1);
    f.voltageReadoutValues = m.voltageReadoutValues;
    f.tables = tablesOf(m);
    return f;
}

// The cast succeeds for Model and for classes derived from it, and gives false for a null pointer.
// It therefore shows that the object is at least a Model, not that Model is its exact class.
template <typename Model> bool builtAs(const MessageDispatcher* device)
{
    return dynamic_cast<const Model*>(device) != nullptr;
}

// The note lines are joined and compared character by character with a model's upgradeNotes, so
// their spelling, leading dash and closing newline must stay equal to the text in the model
// classes.
const std::string Repetitive = "- Repetitive output trigger events\n";
const std::string Increased = "- Increased maximum amout of output trigger events\n";
const std::string VoltageTuner = "- Implemented holding voltage tuner\n";
const std::string CurrentTuner = "- Implemented holding current tuner\n";
const std::string DigitalOutput = "- Implemented programmable digital output\n";

// How a build names bits 1, 8 and 15 of word 1.
struct Word1Names {
    const char* bit1;
    const char* bit8;
    const char* bit15;
};
// Names that the 4D and 4E rows of the revision table expect. The 4F rows use one of the two sets
// below, which differ from each other only in bit 15.
const Word1Names Zq1fNames{"VC_Input", "CC_Input", "free"};
const Word1Names Zq1f4FNames{"Calib_EN", "CC_EN", "free"};
const Word1Names AnalogOutNames{"Calib_EN", "CC_EN", "AnalogOut"};

struct RevisionCase {
    DeviceTypes_t type;
    // Held as a function so that the model is built when its row is tested, not while the table is
    // being filled.
    std::function<ZQ1FFacts()> facts;
    std::function<bool(const MessageDispatcher*)> isClass;
    const char* deviceName;
    const char* fwName;
    // The lines in the order in which the model joins them; the same lines in another order would
    // not match.
    std::vector<std::string> noteLines;
    uint32_t outputTriggers;
    bool repetitiveTriggers;
    // One flag for both holding tuners: the test compares it with the voltage and the current flag
    // alike, so a model offering just one of them fails.
    bool holdingTuners;
    Word1Names names;
};

// Expands to two initialisers, the facts and isClass members of a row, both for the same class.
// Writing the class suffix once keeps a row from building one class and checking for another.
#define TAVU_ZQ1F(Class) factsOf<TravikMirelZQ1F_##Class>, builtAs<TravikMirelZQ1F_##Class>

// One row per class. The notes list what a revision lacks, so they must agree with the other
// columns: Repetitive stands where repetitiveTriggers is false, Increased where the trigger limit
// is below 83, and the two tuner lines where holdingTuners is false. A new row has to keep that
// agreement.
std::vector<RevisionCase> revisionCases()
{
    const std::vector<std::string> v02{Repetitive, Increased};
    const std::vector<std::string> v01{Repetitive, Increased, VoltageTuner, CurrentTuner};
    // The longest list, for the oldest 4E firmware, whose row also has the lowest trigger limit,
    // 1.
    const std::vector<std::string> v00{
        Repetitive, Increased, VoltageTuner, CurrentTuner, DigitalOutput};
    // clang-format off
    return {
        {TypeMirelZQ1F_4D_PCBV03_V04,           TAVU_ZQ1F(4D_PCBV03_V04),           "MirelZq1F_4D", "MirelZq1F_4D",               {},           83, true,  true,  Zq1fNames},
        {TypeMirelZQ1F_4D_PCBV03_V03,           TAVU_ZQ1F(4D_PCBV03_V03),           "MirelZq1F_4D", "MirelZq1F_4D_PCBV03_V03",    {Repetitive}, 83, false, true,  Zq1fNames},
        {TypeMirelZQ1F_4D_PCBV03_V02,           TAVU_ZQ1F(4D_PCBV03_V02),           "MirelZq1F_4D", "MirelZq1F_4D_PCBV03_V02",    v02,          21, false, true,  Zq1fNames},
        {TypeMirelZQ1F_4D_PCBV02_V04,           TAVU_ZQ1F(4D_PCBV02_V04),           "MirelZq1F_4D", "MirelZq1F_4D_PCBV02_V04",    {},           83, true,  true,  Zq1fNames},
        {TypeMirelZQ1F_4D_PCBV02_V03,           TAVU_ZQ1F(4D_PCBV02_V03),           "MirelZq1F_4D", "MirelZq1F_4D_PCBV02_V03",    {Repetitive}, 83, false, true,  Zq1fNames},
        {TypeMirelZQ1F_4D_PCBV02_V02,           TAVU_ZQ1F(4D_PCBV02_V02),           "MirelZq1F_4D", "MirelZq1F_4D_PCBV02_V02",    v02,          21, false, true,  Zq1fNames},
        {TypeMirelZQ1F_4D_PCBV02_V01,           TAVU_ZQ1F(4D_PCBV02_V01),           "MirelZq1F_4D", "MirelZq1F_4D_PCBV02_V01",    v01,          21, false, false, Zq1fNames},
        {TypeMirelZQ1F_4E_PCBV03_V04,           TAVU_ZQ1F(4E_PCBV03_V04),           "MirelZq1F_4E", "MirelZq1F_4E_PCBV03_V04",    {},           83, true,  true,  Zq1fNames},
        {TypeMirelZQ1F_4E_PCBV03_V03,           TAVU_ZQ1F(4E_PCBV03_V03),           "MirelZq1F_4E", "MirelZq1F_4E_PCBV03_V03",    {Repetitive}, 83, false, true,  Zq1fNames},
        {TypeMirelZQ1F_4E_PCBV03_V02,           TAVU_ZQ1F(4E_PCBV03_V02),           "MirelZq1F_4E", "MirelZq1F_4E_PCBV03_V02",    v02,          21, false, true,  Zq1fNames},
        {TypeMirelZQ1F_4E_PCBV02_V04,           TAVU_ZQ1F(4E_PCBV02_V04),           "MirelZq1F_4E", "MirelZq1F_4E_PCBV02_V04",    {},           83, true,  true,  Zq1fNames},
        {TypeMirelZQ1F_4E_PCBV02_V03,           TAVU_ZQ1F(4E_PCBV02_V03),           "MirelZq1F_4E", "MirelZq1F_4E_PCBV02_V03",    {Repetitive}, 83, false, true,  Zq1fNames},
        {TypeMirelZQ1F_4E_PCBV02_V02,           TAVU_ZQ1F(4E_PCBV02_V02),           "MirelZq1F_4E", "MirelZq1F_4E_PCBV02_V02",    v02,          21, false, true,  Zq1fNames},
        {TypeMirelZQ1F_4E_PCBV02_V01,           TAVU_ZQ1F(4E_PCBV02_V01),           "MirelZq1F_4E", "MirelZq1F_4E_PCBV02_V01",    v01,          21, false, false, Zq1fNames},
        {TypeMirelZQ1F_4E_PCBV02_V00,           TAVU_ZQ1F(4E_PCBV02_V00),           "MirelZq1F_4E", "MirelZq1F_4E_PCBV02_V00",    v00,          1,  false, false, Zq1fNames},
        {TypeMirelZQ1F_4F_PCBV01_AnalogOut_V01, TAVU_ZQ1F(4F_PCBV01_AnalogOut_V01), "MirelZq1F_4F", "MirelZq1F_4F_AnalogOut_V01", {Repetitive}, 83, false, true,  AnalogOutNames},
        {TypeMirelZQ1F_4F_PCBV03_V04,           TAVU_ZQ1F(4F_PCBV03_V04),           "MirelZq1F_4F", "MirelZq1F_4F_V04",           {},           83, true,  true,  Zq1f4FNames},
        {TypeMirelZQ1F_4F_PCBV02_V04,           TAVU_ZQ1F(4F_PCBV02_V04),           "MirelZq1F_4F", "MirelZq1F_4F_V04",           {},           83, true,  true,  Zq1f4FNames},
        {TypeMirelZQ1F_4F_PCBV03_V03,           TAVU_ZQ1F(4F_PCBV03_V03),           "MirelZq1F_4F", "MirelZq1F_4F_V03",           {Repetitive}, 83, false, true,  Zq1f4FNames},
    };
    // clang-format on
}

#undef TAVU_ZQ1F

// Runs every row through two paths: the class built directly, whose facts are compared with the
// row, and the object the catalogue creates for the same type number, whose class is checked. The
// channel counts are then compared with the simulated amplifier of that type.
TEST(TravikMirelZQ1F, EachClassHasItsNamesNotesLimitsAndTheFactoryBuildsIt)
{
    for (const RevisionCase& c : revisionCases()) {
        // The type number is part of the trace because the firmware name alone is not unique: two
        // 4F rows both expect MirelZq1F_4F_V04.
        SCOPED_TRACE(c.fwName + std::string(" type ") + std::to_string(c.type));
        const ZQ1FFacts f = c.facts();
        EXPECT_EQ(f.deviceName, c.deviceName);
        EXPECT_EQ(f.fwName, c.fwName);
        std::string notes;
        for (const std::string& line : c.noteLines) {
            notes += line;
        }
        EXPECT_EQ(f.upgradeNotes, notes);
        EXPECT_EQ(f.maxOutputTriggerEventsNum, c.outputTriggers);
        EXPECT_EQ(f.repetitiveTriggersAvailable, c.repetitiveTriggers);
        EXPECT_EQ(f.voltageHoldTunerImplemented, c.holdingTuners);
        EXPECT_EQ(f.currentHoldTunerImplemented, c.holdingTuners);
        EXPECT_EQ(f.totalChannelsNum, 2u);
        // A hard stop, since the lines below index up to bit 15 without a bounds check.
        ASSERT_EQ(f.word1Names.size(), 16u);
        EXPECT_EQ(f.word1Names[1], c.names.bit1);
        EXPECT_EQ(f.word1Names[8], c.names.bit8);
        EXPECT_EQ(f.word1Names[15], c.names.bit15);
        EXPECT_EQ(f.word1Names[2], "CC_StimEN");
        // The oldest 4E firmware offers a single voltage readout with value 1; the other rows
        // offer the values 0 and 1.
        const std::vector<uint16_t> readouts = c.type == TypeMirelZQ1F_4E_PCBV02_V00
            ? std::vector<uint16_t>{1}
            : std::vector<uint16_t>{0, 1};
        EXPECT_EQ(f.voltageReadoutValues, readouts);

        const ModelCatalogueEntry_t* entry = ModelCatalogue::find(c.type);
        // Both pointers are used right afterwards, so a type missing from the catalogue, or an
        // entry without a factory function, ends the test here instead of crashing it.
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->create, nullptr);
        // The unique_ptr takes over the object the factory returns and deletes it at the end of
        // the row.
        const std::unique_ptr<MessageDispatcher> built = entry->create("ZQ1F0002");
        EXPECT_TRUE(c.isClass(built.get()));

        // The simulated amplifier of the type keeps its own description.
        sim::SimulatedFtdiAmplifierModel sim;
        // find fills sim through its argument; without a hit the channel counts below would be
        // compared with a description that was not filled in.
        ASSERT_TRUE(sim::SimulatedFtdiAmplifierCatalogue::find(c.type, sim));
        EXPECT_EQ(f.currentChannelsNum, sim.channels);
        EXPECT_EQ(f.voltageChannelsNum, sim.channels);
    }
}

// Compares whole table strings, so any difference in a range, register or mask shows up. Trigger
// limits, tuner flags, readout values and bit names are not in the string, which is why V01 can
// equal V04 here although the revision table gives them 21 and 83 triggers.
TEST(TravikMirelZQ1F, EachBuildKeepsEveryTableOfItsBase)
{
    // The base class of each build, and of each printed-circuit revision 2
    // class that differs from revision 3 only by its name.
    struct Case {
        const char* name;
        std::string tables;
        std::string baseTables;
    };
    // Picks the string out of the facts, so that each case below stays on one line.
    const auto tables = [](const ZQ1FFacts& f) { return f.tables; };
    // clang-format off
    const Case cases[] = {
        {"4E V03 on 4D V03",   tables(factsOf<TravikMirelZQ1F_4E_PCBV03_V03>()),           tables(factsOf<TravikMirelZQ1F_4D_PCBV03_V03>())},
        {"4E V00 on 4D V01",   tables(factsOf<TravikMirelZQ1F_4E_PCBV02_V00>()),           tables(factsOf<TravikMirelZQ1F_4D_PCBV02_V01>())},
        {"4F AnalogOut on V03", tables(factsOf<TravikMirelZQ1F_4F_PCBV01_AnalogOut_V01>()), tables(factsOf<TravikMirelZQ1F_4D_PCBV03_V03>())},
        {"4F V04 on 4D V04",   tables(factsOf<TravikMirelZQ1F_4F_PCBV02_V04>()),           tables(factsOf<TravikMirelZQ1F_4D_PCBV02_V04>())},
        {"PCB 2 on PCB 3",     tables(factsOf<TravikMirelZQ1F_4D_PCBV02_V02>()),           tables(factsOf<TravikMirelZQ1F_4D_PCBV03_V02>())},
        {"V01 on V04",         tables(factsOf<TravikMirelZQ1F_4D_PCBV02_V01>()),           tables(factsOf<TravikMirelZQ1F_4D_PCBV03_V04>())},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two empty strings would compare equal and prove nothing, so the string must hold
        // something first.
        EXPECT_FALSE(c.tables.empty());
        EXPECT_EQ(c.tables, c.baseTables);
    }
    // Type 36 and type 28: the same tables under another name.
    const ZQ1FFacts e = factsOf<TravikMirelZQ1F_4E_PCBV03_V03>();
    const ZQ1FFacts d = factsOf<TravikMirelZQ1F_4D_PCBV03_V03>();
    EXPECT_EQ(e.tables, d.tables);
    EXPECT_EQ(e.upgradeNotes, d.upgradeNotes);
    // Guards against both sides being the same class: the tables and notes match, yet the device
    // names must differ.
    EXPECT_NE(e.deviceName, d.deviceName);
}

// What the model's tables compute from its records: the range steps from
// their maxima, the switch bits from their codes; and the register
// constants agree with their steps (each maximum 255 steps above 0, the
// pipette's 15).
TEST(TravikMirelZQ1F, TablesFollowTheirCodesAndFormulas)
{
    // This alias stands for the 4D class of printed-circuit revision 3, firmware V04, whose
    // constants are checked below as well.
    Zq1f m("ZQ1F0003");
    // Current-clamp ranges: max x 2^-15 x 1.5; the voltage range max x 2^-15.
    const double lsb = std::ldexp(1.0, -15);
    ASSERT_EQ(m.ccCurrentRangesArray().size(), 2u);
    // Exact comparison is possible because each factor is a short binary number: 2500 x 1.5 =
    // 3750, and 3750 / 32768 = 0.11444091796875 without rounding.
    EXPECT_EQ(m.ccCurrentRangesArray()[0].step, 2500.0 * lsb * 1.5);
    EXPECT_EQ(m.ccCurrentRangesArray()[1].step, 100.0 * lsb * 1.5);
    EXPECT_EQ(m.ccVoltageRangesArray().at(0).step, 700.0 * lsb);
    using M = TravikMirelZQ1F_4D_PCBV03_V04;
    EXPECT_EQ(M::cpMax, 15.0 * M::cpStep);
    EXPECT_EQ(M::cmMax, 255.0 * M::cmStep);
    // The steps of tau and of the correction, 9.9 and about 0.09926, have no exact binary form, so
    // 255 times the step may differ from the maximum in the last bits. The neighbouring constants
    // are compared exactly.
    EXPECT_DOUBLE_EQ(M::tauMax, 255.0 * M::tauStep);
    EXPECT_DOUBLE_EQ(M::rsCorrMax, 255.0 * M::rsCorrStep);
    EXPECT_EQ(M::rsPredTauMax, 255.0 * M::rsPredTauStep);
    EXPECT_EQ(M::ccCpMax, 255.0 * M::ccCpStep);
    // Here the maximum is the given value and the step follows from it: 40 / 255 = 0.15686.
    EXPECT_EQ(M::bridgeStep, M::bridgeMax / 255.0);

    // Range codes: bits VC_Range1..3 then VC_Corr_range1..3.
    ASSERT_EQ(m.switches.tables().vcCurrentRangeSwitches.lut.size(), 4u);
    // The highest range index sets all three range bits and, of the three correction bits, just
    // the first. The parentheses around the expected vector keep the commas inside its braces from
    // being taken as separators between macro arguments.
    EXPECT_EQ(m.switches.tables().vcCurrentRangeSwitches.lut[3],
        (std::vector<bool>{true, true, true, true, false, false}));
    // The stimulus filter bit set, Ext_Cap cleared; CC_Filter2 set.
    EXPECT_EQ(
        m.switches.tables().vcVoltageFilterSwitches.lut.at(0), (std::vector<bool>{true, false}));
    EXPECT_EQ(
        m.switches.tables().ccCurrentFilterSwitches.lut.at(0), (std::vector<bool>{false, true}));
    EXPECT_EQ(m.switches.tables().defaultSwitches.lut,
        (std::vector<bool>{true, false, true, false, false, false, false}));
    // CC_BridgeDIS is set while its compensation is off.
    EXPECT_EQ(m.switches.tables().compensationSwitches.lut,
        (std::vector<bool>{true, true, true, true, true, false}));
}

// A model with its compensation state, no link.
class Zq1fCompensations : public ::testing::Test {
protected:
    // Must run before the helpers below: they index the first element of each control, which
    // exists once initializeCompensations has run. Channel 0 is the one channel of these
    // amplifiers.
    void SetUp() override
    {
        model.initializeCompensations();
        model.selectedChannelIdx = 0;
    }

    // Replaces the whole enable state rather than adding to it. The two booleans switch the
    // voltage-clamp and current-clamp groups, and types lists the compensations to enable. These
    // type numbers are a different index from the parameter numbers of setValue: the prediction is
    // type 4, but its percentage is parameter 6.
    void setEnables(bool vc, bool cc, std::initializer_list<uint32_t> types)
    {
        model.areVcCompensationsActivated = vc;
        model.areCcCompensationsActivated = cc;
        for (auto& flags : model.compensationsEnableFlags) {
            // Every type gets exactly one flag, for the one channel, so earlier calls leave
            // nothing enabled.
            flags.assign(1, false);
        }
        for (uint32_t t : types) {
            model.compensationsEnableFlags[t] = {true};
        }
    }
    // Writes straight into the control with no range check, which lets the tests plant NaN,
    // infinities and values beyond the maxima.
    void setValue(uint32_t parameter, double value)
    {
        model.compensationControls[parameter][0].value = value;
    }
    // Returns the seven codes the current state would give. It does not store them as sent, so
    // calling it leaves the comparison with the caches as it was.
    std::vector<uint16_t> registerValues()
    {
        // Seven registers with two words each, the address followed by the value.
        std::vector<uint16_t> payload(14, 0);
        model.fillCompensationRegisters(payload);
        std::vector<uint16_t> values;
        // The values sit at the odd positions; the even ones hold the addresses.
        for (std::size_t k = 1; k < payload.size(); k += 2) {
            values.push_back(payload[k]);
        }
        return values;
    }

    // The test framework creates a new fixture object for each test, so no compensation state
    // carries over from one test to the next.
    Zq1f model{"ZQ1F0004"};
};

TEST_F(Zq1fCompensations, ControlsStartAsTheModelGivesThemWithThePredictionGainOfOptionZero)
{
    // Parameters 0-3, 6, 9 and 10 start at 0 (the prediction at 100 %) with
    // the whole range compensable; the prediction tau (7) is not offered.
    for (uint32_t p : {0u, 1u, 2u, 3u, 6u, 7u, 9u, 10u}) {
        SCOPED_TRACE(p);
        ASSERT_EQ(model.compensationControls[p].size(), 1u);
        const CompensationControl_t& control = model.compensationControls[p][0];
        // Parameter 7 is the prediction tau, which has a control entry but is not offered.
        EXPECT_EQ(control.implemented, p != 7);
        EXPECT_EQ(control.compensableMax, control.max);
        EXPECT_EQ(control.value, p == 6 ? 100.0 : 0.0);
    }
    // The default switch words select option 0 of the prediction entry, so
    // its gain 2 holds from the start.
    EXPECT_EQ(model.compensationControls[U_RsPg].at(0).value, 2.0);
    // The gain is not offered as a control of its own, yet the arithmetic reads it, as the range
    // checks below show.
    EXPECT_FALSE(model.compensationControls[U_RsPg].at(0).implemented);
    // The cached pipette code starts at the register's last code, 15. With everything off the
    // computed code is 0, so the first computation is bound to differ from the cache.
    EXPECT_EQ(model.cpRegisterCache(), std::vector<uint16_t>{15});
}

TEST_F(Zq1fCompensations, RegisterValuesFollowTheEnablesAndCodesOneToSixAreInverted)
{
    // Everything off: 0, then six times 255.
    setEnables(false, false, {});
    // Off means code 0 in every register; the six inverted ones hold 255 - 0 = 255.
    EXPECT_EQ(registerValues(), (std::vector<uint16_t>{0, 255, 255, 255, 255, 255, 255}));
    // The first all-off computation differs from the caches and is sent.
    std::vector<uint16_t> payload(14, 0);
    // The return value tells whether any code differs from the stored ones. Only
    // storeCompensationRegisters updates those, so the order is fill, store, fill again, and the
    // last call must report no change.
    EXPECT_TRUE(model.fillCompensationRegisters(payload));
    model.storeCompensationRegisters(payload);
    EXPECT_FALSE(model.fillCompensationRegisters(payload));

    // These values stay set for all cases below; the cases change just the enables.
    setValue(U_CpVc, 3.0);
    setValue(U_Cm, 50.0);
    setValue(U_Rs, 10.0);
    setValue(U_RsCp, 50.0);
    setValue(6, 100.0);
    setValue(U_CpCc, 2.5);
    setValue(10, 4.0);
    struct Case {
        bool vc, cc;
        std::initializer_list<uint32_t> types;
        std::vector<uint16_t> values;
    };
    // Cp 3/0.75 = 4; Cm 50; tau 500/9.9 = 50.5 -> 51; correction
    // 10 x 50 / 100 / 0.0992647 = 50.37 -> 50; prediction 500/2/3 = 83.3
    // -> 83; CC pipette 2.5/0.125 = 20; bridge 4/0.15686 = 25.5 -> 26.
    // clang-format off
    const Case cases[] = {
        {true,  false, {0, 1, 3, 4, 6, 7}, {4, 205, 204, 205, 172, 255, 255}},
        {false, true,  {0, 1, 3, 4, 6, 7}, {0, 255, 255, 255, 255, 235, 229}},
        {true,  true,  {1},                {0, 205, 204, 255, 255, 255, 255}},
        {true,  true,  {},                 {0, 255, 255, 255, 255, 255, 255}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A register leaves its off code only when its group and its type are both on. In the
        // first case types 6 and 7 are flagged but their group is off, so the last two registers
        // stay 255. Type 1 alone drives two registers: 255 - 50 = 205 for Cm and 255 - 51 = 204
        // for tau.
        setEnables(c.vc, c.cc, c.types);
        EXPECT_EQ(registerValues(), c.values);
    }
    // Addresses: channel c's registers at c x 11 + k.
    payload.assign(14, 0);
    model.fillCompensationRegisters(payload);
    for (uint16_t k = 0; k < 7; ++k) {
        // With channel 0 the stride adds nothing, so the address words are simply 0 to 6.
        EXPECT_EQ(payload[2 * k], k);
    }
}

TEST_F(Zq1fCompensations, RangeChecksRefuseNonFiniteValuesAndUseThePredictionGain)
{
    setEnables(true, false, {});
    // Right after the set-up, with the group on, the values pass.
    EXPECT_TRUE(model.compensationsWithinRanges());

    // Prediction quotient 10 x 100 x 100 / 100 / G = 1000/G against 766.5:
    // refused with gain 1, accepted with gain 2.
    setValue(U_Rs, 10.0);
    // Rs x Cm = 1000 stays below the tau maximum of 2524.5, so the prediction is the limit that
    // decides. Its bound is 765 plus half a step of 3, which gives 766.5: 1000 / 1 exceeds it and
    // 1000 / 2 = 500 does not.
    setValue(U_Cm, 100.0);
    setValue(U_RsPg, 1.0);
    EXPECT_FALSE(model.compensationsWithinRanges());
    setValue(U_RsPg, 2.0);
    EXPECT_TRUE(model.compensationsWithinRanges());
    // A gain that is not usable never passes, and never codes a prediction.
    model.compensationsEnableFlags[4] = {true};
    // Zero would divide the quotient by zero, and comparisons with NaN are false, so a bare test
    // against the maximum could let such a gain through.
    for (double gain : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
        setValue(U_RsPg, gain);
        EXPECT_FALSE(model.compensationsWithinRanges());
        // Type 4 is enabled and its group is on, yet the register keeps 255, the inverted code 0.
        EXPECT_EQ(registerValues().at(4), 255);
    }
    setValue(U_RsPg, 2.0);

    // Values that are not numbers are refused whatever the groups.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The casts give all elements of the list one type, which the loop needs to deduce it.
    for (uint32_t parameter : {uint32_t{U_CpVc}, uint32_t{U_CpCc}, 10u}) {
        for (double bad : {nan, inf, -inf}) {
            SCOPED_TRACE(testing::Message() << parameter << ' ' << bad);
            const double kept = model.compensationControls[parameter][0].value;
            setValue(parameter, bad);
            setEnables(false, false, {});
            EXPECT_FALSE(model.compensationsWithinRanges());
            // Puts the valid value back, so the next refusal can come only from the next bad
            // value.
            setValue(parameter, kept);
        }
    }

    // Only the current-clamp group: every value is still checked (a
    // voltage-clamp value would reach its register once its group is on),
    // the maxima stay.
    const double cmMax = model.compensationControls[U_Cm][0].compensableMax;
    setEnables(false, true, {});
    for (const auto& [parameter, beyond] : {std::pair<uint32_t, double>{U_Cm, 256.0}, {U_Rs, 1e10},
             {U_RsCp, 101.0}, {6u, -2.0}, {U_CpVc, 12.0}}) {
        SCOPED_TRACE(parameter);
        const double kept = model.compensationControls[parameter][0].value;
        // Each value goes past a limit on its own. For the pipette, 12 / 0.75 = 16 is one code
        // beyond the register's 15.
        setValue(parameter, beyond);
        EXPECT_FALSE(model.compensationsWithinRanges());
        setValue(parameter, kept);
    }
    // Exactly 255 x 0.125, the last code, so it passes. Half a step more, 31.9375, would round to
    // code 256 and is refused: the upper bound is the maximum plus half a step, itself excluded.
    setValue(U_CpCc, 31.875);
    EXPECT_TRUE(model.compensationsWithinRanges());
    setValue(U_CpCc, 31.9375);
    EXPECT_FALSE(model.compensationsWithinRanges());
    setValue(U_CpCc, 0.0);
    // The same bound for the bridge: 40 plus half of its step is already refused. The pipette
    // value was set back to 0 first, so the bridge alone is at fault.
    setValue(10, 40.0 + 0.1568627450980392 / 2.0);
    EXPECT_FALSE(model.compensationsWithinRanges());
    setValue(10, 0.0);
    setValue(U_Cm, 10.0);
    EXPECT_TRUE(model.compensationsWithinRanges());
    EXPECT_EQ(model.compensationControls[U_Cm][0].compensableMax, cmMax);
}

// A value beyond a register, set past the checks, codes the register's last
// code instead of wrapping: the pipette register takes 0-15, the inverted
// ones 255 - code with codes 0-255.
TEST_F(Zq1fCompensations, ValuesBeyondARegisterCodeItsLastCode)
{
    setEnables(true, true, {0, 1, 3, 4, 6, 7});
    for (uint32_t parameter : {uint32_t{U_CpVc}, uint32_t{U_Cm}, uint32_t{U_Rs}, uint32_t{U_RsCp},
             6u, uint32_t{U_CpCc}, 10u}) {
        // Both signs are tried because a code can leave its range at either end; a negative code
        // stored in an unsigned word would appear as a large number and fail the upper limits
        // below.
        for (double value : {1e10, -1e10}) {
            SCOPED_TRACE(testing::Message() << parameter << ' ' << value);
            const double kept = model.compensationControls[parameter][0].value;
            setValue(parameter, value);
            const std::vector<uint16_t> values = registerValues();
            EXPECT_LE(values.at(0), 15);
            for (std::size_t k = 1; k < values.size(); ++k) {
                EXPECT_LE(values[k], 255) << k;
            }
            setValue(parameter, kept);
        }
    }
    setValue(U_CpVc, 1e10);
    setValue(U_Cm, 1e10);
    EXPECT_EQ(registerValues().at(0), 15);
    // The Cm code stops at 255, and its inverted form is 255 - 255 = 0.
    EXPECT_EQ(registerValues().at(1), 0);
}

TEST_F(Zq1fCompensations, PassingValuesLowerTheCompensableMaxima)
{
    setEnables(true, false, {});
    setValue(U_Rs, 10.0);
    setValue(U_Cm, 100.0);
    setValue(U_RsCp, 50.0);
    setValue(6, 100.0);
    setValue(U_RsPg, 3.0);
    // This call is also the step that updates the maxima, so it has to succeed before they are
    // read.
    ASSERT_TRUE(model.compensationsWithinRanges());
    // The limits are 255 from the register, 2524.5 / 10 = 252.45 from tau and 765 x 100 x 3 / 1000
    // = 229.5 from the prediction, so 229.5 holds.
    EXPECT_EQ(model.compensationControls[U_Cm][0].compensableMax,
        std::fmin(std::fmin(255.0, 2524.5 / 10.0), 765.0 * 100.0 * 3.0 / (100.0 * 10.0)));
    // The correction register would allow 253.125 %, so the cap of 100 % holds.
    EXPECT_EQ(model.compensationControls[U_RsCp][0].compensableMax,
        std::fmin(100.0, 100.0 * 25.3125 / 10.0));
    // The prediction would allow 229.5 %, so the cap of 150 % holds.
    EXPECT_EQ(model.compensationControls[6][0].compensableMax,
        std::fmin(150.0, 765.0 * 100.0 * 3.0 / (10.0 * 100.0)));
    // A zero access resistance divides by its step.
    setValue(U_Rs, 0.0);
    // The check runs again to recompute the maxima for the new resistance. Its limits no longer
    // bind, so both maxima return to their fixed caps.
    ASSERT_TRUE(model.compensationsWithinRanges());
    EXPECT_EQ(model.compensationControls[U_RsCp][0].compensableMax, 100.0);
    EXPECT_EQ(model.compensationControls[U_Cm][0].compensableMax, 255.0);
}

TEST_F(Zq1fCompensations, TheReadoutMovesTheHoldingCorrectionAndTheFilterAndAddsTheOffset)
{
    // The hooks write the correction of the channel, so both vectors need one element before the
    // first selection.
    model.tuners.voltageTunerCorrections().assign(1, 0.0);
    model.tuners.currentTunerCorrections().assign(1, 0.0);
    model.selectedVoltageHoldVector = {{20.0, PrefixMilli, "V"}};
    model.selectedCurrentHoldVector = {{30.0, PrefixPico, "A"}};
    model.readoutOffset = 2.5;

    // Readout 0 moves the voltage holding value into its correction and turns on the raw-data
    // filter for the current; the offset stays out.
    model.selectedVoltageReadoutIdx = 0;
    model.selectReadoutCorrections();
    EXPECT_EQ(model.tuners.voltageTunerCorrections()[0], 20.0);
    EXPECT_EQ(model.tuners.currentTunerCorrections()[0], 0.0);
    EXPECT_TRUE(model.dataFilter.rawDataFilterCurrentFlag());
    EXPECT_FALSE(model.dataFilter.rawDataFilterVoltageFlag());
    EXPECT_EQ(model.readoutOffsetCorrection, 0.0);

    // Readout 1 swaps the roles. It also clears the voltage correction left by readout 0, so the
    // two corrections are not applied together.
    model.selectedVoltageReadoutIdx = 1;
    model.selectReadoutCorrections();
    EXPECT_EQ(model.tuners.voltageTunerCorrections()[0], 0.0);
    EXPECT_EQ(model.tuners.currentTunerCorrections()[0], 30.0);
    EXPECT_FALSE(model.dataFilter.rawDataFilterCurrentFlag());
    EXPECT_TRUE(model.dataFilter.rawDataFilterVoltageFlag());
    EXPECT_EQ(model.readoutOffsetCorrection, 2.5);

    // The offset re-expressed in the voltage range's prefix.
    struct Case {
        int32_t prefix;
        double correction;
    };
    for (const Case& c :
        {Case{PrefixMilli, 2.5}, Case{PrefixNone, 0.0025}, Case{PrefixMicro, 2500.0}}) {
        model.voltageRange.prefix = c.prefix;
        model.updateReadoutOffset();
        // One offset of 2.5 milli, written in three prefixes: 2.5 milli, 0.0025 without prefix,
        // 2500 micro.
        EXPECT_DOUBLE_EQ(model.readoutOffsetCorrection, c.correction) << c.prefix;
    }

    // Any other readout changes nothing.
    model.voltageRange.prefix = PrefixMilli;
    model.selectedVoltageReadoutIdx = 2;
    model.selectReadoutCorrections();
    EXPECT_EQ(model.tuners.currentTunerCorrections()[0], 30.0);
    EXPECT_TRUE(model.dataFilter.rawDataFilterVoltageFlag());
}

TEST(TravikMirelZQ1F, TheOldest4EFirmwareAlwaysAddsTheOffsetAndKeepsTheVoltageFilterOn)
{
    Probe<TravikMirelZQ1F_4E_PCBV02_V00> m("ZQ1F0005");
    // The start values 7 and 8 differ from zero and from the holding value of 20, so either a
    // cleared or an overwritten correction would be noticed.
    m.tuners.voltageTunerCorrections().assign(1, 7.0);
    m.tuners.currentTunerCorrections().assign(1, 8.0);
    m.selectedVoltageHoldVector = {{20.0, PrefixMilli, "V"}};
    m.readoutOffset = 1.5;
    m.selectedVoltageReadoutIdx = 0;
    m.selectReadoutCorrections();
    // The newer firmware gives 0 for this readout index; here the offset is added at once.
    EXPECT_EQ(m.readoutOffsetCorrection, 1.5);
    EXPECT_TRUE(m.dataFilter.rawDataFilterVoltageFlag());
    EXPECT_TRUE(m.dataFilter.rawDataFilterCurrentFlag());
    // The tuner corrections are left alone.
    EXPECT_EQ(m.tuners.voltageTunerCorrections()[0], 7.0);
    EXPECT_EQ(m.tuners.currentTunerCorrections()[0], 8.0);
    m.selectedVoltageReadoutIdx = 1;
    m.selectReadoutCorrections();
    // The second index turns off the current filter but leaves the voltage filter on, so the
    // readout index affects just one of the two flags.
    EXPECT_FALSE(m.dataFilter.rawDataFilterCurrentFlag());
    EXPECT_TRUE(m.dataFilter.rawDataFilterVoltageFlag());
}

} // namespace
} // namespace tavu_test
