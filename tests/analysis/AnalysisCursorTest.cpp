/*
 * Runs the same three checks over a table of the eight cursor kinds: which instances a cursor
 * matches, which stored sample position it answers with, and what a copy keeps. Each table row
 * carries functions that make and copy its class, so the parameterised tests work through the base
 * class alone. Two plain tests follow for matching over many repetitions and for setting the times
 * again.
 */
#include "analysis/AnalysisEpisodicAllRepsAllSweepsCursor.h"
#include "analysis/AnalysisEpisodicAllRepsCursor.h"
#include "analysis/AnalysisEpisodicAllSweepsCursor.h"
#include "analysis/AnalysisEpisodicCursor.h"
#include "analysis/AnalysisGapFreeAllRepsCursor.h"
#include "analysis/AnalysisGapFreeCursor.h"
#include "analysis/AnalysisGapFreeInfAllRepsCursor.h"
#include "analysis/AnalysisGapFreeInfRepsCursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

struct CursorKind {
    const char* name;
    std::function<std::unique_ptr<AnalysisCursor>()> make;
    // Takes the base class but expects a cursor of this row's own class.
    std::function<std::unique_ptr<AnalysisCursor>(const AnalysisCursor&)> copy;
    int kind;
    // matches() for the probes (3,1,2) (3,0,2) (3,1,0) (3,0,0) (4,1,2) of a
    // cursor on item 3, repetition 1, sweep 2.
    std::vector<bool> matches;
    // Which stored position getSampleIdx(repetition, sweep) answers with:
    // 'r' the repetition's, 's' the sweep's, '0' the first.
    char position;
};

// googletest finds this by argument-dependent lookup and prints the row's name when a test fails,
// instead of its bytes.
void PrintTo(const CursorKind& k, std::ostream* os)
{
    *os << k.name;
}

template <typename C>
CursorKind kindOf(const char* name, int kind, std::vector<bool> matches, char position)
{
    // The cast is unchecked: it holds because the tests pass copy only a cursor that make of the
    // same row built.
    return CursorKind{name, [] { return std::make_unique<C>(); },
        [](const AnalysisCursor& c) { return std::make_unique<C>(static_cast<const C&>(c)); }, kind,
        std::move(matches), position};
}

class AnalysisCursorKinds : public ::testing::TestWithParam<CursorKind> {
protected:
    // The times are set last and size the positions to three, so the tests can fill indexes 0 to
    // 2.
    std::unique_ptr<AnalysisCursor> onItem3()
    {
        std::unique_ptr<AnalysisCursor> c = GetParam().make();
        c->item = 3;
        c->repetition = 1;
        c->sweep = 2;
        c->setTimes({0.001, 0.002, 0.003});
        return c;
    }
};

TEST_P(AnalysisCursorKinds, MatchesTheInstancesOfItsKind)
{
    const std::unique_ptr<AnalysisCursor> c = onItem3();
    EXPECT_EQ(c->kind, GetParam().kind);
    const int probes[][3] = {{3, 1, 2}, {3, 0, 2}, {3, 1, 0}, {3, 0, 0}, {4, 1, 2}};
    // The row's answers are indexed without a bounds check, so a new row must list all five.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(c->matches(probes[i][0], probes[i][1], probes[i][2]), GetParam().matches[i])
            << "probe " << i;
    }
}

TEST_P(AnalysisCursorKinds, AnswersWithThePositionOfItsRepetitionOrSweep)
{
    const std::unique_ptr<AnalysisCursor> c = onItem3();
    c->setSampleIdx(0, 100);
    c->setSampleIdx(1, 200);
    c->setSampleIdx(2, 300);
    c->setSampleIdx(3, 999); // no fourth time: ignored
    ASSERT_EQ(c->getSampleIdxs(), (std::vector<uint32_t>{100, 200, 300}));
    switch (GetParam().position) {
    case 'r':
        // Sweep 7 has no stored position, so 300 can only come from repetition 2.
        EXPECT_EQ(c->getSampleIdx(2, 7), 300u);
        EXPECT_EQ(c->getSampleIdx(1, 0), 200u);
        // An index past the end or below zero answers 0 instead of reading outside the three
        // positions.
        EXPECT_EQ(c->getSampleIdx(3, 0), 0u);
        EXPECT_EQ(c->getSampleIdx(-1, 0), 0u);
        break;
    case 's':
        // The mirror case: repetition 7 has no position, so 300 comes from sweep 2.
        EXPECT_EQ(c->getSampleIdx(7, 2), 300u);
        EXPECT_EQ(c->getSampleIdx(0, 1), 200u);
        EXPECT_EQ(c->getSampleIdx(0, 3), 0u);
        EXPECT_EQ(c->getSampleIdx(0, -1), 0u);
        break;
    default:
        // Both arguments point at the third position, yet the first one is answered, so neither is
        // used as an index.
        EXPECT_EQ(c->getSampleIdx(2, 2), 100u);
        EXPECT_EQ(c->getSampleIdx(0, 0), 100u);
        break;
    }
}

