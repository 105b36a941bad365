/*
 * Keeps a real-valued parameter in two states: the kept value, and the spin box and selector in
 * which the user edits. Accepting copies the edit into the kept value and binds the chosen
 * control, while restoring goes the other way. An enabled spin box means the value is typed in; a
 * disabled one means it follows a control, whose changes arrive through onSetCtrlValue.
 */
#include "view/protocol/ProtocolDropItemDoubleParam.h"

#include "protocol/ProtocolItemCtrlManager.h"

#include <QComboBox>
#include <QDoubleSpinBox>

#include <algorithm>

ProtocolDropItemDoubleParam::ProtocolDropItemDoubleParam(ProtocolItemCtrlManager* ctrlManager,
    int ctrlType, double value, const QString& name, QDoubleSpinBox* spinBox, const QString& unit)
    : ProtocolDropItemParam(ctrlManager, ctrlType, name, unit)
    , value(value)
    , spinBox(spinBox)
{
    if (spinBox != nullptr) {
        spinBox->setValue(value);
    }
    // The activated signal fires on a user's choice only, so refilling or reselecting entries from
    // code does not run the slot.
    connect(ctrlComboBox.data(), QOverload<int>::of(&QComboBox::activated), this,
        &ProtocolDropItemDoubleParam::onCtrlWidgetActivated);
}

ProtocolDropItemDoubleParam::~ProtocolDropItemDoubleParam()
{
    // A spin box placed in a panel belongs to its parent widget; only one that was never placed is
    // deleted here.
    if (spinBox != nullptr && spinBox->parent() == nullptr) {
        delete spinBox.data();
    }
}

QAbstractSpinBox* ProtocolDropItemDoubleParam::getSpinBoxWidget() const
{
    return spinBox;
}

void ProtocolDropItemDoubleParam::setVisible(bool visible)
{
    showRow(visible);
}

void ProtocolDropItemDoubleParam::updateCtrlList()
{
    if (!followsKind()) {
        return;
    }
    // Negated controls are offered only where the field can go below zero: a range of -100 to 100
    // allows them, 0 to 1000 does not.
    const bool negatedSelectable = spinBox == nullptr || spinBox->minimum() < 0.0;
    const bool bound = refillSelector(true, negatedSelectable);
    selectBoundEntry(ctrlSign);
    if (spinBox != nullptr) {
        spinBox->setEnabled(!bound);
    }
}

void ProtocolDropItemDoubleParam::readValue()
{
    if (spinBox != nullptr) {
        value = spinBox->value();
    }
    emit setWidgetString();
}

void ProtocolDropItemDoubleParam::acceptValue()
{
    // A disabled box shows a control's value, so it is not taken as typed input.
    if (spinBox != nullptr && spinBox->isEnabled()) {
        value = spinBox->value();
    }
    // Index 0, the entry that onCtrlWidgetActivated treats as free input, is passed on to the
    // manager like any other.
    const int idx = ctrlComboBox->currentIndex();
    if (ctrlManager == nullptr) {
        boundCtrl = nullptr;
        return;
    }
    switch (ctrlType) {
    case VoltageCtrlKind:
        boundCtrl = ctrlManager->bindVoltageCtrl(idx, this);
        break;
    case CurrentCtrlKind:
        boundCtrl = ctrlManager->bindCurrentCtrl(idx, this);
        break;
    case TimeCtrlKind:
        boundCtrl = ctrlManager->bindTimeCtrl(idx, this);
        break;
    case FrequencyCtrlKind:
        boundCtrl = ctrlManager->bindFrequencyCtrl(idx, this);
        break;
    default:
        boundCtrl = nullptr;
        break;
    }
}

void ProtocolDropItemDoubleParam::restoreValue()
{
    // The binding, not the selector, decides whether the box is enabled, which undoes a choice
    // made since the last accept.
    const bool unbound = boundCtrl == nullptr;
    // The selector shows the binding in force again, so that a stored
    // protocol never carries a choice that was cancelled.
    selectBoundEntry(ctrlSign);
    if (spinBox != nullptr) {
        spinBox->setEnabled(unbound);
        if (unbound) {
            spinBox->setValue(value);
        }
    }
}

double ProtocolDropItemDoubleParam::ctrlValueOfIndex(int idx) const
{
    if (ctrlManager == nullptr) {
        return 0.0;
    }
    switch (ctrlType) {
    case VoltageCtrlKind:
        return ctrlManager->getVoltageCtrlValue(idx);
    case CurrentCtrlKind:
        return ctrlManager->getCurrentCtrlValue(idx);
    case TimeCtrlKind:
        return ctrlManager->getTimeCtrlValue(idx);
    case FrequencyCtrlKind:
        return ctrlManager->getFrequencyCtrlValue(idx);
    default:
        return 0.0;
    }
}

// Only a preview: neither the kept value nor the binding is written here, so cancelling can still
// return to both.
void ProtocolDropItemDoubleParam::onCtrlWidgetActivated(int cbxIdx)
{
    if (spinBox == nullptr) {
        return;
    }
    if (cbxIdx == 0) {
        spinBox->setEnabled(true);
        return;
    }
    spinBox->setEnabled(false);
    if (followsKind()) {
        spinBox->setValue(ctrlValueOfIndex(cbxIdx));
    }
}

void ProtocolDropItemDoubleParam::onSetCtrlValue(double cv)
{
    // With a control at 50, a sign of -1 and a field of 0 to 1000, the product -50 is limited to
    // 0.
    double newValue = cv * ctrlSign;
    if (spinBox != nullptr) {
        // A bound value stays within the field it feeds: a negated control
        // cannot give a negative duration or frequency.
        newValue = std::clamp(newValue, spinBox->minimum(), spinBox->maximum());
        // An enabled box may hold an edit in progress, so only a disabled one is overwritten; the
        // kept value changes in both cases.
        if (!spinBox->isEnabled()) {
            spinBox->setValue(newValue);
        }
    }
    value = newValue;
    emit setWidgetString();
}

void ProtocolDropItemDoubleParam::setValue(double newValue)
{
    value = newValue;
    if (spinBox != nullptr) {
        spinBox->setValue(newValue);
    }
}

void ProtocolDropItemDoubleParam::setCtrlSign(double sign)
{
    // Nothing is recomputed here; the sign takes effect with the next control value or selector
    // update.
    ctrlSign = sign;
}
