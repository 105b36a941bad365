#ifndef TAVU_PROTOCOL_PROTOCOLCTRLDOUBLEPARAM_H
#define TAVU_PROTOCOL_PROTOCOLCTRLDOUBLEPARAM_H

#include "protocol/ProtocolCtrlParam.h"

// A real-valued parameter that can follow a voltage, current, time or
// frequency control, as it is or negated.
class ProtocolCtrlDoubleParam : public ProtocolCtrlParam {
public:
    // +1.0 or -1.0: the parameter's value is the control's value times it.
    virtual void setCtrlSign(double sign) = 0;
    // The parameter's value becomes value times the sign (also a slot of
    // ctrlParamObject()).
    virtual void onSetCtrlValue(double value) = 0;
};

#endif
