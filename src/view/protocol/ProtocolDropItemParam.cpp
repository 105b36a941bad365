/*
 * Builds the labels and the control selector of one parameter row, shows or hides that row, and
 * keeps the selector in step with the protocol's controls. refillSelector fetches the controls of
 * the row's kind into ctrlList and rebuilds the entries from it. selectBoundEntry then turns
 * boundCtrl and a sign into an entry number of that same list, so it relies on a refill having run
 * first. The widgets are held through QPointer because a dialog that owns them may delete them
 * before the parameter goes.
 */
#include "view/protocol/ProtocolDropItemParam.h"

#include "protocol/ProtocolCtrl.h"
#include "protocol/ProtocolItemCtrlManager.h"
#include "view/protocol/ProtocolDropItem.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QStandardItem>
#include <QStandardItemModel>

const char* const ProtocolDropItemParam::NoControlsText = "<No controls>";
const char* const ProtocolDropItemParam::NegatedPrefix = "- ";

namespace {

// Deletes a widget that no dialog has taken.
template <typename W> void deleteIfOrphan(QPointer<W>& widget)
{
    // A widget with a parent is left to that parent; if the parent has already deleted it, the
    // QPointer reads null and nothing is deleted twice.
    if (widget != nullptr && widget->parent() == nullptr) {
        delete widget.data();
    }
}

QString ctrlName(ProtocolCtrl* ctrl)
{
    // A control that is no drop item, or a null pointer, gives an empty name.
    const auto* item = dynamic_cast<const ProtocolDropItem*>(ctrl);
    return item != nullptr ? item->getCtrlName() : QString();
}

} // namespace

ProtocolDropItemParam::ProtocolDropItemParam(
    ProtocolItemCtrlManager* ctrlManager, int ctrlType, const QString& name, const QString& unit)
    : QObject(nullptr)
    , ctrlManager(ctrlManager)
    , ctrlType(ctrlType)
    , nameLabel(new QLabel(name))
    , unitLabel(new QLabel(unit))
    , ctrlComboBox(new QComboBox)
{
    ctrlComboBox->addItem(QString::fromLatin1(NoControlsText));
}

ProtocolDropItemParam::~ProtocolDropItemParam()
{
    deleteIfOrphan(nameLabel);
    deleteIfOrphan(unitLabel);
    deleteIfOrphan(ctrlComboBox);
}

void ProtocolDropItemParam::setName(const QString& name)
{
    if (nameLabel != nullptr) {
        nameLabel->setText(name);
    }
}

void ProtocolDropItemParam::setUnit(const QString& unit)
{
    if (unitLabel != nullptr) {
        unitLabel->setText(unit);
    }
}

void ProtocolDropItemParam::showRow(bool show)
{
    // Kept even when the widgets have no parent yet and are not shown, so isVisible() tells what
    // was asked for, not what is on screen.
    visible = show;
    QWidget* widgets[] = {nameLabel, getSpinBoxWidget(), unitLabel, ctrlComboBox};
    for (QWidget* widget : widgets) {
        // A widget without a parent would become a window of its own.
        if (widget != nullptr && (widget->parent() != nullptr || !show)) {
            widget->setVisible(show);
        }
    }
}

bool ProtocolDropItemParam::refillSelector(bool followsKind, bool negatedSelectable)
{
    ctrlList = nullptr;
    if (ctrlManager != nullptr && followsKind) {
        switch (ctrlType) {
        case VoltageCtrlKind:
            ctrlList = &ctrlManager->updateVoltageCtrls();
            break;
        case CurrentCtrlKind:
            ctrlList = &ctrlManager->updateCurrentCtrls();
            break;
        case TimeCtrlKind:
            ctrlList = &ctrlManager->updateTimeCtrls();
            break;
        case FrequencyCtrlKind:
            ctrlList = &ctrlManager->updateFrequencyCtrls();
            break;
        case NaturalNumCtrlKind:
            ctrlList = &ctrlManager->updateNaturalNumCtrls();
            break;
        default:
            break;
        }
    }
    // Entry 0 stays, as it stands for "unbound" whatever the list holds.
    while (ctrlComboBox->count() > 1) {
        ctrlComboBox->removeItem(ctrlComboBox->count() - 1);
    }
    if (ctrlList == nullptr || ctrlList->empty()) {
        boundCtrl = nullptr;
        return false;
    }
    auto* model = qobject_cast<QStandardItemModel*>(ctrlComboBox->model());
    bool boundFound = false;
    for (std::size_t k = 0; k < ctrlList->size(); k++) {
        ProtocolCtrl* ctrl = (*ctrlList)[k];
        const QString name = ctrlName(ctrl);
        ctrlComboBox->addItem(name);
        ctrlComboBox->addItem(QString::fromLatin1(NegatedPrefix) + name);
        // The negated entry is disabled, not left out, so that the numbering 2k + 1 and 2k + 2
        // still holds for the controls after it.
        if (!negatedSelectable && model != nullptr) {
            if (QStandardItem* negated = model->item(ctrlComboBox->count() - 1)) {
                negated->setEnabled(false);
            }
        }
        if (ctrl == boundCtrl) {
            boundFound = true;
        }
    }
    // A control that has left the list is dropped here, so that boundCtrl does not go on pointing
    // to one that may be gone.
    if (!boundFound) {
        boundCtrl = nullptr;
    }
    return boundFound;
}

void ProtocolDropItemParam::selectBoundEntry(double sign)
{
    int entry = 0;
    if (boundCtrl != nullptr && ctrlList != nullptr) {
        for (std::size_t k = 0; k < ctrlList->size(); k++) {
            if ((*ctrlList)[k] == boundCtrl) {
                // For the second control (k = 1) a sign of +1 gives entry 3 and -1 gives entry 4;
                // a sign of 0 counts as negated.
                entry = static_cast<int>(2 * k) + (sign > 0.0 ? 1 : 2);
                break;
            }
        }
    }
    if (entry < ctrlComboBox->count()) {
        ctrlComboBox->setCurrentIndex(entry);
    }
}
