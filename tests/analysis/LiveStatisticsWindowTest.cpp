#include "analysis/LiveStatisticsWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// n rows of two voltage and two current channels holding the given values.
std::vector<double> rows(int n, std::vector<double> row)
{
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace

TEST(LiveStatisticsWindowTest, TheWindowHoldsOneSecondOfRowsAndTheMinimumReadAMillisecond)
{
    struct Case {
        double rate;
        int window;
        int minimumRead;
    };
    // clang-format off
    const Case cases[] = {
        {10000.0,  10000, 10},
        {1000.0,    1000,  1},
        {1250.4,    1250,  1},
        {20000000.0, 20000000, 20000},
        {0.2,          1,  0},   // at least one row
        {0.0,          1,  0},
        {std::nan(""), 1,  0},
    };
    // clang-format on
    LiveStatisticsWindow w(1, 1);
    for (const Case& c : cases) {
        w.setUp(c.rate);
        EXPECT_EQ(w.windowLength(), c.window) << c.rate;
        EXPECT_EQ(w.minimumRead(), c.minimumRead) << c.rate;
    }
}

TEST(LiveStatisticsWindowTest, AResultComesOnceAWholeReadFillsTheWindow)
{
    LiveStatisticsWindow w(2, 2);
    w.setUp(1000.0);
    const auto block = rows(400, {1.0, 2.0, 3.0, 4.0});
    EXPECT_FALSE(w.accumulate(block.data(), 400));
    EXPECT_FALSE(w.accumulate(block.data(), 400));
    EXPECT_EQ(w.accumulatedRows(), 800);
    // The window is tested after the read: 1200 rows go into this result.
    EXPECT_TRUE(w.accumulate(block.data(), 400));
    EXPECT_EQ(w.accumulatedRows(), 0);
    // A rate change drops what was accumulated.
    EXPECT_FALSE(w.accumulate(block.data(), 400));
    w.setUp(500.0);
    EXPECT_EQ(w.accumulatedRows(), 0);
    EXPECT_FALSE(w.accumulate(block.data(), 400));
    EXPECT_TRUE(w.accumulate(block.data(), 100));
}

TEST(LiveStatisticsWindowTest, MeansDeviationsAndConductanceCarryTheRangesUnits)
{
    LiveStatisticsWindow w(2, 2);
    w.setUp(4.0);
    w.setRanges(RangedMeasurement_t(-200.0, 200.0, 0.1, PrefixMilli, "V"),
        RangedMeasurement_t(-200.0, 200.0, 0.01, PrefixPico, "A"));
    // Channel 0: -50 mV and -100 pA with deviations 1 and 2; channel 1: a
    // mean voltage of exactly 0.
    // clang-format off
    const std::vector<double> block = {
        -51.0, -1.0, -102.0, 5.0,
        -49.0,  1.0,  -98.0, 5.0,
        -51.0, -1.0, -102.0, 5.0,
        -49.0,  1.0,  -98.0, 5.0,
    };
    // clang-format on
    ASSERT_TRUE(w.accumulate(block.data(), 4));
    const StatisticsResultWrapper& r = w.results();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].channel, 0u);
    EXPECT_DOUBLE_EQ(r[0].meanVoltage.value, -50.0);
    EXPECT_EQ(r[0].meanVoltage.prefix, PrefixMilli);
    EXPECT_EQ(r[0].meanVoltage.unit, "V");
    EXPECT_DOUBLE_EQ(r[0].voltageStd.value, 1.0);
    EXPECT_DOUBLE_EQ(r[0].meanCurrent.value, -100.0);
    EXPECT_EQ(r[0].meanCurrent.prefix, PrefixPico);
    EXPECT_EQ(r[0].currentStd.unit, "A");
    EXPECT_DOUBLE_EQ(r[0].currentStd.value, 2.0);
    EXPECT_DOUBLE_EQ(r[0].conductance.value, 2.0);
    EXPECT_EQ(r[0].conductance.prefix, PrefixNano);
    EXPECT_EQ(r[0].conductance.unit, "S");
    EXPECT_EQ(r[1].channel, 1u);
    EXPECT_DOUBLE_EQ(r[1].meanVoltage.value, 0.0);
    EXPECT_FALSE(r[1].hasConductance());
    EXPECT_EQ(r[1].conductance.prefix, PrefixNano);
    EXPECT_EQ(r[1].conductance.unit, "S");
    // A constant: no deviation, never NaN.
    EXPECT_EQ(r[1].currentStd.value, 0.0);
}

TEST(LiveStatisticsWindowTest, AConstantAwayFromZeroHasNoDeviation)
{
    for (double value : {0.1, -70.3, 1e6 + 0.7, 3.3e-12}) {
        LiveStatisticsWindow w(1, 1);
        w.setUp(10000.0);
        const auto block = rows(10000, {value, value});
        ASSERT_TRUE(w.accumulate(block.data(), 10000));
        EXPECT_EQ(w.results()[0].voltageStd.value, 0.0) << value;
        EXPECT_EQ(w.results()[0].currentStd.value, 0.0) << value;
        EXPECT_DOUBLE_EQ(w.results()[0].meanCurrent.value, value);
    }
}

