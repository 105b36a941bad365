#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPXTSTEPITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPXTSTEPITEM_H

#include "view/protocol/ProtocolDropXStepTStepItem.h"

// A step in time only: value, first duration and duration step; the value
// step is 0 and hidden.
class ProtocolDropXTStepItem : public ProtocolDropXStepTStepItem {
    Q_OBJECT

public:
    ProtocolDropXTStepItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int stimulusModality, int listItemType);

public slots:
    void onSetString() override;

protected:
    std::vector<ProtocolDropItemParam*> keptParams() const override;
};

// The voltage variant (list-item type 1106).
class ProtocolDropVTStepItem : public ProtocolDropXTStepItem {
    Q_OBJECT

public:
    ProtocolDropVTStepItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

// The current variant (list-item type 1107).
class ProtocolDropITStepItem : public ProtocolDropXTStepItem {
    Q_OBJECT

public:
    ProtocolDropITStepItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

#endif
