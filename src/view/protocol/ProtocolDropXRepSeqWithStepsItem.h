#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPXREPSEQWITHSTEPSITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPXREPSEQWITHSTEPSITEM_H

#include "view/protocol/ProtocolDropXRepSeqScaledItem.h"

// Repeats the preceding items, each repetition advancing their stepped
// parameters.
class ProtocolDropXRepSeqWithStepsItem : public ProtocolDropXRepSeqScaledItem {
    Q_OBJECT

public:
    ProtocolDropXRepSeqWithStepsItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality,
        int listItemType);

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

// The voltage variant (list-item type 1123).
class ProtocolDropVRepSeqWithStepsItem : public ProtocolDropXRepSeqWithStepsItem {
    Q_OBJECT

public:
    ProtocolDropVRepSeqWithStepsItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

// The current variant (list-item type 1124).
class ProtocolDropIRepSeqWithStepsItem : public ProtocolDropXRepSeqWithStepsItem {
    Q_OBJECT

public:
    ProtocolDropIRepSeqWithStepsItem(const ProtocolDeviceInfo* device,
        ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType);
};

#endif