TEST(LiveStatisticsWindowTest, ACurrentChannelWithoutAVoltagePartnerGetsZeroVoltageAndNoConductance)
{
    // One voltage channel, three current channels.
    LiveStatisticsWindow w(1, 3);
    w.setUp(2.0);
    const std::vector<double> block = {-10.0, 5.0, 6.0, 7.0, -10.0, 5.0, 6.0, 7.0};
    ASSERT_TRUE(w.accumulate(block.data(), 2));
    const auto& r = w.results();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_DOUBLE_EQ(r[0].meanVoltage.value, -10.0);
    EXPECT_FALSE(r[0].hasConductance()); // 5 pA against -10 mV
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(r[i].channel, i);
        EXPECT_EQ(r[i].meanVoltage.value, 0.0);
        EXPECT_EQ(r[i].voltageStd.value, 0.0);
        EXPECT_DOUBLE_EQ(r[i].meanCurrent.value, 5.0 + i);
        EXPECT_FALSE(r[i].hasConductance());
    }
}

// The conductance is mean current / mean voltage only where the mean voltage
// is at least five readout steps (the voltage range's step) from zero and
// current and voltage have the same sign. Elsewhere the quotient says
// nothing about the channel: near 0 mV it grows without bound on the
// readout's rounding, and a figure such as -1 would read as a conductance.
TEST(LiveStatisticsWindowTest, TheConductanceIsUndefinedWhereTheMeansDoNotDefineIt)
{
    struct Case {
        const char* what;
        double voltageStep; // mV
        double meanVoltage; // mV
        double meanCurrent; // pA
        bool defined;
        double conductance; // nS
    };
    // clang-format off
    const Case cases[] = {
        {"-50 mV, -100 pA",                       0.125,  -50.0,    -100.0, true,  2.0},
        {"a hundredth of a millivolt, 2.32 nA",   0.0625,   0.01,   2320.0, false, 0.0},
        {"exactly 0 mV",                          0.0625,   0.0,     100.0, false, 0.0},
        {"just under five steps",                 0.0625,   0.3,      30.0, false, 0.0},
        {"exactly five steps",                    0.0625,   0.3125,   62.5, true,  200.0},
        {"five steps below zero",                 0.0625,  -0.3125,  -62.5, true,  200.0},
        {"current against the voltage",           0.125,   -50.0,     10.0, false, 0.0},
        {"no current",                            0.125,    50.0,      0.0, false, 0.0},
        {"a coarse range: 4 mV is near zero",     1.0,      4.0,      40.0, false, 0.0},
        {"a coarse range: 5 mV is not",           1.0,      5.0,      50.0, true,  10.0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveStatisticsWindow w(1, 1);
        w.setUp(2.0);
        w.setRanges(RangedMeasurement_t(-500.0, 500.0, c.voltageStep, PrefixMilli, "V"),
            RangedMeasurement_t(-20000.0, 20000.0, 0.01, PrefixPico, "A"));
        const auto block = rows(2, {c.meanVoltage, c.meanCurrent});
        ASSERT_TRUE(w.accumulate(block.data(), 2));
        const StatisticsResult& r = w.results()[0];
        EXPECT_EQ(r.hasConductance(), c.defined);
        EXPECT_EQ(std::isfinite(r.conductance.value), c.defined) << r.conductance.value;
        if (c.defined) {
            EXPECT_DOUBLE_EQ(r.conductance.value, c.conductance);
        }
        EXPECT_EQ(r.conductance.prefix, PrefixNano);
        EXPECT_EQ(r.conductance.unit, "S");
    }
}

// A read that comes in blocks (add, then completeRead after the last block)
// gives exactly the results of the same rows taken at once; the window is
// tested only after the read, so a window filled in the middle of a read
// takes the whole read.
TEST(LiveStatisticsWindowTest, AReadInBlocksGivesTheResultsOfTheSameRowsTakenAtOnce)
{
    std::vector<double> read;
    for (int i = 0; i < 1300; ++i) {
        const double wobble = 0.001 * ((i * 7919) % 101);
        read.insert(read.end(), {-50.0 + wobble, 20.0 - wobble, -100.0 + 3 * wobble, 60.0});
    }
    LiveStatisticsWindow atOnce(2, 2);
    atOnce.setUp(1000.0);
    ASSERT_TRUE(atOnce.accumulate(read.data(), 1300));

    for (std::size_t blockRows : {std::size_t(1), std::size_t(32), std::size_t(999)}) {
        SCOPED_TRACE(blockRows);
        LiveStatisticsWindow blocks(2, 2);
        blocks.setUp(1000.0);
        for (std::size_t at = 0; at < 1300; at += blockRows) {
            blocks.add(read.data() + at * 4, std::min(blockRows, 1300 - at));
        }
        EXPECT_EQ(blocks.accumulatedRows(), 1300);
        ASSERT_TRUE(blocks.completeRead());
        EXPECT_EQ(blocks.accumulatedRows(), 0);
        EXPECT_FALSE(blocks.completeRead()) << "a read without rows completes nothing";
        for (std::size_t i = 0; i < 2; ++i) {
            const StatisticsResult& a = atOnce.results()[i];
            const StatisticsResult& b = blocks.results()[i];
            EXPECT_EQ(b.meanVoltage.value, a.meanVoltage.value) << i;
            EXPECT_EQ(b.voltageStd.value, a.voltageStd.value) << i;
            EXPECT_EQ(b.meanCurrent.value, a.meanCurrent.value) << i;
            EXPECT_EQ(b.currentStd.value, a.currentStd.value) << i;
            EXPECT_EQ(b.conductance.value, a.conductance.value) << i;
        }
    }
}
