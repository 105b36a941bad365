#ifndef TAVU_VIEW_PROTOCOL_CURRENTPROTOCOLWIDGET_H
#define TAVU_VIEW_PROTOCOL_CURRENTPROTOCOLWIDGET_H

#include "view/protocol/ProtocolWidget.h"

// The current-clamp side of a stored protocol: the holding is "I-Hold" in
// amperes, the stimulus combo is the current-range combo and the
// voltage-range combo starts with "None".
class CurrentProtocolWidget : public virtual ProtocolWidget {
public:
    void setStimulusRangeIdx(int idx) override;
    int getStimulusRangeIdx() const override;
    int getCurrentRangeIdx() const override;
    int getVoltageRangeIdx() const override;

protected:
    CurrentProtocolWidget();
};

#endif
