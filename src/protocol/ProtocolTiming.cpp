/*
 * Finds the timing entry that a time or a cursor falls on, and adds up how long a protocol runs.
 * Both lookups scan the list in drawing order and stop at the first entry that settles the answer.
 * They return a pointer into the list, so it is good only while the list lives. The running time
 * is taken from the device segments instead and needs no drawing.
 */
#include "protocol/ProtocolTiming.h"

#include "protocol/ProtocolItem.h"

#include <cmath>

namespace {

bool usable(const ProtocolTimingList* list, double time)
{
    return list != nullptr && !list->empty() && !std::isnan(time);
}

const ProtocolTimingEntry* answer(
    const ProtocolTimingEntry& entry, double offsetValue, double& offset)
{
    offset = offsetValue;
    return &entry;
}

bool hasSweep(const ProtocolTimingList& list, int sweep)
{
    for (const ProtocolTimingEntry& entry : list) {
        if (entry.sweep == sweep) {
            return true;
        }
    }
    return false;
}

bool hasItem(const ProtocolTimingList& list, int item)
{
    for (const ProtocolTimingEntry& entry : list) {
        if (entry.item == item) {
            return true;
        }
    }
    return false;
}

} // namespace

const ProtocolTimingEntry* findTimingEntry(
    const ProtocolTimingList* list, bool episodic, double time, int sweep, double& offset)
{
    if (!usable(list, time)) {
        return nullptr;
    }
    if (time < 0.0) {
        return answer(list->front(), 0.0, offset);
    }
    if (!episodic) {
        for (const ProtocolTimingEntry& entry : *list) {
            // The end is exclusive: with entries 0 to 10 and 10 to 30, time 10 gives the second
            // entry with offset 0.
            if (entry.end > time) {
                return answer(entry, time - entry.start, offset);
            }
        }
        return answer(list->back(), list->back().getDuration(), offset);
    }
    if (!hasSweep(*list, sweep)) {
        return nullptr;
    }
    // Index just past the entry to fall back on; it stays at the list size when no later sweep
    // follows.
    std::size_t stop = list->size();
    for (std::size_t i = 0; i < list->size(); ++i) {
        const ProtocolTimingEntry& entry = (*list)[i];
        // Relies on the entries being in ascending sweep order: the entry before the first later
        // sweep is then the last one of the asked sweep.
        if (entry.sweep > sweep) {
            stop = i;
            break;
        }
        if (entry.sweep == sweep && entry.end > time) {
            return answer(entry, time - entry.start, offset);
        }
    }
    if (stop == 0) {
        return nullptr;
    }
    const ProtocolTimingEntry& before = (*list)[stop - 1];
    return answer(before, before.getDuration(), offset);
}

const ProtocolTimingEntry* findTimingEntry(const ProtocolTimingList* list, bool episodic,
    double time, int item, int repetition, int sweep, double& offset)
{
    if (!usable(list, time)) {
        return nullptr;
    }
    if (time < 0.0) {
        return answer(list->front(), 0.0, offset);
    }
    // Checked before the scan, because the fallback at the end would otherwise answer with a
    // neighbour for an item that was not drawn.
    if ((episodic && !hasSweep(*list, sweep)) || !hasItem(*list, item)) {
        return nullptr;
    }
    std::size_t stop = list->size();
    for (std::size_t i = 0; i < list->size(); ++i) {
        const ProtocolTimingEntry& entry = (*list)[i];
        if (episodic) {
            if (entry.sweep > sweep) {
                stop = i;
                break;
            }
            if (entry.sweep != sweep || entry.end <= time) {
                continue;
            }
            if (entry.item == item && entry.repetition == repetition) {
                return answer(entry, time - entry.start, offset);
            }
            stop = i;
            break;
        }
        if (entry.end <= time) {
            continue;
        }
        if (entry.item == item && entry.repetition == repetition) {
            return answer(entry, time - entry.start, offset);
        }
        // Instances are ordered by repetition first, then by item. Asked for item 2 of repetition
        // 1, a time inside item 1 of repetition 1 is earlier, so the cursor moves to the start of
        // the next entry.
        const bool earlier = entry.repetition < repetition
            || (entry.repetition == repetition && entry.item < item);
        if (earlier) {
            if (i + 1 >= list->size()) {
                return nullptr;
            }
            return answer((*list)[i + 1], 0.0, offset);
        }
        stop = i;
        break;
    }
    if (stop == 0) {
        return nullptr;
    }
    const ProtocolTimingEntry& before = (*list)[stop - 1];
    // An episodic cursor never lands in another sweep.
    if (episodic && before.sweep != sweep) {
        return nullptr;
    }
    return answer(before, before.getDuration(), offset);
}

double protocolTotalDuration(const std::vector<ProtocolItem*>& segments, bool episodic, int sweeps)
{
    // The running time counts every segment, whether it is recorded or not.
    constexpr bool force = true;
    double total = 0.0;
    const int count = static_cast<int>(segments.size());
    for (int i = 0; i < count; ++i) {
        const ProtocolItem& segment = *segments[i];
        total += episodic ? segment.durationAtIfStepped(sweeps, force) : segment.duration(force);
        const int first = segment.nextItemIdx;
        // Only a jump back to this segment or an earlier one closes a loop; first equal to i
        // repeats the single segment.
        if (first > i || first < 0) {
            continue;
        }
        // Segment i closes a loop over the segments first..i.
        const int repetitions = segment.repetitions;
        for (int j = first; j <= i; ++j) {
            const ProtocolItem& member = *segments[j];
            if (episodic) {
                // An endless loop is counted once.
                const int more = repetitions > 0 ? repetitions - 1 : 0;
                // The pass over the segments has already counted each member once, so 3
                // repetitions add 2 more.
                total += member.durationAtIfStepped(sweeps, force) * more;
            } else {
                // Takes off the pass already counted: a member of 100 ms that totals 300 over its
                // repetitions adds 200.
                total += member.totalDuration(repetitions, force) - member.duration(force);
            }
        }
    }
    return total;
}
