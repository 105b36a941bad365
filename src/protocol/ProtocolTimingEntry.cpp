/*
 * Looks up sibling instances of a drawn entry through the list that holds it. Appending an entry
 * sets the back pointer from which those lookups start. An entry without that pointer finds no
 * sibling, and its shortest duration is its own.
 */
#include "protocol/ProtocolTimingEntry.h"

#include <algorithm>

const ProtocolTimingEntry* ProtocolTimingEntry::find(int item, int repetition, int sweep) const
{
    if (owner == nullptr) {
        return nullptr;
    }
    const ProtocolTimingList& list = *owner;
    if (item >= 0) {
        for (const ProtocolTimingEntry& entry : list) {
            if (entry.item == item && entry.repetition == repetition && entry.sweep == sweep) {
                return &entry;
            }
        }
        return nullptr;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ProtocolTimingEntry& entry = list[i];
        if (entry.item == 0 && entry.repetition == 0 && entry.sweep == sweep) {
            return i > 0 ? &list[i - 1] : nullptr;
        }
    }
    if (!list.empty() && list.back().sweep == sweep - 1) {
        return &list.back();
    }
    return nullptr;
}

double ProtocolTimingEntry::getMinItemDuration() const
{
    const ProtocolTimingEntry* first = nullptr;
    const ProtocolTimingEntry* second = nullptr;
    if (sweeps < 2) {
        // An endless count of 0 falls back to repetition 0, and both lookups then give the same
        // entry.
        const int last = repetitions > 0 ? repetitions - 1 : 0;
        first = find(item, 0, 0);
        second = find(item, last, 0);
    } else {
        first = find(item, repetition, 0);
        second = find(item, repetition, sweeps - 1);
    }
    if (first == nullptr && second == nullptr) {
        return getDuration();
    }
    if (first == nullptr) {
        return second->getDuration();
    }
    if (second == nullptr) {
        return first->getDuration();
    }
    return std::min(first->getDuration(), second->getDuration());
}

const ProtocolTimingEntry& ProtocolTimingList::append(ProtocolTimingEntry entry)
{
    // Set on the by-value copy before it is stored. Appending to a deque's end leaves references
    // to its elements valid, so pointers handed out earlier still hold.
    entry.owner = this;
    entries_.push_back(entry);
    return entries_.back();
}
