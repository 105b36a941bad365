/*
 * Keeps one array of states in step with the dock that edits it, and passes it to
 * StateArrayProgrammer when the user presses start. The dock's signals lead to slots and small
 * lambdas that write into stateArray, while refreshDock and showState carry values the other way.
 * Edits to a state pass through state(index), which turns an out-of-range index into null so that
 * the edit is dropped. The start, stop and per-channel signals are the ones that reach the device.
 * The handlers use dockWidget without a null check, because they are connected only after the
 * constructor has created it.
 */
#include "controllers/StateArrayController.h"

#include "devicelib/core/Measurement.h"
#include "devicelib/core/MessageDispatcher.h"
#include "protocol/StateArrayFile.h"
#include "ui/ErrorManager.h"
#include "view/MainWindow.h"
#include "view/StateArrayDockWidget.h"

#include <cstddef>
#include <cstdint>
#include <vector>

StateArrayController::StateArrayController(MessageDispatcher* device, MainWindow* mainWindow)
    : QObject(nullptr)
    , device(device)
    , mainWindow(mainWindow)
{
    // Returning here leaves dockWidget null and no signal connected, so none of the handlers can
    // run; getDockWidget then returns null and the destructor has nothing to undo.
    if (device->hasStateArray() != Success) {
        return;
    }
    // One state must exist before refreshDock, which reads states.front(); onOpen and onDelete
    // keep the vector from becoming empty afterwards.
    stateArray.states.push_back(YAML::State());
    dockWidget = std::make_unique<StateArrayDockWidget>();
    mainWindow->setStateArrayDockWidget(dockWidget.get());
    // Filling the dock before the connections are made means that signals it might emit meanwhile
    // do not reach this controller.
    refreshDock();

    // The voltage box follows the first voltage-clamp voltage range, in
    // volts: a range of ±500 mV allows ±0.5 V.
    std::vector<RangedMeasurement_t> ranges;
    uint16_t defaultIdx = 0;
    if (device->getVCVoltageRanges(ranges, defaultIdx) == Success && !ranges.empty()) {
        const double minimum = ranges.front().getMin().getNoPrefixValue();
        const double maximum = ranges.front().getMax().getNoPrefixValue();
        dockWidget->setVoltageLimits(minimum, maximum);
        // The same pair bounds the box and the check at start. The check is still needed because
        // an array loaded from a file never passed through the box.
        limits.voltage = std::make_pair(minimum, maximum);
    }

    StateArrayDockWidget* dock = dockWidget.get();
    connect(dock, &StateArrayDockWidget::sigOpenButtonPressed, this, &StateArrayController::onOpen);
    connect(
        dock, &StateArrayDockWidget::sigSaveAsButtonPressed, this, &StateArrayController::onSaveAs);
    connect(
        dock, &StateArrayDockWidget::sigStateChanged, this, &StateArrayController::onStateChanged);
    connect(
        dock, &StateArrayDockWidget::sigDeleteButtonPressed, this, &StateArrayController::onDelete);
    connect(dock, &StateArrayDockWidget::sigInsertStateAfter, this,
        &StateArrayController::onInsertAfter);
    connect(dock, &StateArrayDockWidget::sigInitialStateChanged, this,
        [this](int value) { stateArray.initialState = value; });
    connect(dock, &StateArrayDockWidget::sigReactionTimeChanged, this,
        [this](double value) { stateArray.reactionTimeUs = value; });
    connect(dock, &StateArrayDockWidget::sigStartButtonPressed, this,
        &StateArrayController::sendAndStart);
    // The constructor's parameter hides the member of the same name, so the lambda, which captures
    // only this, has to write this->device.
    connect(dock, &StateArrayDockWidget::sigStopButtonPressed, this,
        [this]() { this->device->stopProtocol(); });
    connect(dock, &StateArrayDockWidget::sigActiveTimeoutCheckbox, this,
        [this](bool flag, int current) {
            if (YAML::State* s = state(current)) {
                s->activeTimeout = flag;
            }
        });
    connect(
        dock, &StateArrayDockWidget::sigDeltaTriggerCheckbox, this, [this](bool flag, int current) {
            if (YAML::State* s = state(current)) {
                s->delta = flag;
            }
        });
    connect(dock, &StateArrayDockWidget::sigActiveTriggerCheckbox, this,
        [this](bool flag, int current) {
            if (YAML::State* s = state(current)) {
                s->activeTrigger = flag;
            }
        });
    connect(dock, &StateArrayDockWidget::sigMaxTrigLeveDoubleSpinbox, this,
        [this](double value, int current) {
            if (YAML::State* s = state(current)) {
                s->maxTrigLevel = value;
            }
        });
    connect(dock, &StateArrayDockWidget::sigMinTrigLevelDoubleSpinbox, this,
        [this](double value, int current) {
            if (YAML::State* s = state(current)) {
                s->minTrigLevel = value;
            }
        });
    connect(
        dock, &StateArrayDockWidget::sigvoltageSpinbox, this, [this](double value, int current) {
            if (YAML::State* s = state(current)) {
                s->voltage = value;
            }
        });
    connect(dock, &StateArrayDockWidget::sigTimeoutStateSpinboxChanged, this,
        [this](double value, int current) {
            if (YAML::State* s = state(current)) {
                // The signal carries a double while the field is an int; the cast drops any
                // fraction, so 2.0 is stored as 2.
                s->timeoutState = static_cast<int>(value);
            }
        });
    connect(dock, &StateArrayDockWidget::sigTimeoutDoubleSpinboxChanged, this,
        [this](double value, int current) {
            if (YAML::State* s = state(current)) {
                s->timeout = value;
            }
        });
    connect(dock, &StateArrayDockWidget::sigTriggerTypeChanged, this,
        [this](const std::string& name, int current) {
            if (YAML::State* s = state(current)) {
                s->triggerType = triggerTypeIndex(name);
            }
        });
    // A channel the device lacks is refused by the device; nothing else
    // depends on the answer.
    connect(dock, &StateArrayDockWidget::sigStateArrayCheckBoxClicked, this,
        [this](bool flag, int channel) {
            // Unlike the edits of a state, this goes straight to the device and leaves no trace in
            // stateArray, so saving the array does not record it.
            this->device->setStateArrayEnabled(static_cast<uint16_t>(channel), flag);
        });
    connect(dock, &StateArrayDockWidget::sigTriggerStateCheckBoxClicked, this,
        [this](int value, int current) {
            if (YAML::State* s = state(current)) {
                s->triggerState = value;
            }
        });
}

