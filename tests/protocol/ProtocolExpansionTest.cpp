/*
 * Checks how expandProtocolPhases turns a list of phases into linked device segments and a status.
 * The small builders make the phases, a table pairs phase lists with the expected result, and
 * expectSegments compares the segments field by field. In a list, a loop phase comes after the
 * items it repeats and reaches back over the last itemsNum of them, changing the repetitions and
 * links of their segments or adding copies. When a rule is broken, the segments made so far are
 * still returned, so the table states them for failures as well.
 */
#include "protocol/ProtocolExpansion.h"
#include "protocol/ProtocolXStepTStepItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace type = protocol_item_type;

// ---- phase builders ---------------------------------------------------------

ProtocolPhase stimulus(int listType, double x0, double xStep, double t0, double tStep)
{
    // The same four numbers serve all stimulus types, and the type decides how they are read; the
    // builders below give them their names for each kind.
    ProtocolPhase p;
    p.type = listType;
    p.x0 = x0;
    p.xStep = xStep;
    p.t0 = t0;
    p.tStep = tStep;
    p.receiveData = true;
    return p;
}

ProtocolPhase step(double x0, double t0, double xStep = 0.0, double tStep = 0.0)
{
    return stimulus(type::VStepTStep, x0, xStep, t0, tStep);
}
ProtocolPhase hold(double x0, double t0)
{
    return stimulus(type::VHold, x0, 0.0, t0, 0.0);
}
ProtocolPhase ramp(double from, double to, double t0)
{
    // The end value travels in the xStep field and comes out as the segment's value1. On a
    // referenced holding both ends move: -10 to 10 on -70 becomes -80 to -60.
    return stimulus(type::VRamp, from, to, t0, 0.0);
}
ProtocolPhase sine(double offset, double amplitude, double hz)
{
    // The frequency takes the place of the duration. On a referenced holding of -70 the offset 5
    // becomes -65, while the amplitude 2 and the 50 stay as they are.
    return stimulus(type::VSin, offset, amplitude, hz, 0.0);
}

// A repeat as the editor gives it: its repetition count is the
// "Repetitions" value minus 1.
ProtocolPhase repeat(int repetitionsValue, int items, double restValue = 0.0, double restTime = 0.0,
    int listType = type::VRepSeq)
{
    ProtocolPhase p;
    p.type = listType;
    // The expansion adds the 1 back: repeat(3, 2) stores 2 and its segments expect 3 repetitions.
    // A value of 0 stores -1, which means endless.
    p.repetitions = repetitionsValue - 1;
    p.itemsNum = items;
    p.restValue = restValue;
    // A rest with a duration becomes a step segment of its own at the end of the block, so
    // repeat(2, 0, -70, 5) is a valid loop even with no items before it.
    p.restTime = restTime;
    p.withSteps = listType == type::VRepSeqWithSteps || listType == type::IRepSeqWithSteps;
    return p;
}

ProtocolPhase infiniteRepeat(int items)
{
    ProtocolPhase p = repeat(0, items, 0.0, 0.0, type::VInfRepSeq);
    // This is the value that repeat(0, items) gives already; setting it here keeps the endless
    // mark independent of that subtraction.
    p.repetitions = -1;
    return p;
}

struct PnOptions {
    bool preceding = false;
    bool reversed = false;
    bool alternating = false;
};

// A P/N loop: its repetition count is the "Repetitions" value itself.
ProtocolPhase pn(int repetitions, int items, int scale, double leak, PnOptions options = {})
{
    // A copy's value is the leak holding plus the distance from the holding divided by the scale.
    // For -30 on a holding of -70 with scale 4 and leak -80 that is -80 + 40 / 4 = -70, and
    // reversed it is -80 - 10 = -90. A value step of 8 shrinks to 2, while durations are not
    // scaled.
    ProtocolPhase p;
    p.type = type::VRepSeqScaled;
    p.repetitions = repetitions;
    p.itemsNum = items;
    p.scaleFactor = scale;
    p.leakHolding = leak;
    // Puts the copies before the items they come from, so the items move up and their links must
    // follow: with two copies, items at 1 and 2 end up at 3 and 4.
    p.preceding = options.preceding;
    p.reversed = options.reversed;
    // Makes a positive and a negative pass that loop together. The repetitions are shared between
    // them and rounded up, so 5 gives 3 for each segment of both passes.
    p.alternating = options.alternating;
    return p;
}

