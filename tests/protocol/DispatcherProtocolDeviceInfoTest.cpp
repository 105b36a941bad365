/*
 * Checks that DispatcherProtocolDeviceInfo turns a device's tables and feature flags into the
 * answers of the ProtocolDeviceInfo interface. The first test fills a device with known tables and
 * reads them back through that interface, where an error code tells whether the out arguments were
 * filled. The second asks a bare device and a null device the same kind of questions and expects
 * an error code with the out arguments left as they were.
 */
#include "protocol/DispatcherProtocolDeviceInfo.h"

#include "support/InertDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A device with a table of each kind the protocol side reads.
class TableDevice : public tavu_test::InertDevice {
public:
    // The tables are written straight into the inherited fields. Their limits, steps and units
    // differ from one kind to another, so an answer taken from the wrong table fails a check.
    TableDevice()
        : InertDevice("protocol-info")
    {
        clampingModalities.assign({VoltageClamp, CurrentClamp});
        vcCurrentRanges.assign({RangedMeasurement_t(-200.0, 200.0, 0.01, PrefixPico, "A"),
            RangedMeasurement_t(-2.0, 2.0, 0.001, PrefixNano, "A")});
        // The default is the second range, so an answer that just gives index 0 does not pass.
        vcCurrentRanges.setDefaultIdx(1);
        vcVoltageRanges.assign({RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V")});
        ccCurrentRanges.assign({RangedMeasurement_t(-2.0, 2.0, 0.0625, PrefixNano, "A")});
        ccVoltageRanges.assign({RangedMeasurement_t(-1.0, 1.0, 0.001, PrefixNone, "V")});
        samplingRates.assign({Measurement_t(1.25, PrefixKilo, "Hz")});
        protocolTimeRange = RangedMeasurement_t(0.0, 10.0, 0.001, PrefixNone, "s");
        protocolFrequencyRange = RangedMeasurement_t(0.1, 10.0, 0.1, PrefixKilo, "Hz");
        protocolMaxItemsNum = 64;
        // Step is set for voltage clamp alone and ramp for current clamp alone. The test expects
        // both features to be reported, so one clamp side is enough for a feature to count.
        voltageProtocolStepImplemented = true;
        currentProtocolRampImplemented = true;
    }
};

TEST(DispatcherProtocolDeviceInfo, AnswersTheDevicesTablesAndFeatures)
{
    TableDevice device;
    DispatcherProtocolDeviceInfo info(&device);
    const ProtocolDeviceInfo& facts = info;

    std::vector<ClampingModality_t> modalities;
    ASSERT_EQ(facts.getClampingModalities(modalities), Success);
    EXPECT_EQ(modalities, (std::vector<ClampingModality_t>{VoltageClamp, CurrentClamp}));

    std::vector<RangedMeasurement_t> ranges;
    // 9 is no index of the table, so an argument that was never written shows up below.
    uint16_t defaultIdx = 9;
    ASSERT_EQ(facts.getVCCurrentRanges(ranges, defaultIdx), Success);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1].prefix, PrefixNano);
    EXPECT_EQ(defaultIdx, 1);
    // The vector still holds the two current ranges in \"A\" from the call before; reading \"V\"
    // at index 0 shows that the call replaced them.
    ASSERT_EQ(facts.getCCVoltageRanges(ranges, defaultIdx), Success);
    EXPECT_EQ(ranges[0].unit, "V");

    RangedMeasurement_t range;
    ASSERT_EQ(facts.getVCVoltageRangeAt(0, range), Success);
    EXPECT_EQ(range.max, 500.0);
    ASSERT_EQ(facts.getCCCurrentRangeAt(0, range), Success);
    EXPECT_EQ(range.step, 0.0625);
    // The table has one range, so index 1 is the first one past its end and must come back as an
    // error.
    EXPECT_NE(facts.getCCCurrentRangeAt(1, range), Success);

    std::vector<Measurement_t> rates;
    ASSERT_EQ(facts.getSamplingRates(rates), Success);
    EXPECT_EQ(rates[0].value, 1.25);

    ASSERT_EQ(facts.getProtocolTimeRange(range), Success);
    EXPECT_EQ(range.max, 10.0);
    ASSERT_EQ(facts.getProtocolFrequencyRange(range), Success);
    EXPECT_EQ(range.prefix, PrefixKilo);

    int32_t items = 0;
    ASSERT_EQ(facts.getMaxProtocolItemsNum(items), Success);
    EXPECT_EQ(items, 64);
    EXPECT_EQ(facts.hasProtocols(), Success);
    EXPECT_EQ(facts.hasProtocolStepFeature(), Success);
    EXPECT_EQ(facts.hasProtocolRampFeature(), Success);
    EXPECT_EQ(facts.hasProtocolSinFeature(), ErrorFeatureNotImplemented);
    EXPECT_EQ(facts.getMaxOutputTriggerEventsNum(), 0);
}

TEST(DispatcherProtocolDeviceInfo, MissingTablesLeaveTheOutArgumentsAlone)
{
    tavu_test::InertDevice device("bare");
    DispatcherProtocolDeviceInfo onDevice(&device);
    // A null device is a valid argument and must answer like a device without tables.
    DispatcherProtocolDeviceInfo onNothing(nullptr);
    for (const ProtocolDeviceInfo* facts : {static_cast<const ProtocolDeviceInfo*>(&onDevice),
             static_cast<const ProtocolDeviceInfo*>(&onNothing)}) {
        // The out arguments start with values that can be recognised (a maximum of 2.0, three
        // ranges, index 7, 5 items), so any write on the error path is seen.
        RangedMeasurement_t range(1.0, 2.0, 0.5, PrefixMilli, "V");
        EXPECT_EQ(facts->getVCVoltageRangeAt(0, range), ErrorFeatureNotImplemented);
        EXPECT_EQ(range.max, 2.0);
        std::vector<RangedMeasurement_t> ranges(3);
        uint16_t defaultIdx = 7;
        EXPECT_EQ(facts->getCCCurrentRanges(ranges, defaultIdx), ErrorFeatureNotImplemented);
        EXPECT_EQ(ranges.size(), 3u);
        EXPECT_EQ(defaultIdx, 7);
        int32_t items = 5;
        EXPECT_EQ(facts->getMaxProtocolItemsNum(items), ErrorFeatureNotImplemented);
        EXPECT_EQ(items, 5);
        EXPECT_EQ(facts->hasProtocols(), ErrorFeatureNotImplemented);
        EXPECT_EQ(facts->hasProtocolStepFeature(), ErrorFeatureNotImplemented);
    }
}

} // namespace
