#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPXSTEPTSTEPITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPXSTEPTSTEPITEM_H

#include "view/protocol/ProtocolDropStimulusItem.h"

// A step in value and in time: first value, value step, first duration and
// duration step, each advancing per sweep or repetition.
class ProtocolDropXStepTStepItem : public ProtocolDropStimulusItem {
    Q_OBJECT

public:
    ProtocolDropXStepTStepItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality,
        int listItemType);

public slots:
    void onSetString() override;
};

// The voltage variant (list-item type 1102).
class ProtocolDropVStepTStepItem : public ProtocolDropXStepTStepItem {
    Q_OBJECT

public:
    ProtocolDropVStepTStepItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// The current variant (list-item type 1103).
class ProtocolDropIStepTStepItem : public ProtocolDropXStepTStepItem {
    Q_OBJECT

public:
    ProtocolDropIStepTStepItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

#endif
