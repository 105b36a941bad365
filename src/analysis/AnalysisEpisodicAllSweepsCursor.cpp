/*
 * Accepts its own repetition of the item in any sweep, and uses the sweep as position index, so
 * sweep 3 reads index 3.
 */
#include "analysis/AnalysisEpisodicAllSweepsCursor.h"

AnalysisEpisodicAllSweepsCursor::AnalysisEpisodicAllSweepsCursor(int32_t kind)
    : AnalysisCursor(kind)
{ }

bool AnalysisEpisodicAllSweepsCursor::matches(int item, int repetition, int sweep) const
{
    (void)sweep;
    return item == this->item && repetition == this->repetition;
}

uint32_t AnalysisEpisodicAllSweepsCursor::getSampleIdx(int repetition, int sweep) const
{
    (void)repetition;
    return sampleIdxAt(sweep);
}
