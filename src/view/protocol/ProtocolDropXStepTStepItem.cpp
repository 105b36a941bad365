/*
 * Builds the four-row panel of a stimulus that steps in value and in duration, and its list text.
 * The step, time-step and rest items derive from this class and rename, zero or hide params made
 * here, so a default or row changed here reaches them too.
 */
#include "view/protocol/ProtocolDropXStepTStepItem.h"

#include "view/protocol/DoubleSpinBoxSetup.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QDialog>

ProtocolDropXStepTStepItem::ProtocolDropXStepTStepItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropStimulusItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    setIcon(protocolIcon(QStringLiteral(":imgs/stimulus step time step.png")));
    setText(QString());
    propertyDialog->setWindowTitle(stimulusSymbol + QStringLiteral(" step t step property panel"));

    const QString stimulusUnit = rangeUnitText(stimulusRange);
    const QString timeUnit = rangeUnitText(timeRange);
    x0SpinBox = newStimulusSpinBox();
    // With a holding of -70 the first value starts at 30.
    x0Param = addDoubleParam(X0Row, stimulusKind, holding + 100.0,
        QStringLiteral("First ") + lowerStimulusName(), x0SpinBox, stimulusUnit);
    xStepSpinBox = newStimulusSpinBox();
    xStepParam = addDoubleParam(XStepRow, stimulusKind, 0.0, stimulusName + QStringLiteral(" step"),
        xStepSpinBox, stimulusUnit);
    t0Param = addDoubleParam(T0Row, ProtocolDropItemParam::TimeCtrlKind, 100.0,
        QStringLiteral("First duration"), newTimeSpinBox(SpinBoxRangeFull), timeUnit);
    // The range is symmetric, unlike the full one of the first duration, so the step can be
    // negative and shorten the duration from one sweep or repetition to the next.
    tStepParam = addDoubleParam(TStepRow, ProtocolDropItemParam::TimeCtrlKind, 0.0,
        QStringLiteral("Duration step"), newTimeSpinBox(SpinBoxRangeSymmetric), timeUnit);
    // Virtual dispatch stops at this class during construction, so a derived item with its own
    // text must call onSetString again in its own constructor.
    onSetString();
}

void ProtocolDropXStepTStepItem::onSetString()
{
    const QString& s = stimulusSymbol;
    setText((s + QStringLiteral("0: %1, ") + s + QStringLiteral(" step: %2, t0: %3, t step: %4"))
                .arg(numberText(getX0()), numberText(getXStep()), numberText(getT0()),
                    numberText(getTStep())));
}

ProtocolDropVStepTStepItem::ProtocolDropVStepTStepItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXStepTStepItem(device, ctrlManager, holding, 0, listItemType)
{ }

ProtocolDropIStepTStepItem::ProtocolDropIStepTStepItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXStepTStepItem(device, ctrlManager, holding, 2, listItemType)
{
    x0Param->setValue(holding + 1.0);
    onSetString();
}
