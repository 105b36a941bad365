#ifndef TAVU_PROTOCOL_PROTOCOLXHOLDITEM_H
#define TAVU_PROTOCOL_PROTOCOLXHOLDITEM_H

#include "protocol/ProtocolXStepTStepItem.h"

// A hold segment: a step at the item's (holding) value, taken without any
// holding offset.
class ProtocolXHoldItem : public ProtocolXStepTStepItem {
public:
    ProtocolXHoldItem(const ProtocolStimulusSource& item, int nextItemIdx);
};

#endif
