/*
 * Narrows the step-in-value-and-time item to a constant value with a changing duration: the value
 * step is zeroed and hidden once the base constructor has made it, and both time params stay as
 * built.
 */
#include "view/protocol/ProtocolDropXTStepItem.h"

#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QDialog>

ProtocolDropXTStepItem::ProtocolDropXTStepItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropXStepTStepItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    setIcon(protocolIcon(QStringLiteral(":imgs/time step.png")));
    propertyDialog->setWindowTitle(QStringLiteral("t step property panel"));
    // The base label starts with "First", which does not fit a value that never steps.
    x0Param->setName(stimulusName);
    xStepParam->setValue(0.0);
    xStepParam->setVisible(false);
    onSetString();
}

std::vector<ProtocolDropItemParam*> ProtocolDropXTStepItem::keptParams() const
{
    return {x0Param, t0Param, tStepParam};
}

void ProtocolDropXTStepItem::onSetString()
{
    setText((stimulusSymbol + QStringLiteral(": %1, t0: %2, t step: %3"))
                .arg(numberText(getX0()), numberText(getT0()), numberText(getTStep())));
}

ProtocolDropVTStepItem::ProtocolDropVTStepItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXTStepItem(device, ctrlManager, holding, 0, listItemType)
{ }

ProtocolDropITStepItem::ProtocolDropITStepItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXTStepItem(device, ctrlManager, holding, 2, listItemType)
{
    // Overrides the base start of holding + 100, so a holding of 0 gives 1. The text is then
    // composed again to show it.
    x0Param->setValue(holding + 1.0);
    onSetString();
}
