/*
 * Accepts one repetition of its item and ignores the sweep; the position is the one at index 0
 * whatever is passed.
 */
#include "analysis/AnalysisGapFreeCursor.h"

AnalysisGapFreeCursor::AnalysisGapFreeCursor(int32_t kind)
    : AnalysisCursor(kind)
{ }

bool AnalysisGapFreeCursor::matches(int item, int repetition, int sweep) const
{
    (void)sweep;
    return item == this->item && repetition == this->repetition;
}

uint32_t AnalysisGapFreeCursor::getSampleIdx(int repetition, int sweep) const
{
    (void)repetition;
    (void)sweep;
    return sampleIdxAt(0);
}
