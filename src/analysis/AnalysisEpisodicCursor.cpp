/*
 * Accepts a sample only when item, repetition and sweep all equal its own, so the single position
 * at index 0 is enough.
 */
#include "analysis/AnalysisEpisodicCursor.h"

AnalysisEpisodicCursor::AnalysisEpisodicCursor(int32_t kind)
    : AnalysisCursor(kind)
{ }

bool AnalysisEpisodicCursor::matches(int item, int repetition, int sweep) const
{
    return item == this->item && repetition == this->repetition && sweep == this->sweep;
}

uint32_t AnalysisEpisodicCursor::getSampleIdx(int repetition, int sweep) const
{
    (void)repetition;
    (void)sweep;
    return sampleIdxAt(0);
}
