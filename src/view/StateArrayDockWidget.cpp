/*
 * Builds a dock that edits an array of states one state at a time; the array itself stays with a
 * holder outside, reached only through signals. The constructor creates the fields, lays them out
 * in three rows and connects them last. An edit of a state's field is emitted together with
 * currentStateIndex, which showState sets. The holder pushes values back through the setters, and
 * those that would report a field under the wrong state block its signals. After a change of the
 * array's size, setIndexRanges comes before showState and setInitialState, whose values are
 * clamped to the ranges it sets.
 */
#include "view/StateArrayDockWidget.h"

#include "ui/ModalSeam.h"
#include "view/ClampingDoubleSpinBox.h"
#include "view/OptionGroupBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <initializer_list>
#include <utility>
#include <variant>

namespace {

const QString FileFilter = QStringLiteral("YAML files (*.yaml);;");

// Typed values leave when editing ends (Enter or focus leaving the box), not
// on every key.
template <typename Box> Box* makeBox(QWidget* parent, const char* name)
{
    auto* box = new Box(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setKeyboardTracking(false);
    return box;
}

// A number typed beyond the range is clamped to it when editing ends.
QDoubleSpinBox* makeDoubleBox(QWidget* parent, const char* name, int decimals)
{
    auto* box = makeBox<ClampingDoubleSpinBox>(parent, name);
    box->setDecimals(decimals);
    return box;
}

QFrame* makeLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Captions right above their fields, in order; a taller row leaves the room
// below.
QVBoxLayout* captioned(std::initializer_list<std::pair<const char*, QWidget*>> fields)
{
    // Neither the column nor its labels have a parent yet; they get one when the caller adds the
    // column to a layout that belongs to a widget.
    auto* column = new QVBoxLayout();
    column->setAlignment(Qt::AlignTop);
    for (const auto& [caption, field] : fields) {
        column->addWidget(new QLabel(QString::fromLatin1(caption)));
        column->addWidget(field);
    }
    return column;
}

QPushButton* makeButton(QWidget* parent, const QString& text, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

StateArrayDockWidget::StateArrayDockWidget(QWidget* parent)
    : QDockWidget(parent)
{
    setWindowTitle(QStringLiteral("State Array"));
    setObjectName(QStringLiteral("stateArrayDockWidget"));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* content = new QWidget(this);
    content->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

    // The row builders place the fields by their member pointers, so these must exist first.
    // connectFields runs last, so what happens during set-up, such as the combo box taking its
    // first item as current, emits nothing to the holder.
    createFields(content);
    auto* layout = new QVBoxLayout(content);
    layout->addLayout(arrayRow(content));
    layout->addWidget(makeLine(content));
    layout->addLayout(stateRow(content));
    layout->addWidget(makeLine(content));
    layout->addLayout(buttonRow(content));
    // A dock taller than its content keeps the content together at the top.
    layout->addStretch(1);
    setWidget(content);
    connectFields();
}

void StateArrayDockWidget::createFields(QWidget* content)
{
    // In tab order. A double box has decimals; a range of its own where
    // minimum < maximum, else the toolkit's default, 0 to 99.99.
    using Target = std::variant<QSpinBox**, QDoubleSpinBox**, QCheckBox**, QComboBox**>;
    // One table row per field. The type of the member whose address is stored in target picks the
    // variant's alternative, and with it the kind of widget built below.
    struct FieldOption {
        Target target;
        const char* objectName;
        const char* text = nullptr;
        int decimals = 0;
        double minimum = 0.0;
        double maximum = 0.0;
    };
    const FieldOption fields[] = {
        {&insertAfterSpinBox, "insertAfterSpinBox"},
        {&deleteSpinBox, "deleteSpinBox"},
        {&currentStateSpinBox, "currentStateSpinBox"},
        {&voltageSpinBox, "voltageSpinBox", nullptr, 4},
        {&numberOfStatesSpinBox, "numberOfStatesSpinBox"},
        {&initialStateSpinBox, "initialStateSpinBox"},
        {&reactionTimeSpinBox, "reactionTimeSpinBox", nullptr, 1, 0.0, 100.0},
        {&timeoutActiveCheckBox, "timeoutActiveCheckBox", "Active"},
        {&timeoutSpinBox, "timeoutSpinBox", nullptr, 4},
        {&timeoutStateSpinBox, "timeoutStateSpinBox"},
        {&triggerActiveCheckBox, "triggerActiveCheckBox", "Active"},
        {&deltaCheckBox, "deltaCheckBox", "Delta"},
        {&minTrigLevelSpinBox, "minTrigLevelSpinBox", nullptr, 1, -1000000.0, 1000000.0},
        {&maxTrigLevelSpinBox, "maxTrigLevelSpinBox", nullptr, 1, -1000000.0, 1000000.0},
        {&triggerStateSpinBox, "triggerStateSpinBox"},
        {&triggerTypeComboBox, "triggerTypeComboBox"},
    };
    for (const FieldOption& field : fields) {
        // get_if gives a pointer to the stored member address, or null for another kind. The first
        // dereference yields that address, the second the member itself, which is assigned here.
        if (auto* const* spinBox = std::get_if<QSpinBox**>(&field.target)) {
            **spinBox = makeBox<QSpinBox>(content, field.objectName);
        } else if (auto* const* doubleBox = std::get_if<QDoubleSpinBox**>(&field.target)) {
            QDoubleSpinBox* box = makeDoubleBox(content, field.objectName, field.decimals);
            // Rows without a range hold 0.0 and 0.0, so the test fails and the box keeps its
            // default. The voltage box is one of them; its range comes from setVoltageLimits.
            if (field.minimum < field.maximum) {
                box->setRange(field.minimum, field.maximum);
            }
            **doubleBox = box;
        } else if (auto* const* checkBox = std::get_if<QCheckBox**>(&field.target)) {
            **checkBox = new QCheckBox(QString::fromLatin1(field.text), content);
            (**checkBox)->setObjectName(QString::fromLatin1(field.objectName));
        } else if (auto* const* comboBox = std::get_if<QComboBox**>(&field.target)) {
            **comboBox = new QComboBox(content);
            (**comboBox)->setObjectName(QString::fromLatin1(field.objectName));
            (**comboBox)->addItems(triggerTypeNameList());
        }
    }
}

QHBoxLayout* StateArrayDockWidget::arrayRow(QWidget* content)
{
    // Array-wide settings, deleting and inserting, the channel switches.
    auto* row = new QHBoxLayout();
    row->addLayout(captioned({{"Number of States", numberOfStatesSpinBox}}));
    row->addLayout(captioned({{"Initial State", initialStateSpinBox}}));
    row->addLayout(captioned({{"Reaction time [us]", reactionTimeSpinBox}}));
    auto* editGroup = new QGroupBox(content);
    auto* editLayout = new QGridLayout(editGroup);
    // The buttons and fields start as children of content; adding them to the group's layout makes
    // them children of the group.
    QPushButton* deleteButton = makeButton(content, QStringLiteral("Delete state"), "deleteButton");
    QPushButton* insertButton
        = makeButton(content, QStringLiteral("Insert state after"), "insertButton");
    editLayout->addWidget(deleteButton, 0, 0);
    editLayout->addWidget(deleteSpinBox, 0, 1);
    editLayout->addWidget(insertButton, 1, 0);
    editLayout->addWidget(insertAfterSpinBox, 1, 1);
    row->addWidget(editGroup);
    // The index is read when the button is clicked. The dock changes no field here: the holder
    // edits the array and then pushes the new ranges and state back.
    connect(deleteButton, &QPushButton::clicked, this,
        [this]() { emit sigDeleteButtonPressed(deleteSpinBox->value()); });
    connect(insertButton, &QPushButton::clicked, this,
        [this]() { emit sigInsertStateAfter(insertAfterSpinBox->value()); });

    auto* channelsGroup = new QGroupBox(QStringLiteral("Active channels"), content);
    auto* channelsLayout = new QVBoxLayout(channelsGroup);
    // Captions count from 1, object names and the signal from 0: the box "ch 1" is
    // channelCheckBox0 and reports channel 0. The lambda copies the channel, since the loop
    // variable is gone by the time of a click.
    for (int channel = 0; channel < 4; ++channel) {
        auto* box = new QCheckBox(QStringLiteral("ch %1").arg(channel + 1), channelsGroup);
        box->setObjectName(QStringLiteral("channelCheckBox%1").arg(channel));
        channelsLayout->addWidget(box);
        connect(box, &QCheckBox::clicked, this,
            [this, channel](bool checked) { emit sigStateArrayCheckBoxClicked(checked, channel); });
    }
    row->addWidget(channelsGroup);
    return row;
}

QHBoxLayout* StateArrayDockWidget::stateRow(QWidget* content)
{
    // The state editor.
    auto* row = new QHBoxLayout();
    auto* stateColumn = new QGridLayout();
    stateColumn->addWidget(new QLabel(QStringLiteral("Current state")), 0, 0);
    stateColumn->addWidget(currentStateSpinBox, 0, 1);
    stateColumn->addWidget(new QLabel(QStringLiteral("Voltage (V)")), 1, 0);
    stateColumn->addWidget(voltageSpinBox, 1, 1);
    // An empty third row takes the spare height, so the two fields stay together at the top beside
    // the taller transition groups.
    stateColumn->setRowStretch(2, 1);
    row->addLayout(stateColumn);
    auto* transitions = new QVBoxLayout();
    auto* timeoutGroup = new QGroupBox(content);
    auto* timeoutLayout = new QHBoxLayout(timeoutGroup);
    timeoutLayout->addWidget(timeoutActiveCheckBox);
    timeoutLayout->addLayout(captioned({{"Timeout (sec):", timeoutSpinBox}}));
    timeoutLayout->addLayout(captioned({{"Timeout state:", timeoutStateSpinBox}}));
    transitions->addWidget(timeoutGroup);
    auto* triggerGroup = new QGroupBox(content);
    auto* triggerLayout = new QHBoxLayout(triggerGroup);
    auto* flags = new QVBoxLayout();
    flags->setAlignment(Qt::AlignTop);
    flags->addWidget(triggerActiveCheckBox);
    flags->addWidget(deltaCheckBox);
    triggerLayout->addLayout(flags);
    triggerLayout->addLayout(captioned(
        {{"Min Trig Level", minTrigLevelSpinBox}, {"Max Trig Level", maxTrigLevelSpinBox}}));
    triggerLayout->addLayout(
        captioned({{"Trigger State", triggerStateSpinBox}, {"Trigger Type", triggerTypeComboBox}}));
    transitions->addWidget(triggerGroup);
    row->addLayout(transitions);
    return row;
}

QHBoxLayout* StateArrayDockWidget::buttonRow(QWidget* content)
{
    // Files, start and stop; a gap between the two pairs.
    using Dock = StateArrayDockWidget;
    // A signal is a member function too, so Start and Stop lead straight to signals, while Open
    // and Save As go through slots that ask for a file name first.
    static const OptionGroupBuilder::ButtonOption<Dock> Buttons[] = {
        {"Open", "openButton", nullptr, &Dock::onOpen},
        {"Save As", "saveAsButton", nullptr, &Dock::onSaveAs},
        {"Start", "startButton", nullptr, &Dock::sigStartButtonPressed},
        {"Stop", "stopButton", nullptr, &Dock::sigStopButtonPressed},
    };
    auto* row = new QHBoxLayout();
    OptionGroupBuilder(content, row).addButtons(this, Buttons);
    auto* gap = new QWidget(content);
    gap->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    // Position 2 counts the items in the row: Open and Save As take 0 and 1, so the gap lands
    // before Start. A button added ahead of Start has to move this number.
    row->insertWidget(2, gap);
    return row;
}

// Picking another index in currentStateSpinBox only emits sigStateChanged; currentStateIndex stays
// as it was. Until the holder answers with showState, edits still leave for the former state.
void StateArrayDockWidget::connectFields()
{
    // The fields of the state shown leave with its index.
    using Dock = StateArrayDockWidget;
    // Each row pairs a field with its signal through member pointers, so a further per-state check
    // box needs only a row here.
    static const struct {
        QCheckBox* Dock::*box;
        void (Dock::*signal)(bool, int);
    } StateFlags[] = {
        {&Dock::timeoutActiveCheckBox, &Dock::sigActiveTimeoutCheckbox},
        {&Dock::deltaCheckBox, &Dock::sigDeltaTriggerCheckbox},
        {&Dock::triggerActiveCheckBox, &Dock::sigActiveTriggerCheckbox},
    };
    static const struct {
        QDoubleSpinBox* Dock::*box;
        void (Dock::*signal)(double, int);
    } StateValues[] = {
        {&Dock::maxTrigLevelSpinBox, &Dock::sigMaxTrigLeveDoubleSpinbox},
        {&Dock::minTrigLevelSpinBox, &Dock::sigMinTrigLevelDoubleSpinbox},
        {&Dock::voltageSpinBox, &Dock::sigvoltageSpinbox},
        {&Dock::timeoutSpinBox, &Dock::sigTimeoutDoubleSpinboxChanged},
    };
    for (const auto& flag : StateFlags) {
        // The lambda copies the signal from the table row but reads currentStateIndex at each
        // click, so one connection serves every state. The clicked signal comes from the user
        // only; setChecked does not raise it.
        connect(
            this->*flag.box, &QCheckBox::clicked, this, [this, signal = flag.signal](bool checked) {
                emit(this->*signal)(checked, currentStateIndex);
            });
    }
    for (const auto& value : StateValues) {
        // Unlike clicked, valueChanged also fires when code sets the value, so code that fills
        // these boxes for display has to block their signals.
        connect(this->*value.box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this, signal = value.signal](double v) { emit(this->*signal)(v, currentStateIndex); });
    }
    // The signal carries the state index as a double, hence the cast.
    connect(timeoutStateSpinBox, qOverload<int>(&QSpinBox::valueChanged), this, [this](int value) {
        emit sigTimeoutStateSpinboxChanged(static_cast<double>(value), currentStateIndex);
    });
    connect(triggerStateSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
        [this](int value) { emit sigTriggerStateCheckBoxClicked(value, currentStateIndex); });
    // The trigger type leaves as its text, not as its index, so the receiver depends on the names
    // in triggerTypeNameList. Filling the list again would also fire this.
    connect(triggerTypeComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this](int index) {
            emit sigTriggerTypeChanged(
                triggerTypeComboBox->itemText(index).toStdString(), currentStateIndex);
        });

    // The array-wide values.
    connect(currentStateSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
        &StateArrayDockWidget::sigStateChanged);
    connect(initialStateSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
        &StateArrayDockWidget::sigInitialStateChanged);
    connect(reactionTimeSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        &StateArrayDockWidget::sigReactionTimeChanged);
}

void StateArrayDockWidget::setVoltageLimits(double minimum, double maximum)
{
    // Narrowed limits can clamp the voltage shown, which would go out as an edit of the current
    // state. With 2.5 shown and a new maximum of 1.0, the box silently turns to 1.0 and the
    // holder's value stays until an edit.
    const QSignalBlocker blocker(voltageSpinBox);
    voltageSpinBox->setMinimum(minimum);
    voltageSpinBox->setMaximum(maximum);
}

void StateArrayDockWidget::setReactionTime(double value)
{
    // The value before the change tells whether setValue has emitted already, so the holder hears
    // of a clamped value once, not twice. At a range of 0 to 100, 250 set over 40 emits 100
    // through the box itself; set over 100 it changes nothing, and the explicit emit below sends
    // 100.
    const double before = reactionTimeSpinBox->value();
    // A change emits sigReactionTimeChanged.
    reactionTimeSpinBox->setValue(value);
    const double shown = reactionTimeSpinBox->value();
    // A value beyond the box's range is shown clamped; when the box already
    // showed the clamped value nothing changed, and the holder hears of the
    // value shown all the same, so that it holds what the dock shows.
    if (shown == before && shown != value) {
        emit sigReactionTimeChanged(shown);
    }
}

void StateArrayDockWidget::setInitialState(int value)
{
    const int before = initialStateSpinBox->value();
    // A change emits sigInitialStateChanged.
    initialStateSpinBox->setValue(value);
    const int shown = initialStateSpinBox->value();
    // This also covers a value that setIndexRanges has clamped silently. If the initial state was
    // 5 and the new maximum is 3, the box already shows 3; setting 5 changes nothing, and the
    // holder is told 3 here.
    if (shown == before && shown != value) {
        emit sigInitialStateChanged(shown);
    }
}

void StateArrayDockWidget::setNumberOfStates(int value)
{
    // No blocker is needed, as connectFields connects nothing to this box. Setting the value works
    // while the box is disabled, too.
    numberOfStatesSpinBox->setValue(value);
}

void StateArrayDockWidget::setIndexRanges(int minimum, int maximum)
{
    // Silently: a clamped time-out or trigger state would be reported for
    // the index of the state shown before, which after a deletion or an
    // insertion is another state of the array, and would overwrite that
    // state's field. The holder shows a state and sets the initial state
    // right after.
    for (QSpinBox* box : {initialStateSpinBox, insertAfterSpinBox, deleteSpinBox,
             currentStateSpinBox, timeoutStateSpinBox, triggerStateSpinBox}) {
        // The blocker lasts for one pass of the loop, so each box is silent only while its own
        // range changes.
        const QSignalBlocker blocker(box);
        box->setRange(minimum, maximum);
    }
}

void StateArrayDockWidget::showState(YAML::State state, int index)
{
    // Once a state is shown, the user can no longer type the number of states; it then changes
    // through setNumberOfStates.
    numberOfStatesSpinBox->setEnabled(false);
    {
        // currentStateIndex still names the former state while the fields are filled. Unblocked,
        // each changed value would be emitted for that state and overwrite its field with the new
        // state's.
        const QSignalBlocker voltage(voltageSpinBox);
        const QSignalBlocker timeout(timeoutSpinBox);
        const QSignalBlocker timeoutActive(timeoutActiveCheckBox);
        const QSignalBlocker timeoutState(timeoutStateSpinBox);
        const QSignalBlocker triggerActive(triggerActiveCheckBox);
        const QSignalBlocker delta(deltaCheckBox);
        const QSignalBlocker minLevel(minTrigLevelSpinBox);
        const QSignalBlocker maxLevel(maxTrigLevelSpinBox);
        const QSignalBlocker triggerState(triggerStateSpinBox);
        const QSignalBlocker triggerType(triggerTypeComboBox);
        voltageSpinBox->setValue(state.voltage);
        timeoutSpinBox->setValue(state.timeout);
        timeoutActiveCheckBox->setChecked(state.activeTimeout);
        timeoutStateSpinBox->setValue(state.timeoutState);
        triggerActiveCheckBox->setChecked(state.activeTrigger);
        deltaCheckBox->setChecked(state.delta);
        minTrigLevelSpinBox->setValue(state.minTrigLevel);
        maxTrigLevelSpinBox->setValue(state.maxTrigLevel);
        triggerStateSpinBox->setValue(state.triggerState);
        // The type is used as a position in the combo box, so its numeric values must follow the
        // order of triggerTypeNameList.
        triggerTypeComboBox->setCurrentIndex(state.triggerType);
    }
    // Blocked as well, since sigStateChanged stands for a choice made by the user, not for a state
    // the holder has just shown.
    const QSignalBlocker current(currentStateSpinBox);
    currentStateSpinBox->setValue(index);
    // The argument is stored, not the box's value. An index outside the range would show clamped
    // while edits leave with the unclamped one, so setIndexRanges has to cover it beforehand.
    currentStateIndex = index;
}

void StateArrayDockWidget::onOpen()
{
    const QString name
        = ModalSeam::getOpenFileName(nullptr, QStringLiteral("Open File"), QString(), FileFilter);
    // A dialog that is cancelled gives an empty name, and then no signal leaves. Reading the file
    // is up to the receiver.
    if (!name.isEmpty()) {
        emit sigOpenButtonPressed(name.toStdString());
    }
}

void StateArrayDockWidget::onSaveAs()
{
    // The name goes out just as the dialog returns it; no ".yaml" is appended here when the user
    // leaves it off.
    const QString name
        = ModalSeam::getSaveFileName(nullptr, QStringLiteral("Save File"), QString(), FileFilter);
    if (!name.isEmpty()) {
        emit sigSaveAsButtonPressed(name.toStdString());
    }
}
