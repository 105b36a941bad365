#ifndef TAVU_PROTOCOL_PROTOCOLCTRLINTPARAM_H
#define TAVU_PROTOCOL_PROTOCOLCTRLINTPARAM_H

#include "protocol/ProtocolCtrlParam.h"

// An integer parameter that can follow a natural-number control, as it is or
// negated.
class ProtocolCtrlIntParam : public ProtocolCtrlParam {
public:
    // +1 or -1: the parameter's value is the control's value times it.
    virtual void setCtrlSign(int sign) = 0;
    // The parameter's value becomes value times the sign (also a slot of
    // ctrlParamObject()).
    virtual void onSetCtrlValue(int value) = 0;
};

#endif
