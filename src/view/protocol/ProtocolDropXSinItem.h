/*
 * Declares the sinusoid item and its two clamp variants, which differ in the modality they pass to
 * the shared constructor and, for current, in the starting amplitude.
 */
#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPXSINITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPXSINITEM_H

#include "view/protocol/ProtocolDropStimulusItem.h"

// A sinusoid: offset, amplitude and frequency (Hz).
class ProtocolDropXSinItem : public ProtocolDropStimulusItem {
    Q_OBJECT

public:
    ProtocolDropXSinItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int stimulusModality, int listItemType);

public slots:
    // Reads the amplitude through getXStep and the frequency through getT0, the params those
    // values are stored in.
    void onSetString() override;
};

// The voltage variant (list-item type 1116).
class ProtocolDropVSinItem : public ProtocolDropXSinItem {
    Q_OBJECT

public:
    ProtocolDropVSinItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

// The current variant (list-item type 1117).
class ProtocolDropISinItem : public ProtocolDropXSinItem {
    Q_OBJECT

public:
    ProtocolDropISinItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

#endif
