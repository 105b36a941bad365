/*
 * Builds sine segments and derives their duration from the frequency.
 */
#include "protocol/ProtocolXSinItem.h"

#include "protocol/ProtocolStimulusSource.h"

ProtocolXSinItem::ProtocolXSinItem(
    const ProtocolStimulusSource& item, double holdingOffset, int nextItemIdx)
    : ProtocolItem(sinKind, nextItemIdx)
{
    value0 = item.getX0() + holdingOffset;
    // The amplitude is a swing around the offset, so the holding offset must not be added to it.
    value1 = item.getXStep();
    time0 = item.getT0();
    receiveData = item.getReceiveData();
    stimulusHalf = item.isStimulusHalfOn();
}

ProtocolXSinItem::ProtocolXSinItem(const ProtocolXSinItem& other, int nextItemIdx)
    : ProtocolXSinItem(other)
{
    this->nextItemIdx = nextItemIdx;
}

double ProtocolXSinItem::duration(bool force) const
{
    // The frequency is in hertz and the result in milliseconds: 50 Hz gives 20 ms.
    return takesTime(force) ? 1000.0 / time0 : 0.0;
}

void ProtocolXSinItem::rescale(double sign, double scale, double holding, double leakHolding)
{
    // The offset is absolute, the amplitude relative.
    value0 = (value0 - holding) * sign / scale + leakHolding;
    // No holding term here: an amplitude of 20 with sign -1 and scale 4 becomes -5.
    value1 = sign * value1 / scale;
}
