/*
 * Turns the stepped stimulus item into a constant one by fixing both steps at 0 and hiding their
 * rows. The value and the duration remain as the parameters that are shown, kept and written into
 * the item text. The voltage and current variants differ in the modality they pass, 0 or 2, and in
 * the starting value.
 */
#include "view/protocol/ProtocolDropXConstItem.h"

#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QDialog>

ProtocolDropXConstItem::ProtocolDropXConstItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropXStepTStepItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    setIcon(protocolIcon(QStringLiteral(":imgs/constant stimulus.png")));
    propertyDialog->setWindowTitle(stimulusSymbol + QStringLiteral(" const panel"));
    x0Param->setName(stimulusName);
    xStepParam->setValue(0.0);
    xStepParam->setVisible(false);
    t0Param->setName(QStringLiteral("Duration"));
    tStepParam->setValue(0.0);
    tStepParam->setVisible(false);
    // Runs after the values and names are set, since the text is built from the current values.
    onSetString();
}

std::vector<ProtocolDropItemParam*> ProtocolDropXConstItem::keptParams() const
{
    return {x0Param, t0Param};
}

void ProtocolDropXConstItem::onSetString()
{
    setText((stimulusSymbol + QStringLiteral(": %1, t: %2"))
                .arg(numberText(getX0()), numberText(getT0())));
}

ProtocolDropVConstItem::ProtocolDropVConstItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXConstItem(device, ctrlManager, holding, 0, listItemType)
{ }

ProtocolDropIConstItem::ProtocolDropIConstItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXConstItem(device, ctrlManager, holding, 2, listItemType)
{
    // The base constructor has already built the text from the earlier value, so it is renewed
    // here. A holding of 0 starts the constant at 1.
    x0Param->setValue(holding + 1.0);
    onSetString();
}
