/*
 * Builds a ramp item from three of the inherited parameter slots: initial value, final value and
 * duration. The fourth slot stays null, which the base class allows for. Despite its name, the
 * xStep slot holds the absolute final value, not an increment.
 */
#include "view/protocol/ProtocolDropXRampItem.h"

#include "view/protocol/DoubleSpinBoxSetup.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QDialog>

ProtocolDropXRampItem::ProtocolDropXRampItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropStimulusItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    setIcon(protocolIcon(QStringLiteral(":imgs/stimulus ramp.png")));
    setText(QString());
    propertyDialog->setWindowTitle(stimulusSymbol + QStringLiteral(" ramp property panel"));

    const QString stimulusUnit = rangeUnitText(stimulusRange);
    // Both stimulus boxes are stored in members so that setStimulusRange can give them a new range
    // later. The duration box is not, as it depends on the time range.
    x0SpinBox = newStimulusSpinBox();
    x0Param = addDoubleParam(X0Row, stimulusKind, holding,
        QStringLiteral("Initial ") + lowerStimulusName(), x0SpinBox, stimulusUnit);
    xStepSpinBox = newStimulusSpinBox();
    // The default final value lies 100 above the holding value: a holding of -70 gives a ramp from
    // -70 to 30.
    xStepParam = addDoubleParam(XStepRow, stimulusKind, holding + 100.0,
        QStringLiteral("Final ") + lowerStimulusName(), xStepSpinBox, stimulusUnit);
    t0Param = addDoubleParam(T0Row, ProtocolDropItemParam::TimeCtrlKind, 100.0,
        QStringLiteral("Ramp duration"), newTimeSpinBox(SpinBoxRangeFull),
        rangeUnitText(timeRange));
    onSetString();
}

void ProtocolDropXRampItem::onSetString()
{
    const QString& s = stimulusSymbol;
    setText((s + QStringLiteral("0: %1, ") + s + QStringLiteral(" final: %2, t: %3"))
                .arg(numberText(getX0()), numberText(getXStep()), numberText(getT0())));
}

ProtocolDropVRampItem::ProtocolDropVRampItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXRampItem(device, ctrlManager, holding, 0, listItemType)
{ }

ProtocolDropIRampItem::ProtocolDropIRampItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXRampItem(device, ctrlManager, holding, 2, listItemType)
{
    // Replaces the base default of holding + 100, so a holding of 0 ramps from 0 to 1. The text
    // built by the base constructor is then out of date and is renewed.
    xStepParam->setValue(holding + 1.0);
    onSetString();
}
