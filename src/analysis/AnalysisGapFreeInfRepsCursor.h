#ifndef TAVU_ANALYSIS_ANALYSISGAPFREEINFREPSCURSOR_H
#define TAVU_ANALYSIS_ANALYSISGAPFREEINFREPSCURSOR_H

#include "analysis/AnalysisCursor.h"

// Gap-free protocol: one repetition of a segment inside an endless loop.
class AnalysisGapFreeInfRepsCursor : public AnalysisCursor {
public:
    explicit AnalysisGapFreeInfRepsCursor(int32_t kind = 2);

    bool matches(int item, int repetition, int sweep) const override;
    uint32_t getSampleIdx(int repetition, int sweep) const override;
};

#endif