// ---- expected segments --------------------------------------------------------

struct Segment {
    int kind;
    // A plain segment links to the one after it, so the last one holds the number of segments. The
    // last segment of a loop links back to the first of its block, even when more segments follow.
    int next;
    // 0 stands for an endless loop.
    int repetitions;
    bool stepPerRepetition;
    double value0;
    double value1;
    double time0;
};

constexpr int S = ProtocolItem::stepKind;
constexpr int R = ProtocolItem::rampKind;
constexpr int N = ProtocolItem::sinKind;

// One expansion with all its inputs, the segments it must give and the status it must end with.
struct Case {
    const char* name;
    std::vector<ProtocolPhase> phases;
    double holding;
    // When true, the holding is added to the values of steps, ramps, sines and rests, but not to
    // holds: -30 on -70 becomes -100, while a hold at -70 stays.
    bool referenced;
    // P/N copies count against this limit as well as the items themselves: two steps and their two
    // copies exceed a maximum of 3.
    int maxItems;
    std::vector<Segment> segments;
    ProtocolApplicationStatus_t status;
};

void expectSegments(const ProtocolExpansion& got, const std::vector<Segment>& expected)
{
    // A different count ends this function before the loop can index past the shorter list. The
    // caller goes on with its next case.
    ASSERT_EQ(got.segments.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        const ProtocolItem& s = *got.segments[i];
        const Segment& e = expected[i];
        EXPECT_EQ(s.kind, e.kind);
        EXPECT_EQ(s.nextItemIdx, e.next);
        EXPECT_EQ(s.repetitions, e.repetitions);
        EXPECT_EQ(s.stepPerRepetition, e.stepPerRepetition);
        EXPECT_DOUBLE_EQ(s.value0, e.value0);
        EXPECT_DOUBLE_EQ(s.value1, e.value1);
        EXPECT_DOUBLE_EQ(s.time0, e.time0);
    }
}

