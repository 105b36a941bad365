/*
 * Carries one protocol's settings between the editor's widgets, their copies in the property panel
 * and the copies made for a start. The editor's widgets hold the values: getters read them
 * directly, and a panel edit goes straight to them through a dispatcher, which also keeps the
 * value Cancel restores, so OK has only the name left to take over. For a start, latchStatus or
 * prepareDeviceItems comes first, because copyAnalysisCursors and prepareTriggerEvents test the
 * status it latches. Validity of the protocol, its analyses and its triggers is kept in separate
 * flags that together with the inhibited flag colour the row.
 */
#include "view/protocol/ProtocolWidget.h"

#include "analysis/AnalysisCursor.h"
#include "analysis/AnalysisCursorCopy.h"
#include "protocol/ProtocolDeviceInfo.h"
#include "protocol/ProtocolItem.h"
#include "protocol/ProtocolXRampItem.h"
#include "protocol/ProtocolXSinItem.h"
#include "protocol/ProtocolXStepTStepItem.h"
#include "protocol/StoredProtocolRules.h"
#include "ui/ModalSeam.h"
#include "view/protocol/DoubleSpinBoxSetup.h"
#include "view/protocol/ProtocolCtrlDispatcher.h"
#include "view/protocol/ProtocolDropControlItem.h"
#include "view/protocol/ProtocolPreview.h"
#include "view/protocol/ProtocolPropertyDialog.h"
#include "view/protocol/StoredProtocolEditor.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

namespace {

// Panel rows of the fixed settings; the protocol-wide controls follow.
constexpr int NameRow = 0;
constexpr int HoldingRow = 1;
constexpr int HoldingRefRow = 2;
constexpr int SweepsRow = 3;
constexpr int CurrentRangeRow = 4;
constexpr int VoltageRangeRow = 5;
constexpr int SamplingRateRow = 6;
// Controls are placed from this row down, so a new fixed setting has to be inserted above it and
// this value raised with it.
constexpr int FirstControlRow = 7;

constexpr int PanelFieldMinimumWidth = 50;

QString rangeText(const RangedMeasurement_t& range)
{
    return rangeUnitText(range);
}

} // namespace

// The clamping side and operation mode parts are not constructed yet when this runs, as this class
// is their base. The editor is handed this here, so during its creation it must not call the
// operations those parts supply.
ProtocolWidget::ProtocolWidget(const ProtocolDeviceInfo* device, const QString& name,
    ProtocolPropertyDialog* propertyDialog, int episodic, int clampingModality)
    : QObject(nullptr)
    , QListWidgetItem(nullptr, QListWidgetItem::Type)
    , stimulusRange(std::make_unique<RangedMeasurement_t>())
    , device(device)
    , name(name)
    , propertyDialog(propertyDialog)
    , episodic(episodic)
    , clampingModality(clampingModality)
{
    setBackground(QColor(191, 255, 191, 255));
    if (device != nullptr) {
        // Without a device the limit stays 0.
        maxTriggerEvents = device->getMaxOutputTriggerEventsNum();
    }
    // The editor gets a raw pointer to stimulusRange, which is why the range is created in the
    // initializer list and released after the editor in the destructor.
    editor = StoredProtocolEditor::create(
        episodic, clampingModality, device, stimulusRange.get(), this, name);
    // create may answer null; the cached widget pointers then stay null and every getter below
    // falls back to a default, such as 0 sweeps or index -1.
    if (editor != nullptr) {
        holdSpinBox = editor->getHoldSpinBox();
        holdRefCheckBox = editor->getHoldRefCheckBox();
        sweepsSpinBox = editor->getSweepsSpinBox();
        currentRangeComboBox = editor->getCurrentRangeComboBox();
        voltageRangeComboBox = editor->getVoltageRangeComboBox();
        samplingRateComboBox = editor->getSamplingRateComboBox();
    }
    updateItemText();
    if (propertyDialog != nullptr) {
        panelGrid = propertyDialog->getControlsGrid();
        panelButtonRow = propertyDialog->getButtonRow();
    }
    // The size set here bounds setRunFlag: only flags 0 and 1 exist.
    runFlags.assign(2, false);
}

