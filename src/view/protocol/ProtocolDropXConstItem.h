/*
 * Declares an item with one value and one duration, plus two variants that fix its modality.
 */
#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPXCONSTITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPXCONSTITEM_H

#include "view/protocol/ProtocolDropXStepTStepItem.h"

// A constant value for a duration.
class ProtocolDropXConstItem : public ProtocolDropXStepTStepItem {
    Q_OBJECT

public:
    // Relies on the base constructor having created all four parameters, two of which it then
    // hides.
    ProtocolDropXConstItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int stimulusModality, int listItemType);

public slots:
    // Must be called again after a value is set in code, as the current variant does.
    void onSetString() override;

protected:
    // Value and duration only; the hidden steps stay at 0.
    std::vector<ProtocolDropItemParam*> keptParams() const override;
};

// The voltage variant (list-item type 1108).
class ProtocolDropVConstItem : public ProtocolDropXConstItem {
    Q_OBJECT

public:
    ProtocolDropVConstItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

// The current variant (list-item type 1109).
class ProtocolDropIConstItem : public ProtocolDropXConstItem {
    Q_OBJECT

public:
    ProtocolDropIConstItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

#endif
