#include "view/StateArrayDockWidget.h"

#include "ui/ModalSeam.h"
#include "view/ClampingDoubleSpinBox.h"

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

// A caption right above its field; a taller row leaves the room below.
QVBoxLayout* captioned(const QString& caption, QWidget* field)
{
    auto* column = new QVBoxLayout();
    column->setAlignment(Qt::AlignTop);
    column->addWidget(new QLabel(caption));
    column->addWidget(field);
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

    insertAfterSpinBox = makeBox<QSpinBox>(content, "insertAfterSpinBox");
    deleteSpinBox = makeBox<QSpinBox>(content, "deleteSpinBox");
    currentStateSpinBox = makeBox<QSpinBox>(content, "currentStateSpinBox");
    voltageSpinBox = makeDoubleBox(content, "voltageSpinBox", 4);
    numberOfStatesSpinBox = makeBox<QSpinBox>(content, "numberOfStatesSpinBox");
    initialStateSpinBox = makeBox<QSpinBox>(content, "initialStateSpinBox");
    reactionTimeSpinBox = makeDoubleBox(content, "reactionTimeSpinBox", 1);
    reactionTimeSpinBox->setRange(0.0, 100.0);
    reactionTimeSpinBox->setValue(0.0);
    timeoutActiveCheckBox = new QCheckBox(QStringLiteral("Active"), content);
    timeoutActiveCheckBox->setObjectName(QStringLiteral("timeoutActiveCheckBox"));
    // The toolkit's default range, 0 to 99.99.
    timeoutSpinBox = makeDoubleBox(content, "timeoutSpinBox", 4);
    timeoutStateSpinBox = makeBox<QSpinBox>(content, "timeoutStateSpinBox");
    triggerActiveCheckBox = new QCheckBox(QStringLiteral("Active"), content);
    triggerActiveCheckBox->setObjectName(QStringLiteral("triggerActiveCheckBox"));
    deltaCheckBox = new QCheckBox(QStringLiteral("Delta"), content);
    deltaCheckBox->setObjectName(QStringLiteral("deltaCheckBox"));
    minTrigLevelSpinBox = makeDoubleBox(content, "minTrigLevelSpinBox", 1);
    minTrigLevelSpinBox->setRange(-1000000.0, 1000000.0);
    maxTrigLevelSpinBox = makeDoubleBox(content, "maxTrigLevelSpinBox", 1);
    maxTrigLevelSpinBox->setRange(-1000000.0, 1000000.0);
    triggerStateSpinBox = makeBox<QSpinBox>(content, "triggerStateSpinBox");
    triggerTypeComboBox = new QComboBox(content);
    triggerTypeComboBox->setObjectName(QStringLiteral("triggerTypeComboBox"));
    triggerTypeComboBox->addItems(triggerTypeNameList());

    auto* layout = new QVBoxLayout(content);

    // Array-wide settings, deleting and inserting, the channel switches.
    auto* arrayRow = new QHBoxLayout();
    arrayRow->addLayout(captioned(QStringLiteral("Number of States"), numberOfStatesSpinBox));
    arrayRow->addLayout(captioned(QStringLiteral("Initial State"), initialStateSpinBox));
    arrayRow->addLayout(captioned(QStringLiteral("Reaction time [us]"), reactionTimeSpinBox));
    auto* editGroup = new QGroupBox(content);
    auto* editLayout = new QGridLayout(editGroup);
    QPushButton* deleteButton = makeButton(content, QStringLiteral("Delete state"), "deleteButton");
    QPushButton* insertButton
        = makeButton(content, QStringLiteral("Insert state after"), "insertButton");
    editLayout->addWidget(deleteButton, 0, 0);
    editLayout->addWidget(deleteSpinBox, 0, 1);
    editLayout->addWidget(insertButton, 1, 0);
    editLayout->addWidget(insertAfterSpinBox, 1, 1);
    arrayRow->addWidget(editGroup);
    auto* channelsGroup = new QGroupBox(QStringLiteral("Active channels"), content);
    auto* channelsLayout = new QVBoxLayout(channelsGroup);
    for (int channel = 0; channel < 4; ++channel) {
        auto* box = new QCheckBox(QStringLiteral("ch %1").arg(channel + 1), channelsGroup);
        box->setObjectName(QStringLiteral("channelCheckBox%1").arg(channel));
        channelsLayout->addWidget(box);
        connect(box, &QCheckBox::clicked, this,
            [this, channel](bool checked) { emit sigStateArrayCheckBoxClicked(checked, channel); });
    }
    arrayRow->addWidget(channelsGroup);
    layout->addLayout(arrayRow);
    layout->addWidget(makeLine(content));

    // The state editor.
    auto* stateRow = new QHBoxLayout();
    auto* stateColumn = new QGridLayout();
    stateColumn->addWidget(new QLabel(QStringLiteral("Current state")), 0, 0);
    stateColumn->addWidget(currentStateSpinBox, 0, 1);
    stateColumn->addWidget(new QLabel(QStringLiteral("Voltage (V)")), 1, 0);
    stateColumn->addWidget(voltageSpinBox, 1, 1);
    stateColumn->setRowStretch(2, 1);
    stateRow->addLayout(stateColumn);
    auto* transitions = new QVBoxLayout();
    auto* timeoutGroup = new QGroupBox(content);
    auto* timeoutLayout = new QHBoxLayout(timeoutGroup);
    timeoutLayout->addWidget(timeoutActiveCheckBox);
    timeoutLayout->addLayout(captioned(QStringLiteral("Timeout (sec):"), timeoutSpinBox));
    timeoutLayout->addLayout(captioned(QStringLiteral("Timeout state:"), timeoutStateSpinBox));
    transitions->addWidget(timeoutGroup);
    auto* triggerGroup = new QGroupBox(content);
    auto* triggerLayout = new QHBoxLayout(triggerGroup);
    auto* flags = new QVBoxLayout();
    flags->setAlignment(Qt::AlignTop);
    flags->addWidget(triggerActiveCheckBox);
    flags->addWidget(deltaCheckBox);
    triggerLayout->addLayout(flags);
    auto* levels = captioned(QStringLiteral("Min Trig Level"), minTrigLevelSpinBox);
    levels->addWidget(new QLabel(QStringLiteral("Max Trig Level")));
    levels->addWidget(maxTrigLevelSpinBox);
    triggerLayout->addLayout(levels);
    auto* target = captioned(QStringLiteral("Trigger State"), triggerStateSpinBox);
    target->addWidget(new QLabel(QStringLiteral("Trigger Type")));
    target->addWidget(triggerTypeComboBox);
    triggerLayout->addLayout(target);
    transitions->addWidget(triggerGroup);
    stateRow->addLayout(transitions);
    layout->addLayout(stateRow);
    layout->addWidget(makeLine(content));

    // Files, start and stop.
    auto* buttonRow = new QHBoxLayout();
    QPushButton* openButton = makeButton(content, QStringLiteral("Open"), "openButton");
    QPushButton* saveAsButton = makeButton(content, QStringLiteral("Save As"), "saveAsButton");
    QPushButton* startButton = makeButton(content, QStringLiteral("Start"), "startButton");
    QPushButton* stopButton = makeButton(content, QStringLiteral("Stop"), "stopButton");
    auto* gap = new QWidget(content);
    gap->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    buttonRow->addWidget(openButton);
    buttonRow->addWidget(saveAsButton);
    buttonRow->addWidget(gap);
    buttonRow->addWidget(startButton);
    buttonRow->addWidget(stopButton);
    layout->addLayout(buttonRow);
    // A dock taller than its content keeps the content together at the top.
    layout->addStretch(1);
    setWidget(content);

    // The signals, in the order in which they are declared.
    connect(timeoutActiveCheckBox, &QCheckBox::clicked, this,
        [this](bool checked) { emit sigActiveTimeoutCheckbox(checked, currentStateIndex); });
    connect(deltaCheckBox, &QCheckBox::clicked, this,
        [this](bool checked) { emit sigDeltaTriggerCheckbox(checked, currentStateIndex); });
    connect(triggerActiveCheckBox, &QCheckBox::clicked, this,
        [this](bool checked) { emit sigActiveTriggerCheckbox(checked, currentStateIndex); });
    connect(currentStateSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
        &StateArrayDockWidget::sigStateChanged);
    connect(maxTrigLevelSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        [this](double value) { emit sigMaxTrigLeveDoubleSpinbox(value, currentStateIndex); });
    connect(minTrigLevelSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        [this](double value) { emit sigMinTrigLevelDoubleSpinbox(value, currentStateIndex); });
    connect(voltageSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        [this](double value) { emit sigvoltageSpinbox(value, currentStateIndex); });
    connect(timeoutStateSpinBox, qOverload<int>(&QSpinBox::valueChanged), this, [this](int value) {
        emit sigTimeoutStateSpinboxChanged(static_cast<double>(value), currentStateIndex);
    });
    connect(timeoutSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        [this](double value) { emit sigTimeoutDoubleSpinboxChanged(value, currentStateIndex); });
    connect(openButton, &QPushButton::clicked, this, &StateArrayDockWidget::onOpen);
    connect(saveAsButton, &QPushButton::clicked, this, &StateArrayDockWidget::onSaveAs);
    connect(deleteButton, &QPushButton::clicked, this,
        [this]() { emit sigDeleteButtonPressed(deleteSpinBox->value()); });
    connect(insertButton, &QPushButton::clicked, this,
        [this]() { emit sigInsertStateAfter(insertAfterSpinBox->value()); });
    connect(initialStateSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
        &StateArrayDockWidget::sigInitialStateChanged);
    connect(reactionTimeSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        &StateArrayDockWidget::sigReactionTimeChanged);
    connect(startButton, &QPushButton::clicked, this, &StateArrayDockWidget::sigStartButtonPressed);
    connect(stopButton, &QPushButton::clicked, this, &StateArrayDockWidget::sigStopButtonPressed);
    connect(triggerTypeComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this](int index) {
            emit sigTriggerTypeChanged(
                triggerTypeComboBox->itemText(index).toStdString(), currentStateIndex);
        });
    connect(triggerStateSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
        [this](int value) { emit sigTriggerStateCheckBoxClicked(value, currentStateIndex); });
}

