#ifndef TAVU_PROTOCOL_PROTOCOLCTRLPARAM_H
#define TAVU_PROTOCOL_PROTOCOLCTRLPARAM_H

class QObject;

// An item parameter that can follow a protocol-wide control, as the control
// binder sees it. See ProtocolCtrlDoubleParam and ProtocolCtrlIntParam.
class ProtocolCtrlParam {
public:
    virtual ~ProtocolCtrlParam() = default;

    // The Qt object whose slot onSetCtrlValue(double) (double parameters) or
    // onSetCtrlValue(int) (integer parameters) the bound control's
    // valueChanged signal is connected to.
    virtual QObject* ctrlParamObject() = 0;
    // The parameter takes back its own (spin-box) value.
    virtual void readValue() = 0;
};

#endif
