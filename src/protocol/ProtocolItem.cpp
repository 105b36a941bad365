/*
 * Default timing for segments of constant duration: the repetition number is ignored, and a total
 * is one duration times the number of executions.
 */
#include "protocol/ProtocolItem.h"

ProtocolItem::ProtocolItem(int kind, int nextItemIdx)
    : kind(kind)
    , nextItemIdx(nextItemIdx)
{ }

ProtocolItem::~ProtocolItem() = default;

double ProtocolItem::durationAt(int, bool force) const
{
    return duration(force);
}

double ProtocolItem::durationAtIfStepped(int, bool force) const
{
    return duration(force);
}

double ProtocolItem::totalDuration(int repetitions, bool force) const
{
    return executions(repetitions) * duration(force);
}
