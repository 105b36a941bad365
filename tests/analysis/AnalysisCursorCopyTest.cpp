/*
 * Copies one cursor of each of the eight kinds through a base reference and checks that the copy
 * has the same class, settings and times but cleared sample positions.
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

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <vector>

namespace {

TEST(AnalysisCursorCopy, CopiesEveryKindAsItsOwnClass)
{
    std::vector<std::unique_ptr<AnalysisCursor>> originals;
    originals.push_back(std::make_unique<AnalysisGapFreeCursor>());
    originals.push_back(std::make_unique<AnalysisGapFreeAllRepsCursor>());
    originals.push_back(std::make_unique<AnalysisGapFreeInfRepsCursor>());
    originals.push_back(std::make_unique<AnalysisGapFreeInfAllRepsCursor>());
    originals.push_back(std::make_unique<AnalysisEpisodicCursor>());
    originals.push_back(std::make_unique<AnalysisEpisodicAllRepsCursor>());
    originals.push_back(std::make_unique<AnalysisEpisodicAllSweepsCursor>());
    originals.push_back(std::make_unique<AnalysisEpisodicAllRepsAllSweepsCursor>());
    for (const auto& original : originals) {
        // Three different numbers, so that a copy which swaps two of these fields fails.
        original->item = 3;
        original->repetition = 1;
        original->sweep = 2;
        original->setTimes({0.005, 0.007});
        // A non-zero position in the original; without it the zeros expected of the copy would
        // prove nothing.
        original->setSampleIdx(1, 99);
        const std::unique_ptr<AnalysisCursor> copy = copyAnalysisCursor(*original);
        // Stops the test here on null, because the copy is dereferenced next.
        ASSERT_NE(copy, nullptr) << original->kind;
        const AnalysisCursor& c = *copy;
        // typeid on a polymorphic reference gives the dynamic class, so a copy of the right kind
        // number but the wrong class fails.
        EXPECT_EQ(typeid(c), typeid(*original));
        EXPECT_EQ(copy->kind, original->kind);
        EXPECT_EQ(copy->item, 3);
        EXPECT_EQ(copy->repetition, 1);
        EXPECT_EQ(copy->sweep, 2);
        EXPECT_EQ(copy->getTimes(), original->getTimes());
        // One zero for each of the two times: the positions are sized but not carried over.
        EXPECT_EQ(copy->getSampleIdxs(), (std::vector<uint32_t>{0, 0}));
    }
}

} // namespace