// The order matters: the editor goes first, while the stimulus range it points to still exists. An
// open panel is then taken down, since its widgets sit in the dialog's layouts and would otherwise
// outlive the protocol their connections refer to.
ProtocolWidget::~ProtocolWidget()
{
    editor.reset();
    if (panelOpen) {
        clearPropertyPanel();
        closePanelDialog();
    } else if (propertyDialog != nullptr && propertyDialog->getShownProtocol() == this) {
        // The dialog may still name this protocol although no panel is open; it is then only told
        // to forget it and its visibility is left alone.
        propertyDialog->setShownProtocol(nullptr);
    }
    dispatchers.clear();
    deviceItems.clear();
    deviceAnalysisCursors.clear();
    deviceTriggerEvents.clear();
    stimulusRange.reset();
}

// Row and identity.

void ProtocolWidget::setShortcutIndex(int index)
{
    shortcutIndex = index;
    updateItemText();
}

// Index 0 is a real shortcut, so the test is >= 0: the name "Ramp" with index 0 gives "Ramp (0)",
// with -1 just "Ramp". arg() applies to the suffix alone, so a "%1" inside a protocol name is left
// as typed.
void ProtocolWidget::updateItemText()
{
    if (shortcutIndex >= 0) {
        setText(name + QStringLiteral(" (%1)").arg(shortcutIndex));
    } else {
        setText(name);
    }
}

// Has to be called after each change of one of the four flags; setValid, setTriggerEvents and
// onCheckAnalysisValid do so.
void ProtocolWidget::updateBackground()
{
    const RowColour c = protocolRowColour(valid, inhibited, analysisValid, triggersWithinLimit);
    setBackground(QColor(c.red, c.green, c.blue, 255));
}

// Settings read from the editor.

int ProtocolWidget::comboIndex(const QComboBox* combo)
{
    return combo != nullptr ? combo->currentIndex() : -1;
}

// Refreshes value and prefix in the holding field and returns a copy; the unit string is left as
// the field already has it. The value is 0 when the spin box is gone.
Measurement_t ProtocolWidget::getHolding()
{
    holding.value = holdSpinBox != nullptr ? holdSpinBox->value() : 0.0;
    holding.prefix = stimulusRange->prefix;
    return holding;
}

bool ProtocolWidget::isHoldingReferenced() const
{
    return holdRefCheckBox != nullptr && holdRefCheckBox->isChecked();
}

int ProtocolWidget::getSweeps() const
{
    return sweepsSpinBox != nullptr ? sweepsSpinBox->value() : 0;
}

int ProtocolWidget::getStimulusRangePrefix() const
{
    return stimulusRange->prefix;
}

// The first entry of the combo is "None", so index 0 gives -1 and index 3 gives 2. A missing combo
// or an empty selection also gives -1, which callers cannot tell from "None".
int ProtocolWidget::getSamplingRateIdx() const
{
    const int index = comboIndex(samplingRateComboBox);
    return index >= 0 ? index - 1 : -1;
}

std::vector<ProtocolDropItem*> ProtocolWidget::getDropItems() const
{
    return editor != nullptr ? editor->getProtocolItems() : std::vector<ProtocolDropItem*>();
}

// The shortcut is written last because the assignment from the editor replaces the whole record.
// Without an editor only the shortcut is set and the other fields keep what the caller had in
// them.
void ProtocolWidget::getProtocol(YAML::ProtocolFields& record) const
{
    if (editor != nullptr) {
        record = editor->getProtocol();
    }
    record.shortcutIndex = shortcutIndex;
}

// Passes the record to the editor only; this method does not take over the record's shortcut,
// which is set through setShortcutIndex.
void ProtocolWidget::setProtocol(const YAML::ProtocolFields& record)
{
    if (editor != nullptr) {
        editor->setProtocol(record);
    }
}

void ProtocolWidget::setHoldingDelta(Measurement_t value)
{
    if (editor != nullptr) {
        editor->onHoldingChanged(value);
    }
}

int ProtocolWidget::openEditor()
{
    if (editor == nullptr || editor->dialog() == nullptr) {
        return QDialog::Rejected;
    }
    return ModalSeam::exec(*editor->dialog());
}

// Written by the full preview.

void ProtocolWidget::setExpandedItems(std::vector<ProtocolItem*> items)
{
    expandedItems = std::move(items);
}

// Changes only the computed status. A start goes on seeing the latched one until latchStatus runs
// again, and the row colour does not depend on either.
void ProtocolWidget::setStatus(int status)
{
    computedStatus = status;
}

