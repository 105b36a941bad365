#include "analysis/IvChannelBins.h"

#include "pipeline/ZeroedBlock.h"
#include "support/ResidentPages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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
    const std::vector<double> voltages(7, 5.0);
    for (double width : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
             std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(IvChannelBins::binOf(5.0, 5.0, width, binCount), -1) << width;
        std::vector<int32_t> bins(voltages.size(), 123);
        IvChannelBins::binsOf(voltages.data(), voltages.size(), 5.0, width, binCount, bins.data());
        EXPECT_EQ(bins, std::vector<int32_t>(voltages.size(), -1)) << width;
    }
}

// Many voltages at once land in the very bins that one voltage at a time
// lands in, wherever a voltage sits in the run: at the edges of the range
// and of single bins, a hair either side of them, far outside, infinite or
// not a number, and over ranges whose width is not a power of two (where a
// quotient of a voltage at a bin edge may round either way).
TEST(IvChannelBinsTest, ManyVoltagesAtOnceFallIntoTheBinsOfOneAtATime)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Range {
        double minimum;
        double maximum;
    };
    for (const Range range :
        {Range{-100.0, 100.0}, Range{-73.3, 41.7}, Range{0.0, 1e-3}, Range{-1e6, 1e6}}) {
        const double width = (range.maximum - range.minimum) / (binCount - 1);
        std::vector<double> voltages;
        for (const int bin : {0, 1, 2, 1599, 1600, 3199, 3200, 3201}) {
            const double edge = range.minimum + bin * width;
            voltages.insert(voltages.end(),
                {edge, std::nextafter(edge, -inf), std::nextafter(edge, inf), edge + 0.5 * width});
        }
        voltages.insert(voltages.end(),
            {range.maximum, std::nextafter(range.maximum, inf), range.minimum - width,
                std::nextafter(range.minimum, -inf), range.minimum - 0.5 * width, inf, -inf, nan,
                -nan, 1e300, -1e300, 0.0, -0.0});
        // Every run length from 0 up, so that runs end at every place of a
        // vector of voltages.
        for (std::size_t first = 0; first < voltages.size(); ++first) {
            const std::size_t n = voltages.size() - first;
            std::vector<int32_t> bins(n + 1, 123);
            IvChannelBins::binsOf(
                voltages.data() + first, n, range.minimum, width, binCount, bins.data());
            for (std::size_t k = 0; k < n; ++k) {
                const double v = voltages[first + k];
                ASSERT_EQ(bins[k], IvChannelBins::binOf(v, range.minimum, width, binCount))
                    << "v " << v << " range " << range.minimum << " .. " << range.maximum;
            }
            EXPECT_EQ(bins[n], 123) << "written beyond the run";
        }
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

    // The points are the shown bins of means, in bin order, with their bin
    // voltages.
    const std::vector<double> binVoltages = {-2.0, -1.0, 0.0, 1.0};
    std::vector<double> voltages(4, -9.0);
    std::vector<double> currents(4, -9.0);
    ASSERT_EQ(bins.writePoints(binVoltages.data(), voltages.data(), currents.data()), 2);
    EXPECT_EQ(voltages, std::vector<double>({-1.0, 0.0, -9.0, -9.0}));
    EXPECT_EQ(currents, std::vector<double>({means[1].first, means[2].first, -9.0, -9.0}));
}

TEST(IvChannelBinsTest, BinsTakeNoMemoryUntilCurrentsAreAddedAndStartEmpty)
{
    // A large board makes these for hundreds of channels where its I/V view
    // is built; the memory comes in only where the consumer adds currents.
    IvChannelBins bins(binCount, 0.0625);
    const std::size_t bytes = sizeof(IvBinAccumulator) * binCount;
    if (ZeroedBlock::mappedMinimum() > bytes) {
        GTEST_SKIP() << "bins come from the heap in this build";
    }
    EXPECT_EQ(tavu_test::residentPages(bins.accumulatorData(), bytes), 0);
    for (int i = 0; i < 20; ++i) {
        bins.add(3000, -2.5);
    }
    EXPECT_EQ(tavu_test::residentPages(bins.accumulatorData(), bytes), 1);

    const auto means = bins.means();
    ASSERT_EQ(means.size(), static_cast<std::size_t>(binCount));
    for (int j = 0; j < binCount; ++j) {
        ASSERT_EQ(means[j].second, j == 3000) << j;
        ASSERT_EQ(means[j].first, j == 3000 ? -2.5 : 0.0) << j;
    }
}

TEST(IvChannelBinsTest, BinsAtEveryPlacementStartEmptyAndHoldEveryBinOfTheirOwn)
{
    // Bins of neighbouring channels lie at different placements; however
    // far into its block a placement puts the accumulators, all binCount of
    // them are there, empty, and apart from those of every other channel.
    std::vector<IvChannelBins> channels;
    for (unsigned placement = 0; placement <= IvChannelBins::Placements; ++placement) {
        channels.emplace_back(binCount, 0.0625, placement);
    }
    for (std::size_t i = 0; i < channels.size(); ++i) {
        for (const int bin : {0, binCount / 2, binCount - 1}) {
            ASSERT_EQ(channels[i].accumulator(bin).count, 0u) << i << " " << bin;
            ASSERT_EQ(channels[i].accumulator(bin).sum, 0.0) << i << " " << bin;
            channels[i].add(bin, static_cast<double>(i) + bin);
        }
    }
    for (std::size_t i = 0; i < channels.size(); ++i) {
        for (const int bin : {0, binCount / 2, binCount - 1}) {
            EXPECT_EQ(channels[i].accumulator(bin).count, 1u) << i << " " << bin;
            EXPECT_EQ(channels[i].accumulator(bin).sum, static_cast<double>(i) + bin)
                << i << " " << bin;
        }
        EXPECT_EQ(channels[i].accumulator(1).count, 0u) << i;
    }
}
