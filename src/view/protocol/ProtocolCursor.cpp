/*
 * Draws a cursor line on a Qwt plot and runs the dialog that edits it. The widgets hold the values
 * being edited and state the accepted ones, indexes counted from 1; onAcceptPropertyDialog copies
 * widgets to state and showAcceptedState copies them back. state.entry is the exception: the spin
 * box handlers move it during editing, so openPropertyDialog saves it and Cancel restores it.
 * placeOnEntry puts the cursor on a given timing entry, while relocate first looks up the matching
 * instance and then calls placeOnEntry. Entries are held as plain pointers and are not deleted
 * here.
 */
#include "view/protocol/ProtocolCursor.h"

#include "protocol/ProtocolTimingEntry.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPen>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <qwt_plot.h>
#include <qwt_plot_marker.h>
#include <qwt_text.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

constexpr double DelayStep = 0.1;
// The highest repetition and sweep the dialog offers, and its trigger
// outputs, all counted from 1.
constexpr int MaxIndex = INT_MAX;
constexpr int TriggerOutputs = 10;
// The narrowest the delay and index boxes get.
constexpr int ChoiceMinimumWidth = 70;

// An index of a record (counted from 0) as the dialog counts it (from 1),
// within 1 to maximum.
int fromZero(int index, int maximum)
{
    if (index < 0) {
        return 1;
    }
    // Comparing before adding keeps INT_MAX from overflowing. With a maximum of 10, index 3 gives
    // 4, while 9 and 12 both give 10.
    return index >= maximum ? maximum : index + 1;
}

// The fewest decimals (0 to 3) that show a multiple of the step.
int decimalsOfStep(double step)
{
    for (int d = 0; d <= 3; d++) {
        const double scaled = step * std::pow(10.0, d);
        // The tolerance of 0.05 absorbs floating-point error. A step of 0.1 scales to 0.1 and then
        // 1.0, so it needs one decimal; 0.25 scales to 2.5, which fails, and then to 25, so it
        // needs two.
        if (scaled >= 1.0 && std::fabs(scaled - std::round(scaled)) <= 0.05) {
            return d;
        }
    }
    return 3;
}

} // namespace

void ProtocolCursor::install()
{
    ProtocolPlotCursor::setFactory([](QwtPlot* plot, double x, int number) {
        return std::unique_ptr<ProtocolPlotCursor>(new ProtocolCursor(plot, x, number));
    });
}

ProtocolCursor::ProtocolCursor(QwtPlot* plot, double x, int number)
    : number(number)
    , marker(std::make_unique<QwtPlotMarker>())
{
    marker->setLineStyle(QwtPlotMarker::VLine);
    marker->setLinePen(QColor("darkgray"), 2, Qt::DotLine);
    marker->setXValue(x);
    marker->setLabelAlignment(Qt::AlignRight | Qt::AlignBottom);
    // Without a plot the marker stays unattached but still keeps its x value.
    if (plot != nullptr) {
        marker->attach(plot);
    }
    // The dialog must exist before setNumber, which writes its window title.
    buildDialog();
    setNumber(number);
}

ProtocolCursor::~ProtocolCursor()
{
    marker->detach();
}

void ProtocolCursor::buildDialog()
{
    dialog = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::WindowTitleHint);
    dialog->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dialog.get());
    addLocationGroup(layout);
    addChoiceGroups(layout);
    addNavigationGroup(layout);
    QWidget* buttonRow = addButtonRow(layout);
    // The row's size hint covers the buttons only once they are in its layout, so the width is
    // fixed after addButtonRow.
    dialog->setFixedWidth(buttonRow->sizeHint().width());
    // QDialog::accept raises this signal, so accepting while the dialog is hidden updates the
    // state without announcing it.
    connect(dialog.get(), &QDialog::accepted, this, &ProtocolPlotCursor::propertiesAccepted);
}

