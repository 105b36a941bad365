#ifndef TAVU_ANALYSIS_ANALYSISGAPFREECURSOR_H
#define TAVU_ANALYSIS_ANALYSISGAPFREECURSOR_H

#include "analysis/AnalysisCursor.h"

// Gap-free protocol: one repetition of a segment inside a finite loop.
class AnalysisGapFreeCursor : public AnalysisCursor {
public:
    explicit AnalysisGapFreeCursor(int32_t kind = 0);

    bool matches(int item, int repetition, int sweep) const override;
    uint32_t getSampleIdx(int repetition, int sweep) const override;
};

#endif
