#ifndef TAVU_PROTOCOL_PROTOCOLCTRLPARAMHOLDER_H
#define TAVU_PROTOCOL_PROTOCOLCTRLPARAMHOLDER_H

class ProtocolCtrlParam;

// An editor item with bindable parameters, as the control binder sees it when
// the item is deleted.
class ProtocolCtrlParamHolder {
public:
    // The parameter rows by their place in the item: the first to fourth
    // parameters of stimulus and loop items, and the leak-holding and
    // rest-time parameters of loop items.
    enum class Role { X0, XStep, T0, TStep, LeakHolding, RestTime };

    virtual ~ProtocolCtrlParamHolder() = default;

    // The item's parameter in that role, or null when it has none.
    virtual ProtocolCtrlParam* getCtrlParam(Role role) const = 0;
};

#endif
