#ifndef TAVU_VIEW_PROTOCOL_VOLTAGEPROTOCOLLIST_H
#define TAVU_VIEW_PROTOCOL_VOLTAGEPROTOCOLLIST_H

#include "view/protocol/ProtocolList.h"

// The list of the voltage-clamp protocols; it holds the liquid-junction protocol of "vhold0" aside.
// Building it loads its files.
class VoltageProtocolList : public ProtocolList {
    Q_OBJECT

public:
    VoltageProtocolList(const ProtocolDeviceInfo* device, ProtocolPropertyDialog* propertyPanel,
        QWidget* dialogParent);

    ProtocolWidget* createGapfreeProtocol(QString name) override;
    ProtocolWidget* createEpisodicProtocol(QString name) override;
};

#endif
