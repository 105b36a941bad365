/*
 * Pins the default behaviour of MessageDispatcher: the numbers of its enumerations at compile
 * time, then the state and answers of devices that override little or nothing. One check of the
 * constructor defaults serves twice, once on a fresh object and again after a default body has
 * run, where it shows that the call changed none of the checked members. Most default bodies are
 * driven from a table of named calls, one parameterized test per entry, and outputs go in filled
 * with sentinel values so that a write to them shows. The remaining tests cover bodies that do
 * more than refuse: forwarding, handing out compensation ranges, and the create, configure,
 * calibrate and convert steps.
 */
#include "devicelib/core/Clock.h"
#include "support/InertDevice.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The numbers below travel as plain integers between the application and the
// device, so they are part of the interface.
static_assert(VoltageClamp == 0 && ZeroCurrentClamp == 1 && CurrentClamp == 2 && DynamicClamp == 3
        && ClampingModalitiesNum == 4,
    "clamping modality numbers");
// Numbers 2, 5 and 7 are not pinned here. The count of 8 is also the number of rows that the
// constructor defaults expect in compensationsEnableFlags, so a new compensation type changes both
// checks.
static_assert(CompCfast == 0 && CompCslowRs == 1 && CompRsCp == 3 && CompRsPg == 4
        && CompCcCfast == 6 && CompensationTypesNum == 8,
    "compensation type numbers");
// The count of 11 is also the number of rows expected in compensationControls, and it makes 11 the
// first number beyond the table, which a compensation test further down passes on purpose.
static_assert(U_CpVc == 0 && U_Cm == 1 && U_Rs == 2 && U_RsCp == 3 && U_RsPg == 5 && U_CpCc == 9
        && CompensationUserParamsNum == 11,
    "compensation parameter numbers");
// All eight statuses are pinned without a gap, so inserting one in the middle shifts the later
// numbers and stops the build here.
static_assert(ProcedureNotStarted == 0 && ProcedureRunning == 1 && ProcedureInterrupted == 2
        && ProcedureSucceeded == 3 && ProcedureFailed == 4 && ProcedureTooManyIterations == 5
        && ProcedureSaturated == 6 && ProcedureReset == 7,
    "procedure status numbers");
// A fixed width of four bytes keeps the plain integers and the enumerations interchangeable in
// size. An enumeration with another underlying type would still compile elsewhere and fail only
// here.
static_assert(sizeof(ClampingModality_t) == 4 && sizeof(CompensationTypes_t) == 4
        && sizeof(CompensationUserParams_t) == 4 && sizeof(ProcedureStatus_t) == 4,
    "32-bit enumerations");

// Only a model can be built; the interface itself is abstract and is
// destroyed through base pointers.
static_assert(std::is_abstract<MessageDispatcher>::value, "MessageDispatcher has pure operations");
// Deleting a derived object through a base pointer is undefined behaviour unless the base
// destructor is virtual, and the compiler need not reject it, so the property is asserted.
static_assert(std::has_virtual_destructor<MessageDispatcher>::value,
    "devices are deleted through the interface");

namespace {

// A device that implements the pure operations and nothing else, so every
// other operation shows its default body. It opens up the members the tests
// read and write.
class BareDevice : public tavu_test::InertDevice {
public:
    // The default id is the one expectConstructorDefaults compares with. A BareDevice built with
    // another id would fail that check, so tests that use it construct the device without
    // arguments.
    explicit BareDevice(std::string id = "SERIAL-42")
        : tavu_test::InertDevice(std::move(id))
    { }

    using MessageDispatcher::calibration;
    using MessageDispatcher::channelGrid;
    using MessageDispatcher::compensationControls;
    using MessageDispatcher::currentChannelsNum;
    using MessageDispatcher::dataFilter;

