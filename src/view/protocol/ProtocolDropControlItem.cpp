/*
 * Builds the list item and panel of a protocol-wide control and carries its value between editor,
 * kept state and bound parameters. A Kind row drives the shared constructor, which picks a free
 * name, creates the editor and connects its change signal straight to valueChanged. Edits
 * therefore go out at once, while name and value are kept only on accept; reject writes the kept
 * ones back into the editors. Natural numbers use intSpinBox and intValue instead of valueSpinBox
 * and value, and override the steps that show, take or print the value. Each concrete constructor
 * ends by setting the list text.
 */
#include "view/protocol/ProtocolDropControlItem.h"

#include "protocol/ProtocolItemCtrlManager.h"
#include "view/protocol/DoubleSpinBoxSetup.h"
#include "view/protocol/ProtocolDropItemParam.h"
#include "view/protocol/ProtocolIcon.h"

#include <QColor>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <array>

namespace {

// Five columns match the five stretches set in the constructor; the name field takes two of them
// and the error label spans the whole width.
constexpr int GridColumns = 5;
constexpr int NameRow = 2;
constexpr int NameErrorRow = 3;

// One name counter per control kind for the whole run.
std::array<int, 5> ctrlNameCounters = {0, 0, 0, 0, 0};

// clang-format off
const ProtocolDropControlItem::Kind VoltageKind {
    ProtocolDropItem::VoltageCtrl, ":imgs/voltage control.png", "Voltage control property panel",
    "Adds a control for voltage values in main protocol view", "voltage ctrl%1", 100.0,
    ProtocolDropControlItem::Kind::StimulusRange, SpinBoxRangeSymmetric};
const ProtocolDropControlItem::Kind CurrentKind {
    ProtocolDropItem::CurrentCtrl, ":imgs/current control.png", "Current control property panel",
    "Adds a control for current values in main protocol view", "current ctrl%1", 1.0,
    ProtocolDropControlItem::Kind::StimulusRange, SpinBoxRangeSymmetric};
const ProtocolDropControlItem::Kind TimeKind {
    ProtocolDropItem::TimeCtrl, ":imgs/time control.png", "Time control property panel",
    "Adds a control for time values in main protocol view", "time ctrl%1", 100.0,
    ProtocolDropControlItem::Kind::TimeRange, SpinBoxRangeSymmetric};
const ProtocolDropControlItem::Kind FrequencyKind {
    ProtocolDropItem::FrequencyCtrl, ":imgs/frequency control.png", "Frequency control property panel",
    "Adds a control for frequency values in main protocol view", "frequency ctrl%1", 10.0,
    ProtocolDropControlItem::Kind::FrequencyRange, SpinBoxRangeFull};
const ProtocolDropControlItem::Kind NaturalNumKind {
    ProtocolDropItem::NaturalNumCtrl, ":imgs/number control.png", "Natural number control property panel",
    "Adds a control for natural numbers in main protocol view", "num ctrl%1", 1.0,
    ProtocolDropControlItem::Kind::NoRange, SpinBoxRangeFull};
// clang-format on

} // namespace

