/*
 * Checks how a chain of protocol segments becomes preview curves, a stimulus range, a status and,
 * on request, a list of timing entries. Each test builds its segments in a SegmentList, hands
 * their pointers and the settings to walkProtocolPreview, and reads the PreviewWalk that comes
 * back. The expected numbers lean on the settings helper: curves start at its holding of -70, and
 * its limits and shortest duration of 0.5 decide the status. A timing list passed as the third
 * argument is filled by the same walk, and a null pointer leaves it out.
 */
#include "protocol/ProtocolPreviewWalk.h"

#include "protocol/TestSegments.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using tavu_test::SegmentList;

// The limits are made for a holding of 0, so the full -200 to 200 is allowed even though the
// curves start at -70. A test that needs a narrower range replaces s.limits afterwards.
PreviewWalkSettings settings(int sweeps = 1, bool minimal = false)
{
    PreviewWalkSettings s;
    s.sweeps = sweeps;
    s.holding = -70.0;
    s.minimal = minimal;
    s.limits = stimulusLimits(-200.0, 200.0, 0.0);
    s.minimumDuration = 0.5;
    return s;
}

// The y values of every point after the first of each curve, in order.
std::vector<double> drawnValues(const PreviewWalk& walk)
{
    std::vector<double> values;
    for (const PreviewCurve& curve : walk.curves) {
        // Point 0 is skipped because it is either the holding or a copy of the previous curve's
        // last point. What remains is each drawn value once, however many curves it was split
        // over.
        for (std::size_t i = 1; i < curve.y.size(); ++i) {
            values.push_back(curve.y[i]);
        }
    }
    return values;
}

TEST(ProtocolPreviewWalk, HoldingShiftsTheAllowedStimulus)
{
    // The holding is subtracted from both ends and the result is cut back to the original range.
    // For -20 that gives -180 and 220, and 220 becomes 200; for 20 it gives -220 and 180, and -220
    // becomes -200.
    const StimulusLimits below = stimulusLimits(-200.0, 200.0, -20.0);
    EXPECT_EQ(below.minimum, -180.0);
    EXPECT_EQ(below.maximum, 200.0);
    const StimulusLimits above = stimulusLimits(-200.0, 200.0, 20.0);
    EXPECT_EQ(above.minimum, -200.0);
    EXPECT_EQ(above.maximum, 180.0);
}

TEST(ProtocolPreviewWalk, ChecksEveryDrawnSegmentAgainstTheLimits)
{
    PreviewWalkSettings s = settings();
    s.limits = stimulusLimits(-200.0, 200.0, 20.0); // -200 to 180
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        int kind; // 0 step, 1 ramp, 2 sine
        // A step uses a as its value and t as its duration, and leaves b unused. A ramp goes from
        // a to b in t. A sine swings by b around a at frequency t, so it reaches a + b and a - b
        // and its period is 1000 / t: 100 with 100 reaches 200, above 180, and a frequency of 4000
        // gives 0.25, below the shortest duration of 0.5.
        double a, b, t;
        // Where a row breaks two rules, this is the one that has to win: the sine of amplitude 900
        // at 4000 is too high and too short, and reports the duration.
        ProtocolApplicationStatus_t status;
    };
    // clang-format off
    const Case cases[] = {
        {"step at the maximum",           0, 180.0,  0.0, 10.0, ProtocolStarted},
        {"step above the maximum",        0, 180.5,  0.0, 10.0, ProtocolStimulusTooHigh},
        {"step below the minimum",        0, -201.0, 0.0, 10.0, ProtocolStimulusTooLow},
        {"step shorter than the minimum", 0, 0.0,    0.0, 0.25, ProtocolDurationTooLow},
        {"step of no duration",           0, 0.0,    0.0, 0.0,  ProtocolDurationTooLow},
        {"step of negative duration",     0, 0.0,    0.0, -5.0, ProtocolDurationTooLow},
        {"step of endless duration",      0, 0.0,    0.0, inf,  ProtocolDurationTooLow},
        {"step of no number",             0, nan,    0.0, 10.0, ProtocolStimulusTooHigh},
        {"ramp up to the maximum",        1, -200.0, 180.0, 5.0, ProtocolStarted},
        {"ramp above the maximum",        1, 0.0,    190.0, 5.0, ProtocolStimulusTooHigh},
        {"ramp below the minimum",        1, -210.0, 0.0,   5.0, ProtocolStimulusTooLow},
        {"ramp to infinity",              1, 0.0,    inf,   5.0, ProtocolStimulusTooHigh},
        {"ramp too short",                1, 0.0,    10.0,  0.1, ProtocolDurationTooLow},
        {"sine within",                   2, 0.0,    100.0, 50.0, ProtocolStarted},
        {"sine above the maximum",        2, 100.0,  100.0, 50.0, ProtocolStimulusTooHigh},
        {"sine below the minimum",        2, -150.0, 60.0,  50.0, ProtocolStimulusTooLow},
        {"sine period too short",         2, 0.0,    1.0,   4000.0, ProtocolDurationTooLow},
        {"sine period too short, high",   2, 0.0,    900.0, 4000.0, ProtocolDurationTooLow},
        {"sine of no frequency",          2, 0.0,    1.0,   0.0,  ProtocolDurationTooLow},
        {"sine of negative frequency",    2, 0.0,    1.0,   -50.0, ProtocolDurationTooLow},
        {"sine of no number",             2, 0.0,    1.0,   nan,  ProtocolDurationTooLow},
        {"sine of an endless amplitude",  2, 0.0,    inf,   50.0, ProtocolStimulusTooHigh},
    };
    // clang-format on
    for (const Case& c : cases) {
        SegmentList segments;
        if (c.kind == 0) {
            segments.step(c.a, c.t, 1);
        } else if (c.kind == 1) {
            segments.ramp(c.a, c.b, c.t, 1);
        } else {
            segments.sine(c.a, c.b, c.t, 1);
        }
        const PreviewWalk walk = walkProtocolPreview(segments.pointers(), s, nullptr);
        EXPECT_EQ(walk.status, c.status) << c.what;
        // Nothing drawn is infinite or not a number, and no point goes back
        // in time.
        for (const PreviewCurve& curve : walk.curves) {
            for (std::size_t i = 0; i < curve.x.size(); ++i) {
                EXPECT_TRUE(std::isfinite(curve.x[i]) && std::isfinite(curve.y[i])) << c.what;
                if (i > 0) {
                    // Equal times are allowed, since a segment starts at the time where the one
                    // before it ended and a jump in value is drawn upright.
                    EXPECT_GE(curve.x[i], curve.x[i - 1]) << c.what;
                }
            }
        }
        EXPECT_FALSE(std::isnan(walk.stimulusMinimum)) << c.what;
    }
}