    // Checks every member whose constructor default a reader relies on.
    void expectConstructorDefaults() const;
};

// Applied to the parameters in use and to the loaded ones alike. The checks are non-fatal, so one
// run names each table that is not empty instead of stopping at the first.
void expectEmptyTables(const CalibrationParams_t& c)
{
    EXPECT_TRUE(c.vcCurrentGains.empty());
    EXPECT_TRUE(c.vcCurrentOffsets.empty());
    EXPECT_TRUE(c.vcVoltageGains.empty());
    EXPECT_TRUE(c.vcVoltageOffsets.empty());
    EXPECT_TRUE(c.rsCalibration.empty());
    EXPECT_TRUE(c.shCalibration.empty());
    EXPECT_TRUE(c.ccVoltageGains.empty());
    EXPECT_TRUE(c.ccVoltageOffsets.empty());
    EXPECT_TRUE(c.ccCurrentGains.empty());
    EXPECT_TRUE(c.ccCurrentOffsets.empty());
}

// Compares the number and the prefix separately, not the physical quantity: 0.2 with PrefixMega
// would fail against 200 with PrefixKilo although both mean 200 kHz. Readers that show the stored
// number and unit depend on this exact form.
void expectMeasurement(
    const Measurement_t& m, double value, int32_t prefix, const std::string& unit)
{
    EXPECT_DOUBLE_EQ(m.value, value);
    EXPECT_EQ(m.prefix, prefix);
    EXPECT_EQ(m.unit, unit);
}

// Reports each differing field on its own, unlike sameRange, which gives a single yes or no. As
// with measurements, the limits are compared in their stored prefix and are not converted.
void expectRange(const RangedMeasurement_t& r, double min, double max, double step, int32_t prefix,
    const std::string& unit)
{
    EXPECT_DOUBLE_EQ(r.min, min);
    EXPECT_DOUBLE_EQ(r.max, max);
    EXPECT_DOUBLE_EQ(r.step, step);
    EXPECT_EQ(r.prefix, prefix);
    EXPECT_EQ(r.unit, unit);
}

// Needs a device that is still in its constructed state, with the default id. It only reads, so it
// can run on a const object and after any call that is supposed to leave the device alone. The two
// size assertions on the compensation tables are fatal: if one fails, the function returns and the
// checks after it are skipped.
void BareDevice::expectConstructorDefaults() const
{
    EXPECT_EQ(deviceId, "SERIAL-42");
    EXPECT_EQ(deviceName, "undefined");
    EXPECT_EQ(fwName, "UNDEFINED");
    EXPECT_TRUE(upgradeNotes.empty());

    // The defaults have to agree with each other: one voltage channel plus one current channel
    // gives the total of two. The per-channel lists checked next are nevertheless empty, so a
    // channel count of one does not mean that a channel model exists.
    EXPECT_EQ(voltageChannelsNum, 1);
    EXPECT_EQ(currentChannelsNum, 1);
    EXPECT_EQ(totalChannelsNum, 2);
    EXPECT_EQ(totalBoardsNum, 1);
    EXPECT_EQ(channelsPerBoard, 1);
    EXPECT_TRUE(channelGrid.boardModels().empty());
    EXPECT_TRUE(channelGrid.channelModels().empty());
    EXPECT_TRUE(allChannelIndexes.empty());

    // Sampling: 200 kHz, a period of 5 us, downsampling 1 of at most 1000.
    expectMeasurement(samplingRate, 200.0, PrefixKilo, "Hz");
    // The prefix is applied here: 200 times 1e3 gives 200e3 Hz. The integration step below must be
    // its inverse, 1 / 200e3 = 5e-6 s, so a changed default rate needs a changed default step.
    EXPECT_DOUBLE_EQ(samplingRate.getNoPrefixValue(), 200e3);
    expectMeasurement(integrationStep, 5.0, PrefixMicro, "s");
    EXPECT_DOUBLE_EQ(integrationStep.getNoPrefixValue(), 5e-6);
    EXPECT_EQ(selectedSamplingRateIdx(), 0);
    EXPECT_TRUE(samplingRatesArray().empty());
    EXPECT_TRUE(realSamplingRatesArray.empty());
    EXPECT_EQ(selectedDownsamplingRatio, 1u);
    EXPECT_EQ(maxDownsamplingRatio, 1000u);
    EXPECT_FALSE(downsamplingFlag);
    EXPECT_EQ(downsamplingOffset, 0u);
    expectMeasurement(stateArrayReactionTime, 0.0, PrefixMicro, "s");
    EXPECT_DOUBLE_EQ(clockFrequency, 1e7);

    // No clamping modality offered, none selected.
    EXPECT_EQ(clampingModalitiesNum(), 0u);
    EXPECT_TRUE(clampingModalitiesArray().empty());
    // ClampingModalitiesNum is one past the last real modality, so 4 stands for none selected.
    // Zero could not do that, because it is VoltageClamp.
    EXPECT_EQ(selectedClampingModality, ClampingModalitiesNum);
    EXPECT_EQ(previousClampingModality, ClampingModalitiesNum);
    // The index reads 0 even though the list is empty, so the index alone does not tell whether a
    // modality was chosen. The modality value and the flag below do.
    EXPECT_EQ(selectedClampingModalityIdx(), 0u);
    EXPECT_FALSE(clampingModalitySet);

    // No option lists.
    EXPECT_EQ(vcCurrentRangesNum(), 0u);
    EXPECT_TRUE(vcCurrentRangesArray().empty());
    EXPECT_EQ(vcVoltageRangesNum(), 0u);
    EXPECT_TRUE(liquidJunctionRangesArray().empty());
    EXPECT_EQ(ccCurrentRangesNum(), 0u);
    EXPECT_EQ(ccVoltageRangesNum(), 0u);
    EXPECT_TRUE(vcCurrentFiltersArray().empty());
    EXPECT_TRUE(ccVoltageFiltersArray().empty());
    EXPECT_EQ(customFlagsNum, 0);
    EXPECT_EQ(customOptionsNum, 0);
    EXPECT_EQ(customDoublesNum, 0);

    // No protocols.
    EXPECT_EQ(protocolMaxItemsNum, 0u);
    EXPECT_FALSE(voltageProtocolStepImplemented || voltageProtocolRampImplemented
        || voltageProtocolSinImplemented || currentProtocolStepImplemented
        || currentProtocolRampImplemented || currentProtocolSinImplemented);
    expectMeasurement(selectedProtocolVrest, 0.0, PrefixNone, "V");
    expectMeasurement(selectedProtocolIrest, 0.0, PrefixNone, "A");
    // The range is empty, from 0 to 0, yet its step is 1 and not 0.
    expectRange(zapDurationRange, 0.0, 0.0, 1.0, PrefixNone, "s");
    EXPECT_EQ(protocolTimeRange.prefix, PrefixNone);
    EXPECT_TRUE(protocolTimeRange.unit.empty());

    // Fill values of the per-channel holding and half values.
    expectMeasurement(defaultVoltageHoldTuner, 0.0, PrefixNone, "V");
    expectMeasurement(defaultCurrentHoldTuner, 0.0, PrefixNone, "A");
    expectMeasurement(defaultVoltageHalfTuner, 0.0, PrefixNone, "V");
    expectMeasurement(defaultCurrentHalfTuner, 0.0, PrefixNone, "A");

    // Received data and its filter: unit resolutions, the filter off and
    // pass-through, its cutoff far above any rate.
    EXPECT_DOUBLE_EQ(currentResolution, 1.0);
    EXPECT_DOUBLE_EQ(voltageResolution, 1.0);
    EXPECT_DOUBLE_EQ(liquidJunctionResolution, 1.0);
    EXPECT_TRUE(liquidJunctionSameRangeAsVcDac);
    expectMeasurement(dataFilter.rawDataFilterCutoffFrequency(), 1.0, PrefixTera, "Hz");
    expectMeasurement(dataFilter.rawDataFilterActualCutoffFrequency(), 1.0, PrefixTera, "Hz");
    EXPECT_TRUE(dataFilter.rawDataFilterLowPassFlag());
    EXPECT_FALSE(dataFilter.rawDataFilterActiveFlag());
    EXPECT_FALSE(dataFilter.rawDataFilterVoltageFlag());
    EXPECT_FALSE(dataFilter.rawDataFilterCurrentFlag());
    EXPECT_FALSE(dataFilter.antiAliasingFilterActive());
    // Each pointer leads to at least two coefficients. With 1 and 0 in numerator and denominator
    // alike, a first-order filter gives y[n] = 1 * x[n] + 0 * x[n-1] - 0 * y[n-1], which is the
    // input unchanged.
    for (const double* pair :
        {dataFilter.iirVNum(), dataFilter.iirVDen(), dataFilter.iirINum(), dataFilter.iirIDen()}) {
        EXPECT_DOUBLE_EQ(pair[0], 1.0);
        EXPECT_DOUBLE_EQ(pair[1], 0.0);
    }
    // The filter history is empty until there are channels to keep it for, so the coefficients
    // above are set before anything can be filtered.
    EXPECT_TRUE(dataFilter.iirX().empty());
    EXPECT_TRUE(dataFilter.iirY().empty());
    EXPECT_EQ(dataFilter.iirOff(), 0);

    // Calibration and compensations: empty tables.
    expectEmptyTables(calibration.params());
    expectEmptyTables(calibration.loadedParams());
    // The outer table has one row for each compensation parameter from construction on, while the
    // rows stay empty. The compensation tests rely on this when they assign to the row of U_Cm
    // without resizing first.
    ASSERT_EQ(compensationControls.size(), 11u);
    for (const std::vector<CompensationControl_t>& controls : compensationControls) {
        EXPECT_TRUE(controls.empty());
    }
    // One row for each compensation type, again without channel entries. A lookup by type is
    // therefore within bounds on a fresh device, but a lookup by channel inside the row is not.
    ASSERT_EQ(compensationsEnableFlags.size(), 8u);
    for (const std::vector<bool>& flags : compensationsEnableFlags) {
        EXPECT_TRUE(flags.empty());
    }
    EXPECT_TRUE(compValueMatrix.empty());
    EXPECT_FALSE(areVcCompensationsActivated);
    EXPECT_FALSE(areCcCompensationsActivated);

    // Procedures idle, no thread.
    EXPECT_FALSE(procedures.anyOffsetRecalibrationActive());
    EXPECT_FALSE(procedures.anyLiquidJunctionActive());
    EXPECT_FALSE(procedures.keepsCurrentSums());
    EXPECT_FALSE(txQueueDrain.txQueueDrainRequested());
    EXPECT_TRUE(procedures.offsetRecalibStatuses().empty());
    EXPECT_TRUE(procedures.liquidJunctionStatuses().empty());
    EXPECT_EQ(procedures.sampleFrames(), 0);
    // A device that was only constructed must not have started any thread. The default bodies are
    // tested on such devices, with nothing running beside them that could change the members being
    // compared.
    EXPECT_FALSE(threadsStarted);
    EXPECT_FALSE(stopConnectionFlag);
    EXPECT_EQ(parsingStatus, 0);
    EXPECT_FALSE(procedures.threadRunning());
}

TEST(MessageDispatcher, FreshObjectHoldsTheConstructorDefaults)
{
    // The object is const, so the check itself cannot alter what it looks at, and no call comes
    // between construction and the comparison.
    const BareDevice device;
    device.expectConstructorDefaults();
}

// The models fill the protocol limits, the custom controls and the
// compensation descriptors by the device's member names, which reach the
// fields of the parts that answer from them.
class PartFieldsDevice : public tavu_test::InertDevice {
public:
    PartFieldsDevice()
        : tavu_test::InertDevice("SERIAL-9")
    { }