void ProtocolCursor::addLocationGroup(QVBoxLayout* layout)
{
    locationComboBox = new QComboBox;
    locationComboBox->addItems({QStringLiteral("from item start"), QStringLiteral("to item end")});
    delaySpinBox = new QDoubleSpinBox;
    // A step of 0.1 gives one decimal, so the box rounds whatever it is given to a tenth.
    delaySpinBox->setDecimals(decimalsOfStep(DelayStep));
    delaySpinBox->setSingleStep(DelayStep);
    delaySpinBox->setRange(0.0, std::numeric_limits<double>::max());
    delaySpinBox->setMinimumWidth(ChoiceMinimumWidth);
    auto* locationGroup = new QGroupBox(QStringLiteral("Location"));
    auto* locationLayout = new QHBoxLayout(locationGroup);
    locationLayout->addWidget(locationComboBox, 1);
    locationLayout->addWidget(delaySpinBox, 1);
    locationLayout->addWidget(new QLabel(QStringLiteral("ms")), 0);
    layout->addWidget(locationGroup);
    connect(
        locationComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
            // The line keeps its place: the delay is counted from the other end.
            if (state.entry != nullptr) {
                // With a duration of 100, a delay of 30 from the start becomes 70 to the end. The
                // box clamps the result to its range, from 0 to the current maximum.
                delaySpinBox->setValue(state.entry->getDuration() - delaySpinBox->value());
            }
        });
}

void ProtocolCursor::addChoiceGroups(QVBoxLayout* layout)
{
    // A combo of choices and a spin box of the index chosen ("#"), from 1
    // to maximum. With a "Last" choice (a count of the entry to take), the
    // box is enabled for "Select one" only, takes the entry's count on
    // "Last" and the delay's maximum follows; without it the box is enabled
    // for every choice but the first.
    using Cursor = ProtocolCursor;
    static const struct {
        const char* title;
        const char* choices[3];
        QComboBox* Cursor::*comboBox;
        QSpinBox* Cursor::*spinBox;
        QGroupBox* Cursor::*group;
        int maximum;
        int32_t ProtocolTimingEntry::*lastIndex;
        void (Cursor::*indexChanged)(int);
    } Choices[] = {
        {"Repetitions", {"All", "Last", "Select one"}, &Cursor::repetitionComboBox,
            &Cursor::repetitionSpinBox, nullptr, MaxIndex, &ProtocolTimingEntry::repetitions,
            &Cursor::onRepetitionIdxChanged},
        {"Sweeps", {"All", "Last", "Select one"}, &Cursor::sweepComboBox, &Cursor::sweepSpinBox,
            &Cursor::sweepsGroup, MaxIndex, &ProtocolTimingEntry::sweeps,
            &Cursor::onSweepIdxChanged},
        {"Digital trigger output", {"None", "Rising", "Falling"}, &Cursor::triggerComboBox,
            &Cursor::triggerSpinBox, nullptr, TriggerOutputs, nullptr, nullptr},
    };
    // Each pass builds one group, and the pointers to members tell it which fields receive the
    // widgets. The handlers are connected after the combo is filled, so adding the first text,
    // which moves the index to 0, does not trigger them.
    for (const auto& choice : Choices) {
        auto* combo = new QComboBox;
        for (const char* text : choice.choices) {
            combo->addItem(QString::fromLatin1(text));
        }
        auto* spinBox = new QSpinBox;
        spinBox->setRange(1, choice.maximum);
        spinBox->setMinimumWidth(ChoiceMinimumWidth);
        // Matches the first choice, on which the combo starts.
        spinBox->setEnabled(false);
        auto* group = new QGroupBox(QString::fromLatin1(choice.title));
        auto* groupLayout = new QHBoxLayout(group);
        groupLayout->addWidget(combo, 1);
        groupLayout->addWidget(new QLabel(QStringLiteral("#")), 0);
        groupLayout->addWidget(spinBox, 1);
        layout->addWidget(group);
        this->*choice.comboBox = combo;
        this->*choice.spinBox = spinBox;
        if (choice.group != nullptr) {
            this->*choice.group = group;
        }
        const auto lastIndex = choice.lastIndex;
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, spinBox, lastIndex](int i) {
                if (lastIndex == nullptr) {
                    spinBox->setEnabled(i != 0);
                    return;
                }
                spinBox->setEnabled(i == ProtocolCursorState::SelectOne);
                if (state.entry != nullptr && i == ProtocolCursorState::Last) {
                    // Setting the box fires onRepetitionIdxChanged or onSweepIdxChanged, which
                    // moves state.entry to the last instance if one is found. With 5 repetitions
                    // the box shows 5 and the lookup uses index 4.
                    spinBox->setValue(state.entry->*lastIndex);
                }
                // The limit differs between the first choice and the others, so each change of
                // choice refreshes it, after the entry has moved.
                updateDelayMaximum();
            });
        if (choice.indexChanged != nullptr) {
            connect(
                spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, choice.indexChanged);
        }
    }
    // Item 1 is the "Last" choice of the repetitions, kept so that placeOnEntry can disable it for
    // an endless loop. The cast relies on QComboBox having a QStandardItemModel by default.
    lastItem = qobject_cast<QStandardItemModel*>(repetitionComboBox->model())->item(1);
}