// Only the pointer is kept, so the list has to stay alive until another one, or null, is set.
void ProtocolWidget::setTimingEntries(const ProtocolTimingList* entries)
{
    timingEntries = entries;
}

void ProtocolWidget::setStimulusExtent(RangedMeasurement_t extent)
{
    stimulusExtent = std::move(extent);
}

void ProtocolWidget::setValid(bool isValid)
{
    valid = isValid;
    updateBackground();
}

// Used by the editor.

MinimalProtocolPreview* ProtocolWidget::getPropertyPanelPreview() const
{
    return propertyDialog != nullptr ? propertyDialog->getPreview() : nullptr;
}

// Without a dialog the answer is the same as for a hidden one: false and a cleared name.
bool ProtocolWidget::getPropertyPanelProtocolName(QString& shownName) const
{
    if (propertyDialog == nullptr) {
        shownName.clear();
        return false;
    }
    return propertyDialog->getShownName(shownName);
}

// Written by the cursors manager.

void ProtocolWidget::setAnalysisCursors(std::vector<AnalysisCursor*> cursors)
{
    analysisCursors = std::move(cursors);
}

// The limit check wants pointers to const, hence the second vector. The warning and the row colour
// both follow the new result, so they are updated after it.
void ProtocolWidget::setTriggerEvents(std::vector<DigitalTrigger*> events)
{
    triggerEvents = std::move(events);
    const std::vector<const DigitalTrigger*> view(triggerEvents.begin(), triggerEvents.end());
    // The leading :: selects the free function; the plain name would be the bool member that is
    // being assigned.
    triggersWithinLimit = ::triggersWithinLimit(view, maxTriggerEvents);
    if (editor != nullptr) {
        editor->setTriggerWarningVisible(!triggersWithinLimit);
    }
    updateBackground();
}

// A protocol without an editor counts as having valid analyses.
void ProtocolWidget::onCheckAnalysisValid()
{
    analysisValid = editor == nullptr || editor->areAnalysesValid();
    updateBackground();
}

// Start road.

void ProtocolWidget::latchStatus()
{
    latchedStatus = computedStatus;
}

ProtocolApplicationStatus_t ProtocolWidget::getStatus() const
{
    return static_cast<ProtocolApplicationStatus_t>(latchedStatus);
}

// Latches the status itself and copies the segments only when it is ProtocolStarted. Otherwise the
// copies of the previous start stay in the list, so callers have to check getStatus before they
// use getDeviceItems.
void ProtocolWidget::prepareDeviceItems()
{
    latchStatus();
    if (latchedStatus != ProtocolStarted) {
        return;
    }
    // The copies are owned here and are independent of the preview's segments, which
    // setExpandedItems may replace at any time.
    deviceItems.clear();
    for (const ProtocolItem* item : expandedItems) {
        if (item == nullptr) {
            continue;
        }
        // The kind picks the class to copy, since copying through the base would lose the derived
        // fields. An item whose class does not match its kind, or whose kind has no case here, is
        // left out; a new segment kind needs its own case.
        switch (item->kind) {
        case ProtocolItem::stepKind:
            if (const auto* step = dynamic_cast<const ProtocolXStepTStepItem*>(item)) {
                deviceItems.push_back(std::make_unique<ProtocolXStepTStepItem>(*step));
            }
            break;
        case ProtocolItem::rampKind:
            if (const auto* ramp = dynamic_cast<const ProtocolXRampItem*>(item)) {
                deviceItems.push_back(std::make_unique<ProtocolXRampItem>(*ramp));
            }
            break;
        case ProtocolItem::sinKind:
            if (const auto* sine = dynamic_cast<const ProtocolXSinItem*>(item)) {
                deviceItems.push_back(std::make_unique<ProtocolXSinItem>(*sine));
            }
            break;
        default:
            break;
        }
    }
}

// Both bounds are inclusive: with 2 and 4, cursors of kinds 2, 3 and 4 are copied. Relies on the
// status latched for this start and leaves the old copies untouched when that is not
// ProtocolStarted.
void ProtocolWidget::copyAnalysisCursors(int firstKind, int lastKind)
{
    if (latchedStatus != ProtocolStarted) {
        return;
    }
    deviceAnalysisCursors.clear();
    for (const AnalysisCursor* cursor : analysisCursors) {
        if (cursor == nullptr || cursor->kind < firstKind || cursor->kind > lastKind) {
            continue;
        }
        if (std::unique_ptr<AnalysisCursor> copy = copyAnalysisCursor(*cursor)) {
            deviceAnalysisCursors.push_back(std::move(copy));
        }
    }
}

