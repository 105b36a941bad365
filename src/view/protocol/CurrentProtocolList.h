#ifndef TAVU_VIEW_PROTOCOL_CURRENTPROTOCOLLIST_H
#define TAVU_VIEW_PROTOCOL_CURRENTPROTOCOLLIST_H

#include "view/protocol/ProtocolList.h"

// The list of the current-clamp protocols; it holds the resting-potential protocol of "ihold0" aside.
// Building it loads its files.
class CurrentProtocolList : public ProtocolList {
    Q_OBJECT

public:
    CurrentProtocolList(const ProtocolDeviceInfo* device, ProtocolPropertyDialog* propertyPanel,
        QWidget* dialogParent);

    ProtocolWidget* createGapfreeProtocol(QString name) override;
    ProtocolWidget* createEpisodicProtocol(QString name) override;
};

#endif
