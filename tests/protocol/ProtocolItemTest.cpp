/*
 * Checks how protocol segments are built from a stimulus source, how long they last, how they are
 * rescaled and how they are copied. A fake source supplies the numbers, an item reads them in its
 * constructor, and the expectations look at its public fields or ask it for durations. The numbers
 * are chosen so that results are exact doubles, which is why plain equality is enough.
 */
#include "protocol/ProtocolStimulusSource.h"
#include "protocol/ProtocolXHoldItem.h"
#include "protocol/ProtocolXRampItem.h"
#include "protocol/ProtocolXRestItem.h"
#include "protocol/ProtocolXSinItem.h"
#include "protocol/ProtocolXStepTStepItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct FakeStimulus : ProtocolStimulusSource {
    double x0 = 0.0;
    double xStep = 0.0;
    double t0 = 0.0;
    double tStep = 0.0;
    bool receiveData = true;
    bool stimulusHalf = false;

    double getX0() const override { return x0; }
    double getXStep() const override { return xStep; }
    double getT0() const override { return t0; }
    double getTStep() const override { return tStep; }
    bool getReceiveData() const override { return receiveData; }
    bool isStimulusHalfOn() const override { return stimulusHalf; }
};

// Several tests pass the returned temporary straight to an item constructor. It is gone once that
// declaration ends, so an item has to take its values while being built.
FakeStimulus stimulus(double x0, double xStep, double t0, double tStep, bool receiveData = true)
{
    FakeStimulus s;
    s.x0 = x0;
    s.xStep = xStep;
    s.t0 = t0;
    s.tStep = tStep;
    s.receiveData = receiveData;
    return s;
}

// Leaves out nextItemIdx, which a copy may replace, and tStep, which the step copies are checked
// for separately.
void expectSameFields(const ProtocolItem& a, const ProtocolItem& b)
{
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.repetitions, b.repetitions);
    EXPECT_EQ(a.stepPerRepetition, b.stepPerRepetition);
    EXPECT_EQ(a.receiveData, b.receiveData);
    EXPECT_EQ(a.stimulusHalf, b.stimulusHalf);
    EXPECT_EQ(a.value0, b.value0);
    EXPECT_EQ(a.value1, b.value1);
    EXPECT_EQ(a.time0, b.time0);
}

TEST(ProtocolItemConstruction, SegmentsTakeTheItemValuesWithTheHoldingOffsetWhereItApplies)
{
    FakeStimulus s = stimulus(-30.0, 8.0, 100.0, 5.0);
    s.stimulusHalf = true;

    // The holding shifts the starting level, -30 + -70 = -100; the step of 8 is a difference and
    // stays as given.
    const ProtocolXStepTStepItem step(s, -70.0, 4);
    EXPECT_EQ(step.kind, ProtocolItem::stepKind);
    EXPECT_EQ(step.nextItemIdx, 4);
    EXPECT_EQ(step.value0, -100.0);
    EXPECT_EQ(step.value1, 8.0);
    EXPECT_EQ(step.time0, 100.0);
    EXPECT_EQ(step.tStep, 5.0);
    EXPECT_TRUE(step.receiveData);
    EXPECT_TRUE(step.stimulusHalf);

    const ProtocolXHoldItem hold(s, 2);
    EXPECT_EQ(hold.kind, ProtocolItem::stepKind);
    EXPECT_EQ(hold.value0, -30.0);

    // Both ramp values are levels, so both get the holding: -30 + -70 = -100 and 8 + -70 = -62.
    // Here getXStep supplies the end level, not an increment.
    const ProtocolXRampItem ramp(s, -70.0, 3);
    EXPECT_EQ(ramp.kind, ProtocolItem::rampKind);
    EXPECT_EQ(ramp.value0, -100.0);
    EXPECT_EQ(ramp.value1, -62.0);
    EXPECT_EQ(ramp.time0, 100.0);

    const ProtocolXSinItem sin(s, -70.0, 1);
    EXPECT_EQ(sin.kind, ProtocolItem::sinKind);
    EXPECT_EQ(sin.value0, -100.0);
    EXPECT_EQ(sin.value1, 8.0);
    EXPECT_EQ(sin.time0, 100.0);

    // A rest has no source: its level, duration and next index are passed directly, and it
    // receives no data.
    const ProtocolXRestItem rest(-80.0, 250.0, 7);
    EXPECT_EQ(rest.kind, ProtocolItem::stepKind);
    EXPECT_EQ(rest.value0, -80.0);
    EXPECT_EQ(rest.value1, 0.0);
    EXPECT_EQ(rest.time0, 250.0);
    EXPECT_EQ(rest.tStep, 0.0);
    EXPECT_FALSE(rest.receiveData);
    EXPECT_FALSE(rest.stimulusHalf);

    for (const ProtocolItem* item :
        std::vector<const ProtocolItem*>{&step, &hold, &ramp, &sin, &rest}) {
        EXPECT_EQ(item->repetitions, 1);
        EXPECT_FALSE(item->stepPerRepetition);
    }
}