TEST(ProtocolPreviewWalk, ANegativeDurationRangeStillRefusesEmptyItems)
{
    PreviewWalkSettings s = settings();
    s.minimumDuration = -10.0; // a signed time range
    // Both durations lie above -10, so a comparison with the minimum alone would let them through;
    // a duration has to be greater than zero as well. The 0.001 below passes both conditions.
    for (double t : {0.0, -1.0}) {
        SegmentList segments;
        segments.step(0.0, t, 1);
        EXPECT_EQ(
            walkProtocolPreview(segments.pointers(), s, nullptr).status, ProtocolDurationTooLow)
            << t;
    }
    SegmentList fine;
    fine.step(0.0, 0.001, 1);
    EXPECT_EQ(walkProtocolPreview(fine.pointers(), s, nullptr).status, ProtocolStarted);
}

TEST(ProtocolPreviewWalk, TheLastFailedCheckIsTheStatus)
{
    // The walk goes on after a failed check, and a later failure replaces an earlier one. The
    // statuses arrive as 6, 8, 7, so keeping the first, the lowest or the highest would not give
    // the expected 7.
    SegmentList segments;
    segments.step(500.0, 10.0, 1); // 6
    segments.step(0.0, 0.1, 2); // 8
    segments.step(-500.0, 10.0, 3); // 7
    EXPECT_EQ(walkProtocolPreview(segments.pointers(), settings(), nullptr).status,
        ProtocolStimulusTooLow);
}

