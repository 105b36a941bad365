/*
 * Accepts samples by item alone and takes the position from the sweep, so with sweep 2 every
 * repetition gets the one at index 2.
 */
#include "analysis/AnalysisEpisodicAllRepsAllSweepsCursor.h"

AnalysisEpisodicAllRepsAllSweepsCursor::AnalysisEpisodicAllRepsAllSweepsCursor(int32_t kind)
    : AnalysisCursor(kind)
{ }

bool AnalysisEpisodicAllRepsAllSweepsCursor::matches(int item, int repetition, int sweep) const
{
    (void)repetition;
    (void)sweep;
    return item == this->item;
}

uint32_t AnalysisEpisodicAllRepsAllSweepsCursor::getSampleIdx(int repetition, int sweep) const
{
    (void)repetition;
    return sampleIdxAt(sweep);
}
