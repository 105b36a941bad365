/*
 * Sets up the voltage-clamp list and supplies the widgets it is made of, gap free or episodic,
 * each given the list's device and property panel.
 */
#include "view/protocol/VoltageProtocolList.h"

#include "view/protocol/EpisodicProtocolWidget.h"
#include "view/protocol/GapfreeProtocolWidget.h"

VoltageProtocolList::VoltageProtocolList(
    const ProtocolDeviceInfo* device, ProtocolPropertyDialog* propertyPanel, QWidget* dialogParent)
    : ProtocolList(device, propertyPanel, dialogParent, VoltageClamp)
{
    // Virtual calls made from here reach this class's create methods; from the base constructor
    // they would not.
    loadFiles(QStringLiteral("vhold0"), ProtocolListLiquidJunctionNotLoaded);
}

ProtocolWidget* VoltageProtocolList::createGapfreeProtocol(QString name)
{
    return new GapfreeVoltageProtocolWidget(device, name, propertyPanel);
}

ProtocolWidget* VoltageProtocolList::createEpisodicProtocol(QString name)
{
    return new EpisodicVoltageProtocolWidget(device, name, propertyPanel);
}