StateArrayController::~StateArrayController()
{
    if (dockWidget != nullptr) {
        // The main window gets null before the dock is destroyed, so that it is not left holding a
        // pointer to a deleted widget.
        mainWindow->setStateArrayDockWidget(nullptr);
        dockWidget.reset();
    }
}

StateArrayDockWidget* StateArrayController::getDockWidget() const
{
    return dockWidget.get();
}

const YAML::StateArray& StateArrayController::getStateArray() const
{
    return stateArray;
}

// The pointer refers into the vector: inserting, erasing or loading states can invalidate it, so
// callers use it at once and do not keep it.
YAML::State* StateArrayController::state(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= stateArray.states.size()) {
        return nullptr;
    }
    return &stateArray.states[static_cast<std::size_t>(index)];
}

void StateArrayController::refreshDock()
{
    const int count = static_cast<int>(stateArray.states.size());
    // Indexes start at 0, so three states give the range 0 to 2.
    dockWidget->setIndexRanges(0, count - 1);
    dockWidget->setNumberOfStates(count);
    dockWidget->setReactionTime(stateArray.reactionTimeUs);
    dockWidget->setInitialState(stateArray.initialState);
    dockWidget->showState(stateArray.states.front(), 0);
}

void StateArrayController::onOpen(const std::string& fileName)
{
    StateArrayFileStatus status;
    YAML::StateArray loaded = loadStateArrayFile(fileName, &status);
    // The outcome is tested before the content, so that a failed load is reported and not mistaken
    // for a file that merely holds no states.
    if (status.outcome == StateArrayFileStatus::Failed) {
        ErrorManager shown(QStringLiteral("The state array was not loaded"), status.error);
        return;
    }
    // A missing file or one without states brings nothing.
    if (loaded.states.empty()) {
        return;
    }
    // The edited array is replaced only after both checks; until then it stays intact, unsaved
    // edits included.
    stateArray = std::move(loaded);
    refreshDock();
}

void StateArrayController::onSaveAs(const std::string& fileName)
{
    const StateArrayFileStatus status = saveStateArrayFile(stateArray, fileName);
    if (!status.ok()) {
        ErrorManager shown(QStringLiteral("The state array was not saved"), status.error);
    }
}

void StateArrayController::onStateChanged(int index)
{
    if (const YAML::State* s = state(index)) {
        dockWidget->showState(*s, index);
    }
}

void StateArrayController::onDelete(int index)
{
    // The last remaining state cannot be deleted. With three states, deleting state 1 turns the
    // old state 2 into state 1, while a time-out or trigger index of 2 keeps its value; it now
    // lies outside 0 to 1, and startProblem refuses it until the user changes it.
    if (stateArray.states.size() >= 2 && state(index) != nullptr) {
        stateArray.states.erase(stateArray.states.begin() + index);
    }
    refreshDock();
}

void StateArrayController::onInsertAfter(int index)
{
    if (state(index) == nullptr) {
        return;
    }
    // The new state goes in at index + 1. For the last index that position is end(), so the state
    // is appended; states behind the insertion move up by one.
    stateArray.states.insert(stateArray.states.begin() + index + 1, YAML::State());
    refreshDock();
    // This must follow refreshDock, which shows state 0; otherwise the user would not be left on
    // the state just inserted.
    dockWidget->showState(stateArray.states[static_cast<std::size_t>(index) + 1], index + 1);
}

void StateArrayController::sendAndStart()
{
    // The check comes first because the sending code narrows indexes to 16 bits without testing
    // them again.
    const QString problem = StateArrayProgrammer::startProblem(stateArray, limits);
    if (!problem.isEmpty()) {
        ErrorManager shown(QStringLiteral("The state array was not started"), problem);
        return;
    }
    const ErrorCodes_t result = StateArrayProgrammer::sendAndStart(*device, stateArray);
    if (result != Success) {
        ErrorManager shown(result);
    }
}