ProtocolDropControlItem::ProtocolDropControlItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int stimulusModality, int listItemType,
    const Kind& kind)
    : ProtocolDropItem(device, ctrlManager, holding, stimulusModality, listItemType)
{
    disableReceiveData();
    QListWidgetItem::setBackground(QColor(255, 242, 222));
    setColumnStretches(2, 2, 2, 3, 1);

    setIcon(protocolIcon(QString::fromLatin1(kind.icon)));
    setText(QString());
    propertyDialog->setWindowTitle(QString::fromLatin1(kind.title));
    setDescription(QString::fromLatin1(kind.description));
    ctrlType = kind.ctrlType;

    // The kind's next number, skipping names the protocol already has.
    const QStringList taken = otherCtrlNames();
    // ctrlType indexes the five counters, so it must stay within 0 to 4. The counter moves on for
    // skipped names too: if "voltage ctrl0" is taken when the counter is 0, the control becomes
    // "voltage ctrl1" and the counter is left at 2.
    int& counter = ctrlNameCounters[static_cast<std::size_t>(kind.ctrlType)];
    do {
        name = QString::fromLatin1(kind.namePattern).arg(counter++);
    } while (taken.contains(name));
    nameEdit = new QLineEdit(name);

    QWidget* editor = nullptr;
    // valueSpinBox stays null in this branch, so code shared with natural numbers must not reach
    // it without a check or an override.
    if (kind.ctrlType == NaturalNumCtrl) {
        intValue = 1;
        intSpinBox = new QSpinBox;
        intSpinBox->setRange(1, 100);
        intSpinBox->setValue(intValue);
        unitLabel = new QLabel(QString());
        connect(intSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            QOverload<int>::of(&ProtocolDropControlItem::valueChanged));
        editor = intSpinBox;
    } else {
        RangedMeasurement_t range;
        if (kind.range == Kind::StimulusRange) {
            range = stimulusRange;
        } else if (kind.range == Kind::TimeRange) {
            range = timeRange;
        } else {
            range = frequencyRange;
        }
        value = kind.defaultValue;
        valueSpinBox = setDoubleSpinBoxRange(new QDoubleSpinBox, range, kind.mode);
        valueSpinBox->setValue(value);
        unitLabel = new QLabel(rangeUnitText(range));
        // Connected after the start value is set, so building the control emits no valueChanged.
        connect(valueSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            QOverload<double>::of(&ProtocolDropControlItem::valueChanged));
        editor = valueSpinBox;
    }

    paramsLayout->addWidget(new QLabel(QStringLiteral("Name")), NameRow, 0, Qt::AlignRight);
    paramsLayout->addWidget(nameEdit, NameRow, 1, 1, 2);
    paramsLayout->addWidget(editor, NameRow, 3);
    paramsLayout->addWidget(unitLabel, NameRow, 4);

    nameErrorLabel = new QLabel;
    nameErrorLabel->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    paramsLayout->addWidget(nameErrorLabel, NameErrorRow, 0, 1, GridColumns);
    nameErrorLabel->setVisible(false);
}

QString ProtocolDropControlItem::getLabelText() const
{
    return unitLabel->text();
}

void ProtocolDropControlItem::openPropertyDialog()
{
    runPropertyDialog(false);
}

// Walks the manager's five lists and casts each control across to its list item, which supplies
// the name. This control is left out so that its own name does not count as taken; without a
// manager no name does.
QStringList ProtocolDropControlItem::otherCtrlNames() const
{
    QStringList names;
    if (ctrlManager == nullptr) {
        return names;
    }
    const ProtocolItemCtrlManager::CtrlList* lists[] = {&ctrlManager->updateVoltageCtrls(),
        &ctrlManager->updateCurrentCtrls(), &ctrlManager->updateTimeCtrls(),
        &ctrlManager->updateFrequencyCtrls(), &ctrlManager->updateNaturalNumCtrls()};
    for (const ProtocolItemCtrlManager::CtrlList* list : lists) {
        for (ProtocolCtrl* ctrl : *list) {
            const auto* item = dynamic_cast<const ProtocolDropItem*>(ctrl);
            if (item != nullptr && item != this) {
                names.append(item->getCtrlName());
            }
        }
    }
    return names;
}

// The reserved forms keep bindings by name unambiguous: a control called "- a" would read the same
// as the negated control "a". Comparisons are case-sensitive, so "Ctrl" and "ctrl" are different
// names.
QString ProtocolDropControlItem::nameRefusal(const QString& candidate) const
{
    if (candidate == QLatin1String(ProtocolDropItemParam::NoControlsText)) {
        return QStringLiteral("\"%1\" cannot be a control name")
            .arg(QLatin1String(ProtocolDropItemParam::NoControlsText));
    }
    if (candidate.startsWith(QLatin1String(ProtocolDropItemParam::NegatedPrefix))) {
        return QStringLiteral("A control name cannot start with \"%1\"")
            .arg(QLatin1String(ProtocolDropItemParam::NegatedPrefix));
    }
    if (otherCtrlNames().contains(candidate)) {
        return QStringLiteral("Another control is already named \"%1\"").arg(candidate);
    }
    return QString();
}

void ProtocolDropControlItem::showNameRefusal(const QString& reason)
{
    nameErrorLabel->setText(reason);
    nameErrorLabel->setVisible(!reason.isEmpty());
}

void ProtocolDropControlItem::takeEditorValue()
{
    value = valueSpinBox->value();
}

