// Placing cursors in time and ordering them, over timing entries built by
// hand.
#include "protocol/ProtocolCursorRules.h"
#include "protocol/ProtocolTimingEntry.h"

#include <gtest/gtest.h>

namespace {

using namespace protocol_cursor;

ProtocolTimingEntry entry(
    int item, int rep, int reps, int block, int sweep, int sweeps, double start, double end)
{
    ProtocolTimingEntry e;
    e.item = item;
    e.repetition = rep;
    e.repetitions = reps;
    e.block = block;
    e.sweep = sweep;
    e.sweeps = sweeps;
    e.start = start;
    e.end = end;
    return e;
}

ProtocolCursorState cursorOn(const ProtocolTimingEntry& e, double delay, int repType = 0,
    int repIdx = 1, int sweepType = 0, int sweepIdx = 1)
{
    ProtocolCursorState c;
    c.entry = &e;
    c.itemIdx = e.item;
    c.delay = delay;
    c.repetitionType = repType;
    c.repetitionIdx = repIdx;
    c.sweepType = sweepType;
    c.sweepIdx = sweepIdx;
    return c;
}

TEST(ProtocolCursorRules, AnEndlessLoopRepetitionPastTheDrawnOnesFollowsThePeriod)
{
    ProtocolTimingList list;
    list.append(entry(0, 0, 1, 0, 0, 1, 0.0, 20.0));
    const ProtocolTimingEntry& first = list.append(entry(1, 0, 0, 1, 0, 1, 20.0, 30.0));
    list.append(entry(1, 1, 0, 1, 0, 1, 30.0, 40.0));
    ProtocolCursorState c = cursorOn(first, 3.0, ProtocolCursorState::SelectOne, 7);
    EXPECT_DOUBLE_EQ(absoluteTime(c, 6, 0), 20.0 + 6 * 10.0 + 3.0);
    c.locationType = 1;
    EXPECT_DOUBLE_EQ(absoluteTime(c, 2, 0), 2 * 10.0 + 30.0 - 3.0);
}

TEST(ProtocolCursorRules, GrowingSweepsGiveTheStartOfEachSweepAsBase)
{
    // Sweeps of 100, 110 and 120 ms: item 0 (the growing one) then item 1.
    ProtocolTimingList list;
    const ProtocolTimingEntry& e0 = list.append(entry(0, 0, 1, 0, 0, 3, 0.0, 50.0));
    list.append(entry(1, 0, 1, 0, 0, 3, 50.0, 100.0));
    list.append(entry(0, 0, 1, 0, 1, 3, 0.0, 60.0));
    list.append(entry(1, 0, 1, 0, 1, 3, 60.0, 110.0));
    list.append(entry(0, 0, 1, 0, 2, 3, 0.0, 70.0));
    list.append(entry(1, 0, 1, 0, 2, 3, 70.0, 120.0));
    const ProtocolCursorState c = cursorOn(e0, 5.0);
    EXPECT_DOUBLE_EQ(absoluteTime(c, 0, 0), 5.0);
    EXPECT_DOUBLE_EQ(absoluteTime(c, 0, 1), 105.0);
    EXPECT_DOUBLE_EQ(absoluteTime(c, 0, 2), 215.0);
}

TEST(ProtocolCursorRules, OrderFollowsSweepsThenBlocksThenRepetitionsThenItemsThenOffsets)
{
    ProtocolTimingList list;
    const ProtocolTimingEntry& a0 = list.append(entry(0, 0, 3, 0, 0, 1, 0.0, 10.0));
    const ProtocolTimingEntry& b0 = list.append(entry(1, 0, 3, 0, 0, 1, 10.0, 20.0));
    list.append(entry(0, 1, 3, 0, 0, 1, 20.0, 30.0));
    list.append(entry(1, 1, 3, 0, 0, 1, 30.0, 40.0));
    list.append(entry(0, 2, 3, 0, 0, 1, 40.0, 50.0));
    list.append(entry(1, 2, 3, 0, 0, 1, 50.0, 60.0));
    const ProtocolTimingEntry& after = list.append(entry(2, 0, 1, 1, 0, 1, 60.0, 70.0));

    // clang-format off
    struct Case {
        ProtocolCursorState a, b;
        bool precedes, sameLoops;
    } cases[] = {
        // Both on all repetitions of one loop: item order.
        {cursorOn(a0, 5.0), cursorOn(b0, 1.0), true, true},
        {cursorOn(b0, 1.0), cursorOn(a0, 5.0), false, true},
        // Same item: offsets.
        {cursorOn(a0, 2.0), cursorOn(a0, 8.0), true, true},
        {cursorOn(a0, 8.0), cursorOn(a0, 2.0), false, true},
        // Pinned repetitions: their numbers first.
        {cursorOn(b0, 1.0, 2, 1), cursorOn(a0, 1.0, 2, 2), true, true},
        {cursorOn(a0, 1.0, 2, 3), cursorOn(b0, 1.0, 2, 2), false, true},
        // A pinned cursor before one on all repetitions only in repetition 1.
        {cursorOn(a0, 1.0, 2, 1), cursorOn(b0, 1.0), true, false},
        {cursorOn(a0, 1.0, 2, 2), cursorOn(b0, 1.0), false, false},
        // All repetitions before the last one pinned.
        {cursorOn(a0, 1.0), cursorOn(b0, 1.0, 2, 3), true, false},
        {cursorOn(a0, 1.0), cursorOn(b0, 1.0, 2, 2), false, false},
        // A later block comes after; loops differ unless both are single.
        {cursorOn(a0, 1.0), cursorOn(after, 1.0), true, false},
        {cursorOn(after, 1.0), cursorOn(a0, 1.0), false, false},
        {cursorOn(a0, 1.0, 2, 2), cursorOn(after, 1.0), true, true},
    };
    // clang-format on
    int i = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(precedes(c.a, c.b), c.precedes) << "case " << i;
        EXPECT_EQ(executeSameLoops(c.a, c.b), c.sameLoops) << "case " << i;
        ++i;
    }
}

