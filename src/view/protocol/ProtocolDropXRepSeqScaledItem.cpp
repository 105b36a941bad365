/*
 * Builds the full P/N item and serves as the base for the simpler repeats. Its constructor creates
 * every row and option; a repeat kind then calls becomeRepeat to fix and hide what it does not
 * use, and relies on repeatText, repeatKeptParams and followHold for the rest. Options live both
 * in check boxes and in flags: acceptFlags copies boxes to flags, restoreFlags copies them back.
 * The item text is built from the parameters, so it must be renewed after they change.
 */
#include "view/protocol/ProtocolDropXRepSeqScaledItem.h"

#include "view/protocol/DoubleSpinBoxSetup.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"
#include "view/protocol/ProtocolDropItemIntParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>

namespace {

constexpr int GridColumns = 5;

// Adds an unchecked box on a row of its own, spanning the full grid width. The grid's parent
// widget takes ownership once the layout is installed on it.
QCheckBox* addOption(QGridLayout* grid, int row, const QString& text)
{
    auto* box = new QCheckBox(text);
    box->setChecked(false);
    grid->addWidget(box, row, 0, 1, GridColumns);
    return box;
}

} // namespace

ProtocolDropXRepSeqScaledItem::ProtocolDropXRepSeqScaledItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropLoopsItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    setIcon(protocolIcon(QStringLiteral(":imgs/P over N.png")));
    setText(QString());
    propertyDialog->setWindowTitle(QStringLiteral("P/N property panel"));
    setDescription(QStringLiteral("Repeat shifted and scaled versions of the preceding items"));

    const QString stimulusUnit = rangeUnitText(stimulusRange);
    const QString lowerName = stimulusName.toLower();
    using Param = ProtocolDropItemParam;

    // Kept in a member, like the rest stimulus box, because setStimulusRange must reach it again.
    leakHoldingSpinBox
        = setDoubleSpinBoxRange(new QDoubleSpinBox, stimulusRange, SpinBoxRangeSymmetric);
    // The default lies 100 below the holding value, so a holding of -70 gives -170.
    leakHoldingParam = addDoubleParam(LeakHoldingRow, stimulusKind, holding - 100.0,
        QStringLiteral("Leak holding ") + lowerName, leakHoldingSpinBox, stimulusUnit);
    scaleFactorParam = addIntParam(ScaleFactorRow, Param::NaturalNumCtrlKind, 5,
        QStringLiteral("Down scale factor"), 1, 20, QString());
    repetitionsParam = addIntParam(RepetitionsRow, Param::NaturalNumCtrlKind, 4,
        QStringLiteral("Repetitions"), 1, 100, QString());
    itemsNumParam = addIntParam(ItemsNumRow, Param::NaturalNumCtrlKind, 3,
        QStringLiteral("Affected items"), 1, 100, QString());
    restStimulusSpinBox
        = setDoubleSpinBoxRange(new QDoubleSpinBox, stimulusRange, SpinBoxRangeSymmetric);
    restStimulusParam = addDoubleParam(RestStimulusRow, stimulusKind, holding,
        QStringLiteral("Preceding rest ") + lowerName, restStimulusSpinBox, stimulusUnit);
    // The rest rows start hidden, yet their values still go into the item text and the kept
    // parameters.
    restStimulusParam->setVisible(false);
    restTimeParam = addDoubleParam(RestTimeRow, Param::TimeCtrlKind, 0.0,
        QStringLiteral("Preceding rest time"),
        setDoubleSpinBoxRange(new QDoubleSpinBox, timeRange, SpinBoxRangePositive),
        rangeUnitText(timeRange));
    restTimeParam->setVisible(false);

    precedingCheckBox = addOption(paramsLayout, PrecedingRow, QStringLiteral("Precede main pulse"));
    reversedCheckBox = addOption(paramsLayout, ReversedRow, QStringLiteral("Reversed P/N pulse"));
    alternatingCheckBox = addOption(
        paramsLayout, AlternatingRow, QStringLiteral("Alternate P/N pulses polarization"));

    disableReceiveData();
    // During construction this runs the version in this class, not a derived override, so derived
    // constructors call onSetString again.
    onSetString();
}

// Makes the P/N part neutral: leak holding equal to the holding value, scale factor 1 and all
// options off. Call it after this class's constructor has created the rows. It does not renew the
// text, which is left to the caller.
void ProtocolDropXRepSeqScaledItem::becomeRepeat(bool steps)
{
    leakHoldingParam->setValue(holding);
    leakHoldingParam->setVisible(false);
    scaleFactorParam->setValue(1);
    scaleFactorParam->setVisible(false);
    // The flags are cleared directly as well as the boxes, because the plain and infinite repeats
    // override acceptFlags to do nothing.
    preceding = false;
    reversed = false;
    alternating = false;
    for (QCheckBox* box : {precedingCheckBox, reversedCheckBox, alternatingCheckBox}) {
        box->setChecked(false);
        box->setVisible(false);
        box->setEnabled(false);
    }
    withSteps = steps;
}

