/*
 * Gives the loop kinds a shared pale green background and column layout, and opens their property
 * panel; derived constructors add the parameter rows.
 */
#include "view/protocol/ProtocolDropLoopsItem.h"

#include <QColor>

ProtocolDropLoopsItem::ProtocolDropLoopsItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    setBackground(QColor(222, 255, 222));
    setColumnStretches(2, 3, 1, 2, 2);
}

void ProtocolDropLoopsItem::openPropertyDialog()
{
    runPropertyDialog(true);
}
