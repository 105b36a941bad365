// The feature queries of an FPGA-board device on their own: each feature
// follows the coders the model created, and answers the ranges of its own
// kind.
#include "devicelib/fpga/TavuFeatures.h"
#include "devicelib/core/BoolArrayCoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Feature = TavuFeatures;

// Stands in for the caller's own value in an output argument. No range in FeatureSetup has the
// unit "x", so finding it after a refused query shows that the output was not written.
const RangedMeasurement_t Untouched{-7.0, 7.0, 1.0, PrefixNone, "x"};

// Wires a TavuFeatures to a coder record, an encoder and range lists that the test can still
// change. The features member is declared last because its initializer uses the members above it,
// and members are constructed in declaration order.
struct FeatureSetup {
    TavuCoderRecord_t record;
    TavuProtocolEncoder encoder;
    // A member rather than a local of create(), because the encoder is given its address and keeps
    // that pointer after create() returns.
    BoolArrayCoder statesNumCoder{BoolCoder::CoderConfig_t{}};
    OptionList<RangedMeasurement_t> vcVoltage;
    OptionList<RangedMeasurement_t> ccCurrent;
    OptionList<RangedMeasurement_t> junction;
    // The three single ranges have the maxima 1, 2 and 3. Gate and source share the unit "V", so
    // only the numbers tell a mix-up between them.
    RangedMeasurement_t gate{-1.0, 1.0, 0.1, PrefixNone, "V"};
    RangedMeasurement_t source{-2.0, 2.0, 0.2, PrefixNone, "V"};
    RangedMeasurement_t zap{0.0, 3.0, 0.5, PrefixNone, "s"};
    TavuFeatures features{record, encoder, {vcVoltage, ccCurrent, junction, gate, source, zap}};

    FeatureSetup()
    {
        // Filled after features has been constructed, so the queries must see the lists as they
        // are when asked. The lists hold one, two and three ranges, with first maxima of 500, 10
        // and 50, so a wrong list shows in the size or the first maximum.
        vcVoltage.assign({{-500.0, 500.0, 1.0, PrefixMilli, "V"}});
        ccCurrent.assign(
            {{-10.0, 10.0, 0.1, PrefixNano, "A"}, {-100.0, 100.0, 1.0, PrefixNano, "A"}});
        junction.assign({{-50.0, 50.0, 0.5, PrefixMilli, "V"}, {-5.0, 5.0, 0.1, PrefixMilli, "V"},
            {-1.0, 1.0, 0.01, PrefixMilli, "V"}});
    }

    // Gives the feature the coders a model creates for it.
    void create(Feature::Feature_t feature)
    {
        // An entry in the right list is enough for these tests, even a null one, since they ask
        // only about presence and ranges. The state array differs: its presence is a non-null
        // pointer in the encoder's coders, not an entry in the record.
        switch (feature) {
        case Feature::CalibResistors:
            record.calibResistorCoders.push_back(nullptr);
            break;
        case Feature::VoltageHold:
            record.vHoldTunerCoders.emplace_back();
            break;
        case Feature::VoltageHalf:
            record.vHalfTunerCoders.emplace_back();
            break;
        case Feature::CurrentHold:
            record.cHoldTunerCoders.emplace_back();
            break;
        case Feature::CurrentHalf:
            record.cHalfTunerCoders.emplace_back();
            break;
        case Feature::LiquidJunction:
            record.liquidJunctionVoltageCoders.emplace_back();
            break;
        case Feature::GateVoltages:
            record.gateVoltageCoders.push_back(nullptr);
            break;
        case Feature::SourceVoltages:
            record.sourceVoltageCoders.push_back(nullptr);
            break;
        case Feature::ChannelOnOff:
            record.channelOnOffCoders.push_back(nullptr);
            break;
        case Feature::StimulusOnOff:
            record.stimulusOnOffCoders.push_back(nullptr);
            break;
        case Feature::StateArray:
            encoder.coders().stateArrayStatesNumCoder = &statesNumCoder;
            break;
        case Feature::Zap:
            record.zapCoders.push_back(nullptr);
            break;
        }
    }
};

// Lists the same twelve features as the switch in create(). A feature added to only one of the two
// would either go untested or be asked for without its coders.
const Feature::Feature_t AllFeatures[] = {Feature::CalibResistors, Feature::VoltageHold,
    Feature::VoltageHalf, Feature::CurrentHold, Feature::CurrentHalf, Feature::LiquidJunction,
    Feature::GateVoltages, Feature::SourceVoltages, Feature::ChannelOnOff, Feature::StimulusOnOff,
    Feature::StateArray, Feature::Zap};