// Repetitions count from 1, so the nth lasts time0 + (n - 1) * tStep: the third is 10 + 2 * 2 =
// 14. durationAt applies this even while stepPerRepetition is off; totalDuration does not.
TEST(ProtocolItemDuration, StepSegmentVectors)
{
    ProtocolXStepTStepItem step(stimulus(0.0, 0.0, 10.0, 2.0), 0.0, 1);
    EXPECT_EQ(step.duration(true), 10.0);
    EXPECT_EQ(step.durationAt(1, true), 10.0);
    EXPECT_EQ(step.durationAt(3, true), 14.0);
    EXPECT_EQ(step.durationAtIfStepped(3, true), 14.0);
    // Without stepping, 3 * 10 = 30. A count of 0 gives the length of one run, not zero.
    EXPECT_EQ(step.totalDuration(3, true), 30.0);
    EXPECT_EQ(step.totalDuration(0, true), 10.0);
    step.stepPerRepetition = true;
    // With stepping the repetitions add up: 10 + 12 + 14 = 36.
    EXPECT_EQ(step.totalDuration(3, true), 36.0);
    EXPECT_EQ(step.totalDuration(0, true), 10.0);
    // Receiving data, the segment takes time without force too.
    EXPECT_EQ(step.durationAt(3, false), 14.0);

    // A negative duration step counts everywhere but in durationAtIfStepped.
    step.tStep = -2.0;
    // 10 - 2 * 2 = 6, and the total is 10 + 8 + 6 = 24; durationAtIfStepped falls back to the
    // plain 10.
    EXPECT_EQ(step.durationAt(3, true), 6.0);
    EXPECT_EQ(step.durationAtIfStepped(3, true), 10.0);
    EXPECT_EQ(step.totalDuration(3, true), 24.0);
}

// The boolean argument is the force. duration covers one run even with repetitions at 3, while
// totalDuration multiplies by the count passed to it.
TEST(ProtocolItemDuration, SegmentsThatReceiveNoDataTakeTimeOnlyWhenForced)
{
    ProtocolXRestItem rest(-70.0, 50.0, 0);
    rest.repetitions = 3;
    EXPECT_EQ(rest.duration(false), 0.0);
    EXPECT_EQ(rest.durationAt(2, false), 0.0);
    EXPECT_EQ(rest.durationAtIfStepped(2, false), 0.0);
    EXPECT_EQ(rest.totalDuration(3, false), 0.0);
    EXPECT_EQ(rest.duration(true), 50.0);
    EXPECT_EQ(rest.totalDuration(3, true), 150.0);

    const ProtocolXRampItem ramp(stimulus(0.0, 10.0, 40.0, 0.0, false), 0.0, 0);
    const ProtocolXSinItem sin(stimulus(0.0, 10.0, 50.0, 0.0, false), 0.0, 0);
    for (const ProtocolItem* item : std::vector<const ProtocolItem*>{&ramp, &sin}) {
        EXPECT_EQ(item->duration(false), 0.0);
        EXPECT_EQ(item->durationAt(4, false), 0.0);
        EXPECT_EQ(item->durationAtIfStepped(4, false), 0.0);
        EXPECT_EQ(item->totalDuration(4, false), 0.0);
    }
}

// The duration step of 99 must be ignored: applied, it would make the fifth ramp last 40 + 4 * 99
// = 436.
TEST(ProtocolItemDuration, RampAndSineLastTheSameInEveryRepetition)
{
    const ProtocolXRampItem ramp(stimulus(-30.0, 10.0, 40.0, 99.0), 0.0, 0);
    EXPECT_EQ(ramp.duration(true), 40.0);
    EXPECT_EQ(ramp.durationAt(5, true), 40.0);
    EXPECT_EQ(ramp.durationAtIfStepped(5, true), 40.0);
    EXPECT_EQ(ramp.totalDuration(3, true), 120.0);
    EXPECT_EQ(ramp.totalDuration(0, true), 40.0);

    // A 50 Hz sine lasts one period of 20 ms per execution.
    const ProtocolXSinItem sin(stimulus(0.0, 10.0, 50.0, 99.0), 0.0, 0);
    // Computed as 1000 / 50, because time0 holds a frequency here and not a length.
    EXPECT_EQ(sin.duration(true), 20.0);
    EXPECT_EQ(sin.durationAt(5, true), 20.0);
    EXPECT_EQ(sin.totalDuration(3, true), 60.0);
    EXPECT_EQ(sin.totalDuration(0, true), 20.0);
}