    // Every name reaches a field of its own, inside this device.
    void expectOneFieldPerName() const
    {
        // Taking the address of a reference gives the address of the object it refers to. The list
        // therefore compares the fields actually reached, whether a name is a plain member or a
        // reference to a field inside a part.
        const void* const fields[] = {&protocolMaxItemsNum, &voltageProtocolStepImplemented,
            &voltageProtocolRampImplemented, &voltageProtocolSinImplemented,
            &currentProtocolStepImplemented, &currentProtocolRampImplemented,
            &currentProtocolSinImplemented, &protocolTimeRange, &positiveProtocolTimeRange,
            &protocolFrequencyRange, &positiveProtocolFrequencyRange, &customFlagsNum,
            &customFlagsNames, &customFlagsDefault, &customOptionsNum, &customOptionsNames,
            &customOptionsDescriptions, &customOptionsDefault, &customDoublesNum,
            &customDoublesNames, &customDoublesRanges, &customDoublesDefault, &compensationControls,
            &compValueMatrix};
        // Marks the bytes of this object as a half-open span from begin to end. A name bound to a
        // field of another device, or to something on the heap, gives an address outside it. For a
        // vector the address is that of the vector object, not of its elements.
        const char* const begin = reinterpret_cast<const char*>(this);
        const char* const end = begin + sizeof(*this);
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            const char* const field = static_cast<const char*>(fields[i]);
            EXPECT_TRUE(field >= begin && field < end) << "name " << i << " is outside the device";
            // Visits each pair once, with j below i. Two names bound to the same field by a
            // copying slip would both pass the range check above and are caught only here.
            for (std::size_t j = 0; j < i; ++j) {
                EXPECT_NE(fields[i], fields[j]) << "names " << j << " and " << i;
            }
        }
    }

    // Each protocol flag alone offers the item kind of its name.
    void expectEachProtocolFlagOffersItsKind()
    {
        // The order matters: step, ramp and sine for voltage, then the same three for current.
        // That makes the position modulo 3 the item kind, which the expectation below uses.
        bool* const flags[] = {&voltageProtocolStepImplemented, &voltageProtocolRampImplemented,
            &voltageProtocolSinImplemented, &currentProtocolStepImplemented,
            &currentProtocolRampImplemented, &currentProtocolSinImplemented};
        for (std::size_t i = 0; i < std::size(flags); ++i) {
            // Sets flag i and clears the other five on each round, so nothing is left over from
            // the round before and an answer of Success can come from this flag alone.
            for (std::size_t j = 0; j < std::size(flags); ++j) {
                *flags[j] = j == i;
            }
            // The queries are asked after the flags have changed, in the same device. They must
            // therefore read the flags at the time of the call, and the array order must stay
            // step, ramp, sine to match the kind index.
            const ErrorCodes_t offered[]
                = {hasProtocolStepFeature(), hasProtocolRampFeature(), hasProtocolSinFeature()};
            for (std::size_t kind = 0; kind < std::size(offered); ++kind) {
                // For i = 4, the current ramp, 4 % 3 is 1: the ramp query must answer Success, and
                // the step and sine queries ErrorFeatureNotImplemented. Voltage and current flags
                // of one kind, such as 1 and 4, lead to the same query.
                EXPECT_EQ(offered[kind], kind == i % 3 ? Success : ErrorFeatureNotImplemented)
                    << "flag " << i << ", item kind " << kind;
            }
        }
    }
};

TEST(MessageDispatcher, TheNamesOfThePartsFieldsReachTheFieldsThePartsAnswerFrom)
{
    PartFieldsDevice device;
    device.expectOneFieldPerName();
    device.expectEachProtocolFlagOffersItsKind();
}

// Arguments handed to the default bodies; the vectors and measurements are
// passed by value and must be released by the callee (the sanitizer build
// reports a leak otherwise).
const std::vector<uint16_t> ChannelList{0, 3, 7};
// Three entries, one for each channel in ChannelList, as in OnOffList below. The lengths match, so
// a refusal cannot be put down to lists of different length. The prefixes differ between entries
// on purpose of the same unit.
const std::vector<Measurement_t> Voltages{
    {10.0, PrefixMilli, "V"}, {-20.0, PrefixMilli, "V"}, {0.5, PrefixNone, "V"}};
const std::vector<bool> OnOffList{true, false, true};
const Measurement_t Level{12.5, PrefixMilli, "V"};
const Measurement_t Duration{3.0, PrefixMilli, "s"};
const Measurement_t Freq{1.0, PrefixKilo, "Hz"};
// No field holds zero or an empty unit, so a body that resets its output to a default range is
// noticed as surely as one that fills it in.
const RangedMeasurement_t SentinelRange{-7.0, 7.0, 0.25, PrefixPico, "A"};

