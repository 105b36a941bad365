#ifndef TAVU_PROTOCOL_PROTOCOLCTRL_H
#define TAVU_PROTOCOL_PROTOCOLCTRL_H

class QObject;

// A protocol-wide control as the control binder sees it. The editor's control
// items implement it.
//
// ctrlObject() is the Qt object that emits valueChanged(double) whenever the
// value of a voltage, current, time or frequency control changes, and
// valueChanged(int) for a natural-number control.
class ProtocolCtrl {
public:
    virtual ~ProtocolCtrl() = default;

    virtual QObject* ctrlObject() = 0;
    // Value of a voltage, current, time or frequency control.
    virtual double getCtrlValue() const = 0;
    // Value of a natural-number control.
    virtual int getCtrlIntValue() const = 0;
};

#endif
