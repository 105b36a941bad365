/*
 * Supplies the current-clamp variants of the gap-free and episodic protocol widgets to the general
 * protocol list, and loads the list's files on construction.
 */
#include "view/protocol/CurrentProtocolList.h"

#include "view/protocol/EpisodicProtocolWidget.h"
#include "view/protocol/GapfreeProtocolWidget.h"

CurrentProtocolList::CurrentProtocolList(
    const ProtocolDeviceInfo* device, ProtocolPropertyDialog* propertyPanel, QWidget* dialogParent)
    : ProtocolList(device, propertyPanel, dialogParent, CurrentClamp)
{
    // The base part is complete here, so virtual calls made while loading reach the overrides
    // below.
    loadFiles(QStringLiteral("ihold0"), ProtocolListRestingPotentialNotLoaded);
}

ProtocolWidget* CurrentProtocolList::createGapfreeProtocol(QString name)
{
    return new GapfreeCurrentProtocolWidget(device, name, propertyPanel);
}

ProtocolWidget* CurrentProtocolList::createEpisodicProtocol(QString name)
{
    return new EpisodicCurrentProtocolWidget(device, name, propertyPanel);
}