void ProtocolCursor::addNavigationGroup(QVBoxLayout* layout)
{
    auto* navigationGroup = new QGroupBox(QStringLiteral("Navigation panel"));
    auto* navigationLayout = new QHBoxLayout(navigationGroup);
    const struct {
        const char* text;
        int step; // 0 first, 1 previous, 2 next, 3 last
    } buttons[] = {{"<<", 0}, {"<", 1}, {">", 2}, {">>", 3}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text));
        // Push buttons in a dialog are auto-default, so a focused one would take the Enter key;
        // this leaves Enter to OK.
        button->setAutoDefault(false);
        navigationLayout->addWidget(button);
        const int step = b.step;
        connect(button, &QPushButton::clicked, this, [this, step]() {
            // Accepting first keeps the edits and closes this dialog before another cursor is
            // asked for.
            onAcceptPropertyDialog();
            // Targets count from 0 but number counts from 1: on cursor 3, which is index 2,
            // previous gives 1 and next gives 3. The last button sends -1, and so does previous on
            // cursor 1.
            const int target = step == 0 ? 0 : step == 1 ? number - 2 : step == 2 ? number : -1;
            emit cursorOpenPropertiesRequest(target);
        });
    }
    layout->addWidget(navigationGroup);
}

QWidget* ProtocolCursor::addButtonRow(QVBoxLayout* layout)
{
    auto* buttonRow = new QWidget;
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    auto* okButton = new QPushButton(QStringLiteral("OK"));
    okButton->setDefault(true);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"));
    auto* deleteButton = new QPushButton(QStringLiteral("DELETE"));
    buttonLayout->addWidget(okButton);
    buttonLayout->addWidget(cancelButton);
    buttonLayout->addWidget(deleteButton);
    layout->addWidget(buttonRow);
    connect(okButton, &QPushButton::clicked, this, &ProtocolCursor::onAcceptPropertyDialog);
    connect(cancelButton, &QPushButton::clicked, this, &ProtocolCursor::onRejectPropertyDialog);
    connect(deleteButton, &QPushButton::clicked, this, [this]() {
        // The edits are accepted here too, which closes the dialog before the request goes out
        // with the index counted from 0.
        onAcceptPropertyDialog();
        emit cursorDeleteRequest(number - 1);
    });
    return buttonRow;
}

void ProtocolCursor::setNumber(int n)
{
    number = n;
    QwtText label(QString::number(n), QwtText::PlainText);
    label.setColor(QColor("#333333"));
    label.setBorderPen(Qt::NoPen);
    QColor background("#333333");
    background.setAlpha(50);
    label.setBackgroundBrush(QBrush(background));
    marker->setLabel(label);
    dialog->setWindowTitle(QStringLiteral("Cursor %1 properties").arg(n));
}

int ProtocolCursor::getRepetitionsNum() const
{
    // Without an entry this is 0, which otherwise means an endless loop; a caller that must tell
    // them apart has to check getEntry.
    return state.entry != nullptr ? state.entry->repetitions : 0;
}

int ProtocolCursor::getSweepsNum() const
{
    return state.entry != nullptr ? state.entry->sweeps : 0;
}

double ProtocolCursor::getXValue() const
{
    return marker->xValue();
}

