/*
 * Accepts its item whatever the repetition or sweep, and uses the repetition as position index, so
 * repetition 4 reads index 4.
 */
#include "analysis/AnalysisGapFreeAllRepsCursor.h"

AnalysisGapFreeAllRepsCursor::AnalysisGapFreeAllRepsCursor(int32_t kind)
    : AnalysisCursor(kind)
{ }

bool AnalysisGapFreeAllRepsCursor::matches(int item, int repetition, int sweep) const
{
    (void)repetition;
    (void)sweep;
    return item == this->item;
}

uint32_t AnalysisGapFreeAllRepsCursor::getSampleIdx(int repetition, int sweep) const
{
    (void)sweep;
    return sampleIdxAt(repetition);
}
