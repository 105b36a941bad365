/*
 * Accepts one repetition of its item and ignores the sweep; with one repetition chosen, the single
 * position at index 0 serves every call.
 */
#include "analysis/AnalysisGapFreeInfRepsCursor.h"

AnalysisGapFreeInfRepsCursor::AnalysisGapFreeInfRepsCursor(int32_t kind)
    : AnalysisCursor(kind)
{ }

bool AnalysisGapFreeInfRepsCursor::matches(int item, int repetition, int sweep) const
{
    (void)sweep;
    return item == this->item && repetition == this->repetition;
}

uint32_t AnalysisGapFreeInfRepsCursor::getSampleIdx(int repetition, int sweep) const
{
    (void)repetition;
    (void)sweep;
    return sampleIdxAt(0);
}
