#ifndef TAVU_ANALYSIS_ANALYSISGAPFREEINFALLREPSCURSOR_H
#define TAVU_ANALYSIS_ANALYSISGAPFREEINFALLREPSCURSOR_H

#include "analysis/AnalysisCursor.h"

// Gap-free protocol: every repetition of a segment inside an endless loop.
class AnalysisGapFreeInfAllRepsCursor : public AnalysisCursor {
public:
    explicit AnalysisGapFreeInfAllRepsCursor(int32_t kind = 3);

    bool matches(int item, int repetition, int sweep) const override;
    uint32_t getSampleIdx(int repetition, int sweep) const override;
};

#endif