// Exact comparison of the doubles is right here: the ranges compared are expected to be untouched
// copies, with no arithmetic in between. The result is a bool so that it can be combined with
// other conditions inside one expectation.
bool sameRange(const RangedMeasurement_t& a, const RangedMeasurement_t& b)
{
    return a.min == b.min && a.max == b.max && a.step == b.step && a.prefix == b.prefix
        && a.unit == b.unit;
}

// Fills one offset table and one gain table with a single outer entry each and leaves the others
// alone. A callee that clears the structure and one that fills it can then both be told from one
// that does nothing.
CalibrationParams_t sentinelCalibration()
{
    CalibrationParams_t c;
    c.vcCurrentOffsets = {{Level}};
    c.ccCurrentGains = {{Level, Level}};
    return c;
}

// Calls a query whose output starts as a sentinel, and checks that the
// default body left the output alone. A query may be declared by one of the
// interfaces the dispatcher is made of (C): it is called on that part of the
// device, as a caller holding the dispatcher would reach it.
template <typename C>
ErrorCodes_t rangesQuery(
    MessageDispatcher& d, ErrorCodes_t (C::*query)(std::vector<RangedMeasurement_t>&))
{
    // Starts with exactly one entry, so clearing gives size 0 and appending gives size 2, and both
    // fail the size check. That check does not stop the test, which is why the next one asks for a
    // non-empty vector before it reads out[0].
    std::vector<RangedMeasurement_t> out{SentinelRange};
    // A pointer to an inherited member has the type of the class that declares the member, not of
    // the class it was named through. Deducing C accepts either, and the cast to C& is then an
    // ordinary upcast of the same object.
    const ErrorCodes_t result = (static_cast<C&>(d).*query)(out);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_TRUE(!out.empty() && sameRange(out[0], SentinelRange));
    return result;
}

// The counterpart of rangesQuery for queries that fill a single range. Comparing the whole range
// afterwards catches a body that changes only one field, such as the prefix.
template <typename C>
ErrorCodes_t rangeQuery(MessageDispatcher& d, ErrorCodes_t (C::*query)(RangedMeasurement_t&))
{
    RangedMeasurement_t out = SentinelRange;
    const ErrorCodes_t result = (static_cast<C&>(d).*query)(out);
    EXPECT_TRUE(sameRange(out, SentinelRange));
    return result;
}

// Used for the folder and the mapping file path. The output starts non-empty, so a body that
// merely clears the string fails as well.
template <typename C>
ErrorCodes_t stringQuery(MessageDispatcher& d, ErrorCodes_t (C::*query)(std::string&))
{
    std::string out = "untouched";
    const ErrorCodes_t result = (static_cast<C&>(d).*query)(out);
    EXPECT_EQ(out, "untouched");
    return result;
}

// One row of the table. The name becomes part of a test name, so it must be unique and consist of
// letters, digits and underscores; it is kept as a pointer and must outlive the table, which
// string literals do. The callable takes the interface, so the call goes through virtual dispatch.
struct DefaultSlot {
    const char* name;
    std::function<ErrorCodes_t(MessageDispatcher&)> call;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of DefaultSlot. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const DefaultSlot& slot, std::ostream* os)
{
    *os << slot.name;
}

using MD = MessageDispatcher;