TEST(ProtocolPreviewWalk, DrawsStepsRampsAndSinesFromTheHolding)
{
    SegmentList segments;
    segments.step(-20.0, 10.0, 1);
    segments.ramp(-20.0, 40.0, 5.0, 2);
    segments.sine(0.0, 10.0, 100.0, 3);
    ProtocolTimingList entries;
    const PreviewWalk walk = walkProtocolPreview(segments.pointers(), settings(), &entries);
    ASSERT_EQ(walk.curves.size(), 1u);
    const PreviewCurve& curve = walk.curves[0];
    EXPECT_EQ(curve.kind, PreviewSolidCurve);
    EXPECT_EQ(curve.penWidth, 2.0);
    // The start point at the holding, then two points for the step, two for the ramp and 21 for
    // the sine.
    ASSERT_EQ(curve.x.size(), 1u + 2 + 2 + 21);
    EXPECT_EQ(curve.x[0], 0.0);
    EXPECT_EQ(curve.y[0], -70.0);
    EXPECT_EQ(curve.y[1], -20.0);
    EXPECT_EQ(curve.x[2], 10.0);
    EXPECT_EQ(curve.x[4], 15.0);
    EXPECT_EQ(curve.y[4], 40.0);
    // One period of 10 ms in 21 points.
    EXPECT_EQ(curve.x[5], 15.0);
    EXPECT_DOUBLE_EQ(curve.x[25], 25.0);
    // The sine's points begin at index 5, so index 10 is its point 5, a quarter period in and at
    // the peak, and index 20 is its point 15, at the trough.
    EXPECT_DOUBLE_EQ(curve.y[10], 10.0);
    EXPECT_DOUBLE_EQ(curve.y[20], -10.0);
    // The start point at -70 does not count towards the range; the values of the segments do.
    EXPECT_EQ(walk.stimulusMinimum, -20.0);
    EXPECT_EQ(walk.stimulusMaximum, 40.0);

    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].start, 15.0);
    EXPECT_DOUBLE_EQ(entries[2].end, 25.0);
    EXPECT_EQ(entries[2].owner, &entries);
    const auto& sine = previewSineTable();
    EXPECT_EQ(sine.size(), 21u);
    EXPECT_DOUBLE_EQ(sine[5], 1.0);
}

TEST(ProtocolPreviewWalk, SweepsStepTheirValuesAndThinTheirPens)
{
    SegmentList segments;
    // The last two arguments are added once per sweep, to the value and to the duration. In sweep
    // 2 the step is therefore at 10 + 2 * 5 = 20 and lasts 10 + 2 * 2 = 14.
    segments.step(10.0, 10.0, 1, 1, 5.0, 2.0);
    ProtocolTimingList entries;
    const PreviewWalk walk = walkProtocolPreview(segments.pointers(), settings(3), &entries);
    ASSERT_EQ(walk.curves.size(), 3u);
    EXPECT_EQ(walk.curves[0].penWidth, 2.0);
    EXPECT_EQ(walk.curves[2].penWidth, 1.0);
    EXPECT_EQ(walk.curves[2].x[0], 0.0); // each sweep starts at the holding
    EXPECT_EQ(walk.curves[2].y[0], -70.0);
    EXPECT_EQ(walk.curves[2].y[1], 20.0);
    EXPECT_EQ(walk.curves[2].x[2], 14.0);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].sweep, 2);
    EXPECT_EQ(entries[2].sweeps, 3);
    EXPECT_EQ(walk.stimulusMaximum, 20.0);
}

TEST(ProtocolPreviewWalk, NoSweepsDrawNothing)
{
    SegmentList segments;
    segments.step(10.0, 10.0, 1);
    ProtocolTimingList entries;
    const PreviewWalk walk = walkProtocolPreview(segments.pointers(), settings(0), &entries);
    EXPECT_TRUE(walk.curves.empty());
    EXPECT_TRUE(entries.empty());
    // With nothing drawn the range keeps its starting values, the minimum above the maximum, and
    // the status is no failure. A caller has to expect this before it scales an axis with the
    // range.
    EXPECT_EQ(walk.stimulusMinimum, DBL_MAX);
    EXPECT_EQ(walk.stimulusMaximum, -DBL_MAX);
    EXPECT_EQ(walk.status, ProtocolStarted);
}

TEST(ProtocolPreviewWalk, LoopsAreDrawnInFullOrShortened)
{
    // One step looping ten times, its value rising by 1 per repetition.
    SegmentList segments;
    ProtocolItem& step = segments.step(0.0, 1.0, 0, 10, 1.0);
    // With this set the increment is counted by repetition instead of by sweep, which makes a
    // single sweep rise from 0 to 9.
    step.stepPerRepetition = true;

    const PreviewWalk full = walkProtocolPreview(segments.pointers(), settings(), nullptr);
    ASSERT_EQ(full.curves.size(), 1u);
    EXPECT_EQ(full.curves[0].kind, PreviewSolidCurve);
    std::vector<double> expected;
    for (int r = 0; r < 10; ++r) {
        expected.push_back(r);
        expected.push_back(r);
    }
    EXPECT_EQ(drawnValues(full), expected);

    // The minimal preview: repetitions 0 to 3, then the last one dashed.
    const PreviewWalk minimal
        = walkProtocolPreview(segments.pointers(), settings(1, true), nullptr);
    ASSERT_EQ(minimal.curves.size(), 2u);
    EXPECT_EQ(minimal.curves[0].kind, PreviewSolidCurve);
    EXPECT_EQ(minimal.curves[1].kind, PreviewDashCurve);
    // Repetition 9 keeps its own value although 4 to 8 are left out, so the increment follows the
    // real repetition number and not the count of passes drawn.
    EXPECT_EQ(drawnValues(minimal), (std::vector<double>{0, 0, 1, 1, 2, 2, 3, 3, 9, 9}));
    // The dashed curve continues from the last point drawn.
    EXPECT_EQ(minimal.curves[1].x[0], minimal.curves[0].x.back());
    EXPECT_EQ(minimal.curves[1].y[0], 3.0);
}

