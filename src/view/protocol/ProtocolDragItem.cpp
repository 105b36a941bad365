#include "view/protocol/ProtocolDragItem.h"

#include "view/protocol/ProtocolIcon.h"

#include <QColor>

// The null parent leaves the entry outside any list, so its creator must add it to one or delete
// it. "Drag" is a placeholder that later constructors replace. The symbol has to be ready here
// because derived constructors build their text from it: flag 0 gives "V", while 2, like any other
// non-zero value, gives "I".
ProtocolDragItem::ProtocolDragItem(int stimulusFlag, int paletteCode)
    : QListWidgetItem(QStringLiteral("Drag"), nullptr, paletteCode)
    , stimulusSymbol(stimulusFlag == 0 ? QStringLiteral("V") : QStringLiteral("I"))
{ }

// Replaces icon and text together, so a derived call leaves nothing of the look its base class
// set.
void ProtocolDragItem::setLook(const QString& iconPath, const QString& text)
{
    setIcon(protocolIcon(iconPath));
    setText(text);
}

ProtocolDragStimulusItem::ProtocolDragStimulusItem(int stimulusFlag, int paletteCode)
    : ProtocolDragItem(stimulusFlag, paletteCode)
{
    // No class derived from this one sets a background, so this colour holds for the whole
    // section.
    setBackground(QColor(244, 222, 255));
}

ProtocolDragXStepTStepItem::ProtocolDragXStepTStepItem(int stimulusFlag, int paletteCode)
    : ProtocolDragStimulusItem(stimulusFlag, paletteCode)
{
    setLook(QStringLiteral(":imgs/stimulus step time step.png"),
        stimulusSymbol + QStringLiteral(" step t step"));
}

// The base constructor has already set the step look, which is replaced here: with flag 0 the text
// goes from "Drag" to "V step t step" and ends as "V const".
ProtocolDragXConstItem::ProtocolDragXConstItem(int stimulusFlag, int paletteCode)
    : ProtocolDragXStepTStepItem(stimulusFlag, paletteCode)
{
    setLook(
        QStringLiteral(":imgs/constant stimulus.png"), stimulusSymbol + QStringLiteral(" const"));
}

ProtocolDragXHoldItem::ProtocolDragXHoldItem(int stimulusFlag, int paletteCode)
    : ProtocolDragXStepTStepItem(stimulusFlag, paletteCode)
{
    setLook(QStringLiteral(":imgs/holding stimulus.png"), stimulusSymbol + QStringLiteral(" hold"));
}

ProtocolDragXRampItem::ProtocolDragXRampItem(int stimulusFlag, int paletteCode)
    : ProtocolDragStimulusItem(stimulusFlag, paletteCode)
{
    setLook(QStringLiteral(":imgs/stimulus ramp.png"), stimulusSymbol + QStringLiteral(" ramp"));
}

ProtocolDragXSinItem::ProtocolDragXSinItem(int stimulusFlag, int paletteCode)
    : ProtocolDragStimulusItem(stimulusFlag, paletteCode)
{
    setLook(QStringLiteral(":imgs/stimulus sin.png"), stimulusSymbol + QStringLiteral(" sin"));
}

ProtocolDragLoopsItem::ProtocolDragLoopsItem(int stimulusFlag, int paletteCode)
    : ProtocolDragItem(stimulusFlag, paletteCode)
{
    setBackground(QColor(222, 255, 222));
}

// Loop entries use literal texts without the symbol, so the voltage and current forms of a repeat
// look the same. They differ in the stored symbol and in the palette code the caller passes.
ProtocolDragXRepSeqScaledItem::ProtocolDragXRepSeqScaledItem(int stimulusFlag, int paletteCode)
    : ProtocolDragLoopsItem(stimulusFlag, paletteCode)
{
    setLook(QStringLiteral(":imgs/P over N.png"), QStringLiteral("P/N"));
}

ProtocolDragXRepSeqItem::ProtocolDragXRepSeqItem(int stimulusFlag, int paletteCode)
    : ProtocolDragXRepSeqScaledItem(stimulusFlag, paletteCode)
{
    setLook(QStringLiteral(":imgs/repeat sequence.png"), QStringLiteral("Repeat"));
}

ProtocolDragXRepSeqWithStepsItem::ProtocolDragXRepSeqWithStepsItem(
    int stimulusFlag, int paletteCode)
    : ProtocolDragXRepSeqScaledItem(stimulusFlag, paletteCode)
{
    setLook(QStringLiteral(":imgs/repeat with steps.png"), QStringLiteral("Repeat with steps"));
}

ProtocolDragXInfRepSeqItem::ProtocolDragXInfRepSeqItem(int stimulusFlag, int paletteCode)
    : ProtocolDragXRepSeqScaledItem(stimulusFlag, paletteCode)
{
    setLook(QStringLiteral(":imgs/infinite repeat sequence.png"), QStringLiteral("Repeat (Inf)"));
}

