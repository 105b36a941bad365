// Taking the tables every model states: a default table leaves the device
// as its classes built it, the counts come from the lists, the defaults
// name the signal ranges and the sampling rate the device starts with, and
// the firmware name is taken only where a record states one.

#include "devicelib/core/ModelTables.h"
#include "support/InertDevice.h"

#include "support/MemberText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Exercises applyModelTables on a device built on InertDevice, reading the results straight from
// the device's members. The using-declarations in the public section open those members to the
// test bodies, and members() gathers them into one string for a whole-state comparison. The tests
// share no state: each builds its own device, fills a ModelTables_t, applies it and then checks.
// Two of them apply a second table to the same device, so what the first call left behind is part
// of what they check.
class TablesDevice : public tavu_test::InertDevice {
public:
    TablesDevice()
        : tavu_test::InertDevice("TABLES0001")
    { }

    using MessageDispatcher::applyModelTables;
    using MessageDispatcher::ccCurrentFilters;
    using MessageDispatcher::ccCurrentFiltersNum;
    using MessageDispatcher::ccCurrentRanges;
    using MessageDispatcher::ccCurrentRangesNum;
    using MessageDispatcher::ccVoltageRanges;
    using MessageDispatcher::ccVoltageRangesNum;
    using MessageDispatcher::clampingModalities;
    using MessageDispatcher::clampingModalitiesNum;
    using MessageDispatcher::currentRange;
    using MessageDispatcher::currentResolution;
    using MessageDispatcher::deviceName;
    using MessageDispatcher::fwName;
    using MessageDispatcher::integrationStep;
    using MessageDispatcher::samplingRate;
    using MessageDispatcher::samplingRates;
    using MessageDispatcher::samplingRatesNum;
    using MessageDispatcher::totalChannelsNum;
    using MessageDispatcher::vcCurrentRanges;
    using MessageDispatcher::vcCurrentRangesNum;
    using MessageDispatcher::vcVoltageFilters;
    using MessageDispatcher::vcVoltageFiltersNum;
    using MessageDispatcher::vcVoltageRanges;
    using MessageDispatcher::vcVoltageRangesNum;
    using MessageDispatcher::voltageRange;
    using MessageDispatcher::voltageResolution;

    // Every member the tables fill, and the signal ranges and rate they
    // select, as text (doubles in hexadecimal, so that equal text means
    // equal bits).
    std::string members() const
    {
        // This list decides what the default-table test can notice: a member that is not put here
        // could change without failing it. A new field of the tables therefore needs its own line
        // below.
        tavu_test::MemberText text;
        // The generic lambda deduces the type of each value, so strings, counts, flags, lists and
        // ranges all go through the same call, and text.put picks the handling for each.
        const auto put = [&text](const char* name, const auto& value) { text.put(name, value); };
        put("deviceName", deviceName);
        put("fwName", fwName);
        put("upgradeNotes", upgradeNotes);
        put("voltageChannelsNum", voltageChannelsNum);
        put("currentChannelsNum", currentChannelsNum);
        put("totalChannelsNum", totalChannelsNum);
        put("clampingModalitiesNum", clampingModalitiesNum());
        put("clampingModalitiesArray", clampingModalitiesArray());
        put("defaultClampingModalityIdx", defaultClampingModalityIdx());
        put("vcCurrentRangesNum", vcCurrentRangesNum());
        put("vcCurrentRangesArray", vcCurrentRangesArray());
        put("defaultVcCurrentRangeIdx", defaultVcCurrentRangeIdx());
        put("vcVoltageRangesNum", vcVoltageRangesNum());
        put("vcVoltageRangesArray", vcVoltageRangesArray());
        put("defaultVcVoltageRangeIdx", defaultVcVoltageRangeIdx());
        put("ccCurrentRangesNum", ccCurrentRangesNum());
        put("ccCurrentRangesArray", ccCurrentRangesArray());
        put("defaultCcCurrentRangeIdx", defaultCcCurrentRangeIdx());
        put("ccVoltageRangesNum", ccVoltageRangesNum());
        put("ccVoltageRangesArray", ccVoltageRangesArray());
        put("defaultCcVoltageRangeIdx", defaultCcVoltageRangeIdx());
        put("vcVoltageFiltersNum", vcVoltageFiltersNum());
        put("vcVoltageFiltersArray", vcVoltageFiltersArray());
        put("ccCurrentFiltersNum", ccCurrentFiltersNum());
        put("ccCurrentFiltersArray", ccCurrentFiltersArray());
        put("samplingRatesNum", samplingRatesNum());
        put("samplingRatesArray", samplingRatesArray());
        put("realSamplingRatesArray", realSamplingRatesArray);
        put("defaultSamplingRateIdx", defaultSamplingRateIdx());
        put("protocolMaxItemsNum", protocolMaxItemsNum);
        put("voltageProtocolStepImplemented", voltageProtocolStepImplemented);
        put("voltageProtocolRampImplemented", voltageProtocolRampImplemented);
        put("voltageProtocolSinImplemented", voltageProtocolSinImplemented);
        put("currentProtocolStepImplemented", currentProtocolStepImplemented);
        put("currentProtocolRampImplemented", currentProtocolRampImplemented);
        put("currentProtocolSinImplemented", currentProtocolSinImplemented);
        put("protocolTimeRange", protocolTimeRange);
        put("positiveProtocolTimeRange", positiveProtocolTimeRange);
        put("protocolFrequencyRange", protocolFrequencyRange);
        put("positiveProtocolFrequencyRange", positiveProtocolFrequencyRange);
        put("currentRange", currentRange);
        // load() passes on the plain number; without it the lambda would deduce the wrapping type
        // instead of the value.
        put("currentResolution", currentResolution.load());
        put("voltageRange", voltageRange);
        put("voltageResolution", voltageResolution.load());
        put("samplingRate", samplingRate);
        put("integrationStep", integrationStep);
        return text.str();
    }
};

