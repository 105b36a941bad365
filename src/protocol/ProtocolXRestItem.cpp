/*
 * Builds a fixed step from two numbers, without an editor item.
 */
#include "protocol/ProtocolXRestItem.h"

ProtocolXRestItem::ProtocolXRestItem(double value, double duration, int nextItemIdx)
    : ProtocolXStepTStepItem(nextItemIdx)
{
    value0 = value;
    time0 = duration;
}