// Every slot whose default is "not implemented", in slot order, each called
// with plausible arguments.
const std::vector<DefaultSlot> NotImplementedSlots = {
    {"s005_sendCommands", [](MD& d) { return d.sendCommands(); }},
    {"s006_startProtocol", [](MD& d) { return d.startProtocol(); }},
    {"s007_stopProtocol", [](MD& d) { return d.stopProtocol(); }},
    {"s008_startStateArray", [](MD& d) { return d.startStateArray(); }},
    {"s009_zap", [](MD& d) { return d.zap(ChannelList, Duration); }},
    {"s010_resetHw", [](MD& d) { return d.resetHw(true, true); }},
    {"s011_resetFw", [](MD& d) { return d.resetFw(true, true); }},
    {"s012_setHoldingVoltageTuner",
        [](MD& d) { return d.setHoldingVoltageTuner(ChannelList, Voltages, true); }},
    {"s013_setHoldingCurrentTuner",
        [](MD& d) { return d.setHoldingCurrentTuner(ChannelList, Voltages, true); }},
    {"s014_setVoltageStimHalf",
        [](MD& d) { return d.setVoltageStimHalf(ChannelList, Voltages, true); }},
    {"s015_setCurrentStimHalf",
        [](MD& d) { return d.setCurrentStimHalf(ChannelList, Voltages, true); }},
    {"s016_setLiquidJunctionVoltage",
        [](MD& d) { return d.setLiquidJunctionVoltage(ChannelList, Voltages, true); }},
    {"s017_setGateVoltages", [](MD& d) { return d.setGateVoltages({0}, {Level}, true); }},
    {"s018_setSourceVoltages", [](MD& d) { return d.setSourceVoltages({0}, {Level}, true); }},
    {"s019_setCalibParams", [](MD& d) { return d.setCalibParams(sentinelCalibration()); }},
    {"s020_setCalibVcCurrentGain",
        [](MD& d) { return d.setCalibVcCurrentGain(ChannelList, Voltages, true); }},
    {"s021_updateCalibVcCurrentGain",
        [](MD& d) { return d.updateCalibVcCurrentGain(ChannelList, true); }},
    {"s022_setCalibVcCurrentOffset",
        [](MD& d) { return d.setCalibVcCurrentOffset(ChannelList, Voltages, true); }},
    {"s023_updateCalibVcCurrentOffset",
        [](MD& d) { return d.updateCalibVcCurrentOffset(ChannelList, true); }},
    {"s024_setCalibCcVoltageGain",
        [](MD& d) { return d.setCalibCcVoltageGain(ChannelList, Voltages, true); }},
    {"s025_updateCalibCcVoltageGain",
        [](MD& d) { return d.updateCalibCcVoltageGain(ChannelList, true); }},
    {"s026_setCalibCcVoltageOffset",
        [](MD& d) { return d.setCalibCcVoltageOffset(ChannelList, Voltages, true); }},
    {"s027_updateCalibCcVoltageOffset",
        [](MD& d) { return d.updateCalibCcVoltageOffset(ChannelList, true); }},
    {"s028_setCalibVcVoltageGain",
        [](MD& d) { return d.setCalibVcVoltageGain(ChannelList, Voltages, true); }},
    {"s029_updateCalibVcVoltageGain",
        [](MD& d) { return d.updateCalibVcVoltageGain(ChannelList, true); }},
    {"s030_setCalibVcVoltageOffset",
        [](MD& d) { return d.setCalibVcVoltageOffset(ChannelList, Voltages, true); }},
    {"s031_updateCalibVcVoltageOffset",
        [](MD& d) { return d.updateCalibVcVoltageOffset(ChannelList, true); }},
    {"s032_setCalibCcCurrentGain",
        [](MD& d) { return d.setCalibCcCurrentGain(ChannelList, Voltages, true); }},
    {"s033_updateCalibCcCurrentGain",
        [](MD& d) { return d.updateCalibCcCurrentGain(ChannelList, true); }},
    {"s034_setCalibCcCurrentOffset",
        [](MD& d) { return d.setCalibCcCurrentOffset(ChannelList, Voltages, true); }},
    {"s035_updateCalibCcCurrentOffset",
        [](MD& d) { return d.updateCalibCcCurrentOffset(ChannelList, true); }},
    {"s036_setCalibShConductance",
        [](MD& d) { return d.setCalibShConductance(ChannelList, Voltages, true); }},
    {"s037_updateCalibShConductance",
        [](MD& d) { return d.updateCalibShConductance(ChannelList, true); }},
    {"s038_setVcCurrentRange", [](MD& d) { return d.setVcCurrentRange(1, true); }},
    {"s039_setVcVoltageRange", [](MD& d) { return d.setVcVoltageRange(1, true); }},
    {"s040_setCcCurrentRange", [](MD& d) { return d.setCcCurrentRange(1, true); }},
    {"s041_setCcVoltageRange", [](MD& d) { return d.setCcVoltageRange(1, true); }},
    {"s042_setLiquidJunctionRange", [](MD& d) { return d.setLiquidJunctionRange(1); }},
    {"s043_setVcVoltageFilter", [](MD& d) { return d.setVcVoltageFilter(1, true); }},
    {"s044_setCcCurrentFilter", [](MD& d) { return d.setCcCurrentFilter(1, true); }},
    {"s045_turnStimulusOnOff",
        [](MD& d) { return d.turnStimulusOnOff(ChannelList, OnOffList, true); }},
    {"s046_turnChannelsOnOff",
        [](MD& d) { return d.turnChannelsOnOff(ChannelList, OnOffList, true); }},
    {"s047_turnCalibrationResistorsOnOff",
        [](MD& d) { return d.turnCalibrationResistorsOnOff(ChannelList, OnOffList, true); }},
    {"s048_hasCalibrationResistors", [](MD& d) { return d.hasCalibrationResistors(); }},
    {"s049_turnVcCurrentReaderOnOff",
        [](MD& d) { return d.turnVcCurrentReaderOnOff(ChannelList, OnOffList, true); }},
    {"s050_turnCcVoltageReaderOnOff",
        [](MD& d) { return d.turnCcVoltageReaderOnOff(ChannelList, OnOffList, true); }},
    {"s051_setChannelsClampingModality",
        [](MD& d) {
            // One modality for each of the three channels. The braced list is converted to the
            // parameter type at the call, as with the other literal lists in this table.
            return d.setChannelsClampingModality(
                ChannelList, {VoltageClamp, CurrentClamp, DynamicClamp}, true);
        }},
    {"s052_turnCcCurrentStimulusOnOff",
        [](MD& d) { return d.turnCcCurrentStimulusOnOff(ChannelList, OnOffList, true); }},
    {"s053_setClampingModalityByIndex",
        [](MD& d) { return d.setClampingModalityByIndex(0, true, true); }},
    {"s054_selectVoltageReadout", [](MD& d) { return d.selectVoltageReadout(1, true); }},
    {"s055_selectCurrentReadout", [](MD& d) { return d.selectCurrentReadout(1, true); }},
    {"s056_turnOffsetRecalibrationOnOff",
        [](MD& d) { return d.turnOffsetRecalibrationOnOff(ChannelList, OnOffList, true); }},
    {"s057_turnLjcOnOff", [](MD& d) { return d.turnLjcOnOff(ChannelList, OnOffList, true); }},
    {"s059_updateFiltersForSamplingRate", [](MD& d) { return d.updateFiltersForSamplingRate(); }},
    {"s060_setSamplingRate", [](MD& d) { return d.setSamplingRate(2, true); }},
    {"s061_setDebugBit", [](MD& d) { return d.setDebugBit(4, 15, true); }},
    {"s062_setDebugWord", [](MD& d) { return d.setDebugWord(4, 0xBEEF); }},
    {"s063_turnCcVoltageReaderOn", [](MD& d) { return d.turnCcVoltageReaderOn(true, true); }},
    {"s064_turnVcCurrentReaderOn", [](MD& d) { return d.turnVcCurrentReaderOn(true, true); }},
    {"s065_turnVcVoltageStimulusOn", [](MD& d) { return d.turnVcVoltageStimulusOn(true, true); }},
    {"s066_turnCcCurrentStimulusOn", [](MD& d) { return d.turnCcCurrentStimulusOn(true, true); }},
    {"s067_setVoltageProtocolStructure",
        [](MD& d) { return d.setVoltageProtocolStructure(1, 3, 2, Level, true); }},
    {"s068_setVoltageProtocolStep",
        [](MD& d) {
            return d.setVoltageProtocolStep(0, 1, 5, true, Level, Level, Duration, Duration, false);
        }},
    {"s069_setVoltageProtocolRamp",
        [](MD& d) {
            return d.setVoltageProtocolRamp(
                0, 1, 5, true, Level, Level, Level, Level, Duration, Duration, false);
        }},
    {"s070_setVoltageProtocolSine",
        [](MD& d) {
            return d.setVoltageProtocolSine(
                0, 1, 5, true, Level, Level, Level, Level, Freq, Freq, false);
        }},
    {"s071_setCurrentProtocolStructure",
        [](MD& d) { return d.setCurrentProtocolStructure(1, 3, 2, Level, true); }},
    {"s072_setCurrentProtocolStep",
        [](MD& d) {
            return d.setCurrentProtocolStep(0, 1, 5, true, Level, Level, Duration, Duration, false);
        }},
    {"s073_setCurrentProtocolRamp",
        [](MD& d) {
            return d.setCurrentProtocolRamp(
                0, 1, 5, true, Level, Level, Level, Level, Duration, Duration, false);
        }},
    {"s074_setCurrentProtocolSine",
        [](MD& d) {
            return d.setCurrentProtocolSine(
                0, 1, 5, true, Level, Level, Level, Level, Freq, Freq, false);
        }},
    {"s075_setStateArrayStructure", [](MD& d) { return d.setStateArrayStructure(4, 0, Duration); }},
    {"s076_setStateArrayState",
        [](MD& d) {
            return d.setStateArrayState(1, Level, true, Duration, 2, Level, Level, 3, true, false);
        }},
    {"s077_setStateArrayEnabled", [](MD& d) { return d.setStateArrayEnabled(0, true); }},
    {"s078_enableCompensation",
        [](MD& d) { return d.enableCompensation(ChannelList, CompRsCp, OnOffList, true); }},
    {"s079_enableVcCompensations", [](MD& d) { return d.enableVcCompensations(true, true); }},
    {"s080_enableCcCompensations", [](MD& d) { return d.enableCcCompensations(true, true); }},
    {"s081_setCompensationValues",
        [](MD& d) {
            // The values are given as doubles, one per channel, whereas the options and the update
            // further down take whole-number lists of the same length.
            return d.setCompensationValues(ChannelList, U_Cm, {10.0, 20.0, 30.0}, true);
        }},
    {"s082_updateCompensationValues",
        [](MD& d) {
            return d.updateCompensationValues(ChannelList, U_CpVc, {0, 1, 2}, true);
        }},
    {"s083_setCompensationOptions",
        [](MD& d) {
            return d.setCompensationOptions(ChannelList, CompRsCp, {0, 1, 2}, true);
        }},
    {"s084_setCustomFlag", [](MD& d) { return d.setCustomFlag(0, true, true); }},
    {"s085_setCustomOption", [](MD& d) { return d.setCustomOption(0, 1, true); }},
    {"s086_setCustomDouble", [](MD& d) { return d.setCustomDouble(0, 2.5, true); }},
    {"s087_getNextMessage",
        [](MD& d) {
            // The header and the buffer are filled beforehand, and all must survive the refusal.
            // The first and the last buffer element are checked, which catches a write at either
            // end.
            RxOutput_t rx;
            rx.msgTypeId = 0x9BFF;
            rx.dataLen = 17;
            int16_t data[4] = {1, 2, 3, 4};
            const ErrorCodes_t result = d.getNextMessage(rx, data);
            EXPECT_EQ(rx.msgTypeId, 0x9BFF);
            EXPECT_EQ(rx.dataLen, 17u);
            EXPECT_EQ(data[0], 1);
            EXPECT_EQ(data[3], 4);
            return result;
        }},
    {"s088_purgeData", [](MD& d) { return d.purgeData(); }},
    {"s089_getHoldingVoltageTunerFeatures",
        [](MD& d) { return rangesQuery(d, &MD::getHoldingVoltageTunerFeatures); }},
    {"s090_getVoltageStimHalfFeatures",
        [](MD& d) { return rangesQuery(d, &MD::getVoltageStimHalfFeatures); }},
    {"s091_getHoldingCurrentTunerFeatures",
        [](MD& d) { return rangesQuery(d, &MD::getHoldingCurrentTunerFeatures); }},
    {"s092_getCurrentStimHalfFeatures",
        [](MD& d) { return rangesQuery(d, &MD::getCurrentStimHalfFeatures); }},
    {"s093_getLiquidJunctionFeatures",
        [](MD& d) { return rangesQuery(d, &MD::getLiquidJunctionFeatures); }},
    {"s094_hasGateVoltages", [](MD& d) { return d.hasGateVoltages(); }},
    {"s095_hasSourceVoltages", [](MD& d) { return d.hasSourceVoltages(); }},
    {"s096_getGateVoltagesFeatures",
        [](MD& d) { return rangeQuery(d, &MD::getGateVoltagesFeatures); }},
    {"s097_getSourceVoltagesFeatures",
        [](MD& d) { return rangeQuery(d, &MD::getSourceVoltagesFeatures); }},
    {"s098_hasChannelOnOff", [](MD& d) { return d.hasChannelOnOff(); }},
    {"s099_hasStimulusOnOff", [](MD& d) { return d.hasStimulusOnOff(); }},
    {"s100_hasLiquidJunction", [](MD& d) { return d.hasLiquidJunction(); }},
    {"s101_hasStimHalf", [](MD& d) { return d.hasStimHalf(); }},
    {"s102_hasStateArray", [](MD& d) { return d.hasStateArray(); }},
    {"s103_getZapFeatures", [](MD& d) { return rangeQuery(d, &MD::getZapFeatures); }},
    {"s104_getCalibParams",
        [](MD& d) {
            // The two filled tables must keep their entry and an empty one must stay empty, so
            // both clearing and filling the output would show.
            CalibrationParams_t out = sentinelCalibration();
            const ErrorCodes_t result = d.getCalibParams(out);
            EXPECT_EQ(out.vcCurrentOffsets.size(), 1u);
            EXPECT_EQ(out.ccCurrentGains.size(), 1u);
            EXPECT_TRUE(out.vcCurrentGains.empty());
            return result;
        }},
    {"s105_getCalibFileNames",
        [](MD& d) {
            std::vector<std::string> out{"a.csv"};
            const ErrorCodes_t result = d.getCalibFileNames(out);
            EXPECT_EQ(out, std::vector<std::string>{"a.csv"});
            return result;
        }},
    {"s106_getCalibFilesFlags",
        [](MD& d) {
            std::vector<std::vector<bool>> out{{true, false}};
            const ErrorCodes_t result = d.getCalibFilesFlags(out);
            // The extra parentheses are needed because the preprocessor splits macro arguments at
            // commas, even inside braces. The single-element lists in the neighbouring entries
            // have no such comma and do without them.
            EXPECT_EQ(out, (std::vector<std::vector<bool>>{{true, false}}));
            return result;
        }},
    {"s107_getCalibFolder", [](MD& d) { return stringQuery(d, &MD::getCalibFolder); }},
    {"s108_getCalibMappingFilePath",
        [](MD& d) { return stringQuery(d, &MD::getCalibMappingFilePath); }},
    {"s109_getEepromSize",
        [](MD& d) {
            // A non-zero start value shows a body that reports a size of 0 along with its refusal.
            uint32_t bytes = 123;
            const ErrorCodes_t result = d.getEepromSize(bytes);
            EXPECT_EQ(bytes, 123u);
            return result;
        }},
    {"s110_writeEeprom",
        [](MD& d) {
            return d.writeEeprom({1, 2}, {0, 4}, {4, 4});
        }},
    {"s111_readEeprom",
        [](MD& d) {
            // Two entries, as many as are asked for, so a body that fills the values in place
            // without resizing would be noticed too.
            std::vector<uint32_t> values{9, 9};
            const ErrorCodes_t result = d.readEeprom(values, {0, 4}, {4, 4});
            EXPECT_EQ(values, (std::vector<uint32_t>{9, 9}));
            return result;
        }},
    {"s113_getCompensationOptions",
        [](MD& d) {
            std::vector<std::string> out{"kept"};
            const ErrorCodes_t result = d.getCompensationOptions(CompRsCp, out);
            EXPECT_EQ(out, std::vector<std::string>{"kept"});
            return result;
        }},
    {"s114_getCompensationEnables",
        [](MD& d) {
            std::vector<bool> out{true};
            const ErrorCodes_t result = d.getCompensationEnables(ChannelList, CompCfast, out);
            EXPECT_EQ(out, std::vector<bool>{true});
            return result;
        }},
    {"s115_getCompensationControl",
        [](MD& d) {
            // Text and number are both preset, since a body that assigns a fresh descriptor to the
            // output would reset them together.
            CompensationControl_t out;
            out.name = "kept";
            out.value = 4.5;
            const ErrorCodes_t result = d.getCompensationControl(U_Rs, out);
            EXPECT_EQ(out.name, "kept");
            EXPECT_DOUBLE_EQ(out.value, 4.5);
            return result;
        }},
    {"s130_updateCompensableRanges",
        [](MD& d) {
            // The vector of doubles has 11 entries, as many as CompensationUserParamsNum, so it is
            // long enough to be indexed by any compensation parameter.
            return d.updateCompensableRanges(0, {1, 2, 3, 4, 5, 6}, std::vector<double>(11, 1.0));
        }},
};

