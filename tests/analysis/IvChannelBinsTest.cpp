#include "analysis/IvChannelBins.h"

#include <gtest/gtest.h>

#include <limits>

using tavu::IvChannelBins;

namespace {

constexpr int binCount = 3201;

} // namespace

TEST(IvChannelBinsTest, VoltagesFallIntoTheBinRoundedDownAndOutsideTheRangeAreNotCounted)
{
    // Range -100 .. 100 in 3200 widths of 0.0625.
    const double minimum = -100.0;
    const double width = (100.0 - minimum) / (binCount - 1);
    ASSERT_EQ(width, 0.0625);
    struct Case {
        double v;
        int bin;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // clang-format off
    const Case cases[] = {
        {-100.0,           0},
        {-100.0 + 0.0625,  1},
        {-0.01,         1599},
        {0.0,           1600},
        {0.03,          1600},
        {99.99,         3199},
        {100.0,         3200},    // the maximum: the last bin
        {100.0625,        -1},    // one width above: outside
        {-100.001,        -1},    // just below the minimum: not counted
        {-100.06,         -1},
        {nan,             -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(IvChannelBins::binOf(c.v, minimum, width, binCount), c.bin) << c.v;
    }
}

TEST(IvChannelBinsTest, ARangeOfNoWidthBinsNothing)
{
    for (double width : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(IvChannelBins::binOf(5.0, 5.0, width, binCount), -1) << width;
    }
}

TEST(IvChannelBinsTest, ABinIsShownFromTwentySamplesOnWhateverItsSum)
{
    IvChannelBins bins(4, 1.0);
    for (int i = 0; i < 19; ++i) {
        bins.add(0, 3.0);
    }
    for (int i = 0; i < 20; ++i) {
        bins.add(1, 2.0);
    }
    // Currents that cancel out: the point at the reversal potential.
    for (int i = 0; i < 10; ++i) {
        bins.add(2, -1.5);
        bins.add(2, 1.5);
    }
    const auto means = bins.means();
    ASSERT_EQ(means.size(), 4u);
    EXPECT_FALSE(means[0].second);
    EXPECT_TRUE(means[1].second);
    EXPECT_DOUBLE_EQ(means[1].first, 2.0);
    EXPECT_TRUE(means[2].second);
    EXPECT_DOUBLE_EQ(means[2].first, 0.0);
    EXPECT_FALSE(means[3].second);
    EXPECT_EQ(bins.accumulator(0).count, 19u);
    EXPECT_DOUBLE_EQ(bins.accumulator(0).sum, 57.0);
}
