/*
 * Works out when protocol cursors fall and in which order, from the timing entries they point to.
 * precedes settles the sweeps and hands over to precedesInSweep, which settles blocks and
 * repetitions and hands over to precedesAt, which compares items and then offsets. Pinned sweep
 * and repetition indexes count from 1, while the lookups count from 0, hence the many "- 1". A
 * cursor without an entry counts as having no repetitions, no sweeps and block 0.
 */
#include "protocol/ProtocolCursorRules.h"

#include "protocol/ProtocolTimingEntry.h"

#include <algorithm>

namespace protocol_cursor {

namespace {

double offsetOn(const ProtocolCursorState& c, const ProtocolTimingEntry& e)
{
    // Location type 0 counts the delay from the entry's start, any other type back from its end: a
    // duration of 2 and a delay of 0.5 give 1.5.
    return c.locationType == 0 ? c.delay : e.getDuration() - c.delay;
}

double timeOn(const ProtocolCursorState& c, const ProtocolTimingEntry& e)
{
    return c.locationType == 0 ? e.start + c.delay : e.end - c.delay;
}

const ProtocolTimingEntry* findOf(const ProtocolCursorState& c, int item, int rep, int sweep)
{
    return c.entry != nullptr ? c.entry->find(item, rep, sweep) : nullptr;
}

int repetitionsOf(const ProtocolCursorState& c)
{
    return c.entry != nullptr ? c.entry->repetitions : 0;
}

int sweepsOf(const ProtocolCursorState& c)
{
    return c.entry != nullptr ? c.entry->sweeps : 0;
}

int blockOf(const ProtocolCursorState& c)
{
    return c.entry != nullptr ? c.entry->block : 0;
}

bool pinsRepetition(const ProtocolCursorState& c)
{
    return c.repetitionType != ProtocolCursorState::All;
}

bool pinsSweep(const ProtocolCursorState& c)
{
    return c.sweepType != ProtocolCursorState::All;
}

} // namespace

double itemOffset(const ProtocolCursorState& c)
{
    return c.entry != nullptr ? offsetOn(c, *c.entry) : c.delay;
}

double itemOffsetAt(const ProtocolCursorState& c, int repetition, int sweep)
{
    const ProtocolTimingEntry* e = findOf(c, c.itemIdx, repetition, sweep);
    // When the table has no entry for this repetition and sweep, the cursor's own entry decides,
    // and without one the bare delay.
    return e != nullptr ? offsetOn(c, *e) : itemOffset(c);
}

double absoluteTime(const ProtocolCursorState& c, int repetition, int sweep)
{
    const ProtocolTimingEntry* first = findOf(c, c.itemIdx, 0, 0);
    // With a repetition count of zero or less, times are extrapolated from the first two
    // repetitions and sweep is ignored. Starts at 1 and 3 give a period of 2, so repetition 4 with
    // a delay of 0.5 from the start falls at 4 * 2 + 1 + 0.5 = 9.5.
    if (first != nullptr && first->repetitions <= 0) {
        const ProtocolTimingEntry* second = findOf(c, c.itemIdx, 1, 0);
        const double period = second != nullptr ? second->start - first->start : 0.0;
        return repetition * period + timeOn(c, *first);
    }
    const ProtocolTimingEntry* e = findOf(c, c.itemIdx, repetition, sweep);
    if (e == nullptr) {
        e = c.entry;
    }
    if (e == nullptr) {
        return 0.0;
    }
    double base = 0.0;
    if (sweepsOf(c) >= 2) {
        const ProtocolTimingEntry* a = findOf(c, -1, 0, 1);
        const ProtocolTimingEntry* b = findOf(c, -1, 0, 2);
        if (a != nullptr && b != nullptr) {
            // Closed form of a sum whose terms grow by a constant step. With ends of 10 and 12,
            // sweep 3 gives 3 * 2 + 3 * 10 = 36, that is 10 + 12 + 14; sweep 0 gives 0. The
            // halving is exact, as one of two neighbouring integers is even.
            base = (sweep * (sweep - 1) / 2) * (b->end - a->end) + sweep * a->end;
        }
    }
    return base + timeOn(c, *e);
}

bool precedesAt(
    const ProtocolCursorState& a, const ProtocolCursorState& b, int sweep, int repetition)
{
    if (a.itemIdx != b.itemIdx) {
        return a.itemIdx < b.itemIdx;
    }
    // Equal offsets count as preceding, so two cursors can precede each other and this is no
    // strict order for a sort. Note that itemOffsetAt takes repetition before sweep, the reverse
    // of this method.
    return itemOffsetAt(a, repetition, sweep) <= itemOffsetAt(b, repetition, sweep);
}

bool precedesInSweep(const ProtocolCursorState& a, const ProtocolCursorState& b, int sweep)
{
    if (blockOf(a) != blockOf(b)) {
        return blockOf(a) < blockOf(b);
    }
    if (pinsRepetition(a)) {
        if (pinsRepetition(b)) {
            if (a.repetitionIdx != b.repetitionIdx) {
                return a.repetitionIdx < b.repetitionIdx;
            }
            return precedesAt(a, b, sweep, b.repetitionIdx - 1);
        }
        // b also occurs in the first repetition, so a cursor pinned to a later one cannot come
        // before all of b.
        if (a.repetitionIdx > 1) {
            return false;
        }
        return precedesAt(a, b, sweep, 0);
    }
    if (!pinsRepetition(b)) {
        // At least one repetition is compared, even when a count is 0.
        const int n = std::max(1, std::min(repetitionsOf(a), repetitionsOf(b)));
        for (int r = 0; r < n; r++) {
            if (!precedesAt(a, b, sweep, r)) {
                return false;
            }
        }
        return true;
    }
    const int n = repetitionsOf(a);
    if (n == 0) {
        return false;
    }
    // a must be past its last repetition or in it. With b pinned to repetition 3, d is 2: 5
    // repetitions of a give false, 2 give true, and with 3 the positions within the repetition
    // decide.
    const int d = b.repetitionIdx - 1;
    if (d < n - 1) {
        return false;
    }
    if (d > n - 1) {
        return true;
    }
    return precedesAt(a, b, sweep, d);
}

bool precedes(const ProtocolCursorState& a, const ProtocolCursorState& b)
{
    if (pinsSweep(a)) {
        if (pinsSweep(b)) {
            if (a.sweepIdx != b.sweepIdx) {
                return a.sweepIdx < b.sweepIdx;
            }
            return precedesInSweep(a, b, b.sweepIdx - 1);
        }
        // b starts in the first sweep, so only a cursor pinned to that sweep can precede it.
        if (a.sweepIdx > 1) {
            return false;
        }
        return precedesInSweep(a, b, a.sweepIdx - 1);
    }
    if (!pinsSweep(b)) {
        // a has to precede b in each of its sweeps; with no sweeps the loop does not run and the
        // answer is true.
        for (int s = 0; s < sweepsOf(a); s++) {
            if (!precedesInSweep(a, b, s)) {
                return false;
            }
        }
        return true;
    }
    const int s = b.sweepIdx - 1;
    // Later sweeps of a would follow b: with b pinned to sweep 2, a may have at most 2 sweeps.
    if (s < sweepsOf(a) - 1) {
        return false;
    }
    return precedesInSweep(a, b, s);
}

bool executeSameLoops(const ProtocolCursorState& a, const ProtocolCursorState& b)
{
    if (pinsSweep(a) && pinsSweep(b) && a.sweepIdx != b.sweepIdx) {
        return false;
    }
    // An unpinned cursor with a single sweep is as good as a pinned one, so only more than one
    // sweep is a mismatch.
    if (pinsSweep(a) && !pinsSweep(b) && sweepsOf(b) > 1) {
        return false;
    }
    if (!pinsSweep(a) && pinsSweep(b) && sweepsOf(a) > 1) {
        return false;
    }
    if (blockOf(a) != blockOf(b)) {
        // Cursors in different blocks share no repetition loop, so each must occur just once per
        // sweep, by pinning or by a count of 1.
        return (pinsRepetition(a) || repetitionsOf(a) == 1)
            && (pinsRepetition(b) || repetitionsOf(b) == 1);
    }
    if (pinsRepetition(a) && pinsRepetition(b)) {
        // Two pinned repetitions match even when their indexes differ, since each occurs once.
        return true;
    }
    if (pinsRepetition(a)) {
        return repetitionsOf(b) == 1;
    }
    if (pinsRepetition(b)) {
        return repetitionsOf(a) == 1;
    }
    return repetitionsOf(a) == repetitionsOf(b);
}

} // namespace protocol_cursor
