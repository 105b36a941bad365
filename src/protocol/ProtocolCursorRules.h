#ifndef TAVU_PROTOCOL_PROTOCOLCURSORRULES_H
#define TAVU_PROTOCOL_PROTOCOLCURSORRULES_H

// The accepted state of a protocol time cursor and the rules that place it
// in time and order it against another cursor, over the timing entries of a
// drawing. The cursor widget holds this state; the rules need no widget, so
// that they are checked on entry lists built by hand.
//
// Types of the repetition and sweep choices: 0 "All", 1 "Last", 2 "Select
// one"; a type other than 0 pins one repetition (sweep). Indexes are 1-based.
// Times are in milliseconds from the start of the sweep.

struct ProtocolTimingEntry;

struct ProtocolCursorState {
    static constexpr int All = 0;
    static constexpr int Last = 1;
    static constexpr int SelectOne = 2;

    const ProtocolTimingEntry* entry = nullptr;
    int itemIdx = 0;
    int locationType = 0; // 0 from item start, 1 to item end
    double delay = 0.0;
    int repetitionType = All;
    int repetitionIdx = 1;
    int sweepType = All;
    int sweepIdx = 1;
    int triggerType = 0; // 0 none, 1 rising, 2 falling
    int triggerIdx = 1;
};

namespace protocol_cursor {

// Offset from the start of the entry: the delay from the start, or the
// entry's duration less the delay from the end.
double itemOffset(const ProtocolCursorState& c);
// The same on the instance of the cursor's item in that repetition and sweep
// (from 0); the entry's own offset when there is no such instance.
double itemOffsetAt(const ProtocolCursorState& c, int repetition, int sweep);
// The cursor's time in that repetition and sweep (from 0), counted from the
// start of sweep 0 when sweep durations grow evenly; for an endless loop,
// repetition times past the drawn ones follow the drawn period.
double absoluteTime(const ProtocolCursorState& c, int repetition, int sweep);

// a lies at or before b in every sweep and repetition where both apply.
bool precedes(const ProtocolCursorState& a, const ProtocolCursorState& b);
bool precedesInSweep(const ProtocolCursorState& a, const ProtocolCursorState& b, int sweep);
bool precedesAt(
    const ProtocolCursorState& a, const ProtocolCursorState& b, int sweep, int repetition);
// Both select instances of the same sweeps and loop repetitions.
bool executeSameLoops(const ProtocolCursorState& a, const ProtocolCursorState& b);

} // namespace protocol_cursor

#endif