void ProtocolCursor::setXValue(double x)
{
    marker->setXValue(x);
}

void ProtocolCursor::setVisible(bool visible)
{
    marker->setVisible(visible);
}

void ProtocolCursor::openPropertyDialog()
{
    // The spin box handlers move state.entry while the dialog is open; Cancel goes back to this
    // copy.
    savedEntry = state.entry;
    dialog->show();
}

double ProtocolCursor::getItemOffset() const
{
    return protocol_cursor::itemOffset(state);
}

double ProtocolCursor::getItemOffsetAt(int repetition, int sweep) const
{
    return protocol_cursor::itemOffsetAt(state, repetition, sweep);
}

double ProtocolCursor::getAbsoluteTime(int repetition, int sweep) const
{
    return protocol_cursor::absoluteTime(state, repetition, sweep);
}

bool ProtocolCursor::precedes(const ProtocolCursor& other) const
{
    return protocol_cursor::precedes(state, other.state);
}

bool ProtocolCursor::executesSameLoops(const ProtocolCursor& other) const
{
    return protocol_cursor::executeSameLoops(state, other.state);
}

void ProtocolCursor::updateDelayMaximum()
{
    if (state.entry == nullptr) {
        return;
    }
    // Reads the combos rather than state, so the limit follows choices not yet accepted. The
    // repetitions decide in mode 0 and the sweeps in mode 1.
    const bool onAll = (operationMode == 0 && repetitionComboBox->currentIndex() == 0)
        || (operationMode == 1 && sweepComboBox->currentIndex() == 0);
    // A lower maximum also pulls down a larger delay already in the box: if the shortest instance
    // lasts 50, a delay of 70 becomes 50 once all are selected.
    delaySpinBox->setMaximum(
        onAll ? state.entry->getMinItemDuration() : state.entry->getDuration());
}

// Moves the cursor to entry and brings widgets, state and marker in line with it. The offset is
// counted from the entry's start, whatever the location combo shows. A null entry changes nothing.
void ProtocolCursor::placeOnEntry(const ProtocolTimingEntry* entry, double offset, int mode)
{
    if (entry == nullptr) {
        return;
    }
    // Read before state.entry is replaced, because the endless-loop branch below needs to know
    // what the cursor stood on.
    const bool hadEntry = state.entry != nullptr;
    const int previousRepetitions = hadEntry ? state.entry->repetitions : 0;
    state.entry = entry;
    state.itemIdx = entry->item;
    operationMode = mode;
    sweepsGroup->setVisible(mode == 1);
    // The new limit must be in place before the delay is set, or the box would clamp the delay to
    // the limit of the former entry.
    updateDelayMaximum();

    delaySpinBox->setValue(
        locationComboBox->currentIndex() == 1 ? entry->getDuration() - offset : offset);
    // Read back from the box, so that state holds the clamped and rounded delay.
    state.delay = delaySpinBox->value();

    if (entry->repetitions <= 0) {
        repetitionSpinBox->setMaximum(INT_MAX);
        // The box may name a repetition beyond those drawn. With the box at 5 and the entry at
        // index 1 the product is 1 * 4, so 5 is kept; at index 0, or with the box at 1, the
        // product is 0 and the box takes the drawn index plus one. Coming from a finite loop
        // resets the box too. With no former entry it is left alone.
        if (hadEntry
            && (entry->repetition * (repetitionSpinBox->value() - 1) == 0
                || previousRepetitions > 0)) {
            repetitionSpinBox->setValue(entry->repetition + 1);
            state.repetitionIdx = repetitionSpinBox->value();
        }
        // An endless loop has no last repetition, so the choice falls back before its item is
        // disabled.
        if (repetitionComboBox->currentIndex() == ProtocolCursorState::Last) {
            repetitionComboBox->setCurrentIndex(ProtocolCursorState::SelectOne);
        }
        lastItem->setEnabled(false);
    } else {
        // Set before the value, which the box would otherwise clamp to the former maximum.
        repetitionSpinBox->setMaximum(entry->repetitions);
        repetitionSpinBox->setValue(entry->repetition + 1);
        state.repetitionIdx = repetitionSpinBox->value();
        lastItem->setEnabled(true);
    }
    // "Last" holds only while the cursor stands on the last repetition. Of 4 repetitions, moving
    // to index 1 puts 2 in the box and turns the choice into "Select one".
    if (repetitionComboBox->currentIndex() == ProtocolCursorState::Last
        && repetitionSpinBox->value() != entry->repetitions) {
        repetitionComboBox->setCurrentIndex(ProtocolCursorState::SelectOne);
    }
    // QSpinBox lowers its minimum when the maximum falls below it, so a count under 1 is raised to
    // 1 to keep the box counting from 1.
    sweepSpinBox->setMaximum(entry->sweeps < 1 ? 1 : entry->sweeps);
    sweepSpinBox->setValue(entry->sweep + 1);
    state.sweepIdx = sweepSpinBox->value();
    moveMarkerToEntry();
}

