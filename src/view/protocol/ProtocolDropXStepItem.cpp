/*
 * Narrows the step-in-value-and-time item to a fixed duration: the base constructor builds all
 * four params, then the duration step is zeroed and hidden and the first duration is renamed.
 */
#include "view/protocol/ProtocolDropXStepItem.h"

#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QDialog>

ProtocolDropXStepItem::ProtocolDropXStepItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropXStepTStepItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    setIcon(protocolIcon(QStringLiteral(":imgs/stimulus step.png")));
    propertyDialog->setWindowTitle(stimulusSymbol + QStringLiteral(" step property panel"));
    t0Param->setName(QStringLiteral("Duration"));
    tStepParam->setValue(0.0);
    tStepParam->setVisible(false);
    onSetString();
}

std::vector<ProtocolDropItemParam*> ProtocolDropXStepItem::keptParams() const
{
    return {x0Param, xStepParam, t0Param};
}

void ProtocolDropXStepItem::onSetString()
{
    const QString& s = stimulusSymbol;
    // The outer brackets matter: .arg binds tighter than +, so without them it would work on the
    // last literal alone and %1 would stay unfilled.
    setText((s + QStringLiteral("0: %1, ") + s + QStringLiteral(" step: %2, t: %3"))
                .arg(numberText(getX0()), numberText(getXStep()), numberText(getT0())));
}

ProtocolDropVStepItem::ProtocolDropVStepItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXStepItem(device, ctrlManager, holding, 0, listItemType)
{ }

ProtocolDropIStepItem::ProtocolDropIStepItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXStepItem(device, ctrlManager, holding, 2, listItemType)
{
    // Replaces the base start of holding + 100, so with a holding of 0 the first value is 1.
    x0Param->setValue(holding + 1.0);
    onSetString();
}
