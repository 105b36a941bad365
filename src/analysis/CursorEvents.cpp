/*
 * Turns each time cursor into one analysis cursor and, when it drives an output, into trigger
 * events. The operation mode, the cursor's choice of one or all repetitions and sweeps, and the
 * entry's counts select the kind, and the kind decides how many offsets the cursor gets. Analysis
 * cursors keep the order of the input, while the trigger events of all cursors are merged into one
 * list by time.
 */
#include "analysis/CursorEvents.h"

#include "analysis/AnalysisEpisodicAllRepsAllSweepsCursor.h"
#include "analysis/AnalysisEpisodicAllRepsCursor.h"
#include "analysis/AnalysisEpisodicAllSweepsCursor.h"
#include "analysis/AnalysisEpisodicCursor.h"
#include "analysis/AnalysisGapFreeAllRepsCursor.h"
#include "analysis/AnalysisGapFreeCursor.h"
#include "analysis/AnalysisGapFreeInfAllRepsCursor.h"
#include "analysis/AnalysisGapFreeInfRepsCursor.h"
#include "protocol/ProtocolTimingEntry.h"

#include <algorithm>

namespace {

std::unique_ptr<AnalysisCursor> makeCursor(int kind)
{
    switch (kind) {
    case 0:
        return std::make_unique<AnalysisGapFreeCursor>();
    case 1:
        return std::make_unique<AnalysisGapFreeAllRepsCursor>();
    case 2:
        return std::make_unique<AnalysisGapFreeInfRepsCursor>();
    case 3:
        return std::make_unique<AnalysisGapFreeInfAllRepsCursor>();
    case 4:
        return std::make_unique<AnalysisEpisodicCursor>();
    case 5:
        return std::make_unique<AnalysisEpisodicAllRepsCursor>();
    case 6:
        return std::make_unique<AnalysisEpisodicAllSweepsCursor>();
    // Takes kind 7, and any other number too, so the result is never null and the caller can use
    // it unchecked.
    default:
        return std::make_unique<AnalysisEpisodicAllRepsAllSweepsCursor>();
    }
}

} // namespace

CursorEvents computeCursorEvents(
    const std::vector<CursorEventsInput>& cursors, int endlessLoopTriggerRepetitions)
{
    using namespace protocol_cursor;
    CursorEvents out;
    for (const CursorEventsInput& input : cursors) {
        const ProtocolCursorState& c = input.state;
        const bool allReps = c.repetitionType == ProtocolCursorState::All;
        const bool allSweeps = c.sweepType == ProtocolCursorState::All;
        // The state counts repetitions and sweeps from 1, the analysis cursor from 0: repetition 3
        // becomes 2.
        const int r = c.repetitionIdx - 1;
        const int s = c.sweepIdx - 1;
        // Without an entry both counts are 0, so in episodic mode the loops over all repetitions
        // or sweeps add nothing.
        const int n = c.entry != nullptr ? c.entry->repetitions : 0;
        const int sweeps = c.entry != nullptr ? c.entry->sweeps : 0;
        const bool trigger = c.triggerType != 0;
        const bool rising = c.triggerType == 1;
        const int output = c.triggerIdx - 1;
        // Does nothing for a cursor that drives no output, so the branches below can call it
        // freely. Dividing by 1000 turns milliseconds into seconds.
        auto event = [&](int repetition, int sweep) {
            if (trigger) {
                out.triggerEvents.push_back(std::make_unique<DigitalTrigger>(
                    output, rising, absoluteTime(c, repetition, sweep) / 1000.0));
            }
        };
        int kind = 0;
        std::vector<double> offsets;
        if (input.operationMode == 0) {
            // An endless loop has no last repetition: it gets one offset shared by all, and the
            // caller's limit bounds its events.
            if (n < 0 || (allReps && n < 1)) {
                kind = 3;
                offsets = {itemOffset(c) / 1000.0};
                for (int i = 0; i < endlessLoopTriggerRepetitions; i++) {
                    event(i, 0);
                }
            } else if (allReps) {
                kind = 1;
                for (int i = 0; i < n; i++) {
                    offsets.push_back(itemOffsetAt(c, i, 0) / 1000.0);
                    event(i, 0);
                }
            } else {
                kind = n == 0 ? 2 : 0;
                offsets = {itemOffset(c) / 1000.0};
                event(r, 0);
            }
        } else if (allReps && allSweeps) {
            kind = 7;
            // One offset per sweep but one event per repetition and sweep: 2 sweeps of 3
            // repetitions give 2 offsets and 6 events.
            for (int j = 0; j < sweeps; j++) {
                offsets.push_back(itemOffsetAt(c, 0, j) / 1000.0);
                for (int i = 0; i < n; i++) {
                    event(i, j);
                }
            }
        } else if (allReps) {
            kind = 5;
            offsets = {itemOffset(c) / 1000.0};
            for (int i = 0; i < n; i++) {
                event(i, s);
            }
        } else if (allSweeps) {
            kind = 6;
            for (int j = 0; j < sweeps; j++) {
                offsets.push_back(itemOffsetAt(c, 0, j) / 1000.0);
                event(r, j);
            }
        } else {
            kind = 4;
            offsets = {itemOffset(c) / 1000.0};
            event(r, s);
        }
        std::unique_ptr<AnalysisCursor> cursor = makeCursor(kind);
        cursor->item = c.itemIdx;
        cursor->repetition = r;
        cursor->sweep = s;
        cursor->setTimes(offsets);
        out.analysisCursors.push_back(std::move(cursor));
    }
    // Events at equal times keep the order of their cursors.
    std::stable_sort(out.triggerEvents.begin(), out.triggerEvents.end(),
        [](const std::unique_ptr<DigitalTrigger>& a, const std::unique_ptr<DigitalTrigger>& b) {
            return a->time < b->time;
        });
    // Added after the sort, so that the end marker stays last whatever its time; it is there even
    // when no cursor triggers.
    out.triggerEvents.push_back(std::make_unique<DigitalTrigger>());
    return out;
}