void ProtocolCursor::moveMarkerToEntry()
{
    if (state.entry == nullptr) {
        return;
    }
    // For an entry from 100 to 300 and a delay of 20, the line stands at 280 when counted from the
    // end and at 120 when counted from the start.
    marker->setXValue(state.locationType == 1 ? state.entry->end - state.delay
                                              : state.entry->start + state.delay);
}

// Finds the item, repetition and sweep held in state again, searching from entry. When a lookup
// fails, state.entry is cleared and the answer is false; the item and the chosen types stay, so a
// later call can try again.
bool ProtocolCursor::relocate(const ProtocolTimingEntry* entry, int mode)
{
    if (entry == nullptr) {
        state.entry = nullptr;
        return false;
    }
    state.entry = entry;
    // The sweep is settled first, because the repetition lookups below use sweepIdx.
    if (state.sweepType == ProtocolCursorState::Last) {
        state.sweepIdx = entry->sweeps;
    }
    if (state.repetitionType == ProtocolCursorState::Last) {
        const ProtocolTimingEntry* first = entry->find(state.itemIdx, 0, state.sweepIdx - 1);
        if (first == nullptr) {
            state.entry = nullptr;
            return false;
        }
        // The count is taken from the cursor's own item, since the entry passed in may belong to
        // another one.
        state.repetitionIdx = first->repetitions;
    }
    const ProtocolTimingEntry* found
        = entry->find(state.itemIdx, state.repetitionIdx - 1, state.sweepIdx - 1);
    if (found == nullptr && state.repetitionIdx >= 3) {
        // An endless loop is drawn with two repetitions: a later repetition
        // stands on the second.
        const ProtocolTimingEntry* first = entry->find(state.itemIdx, 0, state.sweepIdx - 1);
        if (first != nullptr && first->repetitions <= 0) {
            found = entry->find(state.itemIdx, 1, state.sweepIdx - 1);
        }
    }
    if (found == nullptr) {
        state.entry = nullptr;
        return false;
    }
    // placeOnEntry expects an offset from the start. For a delay of 20 to the end and a new
    // duration of 150 this is 130, which placeOnEntry turns back into 20, so the distance to the
    // end survives a change of length.
    const double offset = state.locationType == 1 ? found->getDuration() - delaySpinBox->value()
                                                  : delaySpinBox->value();
    // placeOnEntry compares with the entry it finds: the new instance itself.
    state.entry = found;
    placeOnEntry(found, offset, mode);
    return true;
}

void ProtocolCursor::onRepetitionIdxChanged(int repsIdx)
{
    if (state.entry == nullptr) {
        return;
    }
    int r = repsIdx - 1;
    // The same rule as in relocate: for an endless loop, box values 2 and 7 both look up index 1.
    if (state.entry->repetitions <= 0 && repsIdx >= 3) {
        r = 1;
    }
    // The sweep is kept. When no such instance is found, the cursor stays on its present entry.
    if (const ProtocolTimingEntry* e = state.entry->find(state.itemIdx, r, state.entry->sweep)) {
        state.entry = e;
    }
    updateDelayMaximum();
}