// Like the cursors, copied only for a latched ProtocolStarted. selectTriggerEvents answers indexes
// into triggerEvents chosen by count and device limit; null entries among them are dropped, so
// fewer events than selected may result.
void ProtocolWidget::prepareTriggerEvents()
{
    if (latchedStatus != ProtocolStarted) {
        return;
    }
    deviceTriggerEvents.clear();
    for (std::size_t i : selectTriggerEvents(triggerEvents.size(), maxTriggerEvents)) {
        if (triggerEvents[i] != nullptr) {
            deviceTriggerEvents.push_back(std::make_unique<DigitalTrigger>(*triggerEvents[i]));
        }
    }
}

// The pointers remain owned by deviceItems and are valid until the next prepareDeviceItems of a
// started protocol or the end of this object.
std::vector<ProtocolItem*> ProtocolWidget::getDeviceItems() const
{
    std::vector<ProtocolItem*> items;
    for (const auto& item : deviceItems) {
        items.push_back(item.get());
    }
    return items;
}

std::vector<const AnalysisCursor*> ProtocolWidget::getDeviceAnalysisCursors() const
{
    std::vector<const AnalysisCursor*> cursors;
    for (const auto& cursor : deviceAnalysisCursors) {
        cursors.push_back(cursor.get());
    }
    return cursors;
}

std::vector<const DigitalTrigger*> ProtocolWidget::getDeviceTriggerEvents() const
{
    std::vector<const DigitalTrigger*> events;
    for (const auto& event : deviceTriggerEvents) {
        events.push_back(event.get());
    }
    return events;
}

void ProtocolWidget::clearRunFlags()
{
    runFlags.assign(runFlags.size(), false);
}

// Numbers outside 0 and 1 are ignored.
void ProtocolWidget::setRunFlag(int n)
{
    if (n >= 0 && n < static_cast<int>(runFlags.size())) {
        runFlags[n] = true;
    }
}

// Property panel.

void ProtocolWidget::openPropertyPanel(const QStringList& names)
{
    takenNames = names;
    buildPropertyPanel();
}

QLabel* ProtocolWidget::addPanelLabel(const QString& text, int row)
{
    auto* label = new QLabel(text);
    panelGrid->addWidget(label, row, 0, Qt::AlignRight);
    panelWidgets.emplace_back(label);
    return label;
}

// Adding to the grid hands the field to the dialog as its parent; the entry in panelWidgets is
// what lets clearPropertyPanel find and delete it later.
void ProtocolWidget::addPanelField(QWidget* field, int row)
{
    field->setMinimumWidth(PanelFieldMinimumWidth);
    panelGrid->addWidget(field, row, 1);
    panelWidgets.emplace_back(field);
}

// Does nothing when the panel is already open, so rows are not built twice. The combos come before
// the controls, because the control rows connect to them and depend on their handlers running
// first.
void ProtocolWidget::buildPropertyPanel()
{
    if (panelOpen || propertyDialog == nullptr || panelGrid == nullptr) {
        return;
    }
    addNameRow();
    addHoldingRows();
    const PanelRangeCombos rangeCombos = addComboRows();
    buildControlRows(FirstControlRow, rangeCombos);

    // The preview draws in the stimulus range the editor has selected.
    RangedMeasurement_t range;
    // The stimulus is a voltage for modality 0 and a current otherwise. The index is raised to at
    // least 0 because a missing combo gives -1, which would turn into 65535 as uint16_t. Without a
    // device the preview gets a default range.
    if (device != nullptr) {
        if (clampingModality == 0) {
            device->getVCVoltageRangeAt(
                static_cast<uint16_t>(std::max(0, comboIndex(voltageRangeComboBox))), range);
        } else {
            device->getCCCurrentRangeAt(
                static_cast<uint16_t>(std::max(0, comboIndex(currentRangeComboBox))), range);
        }
    }
    propertyDialog->getPreview()->setStimulusRange(range);

    acceptButton = new QPushButton(QStringLiteral("OK"));
    acceptButton->setCheckable(false);
    acceptButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    panelButtonRow->addWidget(acceptButton);
    panelButtonRow->addWidget(cancelButton);
    connect(acceptButton, &QPushButton::clicked, this, &ProtocolWidget::onAcceptPropertyDialog);
    connect(cancelButton, &QPushButton::clicked, this, &ProtocolWidget::onRejectPropertyDialog);

    // The dialog has to show this protocol before onUpdateProtocol below, since the editor asks
    // through getPropertyPanelProtocolName whose panel is open.
    propertyDialog->setShownProtocol(this);
    propertyDialog->setVisible(true);
    panelOpen = true;
    // Reset after all rows exist, so nothing done while building counts as a user's change.
    unsavedChanges = false;
    // Called by hand because the edit got its text before it was connected, and only now, because
    // the check skips a missing OK button.
    onCheckNameAvailability(panelNameEdit->text());
    if (editor != nullptr) {
        editor->onUpdateProtocol();
    }
}

