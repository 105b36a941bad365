/*
 * Builds ramp segments and gives their duration and rescaled ends.
 */
#include "protocol/ProtocolXRampItem.h"

#include "protocol/ProtocolStimulusSource.h"

ProtocolXRampItem::ProtocolXRampItem(
    const ProtocolStimulusSource& item, double holdingOffset, int nextItemIdx)
    : ProtocolItem(rampKind, nextItemIdx)
{
    value0 = item.getX0() + holdingOffset;
    // The step slot of the source carries an end level here, so it shifts with the start;
    // otherwise the offset would change the slope.
    value1 = item.getXStep() + holdingOffset;
    time0 = item.getT0();
    receiveData = item.getReceiveData();
    stimulusHalf = item.isStimulusHalfOn();
}

ProtocolXRampItem::ProtocolXRampItem(const ProtocolXRampItem& other, int nextItemIdx)
    : ProtocolXRampItem(other)
{
    this->nextItemIdx = nextItemIdx;
}

double ProtocolXRampItem::duration(bool force) const
{
    return takesTime(force) ? time0 : 0.0;
}

// With sign -1, scale 4, holding -80 and leakHolding -90, an end at -40 becomes 40 * -1 / 4 - 90 =
// -100.
void ProtocolXRampItem::rescale(double sign, double scale, double holding, double leakHolding)
{
    // Both ends are absolute values.
    value0 = (value0 - holding) * sign / scale + leakHolding;
    value1 = (value1 - holding) * sign / scale + leakHolding;
}