void ProtocolCursor::onSweepIdxChanged(int sweepIdx)
{
    if (state.entry == nullptr) {
        return;
    }
    // The counterpart for sweeps: the repetition is kept, and a failed lookup leaves the entry
    // alone.
    if (const ProtocolTimingEntry* e
        = state.entry->find(state.itemIdx, state.entry->repetition, sweepIdx - 1)) {
        state.entry = e;
    }
    updateDelayMaximum();
}

void ProtocolCursor::onAcceptPropertyDialog()
{
    // Combo positions are stored directly as type values, so the order of the texts in
    // addChoiceGroups must agree with the constants of ProtocolCursorState.
    state.locationType = locationComboBox->currentIndex();
    state.delay = delaySpinBox->value();
    state.repetitionType = repetitionComboBox->currentIndex();
    state.repetitionIdx = repetitionSpinBox->value();
    state.sweepType = sweepComboBox->currentIndex();
    state.sweepIdx = sweepSpinBox->value();
    state.triggerType = triggerComboBox->currentIndex();
    state.triggerIdx = triggerSpinBox->value();
    moveMarkerToEntry();
    // State and marker are already updated here, so a receiver of propertiesAccepted reads the new
    // values.
    if (dialog->isVisible()) {
        dialog->accept();
    }
}

void ProtocolCursor::onRejectPropertyDialog()
{
    // Only the entry has to be restored, since the dialog's change handlers write no other field
    // of state.
    state.entry = savedEntry;
    showAcceptedState();
    if (dialog->isVisible()) {
        dialog->reject();
    }
}

void ProtocolCursor::showAcceptedState()
{
    // The location combo's handler would move the delay: the stored delay is
    // set after it.
    {
        const QSignalBlocker blocker(locationComboBox);
        locationComboBox->setCurrentIndex(state.locationType);
    }
    delaySpinBox->setValue(state.delay);
    repetitionComboBox->setCurrentIndex(state.repetitionType);
    repetitionSpinBox->setValue(state.repetitionIdx);
    sweepComboBox->setCurrentIndex(state.sweepType);
    sweepSpinBox->setValue(state.sweepIdx);
    triggerComboBox->setCurrentIndex(state.triggerType);
    triggerSpinBox->setValue(state.triggerIdx);
    // The widgets' handlers may have moved the entry; the saved one holds.
    state.entry = savedEntry != nullptr ? savedEntry : state.entry;
}

YAML::Cursor ProtocolCursor::getSettings() const
{
    YAML::Cursor s;
    s.xValue = marker->xValue();
    s.itemIdx = state.itemIdx;
    s.locationType = state.locationType;
    s.locationDelay = state.delay;
    // The record counts the three indexes from 0, the dialog from 1.
    s.repetitionType = state.repetitionType;
    s.repetitionIdx = state.repetitionIdx - 1;
    s.sweepType = state.sweepType;
    s.sweepIdx = state.sweepIdx - 1;
    s.triggerType = state.triggerType;
    s.triggerIdx = state.triggerIdx - 1;
    return s;
}

void ProtocolCursor::setSettings(const YAML::Cursor& s)
{
    // Types outside their range fall back to 0, a negative delay becomes 0, and indexes are forced
    // into what the dialog offers: a recorded trigger index of 12 becomes output 10.
    state.locationType = s.locationType == 1 ? 1 : 0;
    state.delay = s.locationDelay < 0.0 ? 0.0 : s.locationDelay;
    state.repetitionType = s.repetitionType >= 0 && s.repetitionType <= 2 ? s.repetitionType : 0;
    state.repetitionIdx = fromZero(s.repetitionIdx, MaxIndex);
    state.sweepType = s.sweepType >= 0 && s.sweepType <= 2 ? s.sweepType : 0;
    state.sweepIdx = fromZero(s.sweepIdx, MaxIndex);
    state.triggerType = s.triggerType >= 0 && s.triggerType <= 2 ? s.triggerType : 0;
    state.triggerIdx = fromZero(s.triggerIdx, TriggerOutputs);
    state.itemIdx = s.itemIdx;
    // Makes showAcceptedState leave the present entry in place. The marker does not move and
    // s.xValue is not applied here; a later relocate, placeOnEntry or setXValue positions the
    // line.
    savedEntry = state.entry;
    showAcceptedState();
}