void ProtocolWidget::addNameRow()
{
    // The name, as the editor holds it.
    if (editor != nullptr) {
        name = editor->getName();
    }
    addPanelLabel(QStringLiteral("Protocol ID"), NameRow);
    panelNameEdit = new QLineEdit(name);
    panelNameEdit->setMinimumWidth(PanelFieldMinimumWidth);
    // The column span of -1 stretches the name to the last column, over the one that holds units
    // and control texts in other rows.
    panelGrid->addWidget(panelNameEdit, NameRow, 1, 1, -1);
    panelWidgets.emplace_back(panelNameEdit);
    connect(panelNameEdit, &QLineEdit::textChanged, this, &ProtocolWidget::onCheckNameAvailability);
    connect(panelNameEdit, &QLineEdit::textChanged, this, &ProtocolWidget::onPropertyChanged);
}

void ProtocolWidget::addHoldingRows()
{
    // The holding value, with the stimulus range's unit.
    addPanelLabel(holdingLabelText, HoldingRow);
    panelHoldSpinBox = addDoubleSpinBoxMirror(holdSpinBox, HoldingRow, nullptr);
    panelHoldUnitLabel = new QLabel(rangeText(*stimulusRange));
    panelGrid->addWidget(panelHoldUnitLabel, HoldingRow, 2);
    panelWidgets.emplace_back(panelHoldUnitLabel);

    // Holding referenced.
    addPanelLabel(holdingLabelText + QStringLiteral(" referenced"), HoldingRefRow);
    auto* panelHoldRef = new QCheckBox;
    panelHoldRef->setChecked(isHoldingReferenced());
    addPanelField(panelHoldRef, HoldingRefRow);
    auto dispatcher = std::make_unique<ProtocolCheckBoxCtrlDispatcher>(holdRefCheckBox);
    // clicked is emitted for the user's clicks but not for setChecked, so the initial state set
    // above is not reported as a change.
    connect(panelHoldRef, &QCheckBox::clicked, dispatcher.get(),
        &ProtocolCheckBoxCtrlDispatcher::onCtrlChanged);
    connect(panelHoldRef, &QCheckBox::clicked, this, &ProtocolWidget::onPropertyChanged);
    dispatchers.push_back(std::move(dispatcher));

    // Sweeps, for episodic protocols.
    QLabel* sweepsLabel = addPanelLabel(QStringLiteral("Sweeps"), SweepsRow);
    QSpinBox* panelSweeps = addSpinBoxMirror(sweepsSpinBox, SweepsRow, nullptr);
    // The row is built for gap-free protocols too and merely hidden, so the row numbers are the
    // same in both modes.
    sweepsLabel->setVisible(episodic != 0);
    panelSweeps->setVisible(episodic != 0);
}

// Set up first and connected afterwards, so the initial value is not sent back to the editor. The
// dispatcher is connected before anything else; Qt calls slots in the order of connection, so
// later handlers find the editor's box already updated.
QDoubleSpinBox* ProtocolWidget::addDoubleSpinBoxMirror(
    QDoubleSpinBox* source, int row, ProtocolDropControlItem* control)
{
    auto* copy = new QDoubleSpinBox;
    if (source != nullptr) {
        copyDoubleSpinBoxSetup(source, copy);
    }
    addPanelField(copy, row);
    auto dispatcher = std::make_unique<ProtocolDoubleSpinBoxCtrlDispatcher>(source, control);
    connect(copy, qOverload<double>(&QDoubleSpinBox::valueChanged), dispatcher.get(),
        &ProtocolDoubleSpinBoxCtrlDispatcher::onCtrlChanged);
    connect(copy, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        &ProtocolWidget::onPropertyChanged);
    dispatchers.push_back(std::move(dispatcher));
    return copy;
}