void StateArrayDockWidget::setVoltageLimits(double minimum, double maximum)
{
    const QSignalBlocker blocker(voltageSpinBox);
    voltageSpinBox->setMinimum(minimum);
    voltageSpinBox->setMaximum(maximum);
}

void StateArrayDockWidget::setReactionTime(double value)
{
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
    if (shown == before && shown != value) {
        emit sigInitialStateChanged(shown);
    }
}

void StateArrayDockWidget::setNumberOfStates(int value)
{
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
        const QSignalBlocker blocker(box);
        box->setRange(minimum, maximum);
    }
}

void StateArrayDockWidget::showState(YAML::State state, int index)
{
    numberOfStatesSpinBox->setEnabled(false);
    {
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
        triggerTypeComboBox->setCurrentIndex(state.triggerType);
    }
    const QSignalBlocker current(currentStateSpinBox);
    currentStateSpinBox->setValue(index);
    currentStateIndex = index;
}

void StateArrayDockWidget::onOpen()
{
    const QString name
        = ModalSeam::getOpenFileName(nullptr, QStringLiteral("Open File"), QString(), FileFilter);
    if (!name.isEmpty()) {
        emit sigOpenButtonPressed(name.toStdString());
    }
}

void StateArrayDockWidget::onSaveAs()
{
    const QString name
        = ModalSeam::getSaveFileName(nullptr, QStringLiteral("Save File"), QString(), FileFilter);
    if (!name.isEmpty()) {
        emit sigSaveAsButtonPressed(name.toStdString());
    }
}
