#include "protocol/ProtocolTiming.h"

#include "protocol/TestSegments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using tavu_test::SegmentList;

ProtocolTimingEntry entry(int item, int repetition, int sweep, double start, double end,
    int repetitions = 1, int sweeps = 1)
{
    ProtocolTimingEntry e;
    e.item = item;
    e.repetition = repetition;
    e.repetitions = repetitions;
    e.sweep = sweep;
    e.sweeps = sweeps;
    e.start = start;
    e.end = end;
    return e;
}

// Gap free: A 0-10, then a loop of B (10 ms) and C (5 ms) twice.
void fillGapFree(ProtocolTimingList& list)
{
    list.append(entry(0, 0, 0, 0.0, 10.0));
    list.append(entry(1, 0, 0, 10.0, 20.0, 2));
    list.append(entry(2, 0, 0, 20.0, 25.0, 2));
    list.append(entry(1, 1, 0, 25.0, 35.0, 2));
    list.append(entry(2, 1, 0, 35.0, 40.0, 2));
}

// Episodic, three sweeps of A then B, each sweep 10 ms longer.
void fillEpisodic(ProtocolTimingList& list)
{
    for (int s = 0; s < 3; ++s) {
        list.append(entry(0, 0, s, 0.0, 50.0 + 10 * s, 1, 3));
        list.append(entry(1, 0, s, 50.0 + 10 * s, 100.0 + 10 * s, 1, 3));
    }
}

TEST(ProtocolTimingFindEntry, GapFreeTimeFindsTheEntryUnderItOrTheEdges)
{
    ProtocolTimingList list;
    fillGapFree(list);
    struct Case {
        double time;
        std::size_t index;
        double offset;
    };
    // clang-format off
    const Case cases[] = {
        {3.0,   0, 3.0},
        {10.0,  1, 0.0},  // an end belongs to the next entry
        {27.0,  3, 2.0},
        {500.0, 4, 5.0},  // past the end: the last entry, at its end
        {-2.0,  0, 0.0},  // negative: the first entry, at its start
    };
    // clang-format on
    for (const Case& c : cases) {
        double offset = -1.0;
        const ProtocolTimingEntry* e = findTimingEntry(&list, false, c.time, 7, offset);
        ASSERT_NE(e, nullptr) << c.time;
        EXPECT_EQ(e, &list[c.index]) << c.time;
        EXPECT_EQ(offset, c.offset) << c.time;
    }
}

