#ifndef TAVU_PROTOCOL_PROTOCOLXRESTITEM_H
#define TAVU_PROTOCOL_PROTOCOLXRESTITEM_H

#include "protocol/ProtocolXStepTStepItem.h"

// The rest a loop inserts: a step at `value` for `duration` ms that receives no
// data and never steps.
class ProtocolXRestItem : public ProtocolXStepTStepItem {
public:
    ProtocolXRestItem(double value, double duration, int nextItemIdx);
};

#endif
