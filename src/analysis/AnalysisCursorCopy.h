#ifndef TAVU_ANALYSIS_ANALYSISCURSORCOPY_H
#define TAVU_ANALYSIS_ANALYSISCURSORCOPY_H

#include "analysis/AnalysisCursor.h"

#include <memory>

// A copy of the cursor as its own class (kind, item, repetition, sweep and
// times copied; sample positions back at 0). Null for a class this library
// does not define.
std::unique_ptr<AnalysisCursor> copyAnalysisCursor(const AnalysisCursor& cursor);

#endif
