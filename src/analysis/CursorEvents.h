#ifndef TAVU_ANALYSIS_CURSOREVENTS_H
#define TAVU_ANALYSIS_CURSOREVENTS_H

// The protocol's time cursors resolved for the analyses and the digital
// outputs: one analysis cursor per time cursor, with its offsets inside its
// segment in seconds, and the output trigger events of the cursors that
// drive an output, sorted by time (seconds) and closed by the end marker.
//
// Analysis cursor kinds: gap free 0 one repetition of a finite loop, 1 all
// repetitions of a finite loop, 2 one repetition of an endless loop, 3 all
// repetitions of an endless loop; episodic 4 one repetition and sweep, 5 all
// repetitions of one sweep, 6 one repetition of all sweeps, 7 all of both.

#include "analysis/AnalysisCursor.h"
#include "protocol/DigitalTrigger.h"
#include "protocol/ProtocolCursorRules.h"

#include <memory>
#include <vector>

struct CursorEventsInput {
    ProtocolCursorState state;
    int operationMode = 0; // 0 gap free, 1 episodic
};

struct CursorEvents {
    std::vector<std::unique_ptr<AnalysisCursor>> analysisCursors;
    std::vector<std::unique_ptr<DigitalTrigger>> triggerEvents;
};

// endlessLoopTriggerRepetitions: how many repetitions of an endless loop give
// trigger events for a cursor on all of them.
CursorEvents computeCursorEvents(
    const std::vector<CursorEventsInput>& cursors, int endlessLoopTriggerRepetitions);

#endif
