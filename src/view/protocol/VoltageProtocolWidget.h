#ifndef TAVU_VIEW_PROTOCOL_VOLTAGEPROTOCOLWIDGET_H
#define TAVU_VIEW_PROTOCOL_VOLTAGEPROTOCOLWIDGET_H

#include "view/protocol/ProtocolWidget.h"

// The voltage-clamp side of a stored protocol: the holding is "V-Hold" in
// volts, the stimulus combo is the voltage-range combo and the current-range
// combo starts with "None".
class VoltageProtocolWidget : public virtual ProtocolWidget {
public:
    void setStimulusRangeIdx(int idx) override;
    int getStimulusRangeIdx() const override;
    int getCurrentRangeIdx() const override;
    int getVoltageRangeIdx() const override;

protected:
    VoltageProtocolWidget();
};

#endif
