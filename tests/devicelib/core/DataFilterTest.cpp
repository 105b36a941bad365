#include "devicelib/core/DataFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One voltage row and one current row, a 1 kHz low-pass on both at
// 200 kHz.
DataFilter lowPassOnTwoRows()
{
    DataFilter filter;
    filter.setActiveFlag(true);
    filter.setVoltageFlag(true);
    filter.setCurrentFlag(true);
    filter.setCutoffFrequency(Measurement_t(1.0, PrefixKilo, "Hz"));
    filter.computeCoefficients(
        Measurement_t(200.0, PrefixKilo, "Hz"), Measurement_t(5.0, PrefixMicro, "s"), false, 1);
    filter.resetHistories(2);
    return filter;
}

// Runs one sample of both rows (voltage code v, current code i) through
// the filter and answers the two outputs.
std::vector<double> sample(DataFilter& f, double v, double i)
{
    const double y0 = f.step(0, v, f.iirVNum(), f.iirVDen());
    const double y1 = f.step(1, i, f.iirINum(), f.iirIDen());
    f.advanceHistory(1);
    return {y0, y1};
}

TEST(DataFilter, ARangeChangeGoesOnAsIfTheFilterHadRunInTheNewCodes)
{
    // The same signal in two ranges: the voltage row's codes halve from
    // the old range to the new (resolution doubles), the current row's
    // grow fourfold.
    const RangeResolutions_t oldRange{1.0, 4.0};
    const RangeResolutions_t newRange{2.0, 1.0};
    DataFilter changed = lowPassOnTwoRows();
    DataFilter alwaysNew = lowPassOnTwoRows();
    for (int n = 0; n < 40; ++n) {
        const double volts = n < 20 ? 100.0 : 300.0;
        const double amps = 40.0 + n;
        sample(changed, volts / oldRange.voltage, amps / oldRange.current);
        sample(alwaysNew, volts / newRange.voltage, amps / newRange.current);
    }
    changed.rescaleHistories(oldRange, newRange, 1);
    for (int n = 0; n < 20; ++n) {
        const double volts = 300.0 - n;
        const double amps = 80.0;
        const std::vector<double> got
            = sample(changed, volts / newRange.voltage, amps / newRange.current);
        const std::vector<double> want
            = sample(alwaysNew, volts / newRange.voltage, amps / newRange.current);
        EXPECT_NEAR(got[0], want[0], 1e-9) << n;
        EXPECT_NEAR(got[1], want[1], 1e-9) << n;
    }
}

TEST(DataFilter, RescalingLeavesHistoriesWhereNoFactorApplies)
{
    DataFilter filter = lowPassOnTwoRows();
    sample(filter, 10.0, 20.0);
    sample(filter, 30.0, 40.0);
    const auto inputs = filter.iirX();
    const auto outputs = filter.iirY();
    // Equal resolutions, and a new resolution of 0 (a range not known),
    // change nothing.
    filter.rescaleHistories({1.0, 2.0}, {1.0, 2.0}, 1);
    filter.rescaleHistories({1.0, 2.0}, {0.0, 0.0}, 1);
    EXPECT_EQ(filter.iirX(), inputs);
    EXPECT_EQ(filter.iirY(), outputs);
    // Every row is a current row when there are no voltage rows.
    filter.rescaleHistories({1.0, 2.0}, {1.0, 1.0}, 0);
    EXPECT_EQ(filter.iirX()[0][0], 2.0 * inputs[0][0]);
    EXPECT_EQ(filter.iirX()[1][1], 2.0 * inputs[1][1]);
}

TEST(DataFilter, WithoutHistoriesItCoversNoRowsAndStillComputes)
{
    DataFilter filter;
    EXPECT_FALSE(filter.coversRows(1));
    filter.setActiveFlag(true);
    filter.setCurrentFlag(true);
    filter.setCutoffFrequency(Measurement_t(1.0, PrefixKilo, "Hz"));
    filter.computeCoefficients(
        Measurement_t(200.0, PrefixKilo, "Hz"), Measurement_t(5.0, PrefixMicro, "s"), false, 1);
    EXPECT_NE(filter.iirIDen()[1], 0.0);
    EXPECT_EQ(filter.iirVDen()[1], 0.0);
    filter.resetHistories(3);
    EXPECT_TRUE(filter.coversRows(3));
    EXPECT_FALSE(filter.coversRows(4));
    filter.releaseHistories();
    EXPECT_FALSE(filter.coversRows(1));
    EXPECT_EQ(filter.iirX().capacity(), 0u);
}

} // namespace
