/*
 * Builds a rest on the step-in-value-and-time item: the base constructor makes its four params,
 * then both steps are zeroed and hidden, which leaves a value and a duration. Text and kept rows
 * cover just those two.
 */
#include "view/protocol/ProtocolDropXRestItem.h"

#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QDialog>

ProtocolDropXRestItem::ProtocolDropXRestItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropXStepTStepItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    setIcon(protocolIcon(QStringLiteral(":imgs/rest.png")));
    propertyDialog->setWindowTitle(QStringLiteral("Rest property panel"));
    setDescription(QStringLiteral("Add a rest time at a fixed ") + lowerStimulusName()
        + QStringLiteral(" while not receiving data"));
    x0Param->setName(stimulusName);
    xStepParam->setValue(0.0);
    xStepParam->setVisible(false);
    t0Param->setName(QStringLiteral("Duration"));
    tStepParam->setValue(0.0);
    tStepParam->setVisible(false);
    disableReceiveData();
    // The base constructor already called onSetString, but during construction that ran the base
    // version, so the text is composed again here.
    onSetString();
}

std::vector<ProtocolDropItemParam*> ProtocolDropXRestItem::keptParams() const
{
    return {x0Param, t0Param};
}

void ProtocolDropXRestItem::onSetString()
{
    setText((stimulusSymbol + QStringLiteral(": %1, t: %2"))
                .arg(numberText(getX0()), numberText(getT0())));
}

ProtocolDropVRestItem::ProtocolDropVRestItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXRestItem(device, ctrlManager, holding, 0, listItemType)
{ }

ProtocolDropIRestItem::ProtocolDropIRestItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXRestItem(device, ctrlManager, holding, 2, listItemType)
{
    // The base starts the value at holding + 100; the current variant moves it to holding + 1, so
    // a holding of 0 gives 1, not 100.
    x0Param->setValue(holding + 1.0);
    onSetString();
}