QSpinBox* ProtocolWidget::addSpinBoxMirror(
    QSpinBox* source, int row, ProtocolDropControlItem* control)
{
    auto* copy = new QSpinBox;
    if (source != nullptr) {
        copy->setRange(source->minimum(), source->maximum());
        copy->setValue(source->value());
    }
    addPanelField(copy, row);
    auto dispatcher = std::make_unique<ProtocolSpinBoxCtrlDispatcher>(source, control);
    connect(copy, qOverload<int>(&QSpinBox::valueChanged), dispatcher.get(),
        &ProtocolSpinBoxCtrlDispatcher::onCtrlChanged);
    connect(
        copy, qOverload<int>(&QSpinBox::valueChanged), this, &ProtocolWidget::onPropertyChanged);
    dispatchers.push_back(std::move(dispatcher));
    return copy;
}

ProtocolWidget::PanelRangeCombos ProtocolWidget::addComboRows()
{
    // Copies of the editor's combos. A range combo is shown when it offers
    // a choice (the stimulus combo two ranges, the other "None" and two
    // ranges), and a choice of the stimulus range re-ranges the holding.
    enum class Choice { CurrentRange, VoltageRange, SamplingRate };
    // The table names members and not objects, so one static copy serves every protocol.
    static const struct {
        QPointer<QComboBox> ProtocolWidget::*source;
        const char* label;
        int row;
        Choice choice;
    } Rows[] = {
        {&ProtocolWidget::currentRangeComboBox, "Set current range", CurrentRangeRow,
            Choice::CurrentRange},
        {&ProtocolWidget::voltageRangeComboBox, "Set voltage range", VoltageRangeRow,
            Choice::VoltageRange},
        {&ProtocolWidget::samplingRateComboBox, "Set sampling rate", SamplingRateRow,
            Choice::SamplingRate},
    };
    PanelRangeCombos built;
    for (const auto& option : Rows) {
        QComboBox* source = this->*option.source;
        if (source == nullptr) {
            continue;
        }
        QLabel* label = addPanelLabel(QString::fromLatin1(option.label), option.row);
        auto* combo = new QComboBox;
        // Filled and selected before any connection is made, so copying the entries triggers no
        // range change.
        for (int i = 0; i < source->count(); ++i) {
            combo->addItem(source->itemText(i));
        }
        combo->setCurrentIndex(source->currentIndex());
        addPanelField(combo, option.row);
        auto owned = std::make_unique<ProtocolComboBoxCtrlDispatcher>(source);
        // The raw pointer is taken before the owner moves into dispatchers; the range handler
        // below captures it.
        ProtocolComboBoxCtrlDispatcher* dispatcher = owned.get();
        dispatchers.push_back(std::move(owned));
        if (option.choice == Choice::SamplingRate) {
            connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), dispatcher,
                &ProtocolComboBoxCtrlDispatcher::onCtrlChanged);
            connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &ProtocolWidget::onPropertyChanged);
            continue;
        }
        const bool currentRange = option.choice == Choice::CurrentRange;
        // True for the voltage combo with modality 0 and for the current combo otherwise. With
        // modality 2, a current combo of 2 entries is shown, while a voltage combo of 2 entries
        // ("None" and one range) is hidden.
        const bool stimulus = currentRange == (clampingModality != 0);
        const bool shown = combo->count() >= (stimulus ? 2 : 3);
        label->setVisible(shown);
        combo->setVisible(shown);
        // One handler makes both calls, which fixes their order: the editor's combo changes first,
        // then the panel follows. The captured dispatcher outlives the combo, as
        // clearPropertyPanel deletes the widgets before the dispatchers.
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this, dispatcher, currentRange](int index) {
                dispatcher->onCtrlChanged(index);
                onPanelRangeChanged(currentRange, index);
            });
        (currentRange ? built.currentRange : built.voltageRange) = combo;
    }
    return built;
}

