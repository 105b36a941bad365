/*
 * Copies a cursor known only by its base class, by trying each listed class in turn until one
 * fits. A new cursor class must join that list, or its copies come back null.
 */
#include "analysis/AnalysisCursorCopy.h"

#include "analysis/AnalysisEpisodicAllRepsAllSweepsCursor.h"
#include "analysis/AnalysisEpisodicAllRepsCursor.h"
#include "analysis/AnalysisEpisodicAllSweepsCursor.h"
#include "analysis/AnalysisEpisodicCursor.h"
#include "analysis/AnalysisGapFreeAllRepsCursor.h"
#include "analysis/AnalysisGapFreeCursor.h"
#include "analysis/AnalysisGapFreeInfAllRepsCursor.h"
#include "analysis/AnalysisGapFreeInfRepsCursor.h"

#include <typeinfo>

namespace {

template <typename T> std::unique_ptr<AnalysisCursor> copyAs(const AnalysisCursor& cursor)
{
    // The class must match exactly: accepting a derived class here would cut its copy down to T.
    if (typeid(cursor) != typeid(T)) {
        return nullptr;
    }
    return std::make_unique<T>(static_cast<const T&>(cursor));
}

template <typename... T> std::unique_ptr<AnalysisCursor> copyAsOneOf(const AnalysisCursor& cursor)
{
    // The fold runs left to right; once a copy exists it is passed along and the remaining classes
    // are not tried.
    std::unique_ptr<AnalysisCursor> copy;
    ((copy = copy ? std::move(copy) : copyAs<T>(cursor)), ...);
    return copy;
}

} // namespace

std::unique_ptr<AnalysisCursor> copyAnalysisCursor(const AnalysisCursor& cursor)
{
    return copyAsOneOf<AnalysisGapFreeCursor, AnalysisGapFreeAllRepsCursor,
        AnalysisGapFreeInfRepsCursor, AnalysisGapFreeInfAllRepsCursor, AnalysisEpisodicCursor,
        AnalysisEpisodicAllRepsCursor, AnalysisEpisodicAllSweepsCursor,
        AnalysisEpisodicAllRepsAllSweepsCursor>(cursor);
}
