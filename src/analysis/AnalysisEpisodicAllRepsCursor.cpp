/*
 * Accepts any repetition of its item within its own sweep, and answers with the single position at
 * index 0 for all of them.
 */
#include "analysis/AnalysisEpisodicAllRepsCursor.h"

AnalysisEpisodicAllRepsCursor::AnalysisEpisodicAllRepsCursor(int32_t kind)
    : AnalysisCursor(kind)
{ }

bool AnalysisEpisodicAllRepsCursor::matches(int item, int repetition, int sweep) const
{
    (void)repetition;
    return item == this->item && sweep == this->sweep;
}

uint32_t AnalysisEpisodicAllRepsCursor::getSampleIdx(int repetition, int sweep) const
{
    (void)repetition;
    (void)sweep;
    return sampleIdxAt(0);
}