void ProtocolWidget::buildControlRows(int row, const PanelRangeCombos& rangeCombos)
{
    // One row per protocol-wide control of the editor, from row on.
    const std::vector<ProtocolDropItem*> controls
        = editor != nullptr ? editor->getCtrlItems() : std::vector<ProtocolDropItem*>();
    for (ProtocolDropItem* item : controls) {
        if (item == nullptr) {
            continue;
        }
        // An item that is no control item gives a null pointer and NotACtrl. That value must match
        // neither branch that follows, because both use the pointer.
        auto* control = dynamic_cast<ProtocolDropControlItem*>(item);
        const int kind = control != nullptr ? control->getCtrlType() : ProtocolDropItem::NotACtrl;
        addPanelLabel(item->getCtrlName(), row);
        if (kind <= ProtocolDropItem::FrequencyCtrl && kind >= ProtocolDropItem::VoltageCtrl) {
            // Only voltage and current controls depend on a range combo; time and frequency
            // controls pass null and get no range connection.
            QComboBox* rangeCombo = kind == ProtocolDropItem::VoltageCtrl ? rangeCombos.voltageRange
                : kind == ProtocolDropItem::CurrentCtrl                   ? rangeCombos.currentRange
                                                                          : nullptr;
            addValueControlRow(control, row, rangeCombo);
            ++row;
        } else if (kind == ProtocolDropItem::NaturalNumCtrl) {
            QSpinBox* copy = addSpinBoxMirror(control->getIntSpinBox(), row, control);
            QLabel* valueLabel = addControlValueLabel(control, row);
            // The label is the receiver, so the connection ends when the label is deleted. The
            // control belongs to the editor and may go earlier, hence the QPointer.
            connect(copy, qOverload<int>(&QSpinBox::valueChanged), valueLabel,
                [valueLabel, control = QPointer<ProtocolDropControlItem>(control)] {
                    if (control != nullptr) {
                        valueLabel->setText(control->text());
                    }
                });
            ++row;
        } else {
            // A control of no kind gets no edit widget; the next one takes
            // this row.
            qDebug().noquote() << QStringLiteral(
                "src\\view\\protocol\\protocolwidget line 362: a control of no kind");
        }
    }
}

void ProtocolWidget::addValueControlRow(
    ProtocolDropControlItem* control, int row, QComboBox* rangeCombo)
{
    QDoubleSpinBox* copy = addDoubleSpinBoxMirror(control->getValueSpinBox(), row, control);
    QLabel* valueLabel = addControlValueLabel(control, row);
    // Connected after the dispatcher of the copy, so control->text() already contains the new
    // value when the label is refreshed.
    connect(copy, qOverload<double>(&QDoubleSpinBox::valueChanged), valueLabel,
        [valueLabel, control = QPointer<ProtocolDropControlItem>(control)] {
            if (control != nullptr) {
                valueLabel->setText(control->text());
            }
        });
    // A voltage or current control follows a new range of its kind.
    if (rangeCombo != nullptr) {
        // Runs after the combo's own handler, connected in addComboRows, so the editor has already
        // switched the range when the control's box is copied again.
        connect(rangeCombo, qOverload<int>(&QComboBox::currentIndexChanged), copy,
            [copy, valueLabel, control = QPointer<ProtocolDropControlItem>(control)] {
                if (control == nullptr || control->getValueSpinBox() == nullptr) {
                    return;
                }
                // Setting range and value would otherwise emit valueChanged and send the re-ranged
                // value back to the editor as an edit. As the signal is blocked, the label has to
                // be refreshed by hand.
                const QSignalBlocker quiet(copy);
                copyDoubleSpinBoxSetup(control->getValueSpinBox(), copy);
                valueLabel->setText(control->text());
            });
    }
}

QLabel* ProtocolWidget::addControlValueLabel(ProtocolDropControlItem* control, int row)
{
    // Column 2 shows the control's label text, its name and value ("%1: %2",
    // as in the control list).
    auto* valueLabel = new QLabel(control->text());
    panelGrid->addWidget(valueLabel, row, 2);
    panelWidgets.emplace_back(valueLabel);
    return valueLabel;
}