TEST(ProtocolPreviewWalk, AnEndlessLoopIsDrawnTwiceTheSecondPassMarked)
{
    SegmentList segments;
    segments.step(-10.0, 5.0, 1);
    segments.step(10.0, 5.0, 2, 0);
    // Item 2 leads back to item 1 with a repetition count of 0, which means endless. Its final
    // argument turns off receiving data, and such a segment is drawn dotted in both passes.
    segments.step(20.0, 5.0, 1, 0, 0.0, 0.0, false);
    ProtocolTimingList entries;
    const PreviewWalk walk = walkProtocolPreview(segments.pointers(), settings(), &entries);
    // A change of pen kind begins a new curve: items 0 and 1 share the solid one, item 2 is
    // dotted, item 1 is dashed in the second pass, and item 2 is dotted again.
    ASSERT_EQ(walk.curves.size(), 4u);
    EXPECT_EQ(walk.curves[0].kind, PreviewSolidCurve);
    EXPECT_EQ(walk.curves[1].kind, PreviewDotCurve);
    EXPECT_EQ(walk.curves[2].kind, PreviewDashCurve);
    EXPECT_EQ(walk.curves[3].kind, PreviewDotCurve);
    ASSERT_EQ(entries.size(), 5u);
    // Entry 0 is the step before the loop, entries 1 and 2 are the first pass, 3 and 4 the second.
    // The repetition count stays 0, so an endless loop can still be told from a loop of two.
    EXPECT_EQ(entries[3].item, 1);
    EXPECT_EQ(entries[3].repetition, 1);
    EXPECT_EQ(entries[3].repetitions, 0);
    EXPECT_EQ(entries[4].end, 25.0);
    EXPECT_EQ(entries[0].block, 0);
    EXPECT_EQ(entries[4].block, 0);

    const PreviewWalk minimal
        = walkProtocolPreview(segments.pointers(), settings(1, true), nullptr);
    // Four passes, then one marked pass.
    EXPECT_EQ(drawnValues(minimal).size(), 2u + 5 * 4);
}

TEST(ProtocolPreviewWalk, LoopBlocksAreCountedPerSweep)
{
    SegmentList segments;
    segments.step(1.0, 5.0, 0, 2); // a loop of one segment, twice
    segments.step(2.0, 5.0, 1, 2); // a second loop
    ProtocolTimingList entries;
    walkProtocolPreview(segments.pointers(), settings(2), &entries);
    // Two sweeps of two loops with two repetitions each, in drawing order: entries 0 and 1 are the
    // first loop, 2 and 3 the second, and 4 opens the next sweep.
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[1].block, 0);
    EXPECT_EQ(entries[1].repetition, 1);
    EXPECT_EQ(entries[2].block, 1);
    EXPECT_EQ(entries[4].block, 0); // sweep 1 starts again
    EXPECT_EQ(entries[4].sweep, 1);
}

TEST(ProtocolPreviewWalk, CurvesHoldAtMost1024PointsAndJoinUp)
{
    SegmentList segments;
    segments.sine(0.0, 10.0, 100.0, 0, 200);
    const PreviewWalk walk = walkProtocolPreview(segments.pointers(), settings(), nullptr);
    ASSERT_GT(walk.curves.size(), 1u);
    std::size_t points = 0;
    for (std::size_t i = 0; i < walk.curves.size(); ++i) {
        EXPECT_LE(walk.curves[i].x.size(), static_cast<std::size_t>(PreviewCurvePointsMax));
        // The first point of a curve is left out of the sum, as it is the holding or repeats the
        // end of the curve before. The rest must come to 200 periods of 21 points, 4200, so no
        // point is lost or doubled at a split.
        points += walk.curves[i].x.size() - 1;
        if (i > 0) {
            EXPECT_EQ(walk.curves[i].x[0], walk.curves[i - 1].x.back());
            EXPECT_EQ(walk.curves[i].y[0], walk.curves[i - 1].y.back());
        }
    }
    EXPECT_EQ(points, 200u * 21);
}

} // namespace
