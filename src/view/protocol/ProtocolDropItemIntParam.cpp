/*
 * Keeps a whole-number parameter, with the kept value separate from the spin box being edited. It
 * can follow natural-number controls only, so accepting has a single manager call for binding. As
 * long as a control is bound the spin box is disabled, and onSetCtrlValue supplies the value
 * instead of the user.
 */
#include "view/protocol/ProtocolDropItemIntParam.h"

#include "protocol/ProtocolItemCtrlManager.h"

#include <QComboBox>
#include <QSpinBox>

#include <algorithm>

ProtocolDropItemIntParam::ProtocolDropItemIntParam(ProtocolItemCtrlManager* ctrlManager,
    int ctrlType, int value, const QString& name, QSpinBox* spinBox, const QString& unit)
    : ProtocolDropItemParam(ctrlManager, ctrlType, name, unit)
    , value(value)
    , spinBox(spinBox)
{
    if (spinBox != nullptr) {
        spinBox->setValue(value);
    }
    connect(ctrlComboBox.data(), QOverload<int>::of(&QComboBox::activated), this,
        &ProtocolDropItemIntParam::onCtrlWidgetActivated);
}

ProtocolDropItemIntParam::~ProtocolDropItemIntParam()
{
    // Covers a spin box that never got a parent; otherwise the parent deletes it.
    if (spinBox != nullptr && spinBox->parent() == nullptr) {
        delete spinBox.data();
    }
}

QAbstractSpinBox* ProtocolDropItemIntParam::getSpinBoxWidget() const
{
    return spinBox;
}

void ProtocolDropItemIntParam::setVisible(bool visible)
{
    showRow(visible);
}

void ProtocolDropItemIntParam::updateCtrlList()
{
    if (!followsKind()) {
        return;
    }
    // A field whose minimum is 0 or more gets no negated entries.
    const bool negatedSelectable = spinBox == nullptr || spinBox->minimum() < 0;
    const bool bound = refillSelector(true, negatedSelectable);
    selectBoundEntry(ctrlSign);
    if (spinBox != nullptr) {
        spinBox->setEnabled(!bound);
    }
}

void ProtocolDropItemIntParam::readValue()
{
    if (spinBox != nullptr) {
        value = spinBox->value();
    }
    emit setWidgetString();
}

void ProtocolDropItemIntParam::acceptValue()
{
    if (spinBox != nullptr && spinBox->isEnabled()) {
        value = spinBox->value();
    }
    // Without a manager, or for a kind that follows no control, any earlier binding is dropped
    // while the typed value is still kept.
    if (ctrlManager != nullptr && followsKind()) {
        boundCtrl = ctrlManager->bindNaturalNumCtrl(ctrlComboBox->currentIndex(), this);
    } else {
        boundCtrl = nullptr;
    }
}

void ProtocolDropItemIntParam::restoreValue()
{
    const bool unbound = boundCtrl == nullptr;
    // The selector shows the binding in force again, so that a stored
    // protocol never carries a choice that was cancelled.
    selectBoundEntry(ctrlSign);
    if (spinBox != nullptr) {
        spinBox->setEnabled(unbound);
        // With no binding the kept value returns: a count kept at 5 and edited to 8 shows 5 again.
        if (unbound) {
            spinBox->setValue(value);
        }
    }
}

void ProtocolDropItemIntParam::onCtrlWidgetActivated(int cbxIdx)
{
    if (spinBox == nullptr) {
        return;
    }
    if (cbxIdx == 0) {
        spinBox->setEnabled(true);
        return;
    }
    // Choosing a control locks the box at once, and acceptValue relies on this to skip the
    // previewed number.
    spinBox->setEnabled(false);
    if (followsKind() && ctrlManager != nullptr) {
        spinBox->setValue(ctrlManager->getNaturalNumCtrlValue(cbxIdx));
    }
}

void ProtocolDropItemIntParam::onSetCtrlValue(int cv)
{
    // With a control at 3, a sign of -1 and a field of 1 to 100, the product -3 is raised to 1.
    int newValue = cv * ctrlSign;
    if (spinBox != nullptr) {
        // A bound count stays within its field: a negated control cannot give
        // a negative repetition number or a zero scale factor.
        newValue = std::clamp(newValue, spinBox->minimum(), spinBox->maximum());
        if (!spinBox->isEnabled()) {
            spinBox->setValue(newValue);
        }
    }
    value = newValue;
    emit setWidgetString();
}

// Stores the number as given, while the spin box limits what it shows, so pass a value within its
// range. The list text is not announced as changed here.
void ProtocolDropItemIntParam::setValue(int newValue)
{
    value = newValue;
    if (spinBox != nullptr) {
        spinBox->setValue(newValue);
    }
}

void ProtocolDropItemIntParam::setCtrlSign(int sign)
{
    ctrlSign = sign;
}