// A range that is not the stimulus range only marks the panel changed, its index having gone to
// the editor through the dispatcher. Past the early return, currentRange also tells the clamping
// side and so which device range to read.
void ProtocolWidget::onPanelRangeChanged(bool currentRange, int index)
{
    unsavedChanges = true;
    const bool stimulusCombo = currentRange == (clampingModality != 0);
    if (!stimulusCombo) {
        return;
    }
    if (editor != nullptr) {
        editor->onStimulusRangeSelected(index);
    }
    RangedMeasurement_t range;
    // An index of -1 (no selection) must not reach the cast to uint16_t; the range then stays at
    // its default.
    if (device != nullptr && index >= 0) {
        if (currentRange) {
            device->getCCCurrentRangeAt(static_cast<uint16_t>(index), range);
        } else {
            device->getVCVoltageRangeAt(static_cast<uint16_t>(index), range);
        }
    }
    if (panelHoldSpinBox != nullptr) {
        setDoubleSpinBoxRange(panelHoldSpinBox, range, SpinBoxRangeFull);
    }
    if (panelHoldUnitLabel != nullptr) {
        panelHoldUnitLabel->setText(rangeText(range));
    }
}

// OK is enabled only for a name that is not empty and not among the taken names; the comparison is
// case sensitive.
void ProtocolWidget::onCheckNameAvailability(QString candidate)
{
    if (acceptButton != nullptr) {
        acceptButton->setEnabled(!candidate.isEmpty() && !takenNames.contains(candidate));
    }
}

void ProtocolWidget::onPropertyChanged()
{
    unsavedChanges = true;
}

void ProtocolWidget::closePanelDialog()
{
    if (propertyDialog == nullptr) {
        return;
    }
    propertyDialog->setShownProtocol(nullptr);
    propertyDialog->setVisible(false);
}

void ProtocolWidget::onAcceptPropertyDialog()
{
    if (!panelOpen || panelNameEdit == nullptr) {
        return;
    }
    // Both names are read before anything changes: the edit is deleted by clearPropertyPanel and
    // the editor's name is overwritten below.
    const QString newName = panelNameEdit->text();
    const QString oldName = editor != nullptr ? editor->getName() : name;
    name = newName;
    // At this point getName already answers the new name, while the editor still holds the old
    // one.
    emit nameChanged(oldName, newName);
    if (editor != nullptr) {
        editor->setName(newName);
    }
    updateItemText();
    clearPropertyPanel();
    closePanelDialog();
}

// The restore has to come before clearPropertyPanel, which destroys the dispatchers along with
// their saved values. An edited name needs no restore, as it existed only in the line edit.
void ProtocolWidget::onRejectPropertyDialog()
{
    if (!panelOpen) {
        return;
    }
    for (const auto& dispatcher : dispatchers) {
        dispatcher->restoreSavedValue();
    }
    clearPropertyPanel();
    closePanelDialog();
}

// With no panel open there are no unsaved changes either, so the reject returns at once and the
// answer is 1.
int ProtocolWidget::closePropertyPanel()
{
    if (!unsavedChanges) {
        onRejectPropertyDialog();
        return 1;
    }
    QMessageBox box;
    box.setText(QStringLiteral("A protocol property panel with unsaved changes is currently "
                               "open.\nDo you want to save or discard the changes?"));
    QPushButton* save = box.addButton(QStringLiteral("Save"), QMessageBox::NoRole);
    box.addButton(QStringLiteral("Discard"), QMessageBox::NoRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::NoRole);
    ModalSeam::exec(box);
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == save) {
        onAcceptPropertyDialog();
        return 0;
    }
    // Nothing is touched here: panel, edits and saved values stay, so the user can go on editing.
    if (clicked == cancel) {
        return 2;
    }
    onRejectPropertyDialog();
    return 1;
}

// Also used by the destructor, so it must not depend on the editor. It does not hide the dialog;
// callers follow it with closePanelDialog.
void ProtocolWidget::clearPropertyPanel()
{
    if (!panelOpen) {
        return;
    }
    // Deleting a widget takes it out of the grid.
    for (QPointer<QWidget>& widget : panelWidgets) {
        // A widget that is already gone reads as null here, and deleting null does nothing.
        delete widget.data();
    }
    panelWidgets.clear();
    // These three pointed to widgets just deleted; onPanelRangeChanged and onAcceptPropertyDialog
    // test them for null.
    panelNameEdit = nullptr;
    panelHoldSpinBox = nullptr;
    panelHoldUnitLabel = nullptr;
    dispatchers.clear();
    // The two buttons are not in panelWidgets and have to be deleted separately.
    delete acceptButton;
    acceptButton = nullptr;
    delete cancelButton;
    cancelButton = nullptr;
    unsavedChanges = false;
    panelOpen = false;
}