// Checks every pair of created and asked feature. With VoltageHold created, for example,
// VoltageHalf must still be refused, although both answer from the same voltage ranges.
TEST(TavuFeatures, EachFeatureFollowsItsOwnCodersOnly)
{
    for (Feature::Feature_t created : AllFeatures) {
        SCOPED_TRACE(created);
        // A fresh setup for each round, because create() only adds coders and those of an earlier
        // round would make other features present.
        FeatureSetup setup;
        for (Feature::Feature_t asked : AllFeatures) {
            EXPECT_EQ(setup.features.has(asked), ErrorFeatureNotImplemented) << asked;
        }
        setup.create(created);
        for (Feature::Feature_t asked : AllFeatures) {
            EXPECT_EQ(
                setup.features.has(asked), asked == created ? Success : ErrorFeatureNotImplemented)
                << asked;
        }
    }
}

TEST(TavuFeatures, RangeListsBelongToTheirSignal)
{
    struct Case {
        Feature::Feature_t feature;
        std::size_t rangesNum;
        double firstMax;
    };
    // The holding and half values of a voltage take the voltage-clamp
    // voltage ranges, those of a current the current-clamp current ranges;
    // the liquid-junction voltages their own.
    const Case cases[] = {{Feature::VoltageHold, 1, 500.0}, {Feature::VoltageHalf, 1, 500.0},
        {Feature::CurrentHold, 2, 10.0}, {Feature::CurrentHalf, 2, 10.0},
        {Feature::LiquidJunction, 3, 50.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feature);
        FeatureSetup setup;
        std::vector<RangedMeasurement_t> ranges{Untouched};
        EXPECT_EQ(setup.features.ranges(c.feature, ranges), ErrorFeatureNotImplemented);
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(ranges[0].unit, "x");

        setup.create(c.feature);
        // The vector still holds the Untouched entry here, so the exact size also proves that the
        // answer replaces the contents: appending would give CurrentHold three ranges instead of
        // two. For the voltage features the size is one either way, and the first maximum, 500
        // against 7, tells them apart.
        ASSERT_EQ(setup.features.ranges(c.feature, ranges), Success);
        ASSERT_EQ(ranges.size(), c.rangesNum);
        EXPECT_EQ(ranges[0].max, c.firstMax);
    }
}

TEST(TavuFeatures, SingleRangesBelongToTheirFeature)
{
    struct Case {
        Feature::Feature_t feature;
        double max;
        const char* unit;
    };
    const Case cases[] = {{Feature::GateVoltages, 1.0, "V"}, {Feature::SourceVoltages, 2.0, "V"},
        {Feature::Zap, 3.0, "s"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feature);
        FeatureSetup setup;
        RangedMeasurement_t range = Untouched;
        EXPECT_EQ(setup.features.range(c.feature, range), ErrorFeatureNotImplemented);
        EXPECT_EQ(range.unit, "x");

        setup.create(c.feature);
        ASSERT_EQ(setup.features.range(c.feature, range), Success);
        EXPECT_EQ(range.max, c.max);
        EXPECT_EQ(range.unit, c.unit);
    }
}

// The coders are created first, so each refusal below comes from asking for the wrong kind of
// range and not from an absent feature.
TEST(TavuFeatures, AFeatureWithoutRangesAnswersNoneEvenWhenPresent)
{
    FeatureSetup setup;
    setup.create(Feature::ChannelOnOff);
    setup.create(Feature::GateVoltages);
    setup.create(Feature::VoltageHold);
    std::vector<RangedMeasurement_t> ranges{Untouched};
    // A single-range feature has no list, a listed one no single range.
    EXPECT_EQ(setup.features.ranges(Feature::ChannelOnOff, ranges), ErrorFeatureNotImplemented);
    EXPECT_EQ(setup.features.ranges(Feature::GateVoltages, ranges), ErrorFeatureNotImplemented);
    // One check covers both refused calls above, as either of them writing to the vector would
    // show here.
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].unit, "x");
    RangedMeasurement_t range = Untouched;
    EXPECT_EQ(setup.features.range(Feature::VoltageHold, range), ErrorFeatureNotImplemented);
    EXPECT_EQ(range.unit, "x");
}

} // namespace