TEST(ProtocolTimingFindEntry, NothingToFindGivesNoEntryAndLeavesTheOffset)
{
    ProtocolTimingList empty;
    ProtocolTimingList list;
    fillEpisodic(list);
    double offset = 42.0;
    EXPECT_EQ(findTimingEntry(nullptr, false, 1.0, 0, offset), nullptr);
    EXPECT_EQ(findTimingEntry(&empty, false, 1.0, 0, offset), nullptr);
    EXPECT_EQ(findTimingEntry(&empty, true, 1.0, 0, offset), nullptr);
    EXPECT_EQ(findTimingEntry(&empty, false, 1.0, 0, 0, 0, offset), nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(findTimingEntry(&list, false, nan, 0, offset), nullptr);
    EXPECT_EQ(findTimingEntry(&list, true, nan, 1, offset), nullptr);
    EXPECT_EQ(findTimingEntry(&list, true, nan, 0, 0, 1, offset), nullptr);
    // A sweep the protocol does not have.
    EXPECT_EQ(findTimingEntry(&list, true, 5.0, 3, offset), nullptr);
    EXPECT_EQ(findTimingEntry(&list, true, 5.0, 0, 0, 3, offset), nullptr);
    EXPECT_EQ(offset, 42.0);
}

TEST(ProtocolTimingFindEntry, EpisodicTimeLooksOnlyInItsSweep)
{
    ProtocolTimingList list;
    fillEpisodic(list);
    double offset = 0.0;
    EXPECT_EQ(findTimingEntry(&list, true, 55.0, 1, offset), &list[2]);
    EXPECT_EQ(offset, 55.0);
    EXPECT_EQ(findTimingEntry(&list, true, 65.0, 1, offset), &list[3]);
    EXPECT_EQ(offset, 5.0);
    // Past the sweep's end: its last entry, at its end, not the next sweep.
    EXPECT_EQ(findTimingEntry(&list, true, 115.0, 1, offset), &list[3]);
    EXPECT_EQ(offset, 50.0);
    EXPECT_EQ(findTimingEntry(&list, true, 1000.0, 2, offset), &list[5]);
    EXPECT_EQ(offset, 50.0);
}

TEST(ProtocolTimingFindEntry, ItemFormLandsOnTheAskedInstance)
{
    ProtocolTimingList gapFree;
    fillGapFree(gapFree);
    ProtocolTimingList episodic;
    fillEpisodic(episodic);
    struct Case {
        const ProtocolTimingList* list;
        bool episodic;
        double time;
        int item, repetition, sweep;
        const ProtocolTimingEntry* expected;
        double offset;
    };
    // clang-format off
    const Case cases[] = {
        // Gap free: the instance itself.
        {&gapFree, false, 28.0, 1, 1, 0, &gapFree[3], 3.0},
        // The time lies in an earlier instance: the next entry, at its start.
        {&gapFree, false, 12.0, 2, 0, 0, &gapFree[2], 0.0},
        {&gapFree, false, 22.0, 1, 1, 0, &gapFree[3], 0.0},
        // The time lies in a later instance: the entry before, at its end.
        {&gapFree, false, 27.0, 2, 0, 0, &gapFree[2], 5.0},
        {&gapFree, false, 300.0, 2, 1, 0, &gapFree[4], 5.0},
        // An earlier instance at the last entry: nothing after it.
        {&gapFree, false, 38.0, 2, 9, 0, nullptr, 0.0},
        // An item the drawing does not have: none, where the walk would
        // hand over an instance of another item. A cursor loaded onto that
        // instance would measure there, on an item its record does not
        // name; without an instance the cursor is not placed, and its
        // analyses say that their cursors are not set.
        {&gapFree, false, 12.0, 9, 0, 0, nullptr, 0.0},
        {&episodic, true, 12.0, 9, 0, 0, nullptr, 0.0},
        // Episodic: the instance of the sweep.
        {&episodic, true, 70.0, 1, 0, 1, &episodic[3], 10.0},
        {&episodic, true, 70.0, 0, 0, 1, &episodic[2], 60.0},
        // Mismatch at a sweep's first entry: none, where the entry before
        // it would be the previous sweep's last one. An episodic cursor
        // placed there would take that sweep's number and measure in a
        // sweep its record does not name.
        {&episodic, true, 10.0, 1, 0, 1, nullptr, 0.0},
    };
    // clang-format on
    for (const Case& c : cases) {
        double offset = -1.0;
        const ProtocolTimingEntry* e
            = findTimingEntry(c.list, c.episodic, c.time, c.item, c.repetition, c.sweep, offset);
        EXPECT_EQ(e, c.expected) << c.time << " item " << c.item;
        if (c.expected != nullptr) {
            EXPECT_EQ(offset, c.offset) << c.time << " item " << c.item;
        }
    }
}

TEST(ProtocolTimingEntry, FindLooksUpInstancesAndTheEndOfThePreviousSweep)
{
    ProtocolTimingList list;
    fillEpisodic(list);
    const ProtocolTimingEntry& any = list[0];
    EXPECT_EQ(any.find(1, 0, 2), &list[5]);
    EXPECT_EQ(any.find(1, 1, 2), nullptr);
    EXPECT_EQ(any.find(-1, 0, 1), &list[1]); // the end of sweep 0
    EXPECT_EQ(any.find(-1, 0, 0), nullptr); // sweep 0 starts the list
    EXPECT_EQ(any.find(-1, 0, 3), &list[5]); // after the last sweep
    EXPECT_EQ(any.find(-1, 0, 5), nullptr);
    EXPECT_EQ(list[3].owner, &list);
    EXPECT_EQ(list[3].getDuration(), 50.0);
    ProtocolTimingEntry loose = entry(0, 0, 0, 0.0, 1.0);
    EXPECT_EQ(loose.find(0, 0, 0), nullptr);
}

TEST(ProtocolTimingEntry, MinItemDurationTakesTheShorterOfTheOuterInstances)
{
    // Gap free, one sweep: repetitions 0 and 2 of a stepped item.
    ProtocolTimingList loop;
    loop.append(entry(0, 0, 0, 0.0, 10.0, 3));
    loop.append(entry(0, 1, 0, 10.0, 22.0, 3));
    loop.append(entry(0, 2, 0, 22.0, 30.0, 3));
    EXPECT_EQ(loop[1].getMinItemDuration(), 8.0);
    // An endless loop looks at repetition 0 only.
    ProtocolTimingList endless;
    endless.append(entry(0, 0, 0, 0.0, 10.0, 0));
    endless.append(entry(0, 1, 0, 10.0, 14.0, 0));
    EXPECT_EQ(endless[1].getMinItemDuration(), 10.0);
    // Several sweeps: the entry's repetition in the first and last sweep.
    ProtocolTimingList sweeps;
    fillEpisodic(sweeps);
    EXPECT_EQ(sweeps[3].getMinItemDuration(), 50.0);
    EXPECT_EQ(sweeps[2].getMinItemDuration(), 50.0);
}

TEST(ProtocolTotalDuration, GapFreeLoopsCountEveryRepetitionAndEndlessLoopsOnce)
{
    struct Case {
        int repetitions;
        double total;
    };
    for (const Case c : {Case{3, 45.0}, Case{0, 15.0}, Case{1, 15.0}}) {
        SegmentList segments;
        segments.step(1.0, 10.0, 1, c.repetitions);
        segments.step(2.0, 5.0, 0, c.repetitions);
        EXPECT_EQ(protocolTotalDuration(segments.pointers(), false, 1), c.total) << c.repetitions;
    }
    // Segments that do not receive data still take time.
    SegmentList silent;
    silent.step(0.0, 20.0, 1, 1, 0.0, 0.0, false);
    silent.sine(0.0, 1.0, 50.0, 2);
    EXPECT_EQ(protocolTotalDuration(silent.pointers(), false, 1), 40.0);
    EXPECT_EQ(protocolTotalDuration({}, false, 1), 0.0);
}

TEST(ProtocolTotalDuration, EpisodicTakesTheLastSweepsDurationsAndCountsEndlessLoopsOnce)
{
    // A (10 ms, +2 ms per sweep) and B (5 ms) loop three times; three sweeps:
    // A lasts 14 ms in the last sweep.
    SegmentList loop;
    loop.step(1.0, 10.0, 1, 3, 0.0, 2.0);
    loop.step(2.0, 5.0, 0, 3);
    EXPECT_EQ(protocolTotalDuration(loop.pointers(), true, 3), 3 * (14.0 + 5.0));

    SegmentList endless;
    endless.step(1.0, 10.0, 1, 0);
    endless.step(2.0, 5.0, 0, 0);
    EXPECT_EQ(protocolTotalDuration(endless.pointers(), true, 1), 15.0);
}

} // namespace
