#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPXHOLDITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPXHOLDITEM_H

#include "view/protocol/ProtocolDropXStepTStepItem.h"

// The holding value for a duration. Its hidden first value is the holding
// value and follows it.
class ProtocolDropXHoldItem : public ProtocolDropXStepTStepItem {
    Q_OBJECT

public:
    ProtocolDropXHoldItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int stimulusModality, int listItemType);

public slots:
    void onSetString() override;
    // Stores the holding value and makes it the hidden first value.
    void onUpdateHold(double value) override;

protected:
    std::vector<ProtocolDropItemParam*> keptParams() const override;
};

// The voltage variant (list-item type 1110).
class ProtocolDropVHoldItem : public ProtocolDropXHoldItem {
    Q_OBJECT

public:
    ProtocolDropVHoldItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

// The current variant (list-item type 1111).
class ProtocolDropIHoldItem : public ProtocolDropXHoldItem {
    Q_OBJECT

public:
    ProtocolDropIHoldItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

#endif
