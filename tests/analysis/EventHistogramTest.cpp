/*
 * Checks EventHistogram's bin layout, how values map to bins, and its running counts. A histogram
 * is built from a minimum, a maximum and a bin count, and the whole vector of counts is compared,
 * so a stray count in a wrong bin fails a test too.
 */
#include "analysis/EventHistogram.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

TEST(EventHistogramTest, BinsStartAtTheMinimumAndTheLastStartsAtTheMaximum)
{
    // The controller's default duration histogram: 200 bins over 10 us .. 500 us.
    const EventHistogram durations(10e-6, 500e-6, 200);
    EXPECT_EQ(durations.binCount(), 200);
    // The maximum is where the last bin starts, so 200 bins give 199 widths between the two
    // limits.
    EXPECT_DOUBLE_EQ(durations.width(), 490e-6 / 199.0);
    const std::vector<double> p = durations.positions();
    ASSERT_EQ(p.size(), 200u);
    EXPECT_DOUBLE_EQ(p.front(), 10e-6);
    EXPECT_DOUBLE_EQ(p[1], 10e-6 + 490e-6 / 199.0);
    EXPECT_DOUBLE_EQ(p.back(), 500e-6);
    EXPECT_EQ(durations.counts(), std::vector<int32_t>(200, 0));
}

TEST(EventHistogramTest, ValuesFallIntoTheBinTheTruncatedIndexNames)
{
    // Width 1: bin i covers [i, i + 1).
    struct Case {
        double x;
        int bin; // -1: ignored
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, 0},
        {0.999, 0},
        {1.0, 1},
        {5.5, 5},
        {10.0, 10},
        {10.999, 10},
        // Truncation toward zero: less than one width below the minimum is bin 0.
        {-0.5, 0},
        {-0.999, 0},
        {-1.0, -1},
        {-1.5, -1},
        {11.0, -1},
        {1e300, -1},
        {-1e300, -1},
        {nan, -1},
        {inf, -1},
        {-inf, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x = " << c.x);
        // A fresh histogram for each case keeps earlier values out of the counts; an ignored value
        // must leave all 11 bins at zero.
        EventHistogram h(0.0, 10.0, 11);
        h.add(c.x);
        std::vector<int32_t> expected(11, 0);
        if (c.bin >= 0) {
            expected[static_cast<size_t>(c.bin)] = 1;
        }
        EXPECT_EQ(h.counts(), expected);
    }
}

TEST(EventHistogramTest, CountsAccumulateUntilCleared)
{
    EventHistogram h(-2.0, 2.0, 5); // width 1, bins start at -2 .. 2
    EXPECT_EQ(h.positions(), (std::vector<double>{-2.0, -1.0, 0.0, 1.0, 2.0}));
    // In widths above -2 these are 0, 0.5, 2.25, 2.75, 4.5 and 5: two in bin 0, two in bin 2, one
    // in bin 4, and 3.0 is ignored.
    for (double x : {-2.0, -1.5, 0.25, 0.75, 2.5, 3.0}) {
        h.add(x);
    }
    EXPECT_EQ(h.counts(), (std::vector<int32_t>{2, 0, 2, 0, 1}));
    h.clear();
    EXPECT_EQ(h.counts(), (std::vector<int32_t>(5, 0)));
    EXPECT_EQ(h.binCount(), 5);
}