TEST_P(AnalysisCursorKinds, ACopyKeepsTheTimesButNotThePositions)
{
    const std::unique_ptr<AnalysisCursor> c = onItem3();
    // Makes the original differ from the zeros expected of the copy.
    c->setSampleIdx(1, 200);
    const std::unique_ptr<AnalysisCursor> copy = GetParam().copy(*c);
    EXPECT_EQ(copy->kind, c->kind);
    EXPECT_EQ(copy->item, 3);
    EXPECT_EQ(copy->repetition, 1);
    EXPECT_EQ(copy->sweep, 2);
    EXPECT_EQ(copy->getTimes(), c->getTimes());
    EXPECT_EQ(copy->getSampleIdxs(), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(copy->matches(3, 1, 2), true);
}

// The second probe changes the repetition, the third the sweep, the fourth both, the last the
// item. EpisodicAllReps thus accepts the first two only, since its sweep must stay 2, while the
// gap-free kinds ignore the sweep and also accept the third. GapFreeInfAllReps matches every
// repetition like GapFreeAllReps but keeps a single position for them, hence '0' and not 'r'.
INSTANTIATE_TEST_SUITE_P(Table, AnalysisCursorKinds,
    ::testing::Values(
        kindOf<AnalysisGapFreeCursor>("GapFree", 0, {true, false, true, false, false}, '0'),
        kindOf<AnalysisGapFreeAllRepsCursor>(
            "GapFreeAllReps", 1, {true, true, true, true, false}, 'r'),
        kindOf<AnalysisGapFreeInfRepsCursor>(
            "GapFreeInfReps", 2, {true, false, true, false, false}, '0'),
        kindOf<AnalysisGapFreeInfAllRepsCursor>(
            "GapFreeInfAllReps", 3, {true, true, true, true, false}, '0'),
        kindOf<AnalysisEpisodicCursor>("Episodic", 4, {true, false, false, false, false}, '0'),
        kindOf<AnalysisEpisodicAllRepsCursor>(
            "EpisodicAllReps", 5, {true, true, false, false, false}, '0'),
        kindOf<AnalysisEpisodicAllSweepsCursor>(
            "EpisodicAllSweeps", 6, {true, false, true, false, false}, 's'),
        kindOf<AnalysisEpisodicAllRepsAllSweepsCursor>(
            "EpisodicAllRepsAllSweeps", 7, {true, true, true, true, false}, 's')),
    [](const ::testing::TestParamInfo<CursorKind>& info) { return std::string(info.param.name); });

TEST(AnalysisCursor, EpisodicAllRepsMatchesAnyRepetitionOfItsSweepOnly)
{
    AnalysisEpisodicAllRepsCursor c;
    c.item = 3;
    c.sweep = 2;
    // The cursor's own repetition is never set here, so these matches cannot depend on it.
    for (int repetition : {0, 1, 5, 1000}) {
        EXPECT_TRUE(c.matches(3, repetition, 2));
    }
    EXPECT_FALSE(c.matches(3, 0, 1));
}

TEST(AnalysisCursor, SettingTimesSizesThePositionsAfresh)
{
    AnalysisGapFreeAllRepsCursor c;
    EXPECT_TRUE(c.getTimes().empty());
    EXPECT_TRUE(c.getSampleIdxs().empty());
    // With no times there are no positions, and even index 0 answers 0.
    EXPECT_EQ(c.getSampleIdx(0, 0), 0u);
    c.setTimes({0.005, 0.010});
    c.setSampleIdx(1, 42);
    // More times than before: the positions must grow to four and the 42 at index 1 must go.
    c.setTimes({0.5, 0.6, 0.7, 0.8});
    EXPECT_EQ(c.getTimes(), (std::vector<double>{0.5, 0.6, 0.7, 0.8}));
    EXPECT_EQ(c.getSampleIdxs(), (std::vector<uint32_t>{0, 0, 0, 0}));
    // The constructor argument is the kind, as the cursors manager passes it.
    EXPECT_EQ(AnalysisGapFreeAllRepsCursor(1).kind, 1);
}

} // namespace
