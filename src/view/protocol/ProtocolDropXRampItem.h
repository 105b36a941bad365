#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPXRAMPITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPXRAMPITEM_H

#include "view/protocol/ProtocolDropStimulusItem.h"

// A ramp from an initial to a final value over a duration.
class ProtocolDropXRampItem : public ProtocolDropStimulusItem {
    Q_OBJECT

public:
    ProtocolDropXRampItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int stimulusModality, int listItemType);

public slots:
    void onSetString() override;
};

// The voltage variant (list-item type 1114).
class ProtocolDropVRampItem : public ProtocolDropXRampItem {
    Q_OBJECT

public:
    ProtocolDropVRampItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

// The current variant (list-item type 1115).
class ProtocolDropIRampItem : public ProtocolDropXRampItem {
    Q_OBJECT

public:
    ProtocolDropIRampItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

#endif