TEST(ProtocolItemRescale, PnCopiesScaleAroundTheHoldingAndMoveToTheLeakHolding)
{
    ProtocolXStepTStepItem step(stimulus(-30.0, 8.0, 100.0, 5.0), 0.0, 0);
    // The arguments are sign, divisor, holding and leak holding. A level becomes -80 - (-30 + 70)
    // / 4 = -90. The step is a difference, so it is scaled without any offset: -8 / 4 = -2.
    step.rescale(-1.0, 4.0, -70.0, -80.0);
    EXPECT_EQ(step.value0, -90.0);
    EXPECT_EQ(step.value1, -2.0);
    EXPECT_EQ(step.time0, 100.0);
    EXPECT_EQ(step.tStep, 5.0);

    ProtocolXRampItem ramp(stimulus(-30.0, 10.0, 40.0, 0.0), 0.0, 0);
    // The ramp's end is a level too, so it gets the full treatment: -80 - (10 + 70) / 4 = -100.
    ramp.rescale(-1.0, 4.0, -70.0, -80.0);
    EXPECT_EQ(ramp.value0, -90.0);
    EXPECT_EQ(ramp.value1, -100.0);
    EXPECT_EQ(ramp.time0, 40.0);

    // A sine scales like a step: absolute offset, relative amplitude.
    ProtocolXSinItem sin(stimulus(-30.0, 8.0, 50.0, 0.0), 0.0, 0);
    sin.rescale(1.0, 4.0, -70.0, -80.0);
    EXPECT_EQ(sin.value0, -70.0);
    EXPECT_EQ(sin.value1, 2.0);
    EXPECT_EQ(sin.time0, 50.0);
}

TEST(ProtocolItemCopy, CopiesAreExactOrChangeOnlyTheNextIndex)
{
    ProtocolXStepTStepItem step(stimulus(-30.0, 8.0, 100.0, 5.0), -70.0, 2);
    // These values differ from what the constructor set, so a copy that fell back to them would
    // show.
    step.repetitions = 7;
    step.stepPerRepetition = true;
    step.stimulusHalf = true;
    const ProtocolXStepTStepItem same(step);
    expectSameFields(same, step);
    EXPECT_EQ(same.nextItemIdx, 2);
    EXPECT_EQ(same.tStep, 5.0);
    const ProtocolXStepTStepItem moved(step, 9);
    expectSameFields(moved, step);
    EXPECT_EQ(moved.nextItemIdx, 9);
    EXPECT_EQ(moved.tStep, 5.0);

    ProtocolXRampItem ramp(stimulus(-30.0, 10.0, 40.0, 0.0), 0.0, 1);
    ramp.repetitions = 3;
    const ProtocolXRampItem rampCopy(ramp, 5);
    expectSameFields(rampCopy, ramp);
    EXPECT_EQ(rampCopy.nextItemIdx, 5);

    const ProtocolXSinItem sin(stimulus(1.0, 2.0, 50.0, 0.0), 0.0, 1);
    const ProtocolXSinItem sinCopy(sin, 6);
    expectSameFields(sinCopy, sin);
    EXPECT_EQ(sinCopy.nextItemIdx, 6);

    // Hold and rest segments copy through the step family and behave the same.
    const ProtocolXRestItem rest(-80.0, 25.0, 3);
    // The copy is built as the step type, so the rest type is lost. It still lasts 0 unforced
    // because receiveData travels as a field; forced, it gives 2 * 25 = 50.
    const std::unique_ptr<ProtocolItem> restCopy
        = std::make_unique<ProtocolXStepTStepItem>(rest, 4);
    expectSameFields(*restCopy, rest);
    EXPECT_EQ(restCopy->nextItemIdx, 4);
    EXPECT_EQ(restCopy->duration(false), 0.0);
    EXPECT_EQ(restCopy->totalDuration(2, true), 50.0);
}

} // namespace
