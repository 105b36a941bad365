/*
 * Checks a first-order low-pass filter: its coefficients against reference values, and its
 * recurrence y = b0 x + b1 x' - a1 y', where x' and y' are the previous input and output that
 * state() returns. Reset sets both to one value, and filter carries them from call to call, so an
 * input split in two must give what step gives sample by sample.
 */
#include "analysis/FirstOrderIirFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Both frequencies are in Hz. For 1000 Hz at 10000 Hz, w = 0.6283, so b0 = 0.6283 / 2.6283 =
// 0.2391 and a1 = -1.3717 / 2.6283 = -0.5219.
struct CoefficientCase {
    double samplingRate;
    double cutoff;
    double b0; // = b1
    double a1;
};

// Reference values computed with 30 significant digits from
// w = 2 pi fc / fs, b0 = b1 = w / (w + 2), a1 = -(2 - w) / (w + 2).
const CoefficientCase CoefficientCases[] = {
    // The detector's baseline filter at 200 kHz.
    {200000.0, 100.0, 0.0015683327954006892444, -0.99686333440919862151},
    // The default signal filter at 200 kHz (cut-off fs / 4).
    {200000.0, 50000.0, 0.43990084648844262409, -0.12019830702311475182},
    {10000.0, 1000.0, 0.23905722361068825501, -0.52188555277862348997},
    {1.0e6, 20.0, 0.000062827905478070057993, -0.99987434418904385988},
};

} // namespace

TEST(FirstOrderIirFilterTest, CoefficientsFollowTheBilinearTransform)
{
    for (const auto& c : CoefficientCases) {
        SCOPED_TRACE(testing::Message() << c.samplingRate << " Hz, cut-off " << c.cutoff << " Hz");
        const FirstOrderIirFilter f(c.samplingRate, c.cutoff);
        // The absolute part carries the small coefficients: at b0 = 0.0000628 the relative part is
        // only about 6e-20.
        EXPECT_NEAR(f.b0(), c.b0, 1e-16 + std::fabs(c.b0) * 1e-15);
        EXPECT_EQ(f.b1(), f.b0());
        EXPECT_NEAR(f.a1(), c.a1, 1e-15);
    }
    // The baseline filter's values exactly as the double arithmetic gives them.
    const FirstOrderIirFilter baseline(200000.0, 100.0);
    EXPECT_DOUBLE_EQ(baseline.b0(), 0.0015683327954006895);
    EXPECT_DOUBLE_EQ(baseline.a1(), -0.9968633344091987);
}

TEST(FirstOrderIirFilterTest, StartsAtRestAndFollowsTheRecurrence)
{
    FirstOrderIirFilter f(10000.0, 1000.0);
    EXPECT_EQ(f.state(), std::make_pair(0.0, 0.0));

    // A unit step from rest: y0 = b0, y1 = 2 b0 - a1 y0, then towards 1.
    const double y0 = f.step(1.0);
    EXPECT_DOUBLE_EQ(y0, f.b0());
    const double y1 = f.step(1.0);
    EXPECT_DOUBLE_EQ(y1, 2.0 * f.b0() - f.a1() * y0);
    EXPECT_EQ(f.state(), std::make_pair(1.0, y1));
    double y = y1;
    for (int i = 0; i < 200; ++i) {
        y = f.step(1.0);
    }
    // The gain for a constant input is (b0 + b1) / (1 + a1) = 1, and the remaining error shrinks
    // by a factor of 0.52 per step, so only rounding is left.
    EXPECT_NEAR(y, 1.0, 1e-12);
}

TEST(FirstOrderIirFilterTest, ConstantInputAfterResetStaysConstant)
{
    for (const auto& c : CoefficientCases) {
        FirstOrderIirFilter f(c.samplingRate, c.cutoff);
        // With previous input and output both at the value and a gain of 1, there is no transient;
        // the long run would show rounding errors that build up.
        f.reset(-1234.5);
        EXPECT_EQ(f.state(), std::make_pair(-1234.5, -1234.5));
        for (int i = 0; i < 100000; ++i) {
            const double y = f.step(-1234.5);
            ASSERT_DOUBLE_EQ(y, -1234.5) << "step " << i;
        }
    }
}

TEST(FirstOrderIirFilterTest, VectorFilterCarriesItsStateAcrossCalls)
{
    std::vector<double> input;
    for (int i = 0; i < 50; ++i) {
        input.push_back(std::sin(0.3 * i) + (i % 7 == 0 ? 2.0 : 0.0));
    }

    FirstOrderIirFilter oneByOne(200000.0, 50000.0);
    std::vector<double> expected;
    for (double x : input) {
        expected.push_back(oneByOne.step(x));
    }

    FirstOrderIirFilter inTwoCalls(200000.0, 50000.0);
    // The 18th sample needs the 17th's input and output, so a filter that started from rest on
    // each call would differ from there on.
    std::vector<double> out = inTwoCalls.filter({input.begin(), input.begin() + 17});
    const std::vector<double> rest = inTwoCalls.filter({input.begin() + 17, input.end()});
    out.insert(out.end(), rest.begin(), rest.end());

    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i], expected[i]) << "sample " << i;
    }
    EXPECT_EQ(inTwoCalls.state(), oneByOne.state());
    EXPECT_TRUE(inTwoCalls.filter({}).empty());
}
