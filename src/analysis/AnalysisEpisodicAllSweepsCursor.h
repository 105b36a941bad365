#ifndef TAVU_ANALYSIS_ANALYSISEPISODICALLSWEEPSCURSOR_H
#define TAVU_ANALYSIS_ANALYSISEPISODICALLSWEEPSCURSOR_H

#include "analysis/AnalysisCursor.h"

// Episodic protocol: one repetition of a segment in every sweep; one time per
// sweep.
class AnalysisEpisodicAllSweepsCursor : public AnalysisCursor {
public:
    explicit AnalysisEpisodicAllSweepsCursor(int32_t kind = 6);

    bool matches(int item, int repetition, int sweep) const override;
    uint32_t getSampleIdx(int repetition, int sweep) const override;
};

#endif