TEST(ProtocolExpansion, ExpandsEveryLoopRuleIntoTheExpectedSegmentsAndStatus)
{
    const ProtocolApplicationStatus_t ok = ProtocolStarted;
    // clang-format off
    const Case cases[] = {
        {"repeat without rest",
         {step(-30, 10), step(20, 5), repeat(3, 2)}, -70, false, 15,
         {{S, 1, 3, false, -30, 0, 10}, {S, 0, 3, false, 20, 0, 5}}, ok},
        {"repeat with a rest on a referenced holding",
         {step(-30, 10), step(20, 5), repeat(3, 2, -10, 5)}, -70, true, 15,
         {{S, 1, 3, false, -100, 0, 10}, {S, 2, 3, false, -50, 0, 5}, {S, 0, 3, false, -80, 0, 5}}, ok},
        {"repeat with steps sets the step flag on its block only",
         {step(-30, 10), step(20, 5, 2, 1), repeat(4, 1, 0, 0, type::VRepSeqWithSteps)}, 0, false, 15,
         {{S, 1, 1, false, -30, 0, 10}, {S, 1, 4, true, 20, 2, 5}}, ok},
        {"infinite repeat last runs endlessly",
         {step(-30, 10), infiniteRepeat(1)}, 0, false, 15,
         {{S, 0, 0, false, -30, 0, 10}}, ok},
        {"infinite repeat mid-list",
         {step(-30, 10), infiniteRepeat(1), step(0, 1)}, 0, false, 15,
         {{S, 1, 1, false, -30, 0, 10}}, ProtocolMidInfiniteSequence},
        {"Repetitions 0 on a repeat is infinite: last",
         {step(-30, 10), repeat(0, 1)}, 0, false, 15,
         {{S, 0, 0, false, -30, 0, 10}}, ok},
        {"Repetitions 0 on a repeat is infinite: mid-list",
         {step(-30, 10), repeat(0, 1), step(0, 1)}, 0, false, 15,
         {{S, 1, 1, false, -30, 0, 10}}, ProtocolMidInfiniteSequence},
        {"not enough items",
         {step(-30, 10), repeat(2, 2)}, 0, false, 15,
         {{S, 1, 1, false, -30, 0, 10}}, ProtocolNotEnoughItems},
        {"overlapping loops",
         {step(-30, 10), step(20, 5), repeat(2, 1), repeat(2, 2)}, 0, false, 15,
         {{S, 1, 1, false, -30, 0, 10}, {S, 1, 2, false, 20, 0, 5}}, ProtocolOverlappingSequences},
        {"P/N single copy points to itself",
         {step(-30, 10, 8), pn(4, 1, 4, -80)}, -70, false, 15,
         {{S, 1, 1, false, -30, 8, 10}, {S, 1, 4, false, -70, 2, 10}}, ok},
        {"P/N reversed copy",
         {step(-30, 10), pn(4, 1, 4, -80, {false, true, false})}, -70, false, 15,
         {{S, 1, 1, false, -30, 0, 10}, {S, 1, 4, false, -90, 0, 10}}, ok},
        {"P/N alternating: the negative pass after the positive one",
         {step(-30, 10), ramp(-30, 10, 4), pn(5, 2, 4, -80, {false, false, true})}, -70, false, 15,
         {{S, 1, 1, false, -30, 0, 10}, {R, 2, 1, false, -30, 10, 4},
          {S, 3, 3, false, -70, 0, 10}, {R, 4, 3, false, -70, -60, 4},
          {S, 5, 3, false, -90, 0, 10}, {R, 2, 3, false, -90, -100, 4}}, ok},
        {"P/N preceding: copies before the block, indexes shifted",
         {hold(-70, 10), step(-30, 10), step(20, 5), pn(2, 2, 1, -70, {true, false, false})}, -70, false, 15,
         {{S, 1, 1, false, -70, 0, 10}, {S, 2, 2, false, -30, 0, 10}, {S, 1, 2, false, 20, 0, 5},
          {S, 4, 1, false, -30, 0, 10}, {S, 5, 1, false, 20, 0, 5}}, ok},
        {"holds take no offset, other kinds do",
         {hold(-70, 10), sine(5, 2, 50), ramp(-10, 10, 4)}, -70, true, 15,
         {{S, 1, 1, false, -70, 0, 10}, {N, 2, 1, false, -65, 2, 50}, {R, 3, 1, false, -80, -60, 4}}, ok},
        {"only a loop item",
         {repeat(2, 0)}, 0, false, 15, {}, ProtocolNoItems},
        {"only a failed loop item",
         {repeat(2, 3)}, 0, false, 15, {}, ProtocolNoItems},
        {"two loop items: the first failure stops the walk",
         {repeat(2, 3), repeat(2, 0)}, 0, false, 15, {}, ProtocolNotEnoughItems},
        {"a loop's rest counts as an item",
         {repeat(2, 0, -70, 5)}, 0, false, 15, {{S, 0, 2, false, -70, 0, 5}}, ok},
        {"too many stimulus items, even behind a failed loop",
         {step(0, 1), repeat(2, 5), step(0, 1), step(0, 1)}, 0, false, 2,
         {{S, 1, 1, false, 0, 0, 1}}, ProtocolTooManyItems},
        {"exactly the maximum",
         {step(0, 1), step(0, 1)}, 0, false, 2,
         {{S, 1, 1, false, 0, 0, 1}, {S, 2, 1, false, 0, 0, 1}}, ok},
        {"P/N copies count against the maximum",
         {step(-30, 10), step(20, 5), pn(2, 2, 4, -70)}, -70, false, 3,
         {{S, 1, 1, false, -30, 0, 10}, {S, 2, 1, false, 20, 0, 5},
          {S, 3, 2, false, -60, 0, 10}, {S, 2, 2, false, -47.5, 0, 5}}, ProtocolTooManyItems},
        {"a negative number of affected items",
         {step(0, 1), repeat(2, -1)}, 0, false, 15, {{S, 1, 1, false, 0, 0, 1}}, ProtocolNotEnoughItems},
        {"a P/N scale factor of 0",
         {step(0, 1), pn(2, 1, 0, 0)}, 0, false, 15, {{S, 1, 1, false, 0, 0, 1}}, ProtocolNotEnoughItems},
        {"P/N repetitions of 0",
         {step(0, 1), pn(0, 1, 4, 0)}, 0, false, 15, {{S, 1, 1, false, 0, 0, 1}}, ProtocolNotEnoughItems},
        {"a repeat count of -5",
         {step(0, 1), repeat(-4, 1)}, 0, false, 15, {{S, 1, 1, false, 0, 0, 1}}, ProtocolNotEnoughItems},
        {"unknown item types make nothing",
         {step(0, 1), stimulus(1118, 5, 5, 5, 5), stimulus(1127, 5, 5, 5, 5)}, 0, false, 15,
         {{S, 1, 1, false, 0, 0, 1}}, ok},
        {"an empty list",
         {}, 0, false, 15, {}, ProtocolNoItems},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProtocolExpansion got
            = expandProtocolPhases(c.phases, c.holding, c.referenced, c.maxItems);
        // The status and the segments are checked separately, so a wrong status does not hide
        // wrong segments. Too many stimulus items win over an earlier loop failure: with a maximum
        // of 2, three steps report ProtocolTooManyItems although the loop after the first one
        // already failed and only one segment was made.
        EXPECT_EQ(got.status, c.status);
        expectSegments(got, c.segments);
    }
}

