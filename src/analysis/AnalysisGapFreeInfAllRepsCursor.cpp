/*
 * Accepts its item in any repetition or sweep; all repetitions share the position at index 0, as
 * their number has no bound.
 */
#include "analysis/AnalysisGapFreeInfAllRepsCursor.h"

AnalysisGapFreeInfAllRepsCursor::AnalysisGapFreeInfAllRepsCursor(int32_t kind)
    : AnalysisCursor(kind)
{ }

bool AnalysisGapFreeInfAllRepsCursor::matches(int item, int repetition, int sweep) const
{
    (void)repetition;
    (void)sweep;
    return item == this->item;
}

uint32_t AnalysisGapFreeInfAllRepsCursor::getSampleIdx(int repetition, int sweep) const
{
    (void)repetition;
    (void)sweep;
    return sampleIdxAt(0);
}
