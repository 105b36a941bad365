#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPXREPSEQITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPXREPSEQITEM_H

#include "view/protocol/ProtocolDropXRepSeqScaledItem.h"

// Repeats the preceding items: "Repetitions" and "Affected items" are shown.
class ProtocolDropXRepSeqItem : public ProtocolDropXRepSeqScaledItem {
    Q_OBJECT

public:
    ProtocolDropXRepSeqItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int stimulusModality, int listItemType);

    // The "Repetitions" value minus 1.
    int getRepetitions() const override;

public slots:
    void onSetString() override;
    // Stores the holding value and makes it the hidden leak holding.
    void onUpdateHold(double value) override;

protected:
    std::vector<ProtocolDropItemParam*> keptParams() const override;
    // The repeat kinds have no options to take or restore.
    void acceptFlags() override { }
    void restoreFlags() override { }
};

// The voltage variant (list-item type 1121).
class ProtocolDropVRepSeqItem : public ProtocolDropXRepSeqItem {
    Q_OBJECT

public:
    ProtocolDropVRepSeqItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

// The current variant (list-item type 1122).
class ProtocolDropIRepSeqItem : public ProtocolDropXRepSeqItem {
    Q_OBJECT

public:
    ProtocolDropIRepSeqItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int listItemType);
};

#endif