TEST(ProtocolCursorRules, SweepsDecideBeforeAnythingElse)
{
    ProtocolTimingList list;
    const ProtocolTimingEntry& s0 = list.append(entry(0, 0, 1, 0, 0, 2, 0.0, 10.0));
    list.append(entry(1, 0, 1, 0, 0, 2, 10.0, 20.0));
    list.append(entry(0, 0, 1, 0, 1, 2, 0.0, 10.0));
    list.append(entry(1, 0, 1, 0, 1, 2, 10.0, 20.0));
    // A later item in sweep 1 precedes an earlier item in sweep 2.
    const ProtocolCursorState late = cursorOn(*s0.find(1, 0, 0), 1.0, 0, 1, 2, 1);
    const ProtocolCursorState early = cursorOn(s0, 1.0, 0, 1, 2, 2);
    EXPECT_TRUE(precedes(late, early));
    EXPECT_FALSE(precedes(early, late));
    EXPECT_FALSE(executeSameLoops(late, early));
    // A pinned sweep and all sweeps of a two-sweep protocol run different
    // sweeps.
    EXPECT_FALSE(executeSameLoops(early, cursorOn(s0, 1.0)));
    EXPECT_TRUE(precedes(cursorOn(s0, 1.0), cursorOn(*s0.find(1, 0, 0), 1.0)));
}

TEST(ProtocolCursorRules, OffsetsCountFromTheChosenEnd)
{
    ProtocolTimingList list;
    const ProtocolTimingEntry& e = list.append(entry(0, 0, 2, 0, 0, 1, 0.0, 10.0));
    list.append(entry(0, 1, 2, 0, 0, 1, 10.0, 25.0));
    ProtocolCursorState c = cursorOn(e, 2.0);
    EXPECT_DOUBLE_EQ(itemOffset(c), 2.0);
    c.locationType = 1;
    EXPECT_DOUBLE_EQ(itemOffset(c), 8.0);
    EXPECT_DOUBLE_EQ(itemOffsetAt(c, 1, 0), 13.0);
    // No such instance: the entry's own offset.
    EXPECT_DOUBLE_EQ(itemOffsetAt(c, 5, 0), 8.0);
}

} // namespace
