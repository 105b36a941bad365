/*
 * Builds a step segment by reading the source item once, so later changes to that item do not
 * reach it.
 */
#include "protocol/ProtocolXHoldItem.h"

#include "protocol/ProtocolStimulusSource.h"

ProtocolXHoldItem::ProtocolXHoldItem(const ProtocolStimulusSource& item, int nextItemIdx)
    : ProtocolXStepTStepItem(nextItemIdx)
{
    value0 = item.getX0();
    value1 = item.getXStep();
    time0 = item.getT0();
    tStep = item.getTStep();
    receiveData = item.getReceiveData();
    stimulusHalf = item.isStimulusHalfOn();
}