class MessageDispatcherDefaultSlot : public ::testing::TestWithParam<DefaultSlot> { };

// Each table entry gets a device of its own, so a side effect of one call cannot hide or cause a
// failure in another.
TEST_P(MessageDispatcherDefaultSlot, AnswersNotImplementedAndChangesNothing)
{
    BareDevice device;
    EXPECT_EQ(GetParam().call(device), ErrorFeatureNotImplemented);
    // The return value alone is not enough: a body could store its arguments and still answer that
    // the feature is not implemented. Comparing with the constructor defaults catches that for the
    // members listed there.
    device.expectConstructorDefaults();
}

// The last argument builds the test names from the table, giving for example an ending of
// s005_sendCommands instead of a running number. A single entry can then be picked with a test
// filter, and the names stay the same when entries are added.
INSTANTIATE_TEST_SUITE_P(Table, MessageDispatcherDefaultSlot,
    ::testing::ValuesIn(NotImplementedSlots),
    [](const ::testing::TestParamInfo<DefaultSlot>& info) { return std::string(info.param.name); });

// Records the calls of the liquid-junction switch.
class LjcRecordingDevice : public BareDevice {
public:
    ErrorCodes_t turnLjcOnOff(
        std::vector<uint16_t> channelIndexes, std::vector<bool> onValues, bool apply) override
    {
        // The arguments arrive by value and are moved into the members, so the record belongs to
        // the device and stays readable after the call. Only the latest call is kept; the counter
        // tells how many there were.
        ++calls;
        lastChannels = std::move(channelIndexes);
        lastValues = std::move(onValues);
        lastApply = apply;
        return answer;
    }