void ProtocolDropControlItem::showKeptValue()
{
    valueSpinBox->setValue(value);
}

// A refusal returns before anything is stored, so the kept name and value change together or not
// at all.
void ProtocolDropControlItem::onAcceptPropertyDialog()
{
    const QString candidate = nameEdit->text();
    // The name in force is always kept; a new one must not break bindings by
    // name.
    if (candidate != name) {
        const QString reason = nameRefusal(candidate);
        if (!reason.isEmpty()) {
            showNameRefusal(reason);
            return;
        }
    }
    showNameRefusal(QString());
    // Name and value are stored before the list text is rebuilt from them and before updateItem is
    // emitted, so receivers find the new ones.
    name = candidate;
    takeEditorValue();
    onSetString();
    emit updateItem();
    closeDialog(true);
}

// Also undoes edits that bound parameters have already followed: with 100 kept and 120 entered,
// setting the editor back to 100 changes it and so emits valueChanged(100).
void ProtocolDropControlItem::onRejectPropertyDialog()
{
    nameEdit->setText(name);
    showKeptValue();
    showNameRefusal(QString());
    closeDialog(false);
}

void ProtocolDropControlItem::onSetString()
{
    setText(QStringLiteral("%1: %2").arg(name, numberText(value)));
}

// Only remembers the level; the control's value, editor and list text do not depend on it.
void ProtocolDropControlItem::onUpdateHold(double newHolding)
{
    holding = newHolding;
}

void ProtocolDropControlItem::setStimulusRange(RangedMeasurement_t range)
{
    // Time and frequency editors keep their own ranges, and the natural number has no valueSpinBox
    // to set.
    if (ctrlType != VoltageCtrl && ctrlType != CurrentCtrl) {
        return;
    }
    stimulusRange = range;
    setDoubleSpinBoxRange(valueSpinBox, range, SpinBoxRangeSymmetric);
    unitLabel->setText(rangeUnitText(range));
    // The accept path reads the value back from the editor, which may have been clamped to the new
    // range, and rebuilds the list text.
    onAcceptPropertyDialog();
}

ProtocolDropVoltageControlItem::ProtocolDropVoltageControlItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropControlItem(device, ctrlManager, holding, 0, listItemType, VoltageKind)
{
    // Called here and not in the shared constructor, where a virtual call would run
    // ProtocolDropControlItem's own version and, for a natural number, print value instead of
    // intValue.
    onSetString();
}

ProtocolDropCurrentControlItem::ProtocolDropCurrentControlItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropControlItem(device, ctrlManager, holding, 2, listItemType, CurrentKind)
{
    onSetString();
}

ProtocolDropTimeControlItem::ProtocolDropTimeControlItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropControlItem(device, ctrlManager, holding, 0, listItemType, TimeKind)
{
    onSetString();
}

ProtocolDropFrequencyControlItem::ProtocolDropFrequencyControlItem(const ProtocolDeviceInfo* device,
    ProtocolItemCtrlManager* ctrlManager, double holding, int listItemType)
    : ProtocolDropControlItem(device, ctrlManager, holding, 0, listItemType, FrequencyKind)
{
    onSetString();
}

ProtocolDropNaturalNumControlItem::ProtocolDropNaturalNumControlItem(
    const ProtocolDeviceInfo* device, ProtocolItemCtrlManager* ctrlManager, double holding,
    int listItemType)
    : ProtocolDropControlItem(device, ctrlManager, holding, 0, listItemType, NaturalNumKind)
{
    onSetString();
}

// value keeps its initial 0.0 for this kind, so the text has to come from intValue, as in "num
// ctrl0: 1".
void ProtocolDropNaturalNumControlItem::onSetString()
{
    setText(QStringLiteral("%1: %2").arg(name, QString::number(intValue)));
}

// The base version would go through valueSpinBox, which is null for this kind.
void ProtocolDropNaturalNumControlItem::takeEditorValue()
{
    intValue = intSpinBox->value();
}

// As in the base version, a number that changes here is emitted through valueChanged, in this case
// as an int, so bound parameters return to it on reject.
void ProtocolDropNaturalNumControlItem::showKeptValue()
{
    intSpinBox->setValue(intValue);
}
