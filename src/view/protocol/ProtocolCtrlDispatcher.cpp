/*
 * Passes each change of a panel control on to one bound editor widget and then has the optional
 * drop item accept it. Each concrete class reads the widget's value once, at construction, and its
 * bool, int or double base stores it as savedValue. A change goes through onCtrlChanged, which
 * sets the widget and then calls acceptNextItem; restoreSavedValue sends the stored value down the
 * same path. Widget and item are held by QPointer, so either may be deleted before the dispatcher.
 */
#include "view/protocol/ProtocolCtrlDispatcher.h"

#include "view/protocol/ProtocolDropItem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

ProtocolCtrlDispatcher::ProtocolCtrlDispatcher(ProtocolDropItem* nextItem)
    : QObject(nullptr)
    , nextItem(nextItem)
{ }

ProtocolCtrlDispatcher::~ProtocolCtrlDispatcher() = default;

void ProtocolCtrlDispatcher::acceptNextItem()
{
    // QPointer turns null when the item is deleted, so no call reaches an item that is gone.
    if (nextItem != nullptr) {
        nextItem->onAcceptPropertyDialog();
    }
}

ProtocolBoolCtrlDispatcher::ProtocolBoolCtrlDispatcher(bool value, ProtocolDropItem* nextItem)
    : ProtocolCtrlDispatcher(nextItem)
    , savedValue(value)
{ }

// Reads the parameter, not bound, because the base is constructed before that member.
ProtocolCheckBoxCtrlDispatcher::ProtocolCheckBoxCtrlDispatcher(
    QCheckBox* boundCheckBox, ProtocolDropItem* nextItem)
    : ProtocolBoolCtrlDispatcher(boundCheckBox != nullptr && boundCheckBox->isChecked(), nextItem)
    , bound(boundCheckBox)
{ }

void ProtocolCheckBoxCtrlDispatcher::onCtrlChanged(bool value)
{
    if (bound == nullptr) {
        return;
    }
    // The widget must hold the value before the item is asked to accept, since that call passes no
    // value.
    bound->setChecked(value);
    acceptNextItem();
}

void ProtocolCheckBoxCtrlDispatcher::restoreSavedValue()
{
    onCtrlChanged(savedValue);
}

ProtocolIntCtrlDispatcher::ProtocolIntCtrlDispatcher(int value, ProtocolDropItem* nextItem)
    : ProtocolCtrlDispatcher(nextItem)
    , savedValue(value)
{ }

ProtocolSpinBoxCtrlDispatcher::ProtocolSpinBoxCtrlDispatcher(
    QSpinBox* boundSpinBox, ProtocolDropItem* nextItem)
    : ProtocolIntCtrlDispatcher(boundSpinBox != nullptr ? boundSpinBox->value() : 0, nextItem)
    , bound(boundSpinBox)
{ }

void ProtocolSpinBoxCtrlDispatcher::onCtrlChanged(int value)
{
    if (bound == nullptr) {
        return;
    }
    bound->setValue(value);
    acceptNextItem();
}

void ProtocolSpinBoxCtrlDispatcher::restoreSavedValue()
{
    onCtrlChanged(savedValue);
}

// Without a combo the saved index is -1, Qt's index for no selection; restoring -1 to a combo
// clears its selection again.
ProtocolComboBoxCtrlDispatcher::ProtocolComboBoxCtrlDispatcher(
    QComboBox* boundComboBox, ProtocolDropItem* nextItem)
    : ProtocolIntCtrlDispatcher(
        boundComboBox != nullptr ? boundComboBox->currentIndex() : -1, nextItem)
    , bound(boundComboBox)
{ }

void ProtocolComboBoxCtrlDispatcher::onCtrlChanged(int value)
{
    if (bound == nullptr) {
        return;
    }
    bound->setCurrentIndex(value);
    acceptNextItem();
}

void ProtocolComboBoxCtrlDispatcher::restoreSavedValue()
{
    onCtrlChanged(savedValue);
}

ProtocolDoubleCtrlDispatcher::ProtocolDoubleCtrlDispatcher(double value, ProtocolDropItem* nextItem)
    : ProtocolCtrlDispatcher(nextItem)
    , savedValue(value)
{ }

ProtocolDoubleSpinBoxCtrlDispatcher::ProtocolDoubleSpinBoxCtrlDispatcher(
    QDoubleSpinBox* boundSpinBox, ProtocolDropItem* nextItem)
    : ProtocolDoubleCtrlDispatcher(boundSpinBox != nullptr ? boundSpinBox->value() : 0.0, nextItem)
    , bound(boundSpinBox)
{ }

void ProtocolDoubleSpinBoxCtrlDispatcher::onCtrlChanged(double value)
{
    if (bound == nullptr) {
        return;
    }
    bound->setValue(value);
    acceptNextItem();
}

void ProtocolDoubleSpinBoxCtrlDispatcher::restoreSavedValue()
{
    onCtrlChanged(savedValue);
}