    int calls = 0;
    std::vector<uint16_t> lastChannels;
    std::vector<bool> lastValues;
    bool lastApply = false;
    // Returned unchanged by the override. A test sets it before the call to choose what the caller
    // should see.
    ErrorCodes_t answer = Success;
};

TEST(MessageDispatcherTurnDocOnOff, ForwardsToTheLiquidJunctionSwitch)
{
    // Without an override the call ends in the default liquid-junction body, so its refusal must
    // come back through turnDocOnOff.
    BareDevice bare;
    EXPECT_EQ(bare.turnDocOnOff(ChannelList, OnOffList, true), ErrorFeatureNotImplemented);

    LjcRecordingDevice device;
    // A specific error, different from both Success and the refusal above, proves that the result
    // is passed on and not replaced by a fixed answer.
    device.answer = ErrorLiquidJunctionAndRecalibration;
    EXPECT_EQ(
        device.turnDocOnOff({2, 5}, {true, false}, true), ErrorLiquidJunctionAndRecalibration);
    EXPECT_EQ(device.calls, 1);
    EXPECT_EQ(device.lastChannels, (std::vector<uint16_t>{2, 5}));
    EXPECT_EQ(device.lastValues, (std::vector<bool>{true, false}));
    EXPECT_TRUE(device.lastApply);

    // The second round changes the channel list, its length, the values and the apply flag. A
    // forwarding body that fixed apply to true or reused earlier arguments would pass the first
    // round and fail here. The counter must reach 2, one switch call for each request.
    device.answer = Success;
    EXPECT_EQ(device.turnDocOnOff({0}, {false}, false), Success);
    EXPECT_EQ(device.calls, 2);
    EXPECT_EQ(device.lastChannels, std::vector<uint16_t>{0});
    EXPECT_EQ(device.lastValues, std::vector<bool>{false});
    EXPECT_FALSE(device.lastApply);
}

// Builds the descriptor of one channel. Fields that are not set here keep the defaults of
// CompensationControl_t.
CompensationControl_t control(bool implemented, double compensableMin, double compensableMax,
    double step, int32_t prefix, const std::string& unit, double value)
{
    CompensationControl_t c;
    c.implemented = implemented;
    // The full range differs from the compensable one: only the latter is
    // handed out.
    c.min = compensableMin - 100.0;
    // For compensable limits of 5 and 405 the full range becomes -95 to 505. Handing out the wrong
    // pair therefore fails at both ends.
    c.max = compensableMax + 100.0;
    c.compensableMin = compensableMin;
    c.compensableMax = compensableMax;
    c.step = step;
    c.prefix = prefix;
    c.unit = unit;
    c.value = value;
    return c;
}

// Three channels whose descriptors differ in limits, step and value, and in the prefix of the
// last, so a mixed-up channel index shows in the result. GoogleTest builds a new fixture for each
// test, so changes to the device do not carry over.
class MessageDispatcherCompensationFeatures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The constructor leaves a single current channel. Ranges are handed out for existing
        // channels only, so the count has to be raised to match the three descriptors.
        device.currentChannelsNum = 3;
        // Fills the row of U_Cm alone. The rows of other parameters stay empty, which the test
        // with U_Rs uses as the case of a parameter without descriptors.
        device.compensationControls[U_Cm]
            = {control(true, 5.0, 405.0, 0.15625, PrefixPico, "F", 10.0),
                control(true, 6.0, 300.0, 0.25, PrefixPico, "F", 20.0),
                control(true, 7.0, 200.0, 0.5, PrefixNano, "F", 30.0)};
    }

    BareDevice device;
    // Outputs start as recognizable values: three sentinel ranges here and -1 for the value, which
    // none of the descriptors holds. Tests of a refusal check that they are still there.
    std::vector<RangedMeasurement_t> ranges = std::vector<RangedMeasurement_t>(3, SentinelRange);
    double value = -1.0;
};

