/*
 * Builds step segments, works out how long they last for one repetition or a whole loop, and
 * rescales their levels.
 */
#include "protocol/ProtocolXStepTStepItem.h"

#include "protocol/ProtocolStimulusSource.h"

ProtocolXStepTStepItem::ProtocolXStepTStepItem(int nextItemIdx)
    : ProtocolItem(stepKind, nextItemIdx)
{ }

ProtocolXStepTStepItem::ProtocolXStepTStepItem(
    const ProtocolStimulusSource& item, double holdingOffset, int nextItemIdx)
    : ProtocolItem(stepKind, nextItemIdx)
{
    value0 = item.getX0() + holdingOffset;
    value1 = item.getXStep();
    time0 = item.getT0();
    tStep = item.getTStep();
    receiveData = item.getReceiveData();
    stimulusHalf = item.isStimulusHalfOn();
}

ProtocolXStepTStepItem::ProtocolXStepTStepItem(const ProtocolXStepTStepItem& other, int nextItemIdx)
    : ProtocolXStepTStepItem(other)
{
    this->nextItemIdx = nextItemIdx;
}

double ProtocolXStepTStepItem::durationAt(int repetition, bool force) const
{
    if (!takesTime(force)) {
        return 0.0;
    }
    // Repetitions count from 1 here: time0 100 and tStep 10 give 100 ms at repetition 1 and 120 ms
    // at repetition 3.
    return time0 + (repetition - 1) * tStep;
}

double ProtocolXStepTStepItem::duration(bool force) const
{
    return takesTime(force) ? time0 : 0.0;
}

double ProtocolXStepTStepItem::durationAtIfStepped(int repetition, bool force) const
{
    // Only a positive step is followed; with a zero or negative one the plain duration is given
    // for every repetition.
    return tStep > 0.0 ? durationAt(repetition, force) : duration(force);
}

double ProtocolXStepTStepItem::totalDuration(int repetitions, bool force) const
{
    if (!takesTime(force)) {
        return 0.0;
    }
    const double x = executions(repetitions);
    // With 3 executions, time0 100 and tStep 10 the stepped sum is 3 * (100 + 2 * 10 / 2) = 330,
    // that is 100 + 110 + 120; unstepped it is 300.
    if (stepPerRepetition) {
        // Sum of an arithmetic series of x durations.
        return x * (time0 + (x - 1.0) * tStep / 2.0);
    }
    return x * time0;
}

void ProtocolXStepTStepItem::rescale(double sign, double scale, double holding, double leakHolding)
{
    value0 = (value0 - holding) * sign / scale + leakHolding;
    value1 = sign * value1 / scale;
}