TEST(ModelTables, ADefaultTableLeavesTheDeviceAsItsClassesBuiltIt)
{
    TablesDevice device;
    // The snapshot has to be taken before the tables are applied. Comparing with it, rather than
    // with literals, keeps the test valid when the classes' own starting values change.
    const std::string built = device.members();
    device.applyModelTables(ModelTables_t());
    EXPECT_EQ(device.members(), built);
}

TEST(ModelTables, CountsComeFromTheListsAndTheDefaultsNameTheSignalRanges)
{
    ModelTables_t t;
    // The table gets only the two parts; the total expected below is their sum, 3 + 5 = 8.
    t.voltageChannelsNum = 3;
    t.currentChannelsNum = 5;
    t.clampingModalitiesArray = {VoltageClamp, CurrentClamp};
    // The two entries differ in both limits and step, so the values checked later show which one
    // was selected.
    t.vcCurrentRangesArray
        = {{-1.0, 1.0, 0.5, PrefixNano, "A"}, {-8.0, 8.0, 0.25, PrefixNano, "A"}};
    t.defaultVcCurrentRangeIdx = 1;
    // No default index is set for this list; the checks below expect its single entry to be the
    // one selected.
    t.vcVoltageRangesArray = {{-100.0, 100.0, 0.5, PrefixMilli, "V"}};
    // Three entries here against two in the voltage-clamp list, so a count taken from the wrong
    // list would show.
    t.ccCurrentRangesArray = {{-2.0, 2.0, 0.5, PrefixNano, "A"}, {-4.0, 4.0, 1.0, PrefixNano, "A"},
        {-8.0, 8.0, 2.0, PrefixNano, "A"}};
    t.vcVoltageFiltersArray = {{1.0, PrefixKilo, "Hz"}, {2.0, PrefixKilo, "Hz"}};
    t.samplingRatesArray = {{1.0, PrefixKilo, "Hz"}, {2.0, PrefixKilo, "Hz"}};
    // Runs parallel to samplingRatesArray: 1 kHz pairs with 1 ms and 2 kHz with 0.5 ms. Both lists
    // must keep the same order, because one default index is expected to select from both.
    t.realSamplingRatesArray = {{1.0, PrefixMilli, "s"}, {0.5, PrefixMilli, "s"}};
    t.defaultSamplingRateIdx = 1;

    TablesDevice device;
    device.applyModelTables(t);

    EXPECT_EQ(device.totalChannelsNum, 8u);
    EXPECT_EQ(device.clampingModalitiesNum(), 2u);
    EXPECT_EQ(device.vcCurrentRangesNum(), 2u);
    EXPECT_EQ(device.vcVoltageRangesNum(), 1u);
    EXPECT_EQ(device.ccCurrentRangesNum(), 3u);
    // This list was never filled, so its count is zero; the same holds for the current filters
    // below.
    EXPECT_EQ(device.ccVoltageRangesNum(), 0u);
    EXPECT_EQ(device.vcVoltageFiltersNum(), 2u);
    EXPECT_EQ(device.ccCurrentFiltersNum(), 0u);
    EXPECT_EQ(device.samplingRatesNum(), 2u);

    EXPECT_EQ(device.currentRange.max, 8.0);
    // A maximum of 8.0 also occurs in the current-clamp list, but with a step of 2.0. The step of
    // 0.25 proves that the range came from the voltage-clamp list.
    EXPECT_EQ(device.currentResolution, 0.25);
    EXPECT_EQ(device.voltageRange.max, 100.0);
    EXPECT_EQ(device.voltageResolution, 0.5);
    EXPECT_EQ(device.samplingRate.value, 2.0);
    EXPECT_EQ(device.integrationStep.value, 0.5);

    // A default beyond its list names nothing: the signal range and the
    // rate stay as they were.
    t.defaultVcCurrentRangeIdx = 2;
    // Both lists hold two entries, so 2 is the first index past the end and would expose a bounds
    // check that is off by one.
    t.defaultSamplingRateIdx = 2;
    // Applied to the same device, so the values to be kept are those of the previous call. Falling
    // back to the first entries would instead give a maximum of 1.0, a resolution of 0.5, a rate
    // of 1.0 and an integration step of 1.0.
    device.applyModelTables(t);
    EXPECT_EQ(device.currentRange.max, 8.0);
    EXPECT_EQ(device.currentResolution, 0.25);
    EXPECT_EQ(device.samplingRate.value, 2.0);
    EXPECT_EQ(device.integrationStep.value, 0.5);
}

TEST(ModelTables, TheFirmwareNameIsTakenOnlyWhereTheTablesStateOne)
{
    TablesDevice device;
    ModelTables_t t;
    t.deviceName = "Tables";
    device.applyModelTables(t);
    EXPECT_EQ(device.deviceName, "Tables");
    // The table sets a device name but no firmware name, which shows that the one does not stand
    // in for the other.
    EXPECT_EQ(device.fwName, "UNDEFINED");

    // Only this field changes between the two calls, so the new firmware name can come from
    // nothing else.
    t.fwName = "Tables_V02";
    device.applyModelTables(t);
    EXPECT_EQ(device.fwName, "Tables_V02");
}

} // namespace
