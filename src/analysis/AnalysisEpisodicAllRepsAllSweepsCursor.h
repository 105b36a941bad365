#ifndef TAVU_ANALYSIS_ANALYSISEPISODICALLREPSALLSWEEPSCURSOR_H
#define TAVU_ANALYSIS_ANALYSISEPISODICALLREPSALLSWEEPSCURSOR_H

#include "analysis/AnalysisCursor.h"

// Episodic protocol: every repetition of a segment in every sweep; one time per
// sweep.
class AnalysisEpisodicAllRepsAllSweepsCursor : public AnalysisCursor {
public:
    explicit AnalysisEpisodicAllRepsAllSweepsCursor(int32_t kind = 7);

    bool matches(int item, int repetition, int sweep) const override;
    uint32_t getSampleIdx(int repetition, int sweep) const override;
};

#endif
