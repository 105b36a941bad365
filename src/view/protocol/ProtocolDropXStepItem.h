#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPXSTEPITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPXSTEPITEM_H

#include "view/protocol/ProtocolDropXStepTStepItem.h"

// A step in value only: first value, value step and duration; the duration
// step is 0 and hidden.
class ProtocolDropXStepItem : public ProtocolDropXStepTStepItem {
    Q_OBJECT

public:
    ProtocolDropXStepItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int stimulusModality, int listItemType);

public slots:
    void onSetString() override;

protected:
    std::vector<ProtocolDropItemParam*> keptParams() const override;
};

// The voltage variant (list-item type 1104).
class ProtocolDropVStepItem : public ProtocolDropXStepItem {
    Q_OBJECT

public:
    ProtocolDropVStepItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

// The current variant (list-item type 1105).
class ProtocolDropIStepItem : public ProtocolDropXStepItem {
    Q_OBJECT

public:
    ProtocolDropIStepItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

#endif