ProtocolDragControlItem::ProtocolDragControlItem(int stimulusFlag, int paletteCode)
    : ProtocolDragItem(stimulusFlag, paletteCode)
{
    setBackground(QColor(255, 242, 222));
}

ProtocolDragVStepTStepItem::ProtocolDragVStepTStepItem(int paletteCode)
    : ProtocolDragXStepTStepItem(0, paletteCode)
{ }

ProtocolDragIStepTStepItem::ProtocolDragIStepTStepItem(int paletteCode)
    : ProtocolDragXStepTStepItem(2, paletteCode)
{ }

ProtocolDragVConstItem::ProtocolDragVConstItem(int paletteCode)
    : ProtocolDragXConstItem(0, paletteCode)
{ }

ProtocolDragIConstItem::ProtocolDragIConstItem(int paletteCode)
    : ProtocolDragXConstItem(2, paletteCode)
{ }

ProtocolDragVHoldItem::ProtocolDragVHoldItem(int paletteCode)
    : ProtocolDragXHoldItem(0, paletteCode)
{ }

ProtocolDragIHoldItem::ProtocolDragIHoldItem(int paletteCode)
    : ProtocolDragXHoldItem(2, paletteCode)
{ }

ProtocolDragVRampItem::ProtocolDragVRampItem(int paletteCode)
    : ProtocolDragXRampItem(0, paletteCode)
{ }

ProtocolDragIRampItem::ProtocolDragIRampItem(int paletteCode)
    : ProtocolDragXRampItem(2, paletteCode)
{ }

ProtocolDragVSinItem::ProtocolDragVSinItem(int paletteCode)
    : ProtocolDragXSinItem(0, paletteCode)
{ }

ProtocolDragISinItem::ProtocolDragISinItem(int paletteCode)
    : ProtocolDragXSinItem(2, paletteCode)
{ }

ProtocolDragVRepSeqItem::ProtocolDragVRepSeqItem(int paletteCode)
    : ProtocolDragXRepSeqItem(0, paletteCode)
{ }

ProtocolDragIRepSeqItem::ProtocolDragIRepSeqItem(int paletteCode)
    : ProtocolDragXRepSeqItem(2, paletteCode)
{ }

ProtocolDragVRepSeqWithStepsItem::ProtocolDragVRepSeqWithStepsItem(int paletteCode)
    : ProtocolDragXRepSeqWithStepsItem(0, paletteCode)
{ }

ProtocolDragIRepSeqWithStepsItem::ProtocolDragIRepSeqWithStepsItem(int paletteCode)
    : ProtocolDragXRepSeqWithStepsItem(2, paletteCode)
{ }

ProtocolDragVInfRepSeqItem::ProtocolDragVInfRepSeqItem(int paletteCode)
    : ProtocolDragXInfRepSeqItem(0, paletteCode)
{ }

ProtocolDragIInfRepSeqItem::ProtocolDragIInfRepSeqItem(int paletteCode)
    : ProtocolDragXInfRepSeqItem(2, paletteCode)
{ }

ProtocolDragVoltageControlItem::ProtocolDragVoltageControlItem(int paletteCode)
    : ProtocolDragControlItem(0, paletteCode)
{
    setLook(QStringLiteral(":imgs/voltage control.png"), QStringLiteral("V control"));
}

ProtocolDragCurrentControlItem::ProtocolDragCurrentControlItem(int paletteCode)
    : ProtocolDragControlItem(2, paletteCode)
{
    setLook(QStringLiteral(":imgs/current control.png"), QStringLiteral("I control"));
}

// The base needs a flag even though time is neither voltage nor current. Passing 0 makes
// getStimulusSymbol return "V", but the displayed text does not use it. The frequency and number
// entries below do the same.
ProtocolDragTimeControlItem::ProtocolDragTimeControlItem(int paletteCode)
    : ProtocolDragControlItem(0, paletteCode)
{
    setLook(QStringLiteral(":imgs/time control.png"), QStringLiteral("t control"));
}

ProtocolDragFrequencyControlItem::ProtocolDragFrequencyControlItem(int paletteCode)
    : ProtocolDragControlItem(0, paletteCode)
{
    setLook(QStringLiteral(":imgs/frequency control.png"), QStringLiteral("freq control"));
}

ProtocolDragNaturalNumControlItem::ProtocolDragNaturalNumControlItem(int paletteCode)
    : ProtocolDragControlItem(0, paletteCode)
{
    setLook(QStringLiteral(":imgs/number control.png"), QStringLiteral("N control"));
}

// Clears the base constructor's "Drag", which would otherwise show in the list.
ProtocolDragSeparator::ProtocolDragSeparator(int paletteCode)
    : ProtocolDragItem(0, paletteCode)
{
    setText(QString());
}
