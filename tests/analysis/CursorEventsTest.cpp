// Cursors resolved into analysis cursors and output trigger events.
#include "analysis/CursorEvents.h"
#include "protocol/ProtocolTimingEntry.h"

#include <gtest/gtest.h>

namespace {

// One repetition of an item, with start and end in milliseconds; reps is the loop's total, where 0
// stands for an endless loop.
ProtocolTimingEntry entry(int item, int rep, int reps, double start, double end)
{
    ProtocolTimingEntry e;
    e.item = item;
    e.repetition = rep;
    e.repetitions = reps;
    e.sweeps = 1;
    e.start = start;
    e.end = end;
    return e;
}

CursorEventsInput input(const ProtocolTimingEntry& e, double delay, int triggerType = 0,
    int triggerIdx = 1, int repType = 0, int repIdx = 1)
{
    CursorEventsInput in;
    // Only the address is kept, so the entry must outlive the input. The tests pass references
    // that append() returned and go on appending, so those references must stay valid while the
    // list grows.
    in.state.entry = &e;
    in.state.itemIdx = e.item;
    in.state.delay = delay;
    in.state.triggerType = triggerType;
    in.state.triggerIdx = triggerIdx;
    in.state.repetitionType = repType;
    in.state.repetitionIdx = repIdx;
    return in;
}

// Even with no cursors the trigger list is not empty: the end marker closes it, at time 0 here.
TEST(CursorEvents, NoCursorsGiveOnlyTheEndMarker)
{
    const CursorEvents events = computeCursorEvents({}, 0);
    EXPECT_TRUE(events.analysisCursors.empty());
    ASSERT_EQ(events.triggerEvents.size(), 1u);
    EXPECT_TRUE(events.triggerEvents[0]->endMarker);
    EXPECT_EQ(events.triggerEvents[0]->outputIdx, 0);
    EXPECT_FALSE(events.triggerEvents[0]->rising);
    EXPECT_EQ(events.triggerEvents[0]->time, 0.0);
}

TEST(CursorEvents, AllRepetitionsOfAFiniteLoopGiveOneEventEachSortedWithTheOthers)
{
    ProtocolTimingList list;
    const ProtocolTimingEntry& e = list.append(entry(0, 0, 3, 0.0, 10.0));
    list.append(entry(0, 1, 3, 10.0, 20.0));
    list.append(entry(0, 2, 3, 20.0, 30.0));
    const ProtocolTimingEntry& single = list.append(entry(1, 0, 1, 30.0, 40.0));
    // Rising on output 2 over all three repetitions; a falling one pinned
    // at 12 ms on output 1 lands between them.
    const CursorEvents events = computeCursorEvents(
        {input(single, 1.0, 0, 1, 2, 1), input(e, 5.0, 1, 2), input(e, 2.0, 2, 1, 2, 2)}, 0);
    // One cursor per input, in input order, although the trigger events are sorted by time.
    ASSERT_EQ(events.analysisCursors.size(), 3u);
    EXPECT_EQ(events.analysisCursors[0]->kind, 0);
    EXPECT_EQ(events.analysisCursors[1]->kind, 1);
    // Delays become seconds counted from the start of each repetition, so all three are 5 ms and
    // not 5, 15 and 25.
    EXPECT_EQ(events.analysisCursors[1]->getTimes(), (std::vector<double>{0.005, 0.005, 0.005}));
    // The input counts repetitions from 1, the cursor from 0.
    EXPECT_EQ(events.analysisCursors[2]->repetition, 1);
    ASSERT_EQ(events.triggerEvents.size(), 5u);
    // The first, second and fourth gaps of the rising cursor are not even: 0 + 5, 10 + 5 and 20 +
    // 5 ms give 5, 15 and 25, and the pinned one gives 10 + 2 = 12. The cursor on the single item
    // has trigger type 0 and adds no event, so four events and the marker make five.
    const double times[] = {0.005, 0.012, 0.015, 0.025};
    for (int i = 0; i < 4; i++) {
        EXPECT_DOUBLE_EQ(events.triggerEvents[static_cast<std::size_t>(i)]->time, times[i]);
        EXPECT_FALSE(events.triggerEvents[static_cast<std::size_t>(i)]->endMarker);
    }
    // Outputs are also counted from 1 in the input and from 0 in the event.
    EXPECT_EQ(events.triggerEvents[0]->outputIdx, 1);
    EXPECT_TRUE(events.triggerEvents[0]->rising);
    EXPECT_EQ(events.triggerEvents[1]->outputIdx, 0);
    EXPECT_FALSE(events.triggerEvents[1]->rising);
    EXPECT_TRUE(events.triggerEvents[4]->endMarker);
}

TEST(CursorEvents, AnEndlessLoopGivesTheRepetitionsAskedFor)
{
    ProtocolTimingList list;
    const ProtocolTimingEntry& e = list.append(entry(0, 0, 0, 0.0, 10.0));
    list.append(entry(0, 1, 0, 10.0, 20.0));
    const CursorEvents none = computeCursorEvents({input(e, 5.0, 1, 1)}, 0);
    ASSERT_EQ(none.analysisCursors.size(), 1u);
    EXPECT_EQ(none.analysisCursors[0]->kind, 3);
    EXPECT_EQ(none.analysisCursors[0]->getTimes(), (std::vector<double>{0.005}));
    // Zero repetitions asked for leaves just the end marker, though the analysis cursor is still
    // made.
    EXPECT_EQ(none.triggerEvents.size(), 1u);
    const CursorEvents four = computeCursorEvents({input(e, 5.0, 1, 1)}, 4);
    ASSERT_EQ(four.triggerEvents.size(), 5u);
    // The list holds two repetitions, but the fourth is extrapolated from their 10 ms length: 3 *
    // 10 + 5 = 35 ms.
    EXPECT_DOUBLE_EQ(four.triggerEvents[3]->time, 0.035);
    // One pinned repetition of an endless loop.
    const CursorEvents pinned = computeCursorEvents({input(e, 5.0, 1, 1, 2, 7)}, 0);
    EXPECT_EQ(pinned.analysisCursors[0]->kind, 2);
    // The seventh repetition starts at 6 * 10 = 60 ms, plus the 5 ms delay; a pinned repetition
    // needs no count asked for.
    EXPECT_DOUBLE_EQ(pinned.triggerEvents[0]->time, 0.065);
}

TEST(CursorEvents, EpisodicCursorsTakeTheirKindFromRepetitionsAndSweeps)
{
    ProtocolTimingList list;
    ProtocolTimingEntry e0 = entry(0, 0, 2, 0.0, 10.0);
    e0.sweeps = 2;
    const ProtocolTimingEntry& e = list.append(e0);
    // clang-format off
    const struct {
        // Type 0 means all and 2 means one. The kind is 4, plus 1 for all repetitions, plus 2 for
        // all sweeps.
        int repType, sweepType, kind;
    } cases[] = {{2, 2, 4}, {0, 2, 5}, {2, 0, 6}, {0, 0, 7}};
    // clang-format on
    for (const auto& c : cases) {
        CursorEventsInput in = input(e, 1.0, 0, 1, c.repType);
        in.state.sweepType = c.sweepType;
        in.operationMode = 1;
        const CursorEvents events = computeCursorEvents({in}, 0);
        EXPECT_EQ(events.analysisCursors[0]->kind, c.kind);
        // A cursor over all sweeps holds a time for each of the two sweeps; all repetitions alone
        // still need only one.
        EXPECT_EQ(events.analysisCursors[0]->getTimes().size(), c.sweepType == 0 ? 2u : 1u);
    }
}

} // namespace