TEST(ProtocolExpansion, SegmentsKeepTheItemsFlagsAndTheStepFamilyItsDurationStep)
{
    ProtocolPhase a = step(-30, 10, 2, 3);
    // Both flags are set away from what the step builder gives, so a segment that falls back to
    // defaults is noticed.
    a.receiveData = false;
    a.stimulusHalf = true;
    const ProtocolExpansion got = expandProtocolPhases({a, pn(2, 1, 2, -70)}, -70, false, 15);
    ASSERT_EQ(got.status, ProtocolStarted);
    ASSERT_EQ(got.segments.size(), 2u);
    // The list holds the item's own segment and its P/N copy, and both must carry the flags.
    for (const auto& segment : got.segments) {
        EXPECT_FALSE(segment->receiveData);
        EXPECT_TRUE(segment->stimulusHalf);
        const auto* stepSegment = dynamic_cast<const ProtocolXStepTStepItem*>(segment.get());
        ASSERT_NE(stepSegment, nullptr);
        // The copy keeps the full 3.0 although its scale factor is 2, because the scale applies to
        // values and not to times.
        EXPECT_EQ(stepSegment->tStep, 3.0);
    }
}

TEST(ProtocolExpansion, RepetitionCountsAreTruncatedTo16Bits)
{
    // 65536 repetitions wrap to 0, which the device runs endlessly; 65537
    // wrap to 1.
    ProtocolExpansion got = expandProtocolPhases({step(0, 1), repeat(65536, 1)}, 0, false, 15);
    ASSERT_EQ(got.segments.size(), 1u);
    // The phase holds 65535 here, and the count becomes 65536 once the 1 is added back; its low 16
    // bits are all 0.
    EXPECT_EQ(got.segments[0]->repetitions, 0);
    got = expandProtocolPhases({step(0, 1), repeat(65537, 1)}, 0, false, 15);
    ASSERT_EQ(got.segments.size(), 1u);
    EXPECT_EQ(got.segments[0]->repetitions, 1);
}

TEST(ProtocolExpansion, NonFiniteValuesPassThroughUnchanged)
{
    // The preview's limit checks refuse them; the expansion only copies.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ProtocolExpansion got
        = expandProtocolPhases({step(inf, nan), ramp(-inf, 0, 1)}, 0, false, 15);
    EXPECT_EQ(got.status, ProtocolStarted);
    ASSERT_EQ(got.segments.size(), 2u);
    EXPECT_EQ(got.segments[0]->value0, inf);
    // NaN is not equal to itself, so a plain comparison would fail even for a correct copy. The
    // infinities can be compared directly.
    EXPECT_TRUE(std::isnan(got.segments[0]->time0));
    EXPECT_EQ(got.segments[1]->value0, -inf);
}

TEST(ProtocolExpansion, LabelsNameTheBrokenRule)
{
    struct Label {
        ProtocolApplicationStatus_t status;
        const char* text;
    };
    // ProtocolNoItems has an empty label just like ProtocolStarted, so an empty label alone does
    // not mean that the expansion succeeded.
    const Label labels[] = {
        {ProtocolStarted, ""},
        {ProtocolNotEnoughItems, "Not enough items for sequence"},
        {ProtocolOverlappingSequences, "Overlapping sequences"},
        {ProtocolMidInfiniteSequence, "Mid infinite sequence"},
        {ProtocolTooManyItems, "Too many protocol items"},
        {ProtocolNoItems, ""},
    };
    for (const Label& l : labels) {
        EXPECT_EQ(protocolExpansionLabel(l.status), l.text) << l.status;
    }
}

} // namespace
