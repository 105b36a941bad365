/*
 * Builds a sinusoid's three-row panel and its list text. The rows reuse the slots of the step
 * items: the x step param holds the amplitude and the t0 param the frequency, so getXStep and
 * getT0 return those here.
 */
#include "view/protocol/ProtocolDropXSinItem.h"

#include "view/protocol/DoubleSpinBoxSetup.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QDialog>

ProtocolDropXSinItem::ProtocolDropXSinItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropStimulusItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    setIcon(protocolIcon(QStringLiteral(":imgs/stimulus sin.png")));
    setText(QString());
    propertyDialog->setWindowTitle(stimulusSymbol + QStringLiteral(" sinusoid property panel"));

    const QString stimulusUnit = rangeUnitText(stimulusRange);
    x0SpinBox = newStimulusSpinBox();
    x0Param = addDoubleParam(X0Row, stimulusKind, holding,
        QStringLiteral("Offset ") + lowerStimulusName(), x0SpinBox, stimulusUnit);
    xStepSpinBox = newStimulusSpinBox();
    // With a holding of -70 the offset starts at -70 and the amplitude at 30.
    xStepParam = addDoubleParam(XStepRow, stimulusKind, holding + 100.0,
        QStringLiteral("Oscillation amplitude"), xStepSpinBox, stimulusUnit);
    // The T0 row takes the frequency kind, range and unit in place of the time ones.
    t0Param = addDoubleParam(T0Row, ProtocolDropItemParam::FrequencyCtrlKind, 10.0,
        QStringLiteral("Oscillation frequency"), newFrequencySpinBox(),
        rangeUnitText(frequencyRange));
    onSetString();
}

void ProtocolDropXSinItem::onSetString()
{
    const QString& s = stimulusSymbol;
    setText((s + QStringLiteral("0: %1, ") + s + QStringLiteral(" amp: %2, freq: %3"))
                .arg(numberText(getX0()), numberText(getXStep()), numberText(getT0())));
}

ProtocolDropVSinItem::ProtocolDropVSinItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXSinItem(device, ctrlManager, holding, 0, listItemType)
{ }

ProtocolDropISinItem::ProtocolDropISinItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXSinItem(device, ctrlManager, holding, 2, listItemType)
{
    // The amplitude moves from holding + 100 to holding + 1, while the offset stays at the
    // holding. The text from the base constructor still shows the old amplitude, hence the second
    // onSetString.
    xStepParam->setValue(holding + 1.0);
    onSetString();
}
