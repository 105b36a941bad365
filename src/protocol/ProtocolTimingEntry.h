#ifndef TAVU_PROTOCOL_PROTOCOLTIMINGENTRY_H
#define TAVU_PROTOCOL_PROTOCOLTIMINGENTRY_H

#include <cstdint>
#include <deque>

class ProtocolTimingList;

// One drawn instance of a device segment: which segment, in which loop
// repetition, block and sweep, and when it starts and ends. Times are in
// milliseconds from the start of the sweep. The protocol preview builds one
// per segment instance it draws; time cursors stand on them.
struct ProtocolTimingEntry {
    int32_t item = 0; // index of the segment in the expanded list
    int32_t repetition = 0; // repetition of the enclosing loop, 0 outside loops
    int32_t repetitions = 0; // repetition count of the segment, 0 endless
    int32_t block = 0; // loop blocks completed before it in its sweep
    int32_t sweep = 0; // from 0
    int32_t sweeps = 0; // sweeps of the protocol
    bool stepPerRepetition = false;
    double start = 0.0;
    double end = 0.0;
    // The list that holds the entry; set when it is appended.
    const ProtocolTimingList* owner = nullptr;

    double getDuration() const { return end - start; }

    // Over the owner list. For item >= 0, the entry of that item, repetition
    // and sweep. For item < 0 (the end of the previous sweep): the entry just
    // before the first entry with item 0 and repetition 0 in that sweep (none
    // when that entry is the first); when the sweep has no such entry, the
    // last entry if it belongs to sweep - 1. Null when there is none.
    const ProtocolTimingEntry* find(int item, int repetition, int sweep) const;

    // The shortest duration this entry's item takes where a cursor with
    // "All" repetitions (one sweep) or "All" sweeps may stand: with fewer
    // than 2 sweeps the shorter of repetition 0 and the last repetition in
    // sweep 0, else the shorter of this entry's repetition in sweep 0 and in
    // the last sweep. Instances that do not exist are left out; with none,
    // this entry's duration.
    double getMinItemDuration() const;
};

// The timing entries of one drawing, in drawing order. Entries keep their
// place while more are appended, so that cursors may point to them; the list
// is neither copied nor moved, since every entry points back to it.
class ProtocolTimingList {
public:
    ProtocolTimingList() = default;
    ProtocolTimingList(const ProtocolTimingList&) = delete;
    ProtocolTimingList& operator=(const ProtocolTimingList&) = delete;

    // Appends a copy whose owner is this list; answers the stored entry.
    const ProtocolTimingEntry& append(ProtocolTimingEntry entry);

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const ProtocolTimingEntry& operator[](std::size_t i) const { return entries_[i]; }
    const ProtocolTimingEntry& front() const { return entries_.front(); }
    const ProtocolTimingEntry& back() const { return entries_.back(); }
    std::deque<ProtocolTimingEntry>::const_iterator begin() const { return entries_.begin(); }
    std::deque<ProtocolTimingEntry>::const_iterator end() const { return entries_.end(); }

private:
    std::deque<ProtocolTimingEntry> entries_;
};

#endif
