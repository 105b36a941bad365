#ifndef TAVU_ANALYSIS_ANALYSISEPISODICCURSOR_H
#define TAVU_ANALYSIS_ANALYSISEPISODICCURSOR_H

#include "analysis/AnalysisCursor.h"

// Episodic protocol: one repetition of a segment in one sweep.
class AnalysisEpisodicCursor : public AnalysisCursor {
public:
    explicit AnalysisEpisodicCursor(int32_t kind = 4);

    bool matches(int item, int repetition, int sweep) const override;
    uint32_t getSampleIdx(int repetition, int sweep) const override;
};

#endif
