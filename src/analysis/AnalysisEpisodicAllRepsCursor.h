#ifndef TAVU_ANALYSIS_ANALYSISEPISODICALLREPSCURSOR_H
#define TAVU_ANALYSIS_ANALYSISEPISODICALLREPSCURSOR_H

#include "analysis/AnalysisCursor.h"

// Episodic protocol: every repetition of a segment in one sweep.
class AnalysisEpisodicAllRepsCursor : public AnalysisCursor {
public:
    explicit AnalysisEpisodicAllRepsCursor(int32_t kind = 5);

    bool matches(int item, int repetition, int sweep) const override;
    uint32_t getSampleIdx(int repetition, int sweep) const override;
};

#endif
