/*
 * Holds what the stimulus kinds share: the parameter pointers, the range handling, the flag boxes
 * and the spin box factories. The pointers start as null and derived constructors fill in those
 * they need, so a kind may leave some unset. A new range or an accepted panel then acts on
 * whichever rows exist.
 */
#include "view/protocol/ProtocolDropStimulusItem.h"

#include "view/protocol/DoubleSpinBoxSetup.h"
#include "view/protocol/ProtocolDropItemDoubleParam.h"

#include <QCheckBox>
#include <QColor>
#include <QDoubleSpinBox>
#include <QHBoxLayout>

ProtocolDropStimulusItem::ProtocolDropStimulusItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType)
    : ProtocolDropItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    stimulusHalfCheckBox = new QCheckBox(QStringLiteral("Stimulus half ON"));
    stimulusHalfCheckBox->setChecked(false);
    optionsLayout->addWidget(stimulusHalfCheckBox);
    // The box is never shown by this class, but isStimulusHalfOn still reads its state.
    stimulusHalfCheckBox->setVisible(false);
    setBackground(QColor(244, 222, 255));
    setColumnStretches(2, 3, 1, 2, 2);
}

void ProtocolDropStimulusItem::openPropertyDialog()
{
    runPropertyDialog(true);
}

bool ProtocolDropStimulusItem::isStimulusHalfOn() const
{
    return stimulusHalfCheckBox->isChecked();
}

ProtocolDropItemParam* ProtocolDropStimulusItem::paramInRole(Role role) const
{
    switch (role) {
    case Role::X0:
        return x0Param;
    case Role::XStep:
        return xStepParam;
    case Role::T0:
        return t0Param;
    case Role::TStep:
        return tStepParam;
    default:
        // The roles LeakHolding and RestTime have no row here. A role listed above can also give
        // null, when the kind did not create that parameter.
        return nullptr;
    }
}

std::vector<ProtocolDropItemParam*> ProtocolDropStimulusItem::keptParams() const
{
    std::vector<ProtocolDropItemParam*> kept;
    // The order is fixed: first value, its step, time, its step. A ramp, which sets no tStepParam,
    // yields three entries.
    for (ProtocolDropItemParam* param :
        std::initializer_list<ProtocolDropItemParam*>{x0Param, xStepParam, t0Param, tStepParam}) {
        if (param != nullptr) {
            kept.push_back(param);
        }
    }
    return kept;
}

void ProtocolDropStimulusItem::acceptFlags()
{
    if (keepsReceiveDataFlag()) {
        receiveData = receiveDataCheckBox->isChecked();
    }
}

void ProtocolDropStimulusItem::restoreFlags()
{
    if (keepsReceiveDataFlag()) {
        receiveDataCheckBox->setChecked(receiveData);
    }
}

void ProtocolDropStimulusItem::setStimulusRange(RangedMeasurement_t range)
{
    // Stored first because newStimulusSpinBox reads it for boxes made later.
    stimulusRange = range;
    setDoubleSpinBoxRange(x0SpinBox, range, SpinBoxRangeSymmetric);
    setDoubleSpinBoxRange(xStepSpinBox, range, SpinBoxRangeSymmetric);
    const QString unit = rangeUnitText(range);
    if (x0Param != nullptr) {
        x0Param->setUnit(unit);
    }
    if (xStepParam != nullptr) {
        xStepParam->setUnit(unit);
    }
    // Comes last so that accepting works with the new ranges and units already in place.
    onAcceptPropertyDialog();
}

void ProtocolDropStimulusItem::onUpdateHold(double value)
{
    // Only the stored value changes; parameters keep what was entered. A kind that must follow the
    // holding value overrides this.
    holding = value;
}

QDoubleSpinBox* ProtocolDropStimulusItem::newStimulusSpinBox() const
{
    return setDoubleSpinBoxRange(new QDoubleSpinBox, stimulusRange, SpinBoxRangeSymmetric);
}

QDoubleSpinBox* ProtocolDropStimulusItem::newTimeSpinBox(int mode) const
{
    return setDoubleSpinBoxRange(new QDoubleSpinBox, timeRange, mode);
}

QDoubleSpinBox* ProtocolDropStimulusItem::newFrequencySpinBox() const
{
    return setDoubleSpinBoxRange(new QDoubleSpinBox, frequencyRange, SpinBoxRangeFull);
}
