/*
 * Keeps a cursor's times and sample positions equal in length, so positions can be placed only
 * after setTimes.
 */
#include "analysis/AnalysisCursor.h"

AnalysisCursor::AnalysisCursor(int32_t kind)
    : kind(kind)
{ }

AnalysisCursor::AnalysisCursor(const AnalysisCursor& other)
    : kind(other.kind)
    , item(other.item)
    , repetition(other.repetition)
    , sweep(other.sweep)
    , times_(other.times_)
    , sampleIdxs_(other.times_.size(), 0)
{ }

AnalysisCursor::~AnalysisCursor() = default;

void AnalysisCursor::setTimes(const std::vector<double>& times)
{
    times_ = times;
    // Overwrites old entries too, so setting times again discards positions already placed.
    sampleIdxs_.assign(times_.size(), 0);
}

void AnalysisCursor::setSampleIdx(std::size_t index, uint32_t sampleIdx)
{
    if (index < sampleIdxs_.size()) {
        sampleIdxs_[index] = sampleIdx;
    }
}

uint32_t AnalysisCursor::sampleIdxAt(int index) const
{
    // With 3 positions, -1 and 3 both give 0, which looks the same as a position not yet placed.
    if (index < 0 || static_cast<std::size_t>(index) >= sampleIdxs_.size()) {
        return 0;
    }
    return sampleIdxs_[static_cast<std::size_t>(index)];
}
