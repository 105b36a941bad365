#ifndef TAVU_PROTOCOL_PROTOCOLTIMING_H
#define TAVU_PROTOCOL_PROTOCOLTIMING_H

// Where a time falls in a drawn protocol, and how long a protocol runs: the
// lookups the protocol plot and its cursors use, over the timing entries of
// the last drawing, and the running time over the device segments.

#include "protocol/ProtocolTimingEntry.h"

#include <vector>

class ProtocolItem;

// The entry under `time` (ms) and the offset of the time inside it (ms).
// Null, offset untouched, for no list, an empty list or a time that is not a
// number. A negative time gives the first entry with offset 0.
//
// Gap free (sweep ignored): the first entry that ends after the time; past
// the last one, the last entry with offset = its duration.
// Episodic: as gap free, but only over the entries of `sweep`; past its last
// entry, that entry with offset = its duration. A sweep without entries
// gives null.
const ProtocolTimingEntry* findTimingEntry(
    const ProtocolTimingList* list, bool episodic, double time, int sweep, double& offset);

// The entry of a given item and repetition (and sweep, episodic) at or
// around `time`, as a cursor stored with that item and time is placed:
//
// Episodic: at the first entry of the sweep that ends after the time, that
// entry when its item and repetition are the ones asked for, else the entry
// before it with offset = its duration (null when it is the first entry);
// past the sweep's last entry, that entry with offset = its duration.
// Gap free: entries that end at or before the time are passed over. At the
// first that ends after it: the answer when item and repetition match; when
// it lies before the asked instance (an earlier repetition, or the same
// repetition and an earlier item), the entry after it with offset 0;
// otherwise the entry before it with offset = its duration. Past the last
// entry: the last entry with offset = its duration.
// An answer before the first entry or after the last one is null, and so is
// the answer for an item the drawing does not have, besides the conditions
// of the form above.
const ProtocolTimingEntry* findTimingEntry(const ProtocolTimingList* list, bool episodic,
    double time, int item, int repetition, int sweep, double& offset);

// How long the protocol of these device segments runs, in ms (every segment
// counted, whether it receives data or not).
// Gap free: each segment once, and each loop block for all its repetitions
// (an endless loop, repetitions 0, counted once).
// Episodic: each segment at its stepped duration of the last of `sweeps`
// sweeps, times the repetitions of its loop (an endless loop counted once).
double protocolTotalDuration(const std::vector<ProtocolItem*>& segments, bool episodic, int sweeps);

#endif
