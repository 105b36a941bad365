#ifndef TAVU_PROTOCOL_PROTOCOLCTRLSOURCE_H
#define TAVU_PROTOCOL_PROTOCOLCTRLSOURCE_H

#include <vector>

class ProtocolCtrl;

// The editor's control list as the control binder sees it: its current
// controls of each kind, in list order. Each getter refills the list's own
// vector for that kind and returns it; the binder keeps the reference.
class ProtocolCtrlSource {
public:
    virtual ~ProtocolCtrlSource() = default;

    virtual std::vector<ProtocolCtrl*>& getVoltageCtrlItems() = 0;
    virtual std::vector<ProtocolCtrl*>& getCurrentCtrlItems() = 0;
    virtual std::vector<ProtocolCtrl*>& getTimeCtrlItems() = 0;
    virtual std::vector<ProtocolCtrl*>& getFrequencyCtrlItems() = 0;
    virtual std::vector<ProtocolCtrl*>& getNaturalNumCtrlItems() = 0;
};

#endif
