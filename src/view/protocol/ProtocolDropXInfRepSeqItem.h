#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPXINFREPSEQITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPXINFREPSEQITEM_H

#include "view/protocol/ProtocolDropXRepSeqScaledItem.h"

// Repeats the preceding items without end: only "Affected items" is shown.
class ProtocolDropXInfRepSeqItem : public ProtocolDropXRepSeqScaledItem {
    Q_OBJECT

public:
    ProtocolDropXInfRepSeqItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality,
        int listItemType);

    // Always -1 (endless).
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

// The voltage variant (list-item type 1125).
class ProtocolDropVInfRepSeqItem : public ProtocolDropXInfRepSeqItem {
    Q_OBJECT

public:
    ProtocolDropVInfRepSeqItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// The current variant (list-item type 1126).
class ProtocolDropIInfRepSeqItem : public ProtocolDropXInfRepSeqItem {
    Q_OBJECT

public:
    ProtocolDropIInfRepSeqItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

#endif
