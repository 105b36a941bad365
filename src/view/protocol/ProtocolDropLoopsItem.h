#ifndef TAVU_VIEW_PROTOCOL_PROTOCOLDROPLOOPSITEM_H
#define TAVU_VIEW_PROTOCOL_PROTOCOLDROPLOOPSITEM_H

#include "view/protocol/ProtocolDropItem.h"

// Base of the loop kinds, which repeat the items that precede them in the
// phase list (repeat, repeat with steps, infinite repeat, P/N).
class ProtocolDropLoopsItem : public ProtocolDropItem {
    Q_OBJECT

public:
    void openPropertyDialog() override;
    QString getCtrlName() const override { return QString(); }

protected:
    ProtocolDropLoopsItem(const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager,
        double holding, int stimulusModality, int listItemType);
};

#endif
