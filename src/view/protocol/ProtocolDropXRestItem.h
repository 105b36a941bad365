#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPXRESTITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPXRESTITEM_H

#include "view/protocol/ProtocolDropXStepTStepItem.h"

// A rest: a fixed value for a duration while no data are received.
class ProtocolDropXRestItem : public ProtocolDropXStepTStepItem {
    Q_OBJECT

public:
    ProtocolDropXRestItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int stimulusModality, int listItemType);

public slots:
    void onSetString() override;

protected:
    std::vector<ProtocolDropItemParam*> keptParams() const override;
    bool keepsReceiveDataFlag() const override { return false; }
};

// The voltage variant (list-item type 1112).
class ProtocolDropVRestItem : public ProtocolDropXRestItem {
    Q_OBJECT

public:
    ProtocolDropVRestItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

// The current variant (list-item type 1113).
class ProtocolDropIRestItem : public ProtocolDropXRestItem {
    Q_OBJECT

public:
    ProtocolDropIRestItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

#endif
