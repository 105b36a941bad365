#ifndef TAVU_ANALYSIS_ANALYSISGAPFREEALLREPSCURSOR_H
#define TAVU_ANALYSIS_ANALYSISGAPFREEALLREPSCURSOR_H

#include "analysis/AnalysisCursor.h"

// Gap-free protocol: every repetition of a segment inside a finite loop; one
// time per repetition.
class AnalysisGapFreeAllRepsCursor : public AnalysisCursor {
public:
    explicit AnalysisGapFreeAllRepsCursor(int32_t kind = 1);

    bool matches(int item, int repetition, int sweep) const override;
    uint32_t getSampleIdx(int repetition, int sweep) const override;
};

#endif
