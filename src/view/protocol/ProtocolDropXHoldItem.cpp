/*
 * Turns the stepped stimulus item into one that stays at the holding value, so the duration is the
 * only parameter left to edit. The first value is hidden and rewritten whenever the holding value
 * changes, and both steps are fixed at 0. The two variants differ only in the modality they pass,
 * 0 or 2.
 */
#include "view/protocol/ProtocolDropXHoldItem.h"

#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QDialog>

ProtocolDropXHoldItem::ProtocolDropXHoldItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropXStepTStepItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    setIcon(protocolIcon(QStringLiteral(":imgs/holding stimulus.png")));
    propertyDialog->setWindowTitle(stimulusSymbol + QStringLiteral(" hold property panel"));
    x0Param->setValue(holding);
    x0Param->setVisible(false);
    xStepParam->setValue(0.0);
    xStepParam->setVisible(false);
    t0Param->setName(QStringLiteral("Duration"));
    tStepParam->setValue(0.0);
    tStepParam->setVisible(false);
    onSetString();
}

std::vector<ProtocolDropItemParam*> ProtocolDropXHoldItem::keptParams() const
{
    // The first value is left out because it comes from the holding value, not from the user.
    return {t0Param};
}

void ProtocolDropXHoldItem::onSetString()
{
    setText(QStringLiteral("t: %1").arg(numberText(getT0())));
}

void ProtocolDropXHoldItem::onUpdateHold(double value)
{
    holding = value;
    // The item text needs no renewal here, as it shows only the duration.
    x0Param->setValue(value);
}

ProtocolDropVHoldItem::ProtocolDropVHoldItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXHoldItem(device, ctrlManager, holding, 0, listItemType)
{ }

ProtocolDropIHoldItem::ProtocolDropIHoldItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXHoldItem(device, ctrlManager, holding, 2, listItemType)
{ }