TEST_F(MessageDispatcherCompensationFeatures, OneCompensableRangePerChannelAndTheLastChannelsValue)
{
    // Fatal, like the size check after it, because the lines below index the vector and would read
    // past its end if it had shrunk.
    ASSERT_EQ(device.getCompensationFeatures(U_Cm, ranges, value), Success);
    ASSERT_EQ(ranges.size(), 3u);
    expectRange(ranges[0], 5.0, 405.0, 0.15625, PrefixPico, "F");
    expectRange(ranges[1], 6.0, 300.0, 0.25, PrefixPico, "F");
    expectRange(ranges[2], 7.0, 200.0, 0.5, PrefixNano, "F");
    // There is one value output for all channels, with 10, 20 and 30 as candidates. The last
    // channel handed out decides it, hence 30.
    EXPECT_DOUBLE_EQ(value, 30.0);
}

TEST_F(MessageDispatcherCompensationFeatures, ChannelZeroNotImplementedMeansNotImplemented)
{
    // Channels 1 and 2 remain implemented, so this shows that channel 0 answers for the whole
    // parameter. The untouched outputs show that the decision is made before anything is written.
    device.compensationControls[U_Cm][0].implemented = false;
    EXPECT_EQ(device.getCompensationFeatures(U_Cm, ranges, value), ErrorFeatureNotImplemented);
    for (const RangedMeasurement_t& r : ranges) {
        EXPECT_TRUE(sameRange(r, SentinelRange));
    }
    EXPECT_DOUBLE_EQ(value, -1.0);
}

TEST_F(MessageDispatcherCompensationFeatures, ParameterWithoutDescriptorsIsNotImplemented)
{
    // The row exists but is empty, so there is no channel 0 to ask. The size must be tested before
    // the first descriptor is read.
    EXPECT_EQ(device.getCompensationFeatures(U_Rs, ranges, value), ErrorFeatureNotImplemented);
    // A number beyond the parameter table, as an integer from the
    // application may carry, is answered the same way.
    EXPECT_EQ(
        device.getCompensationFeatures(static_cast<CompensationUserParams_t>(11), ranges, value),
        ErrorFeatureNotImplemented);
    // The largest 32-bit number reads as -1 when taken as signed, so a signed comparison with the
    // upper limit alone would let it through and index before the table.
    EXPECT_EQ(device.getCompensationFeatures(
                  static_cast<CompensationUserParams_t>(0xFFFFFFFFu), ranges, value),
        ErrorFeatureNotImplemented);
    for (const RangedMeasurement_t& r : ranges) {
        EXPECT_TRUE(sameRange(r, SentinelRange));
    }
    EXPECT_DOUBLE_EQ(value, -1.0);
}

TEST_F(MessageDispatcherCompensationFeatures, ShortOutputIsGrownAndMissingDescriptorsAreSkipped)
{
    // A model may describe more channels than it has (the descriptors of
    // the largest relative); only the channels that exist are handed out.
    device.currentChannelsNum = 2;
    // An empty output must be enlarged before it is filled. With two channels and three
    // descriptors the result has two entries, and the value comes from channel 1, which is 20 and
    // not 30.
    std::vector<RangedMeasurement_t> shortOutput;
    ASSERT_EQ(device.getCompensationFeatures(U_Cm, shortOutput, value), Success);
    ASSERT_EQ(shortOutput.size(), 2u);
    expectRange(shortOutput[1], 6.0, 300.0, 0.25, PrefixPico, "F");
    EXPECT_DOUBLE_EQ(value, 20.0);

    // More channels than descriptors: the described ones are handed out,
    // the others keep their entries.
    device.currentChannelsNum = 4;
    // Long enough for all four channels, so no growth is needed. Entries 0 to 2 are overwritten,
    // and entry 3, which has no descriptor, must still hold the sentinel.
    std::vector<RangedMeasurement_t> four(4, SentinelRange);
    ASSERT_EQ(device.getCompensationFeatures(U_Cm, four, value), Success);
    expectRange(four[2], 7.0, 200.0, 0.5, PrefixNano, "F");
    EXPECT_TRUE(sameRange(four[3], SentinelRange));
    // Channel 3 contributes no value either, so the value is that of the last described channel,
    // 30.
    EXPECT_DOUBLE_EQ(value, 30.0);
}

TEST(MessageDispatcherBaseBodies, ChannelDataStepsLeaveNoModelsBehind)
{
    BareDevice device;
    // Destroying channel data that were never created is harmless, and so
    // is a create/destroy pair.
    device.destroyChannelData();
    // Creating comes between two destructions, so the sequence covers both a destroy with nothing
    // to release and a destroy after the base body of create has run. Neither may leave board
    // models, channel models or filter history.
    device.createChannelData();
    device.destroyChannelData();
    EXPECT_TRUE(device.channelGrid.boardModels().empty());
    EXPECT_TRUE(device.channelGrid.channelModels().empty());
    EXPECT_TRUE(device.dataFilter.iirX().empty());
    EXPECT_TRUE(device.dataFilter.iirY().empty());
}

TEST(MessageDispatcherBaseBodies, DefaultConfigurationSucceeds)
{
    // Its settling pause runs on the manual clock.
    ScopedManualClock clock;
    // Declared after the clock and therefore destroyed before it, so the manual clock is still in
    // place for the whole life of the device.
    BareDevice device;
    // Starts as an error, so the test fails if the function handed to the clock is never run. The
    // lambda captures it by reference to bring the answer out.
    ErrorCodes_t result = ErrorUnknown;
    clock->runDriven([&] { result = device.applyDefaultConfiguration(); });
    EXPECT_EQ(result, Success);
}

TEST(MessageDispatcherBaseBodies, CalibrationHooksDoNothing)
{
    BareDevice device;
    // Loading without a model-specific body must leave both sets of tables empty, the ones in use
    // as well as the loaded ones.
    device.loadCalibration();
    expectEmptyTables(device.calibration.params());
    expectEmptyTables(device.calibration.loadedParams());

    // Written through the reference that params() returns. Unloading is then called on tables that
    // hold something, since on empty tables a body that clears them would look the same as one
    // that does nothing.
    device.calibration.params() = sentinelCalibration();
    device.unloadCalibration();
    EXPECT_EQ(device.calibration.params().vcCurrentOffsets.size(), 1u);
    EXPECT_EQ(device.calibration.params().ccCurrentGains.size(), 1u);
}

TEST(MessageDispatcherBaseBodies, CompensationConversionsAnswerEmptyVectors)
{
    BareDevice device;
    // Both directions are given inputs of a plausible size, 11 doubles one way and six whole
    // numbers the other. The answer is an empty vector, so a caller must check the size before
    // indexing the result.
    EXPECT_TRUE(device.compensationsToDevice(0, std::vector<double>(11, 2.0)).empty());
    EXPECT_TRUE(device.compensationsFromDevice(0, {1, 2, 3, 4, 5, 6}, 3.5, 4.5).empty());
    // A conversion only computes an answer, so neither direction may leave a trace in the device.
    device.expectConstructorDefaults();
}

} // namespace