QString ProtocolDropXRepSeqScaledItem::repeatText() const
{
    return (QStringLiteral("rep: %1, items: %2, ") + stimulusSymbol
        + QStringLiteral(" rest: %3, t rest: %4"))
        .arg(QString::number(repetitionsParam->getValue()),
            QString::number(itemsNumParam->getValue()), numberText(restStimulusParam->getValue()),
            numberText(restTimeParam->getValue()));
}

std::vector<ProtocolDropItemParam*> ProtocolDropXRepSeqScaledItem::repeatKeptParams() const
{
    return {repetitionsParam, itemsNumParam, restStimulusParam, restTimeParam};
}

// For repeat kinds, whose hidden leak holding must stay equal to the holding value. Their texts do
// not show it, so none is renewed.
void ProtocolDropXRepSeqScaledItem::followHold(double value)
{
    holding = value;
    leakHoldingParam->setValue(value);
}

void ProtocolDropXRepSeqScaledItem::setStimulusRange(RangedMeasurement_t range)
{
    // The range and units are in place before the panel is accepted, so that accepting uses the
    // new span.
    stimulusRange = range;
    setDoubleSpinBoxRange(leakHoldingSpinBox, range, SpinBoxRangeSymmetric);
    setDoubleSpinBoxRange(restStimulusSpinBox, range, SpinBoxRangeSymmetric);
    const QString unit = rangeUnitText(range);
    leakHoldingParam->setUnit(unit);
    restStimulusParam->setUnit(unit);
    onAcceptPropertyDialog();
}

int ProtocolDropXRepSeqScaledItem::getRepetitions() const
{
    // The value as entered; plain and infinite repeats override this with a different count.
    return repetitionsParam->getValue();
}

int ProtocolDropXRepSeqScaledItem::getScaleFactor() const
{
    return scaleFactorParam->getValue();
}

int ProtocolDropXRepSeqScaledItem::getItemsNum() const
{
    return itemsNumParam->getValue();
}

// The roles are shared with the stimulus items but mean other things here: X0 gives the scale
// factor and T0 the number of affected items. Callers must know the item kind before they
// interpret the result.
ProtocolDropItemParam* ProtocolDropXRepSeqScaledItem::paramInRole(Role role) const
{
    switch (role) {
    case Role::X0:
        return scaleFactorParam;
    case Role::XStep:
        return repetitionsParam;
    case Role::T0:
        return itemsNumParam;
    case Role::TStep:
        return restStimulusParam;
    case Role::LeakHolding:
        return leakHoldingParam;
    case Role::RestTime:
        return restTimeParam;
    }
    // Reached only for a value outside the six roles handled above.
    return nullptr;
}

std::vector<ProtocolDropItemParam*> ProtocolDropXRepSeqScaledItem::keptParams() const
{
    return {leakHoldingParam, scaleFactorParam, repetitionsParam, itemsNumParam, restStimulusParam,
        restTimeParam};
}

void ProtocolDropXRepSeqScaledItem::acceptFlags()
{
    // From here on the flags hold the accepted state; a later reject returns the boxes to it.
    preceding = precedingCheckBox->isChecked();
    reversed = reversedCheckBox->isChecked();
    alternating = alternatingCheckBox->isChecked();
}

void ProtocolDropXRepSeqScaledItem::restoreFlags()
{
    precedingCheckBox->setChecked(preceding);
    reversedCheckBox->setChecked(reversed);
    alternatingCheckBox->setChecked(alternating);
}

void ProtocolDropXRepSeqScaledItem::onSetString()
{
    const QString& s = stimulusSymbol;
    // All six values go in through one arg call, so inserted text is not searched again for
    // placeholders. The line break splits the text into two rows.
    setText(
        (s + QStringLiteral(" hold leak: %1, scale: %2, rep: %3, \nitems: %4, ") + s
            + QStringLiteral(" rest: %5, t rest: %6"))
            .arg(numberText(leakHoldingParam->getValue()),
                QString::number(scaleFactorParam->getValue()),
                QString::number(repetitionsParam->getValue()),
                QString::number(itemsNumParam->getValue()),
                numberText(restStimulusParam->getValue()), numberText(restTimeParam->getValue())));
}

void ProtocolDropXRepSeqScaledItem::onUpdateHold(double value)
{
    // The leak holding is the user's own setting here and stays put: one of -170 remains -170 when
    // the holding value moves from -70 to -60. Repeat kinds use followHold instead.
    holding = value;
}

ProtocolDropVRepSeqScaledItem::ProtocolDropVRepSeqScaledItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXRepSeqScaledItem(device, ctrlManager, holding, 0, listItemType)
{ }

ProtocolDropIRepSeqScaledItem::ProtocolDropIRepSeqScaledItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropXRepSeqScaledItem(device, ctrlManager, holding, 2, listItemType)
{
    // Replaces the base default of holding - 100 with a distance of 1, so a holding of 0 gives -1;
    // the text is then renewed to match.
    leakHoldingParam->setValue(holding - 1.0);
    onSetString();
}
