/*
 * Wires the dock of multiple-channel controls to the commands that act on the device. A dock
 * signal calls a method of MultipleChannelCommands; that object reaches back through the
 * Surroundings overrides, which emit this class's signals, show messages and cursors, and start
 * watches. When a watch ends, its check goes to onTaskPerformed. The public on/off methods enter
 * the same command object without passing through the dock. Teardown order matters: the dock goes
 * first, then the watcher thread, then the wait cursors.
 */
#include "controllers/MultipleChannelController.h"

#include "devicelib/core/MessageDispatcher.h"
#include "pipeline/DeviceFacade.h"
#include "ui/ErrorManager.h"
#include "ui/ModalSeam.h"
#include "ui/ProgramInfo.h"
#include "view/MainWindow.h"
#include "view/MultipleChannelControlDockWidget.h"

#include <QGuiApplication>

namespace {

// The dock's groups, from the device's feature queries.
MultipleChannelControlDockWidget::Features queryFeatures(MessageDispatcher* device)
{
    MultipleChannelControlDockWidget::Features features;
    // The queries answer with an error code, so only Success counts as having the feature; any
    // other code leaves the group out.
    features.channelOnOff = device->hasChannelOnOff() == Success;
    features.calibrationResistors = device->hasCalibrationResistors() == Success;
    features.stimulusOnOff = device->hasStimulusOnOff() == Success;
    RangedMeasurement_t zapRange;
    // zapRange is read only after Success; otherwise features.zapRange keeps the value it was
    // constructed with.
    if (device->getZapFeatures(zapRange) == Success) {
        features.zapRange = zapRange;
    }
    features.liquidJunction = device->hasLiquidJunction() == Success;
    return features;
}

} // namespace

MultipleChannelController::MultipleChannelController(
    DeviceFacade* deviceFacade, MainWindow* mainWindow)
    : QObject(nullptr)
    , deviceFacade(deviceFacade)
    , device(deviceFacade->getDevice())
    , mainWindow(mainWindow)
{
    // The features are queried once, here, so the dock's groups stay as they are for the life of
    // this controller.
    dockWidget = std::make_unique<MultipleChannelControlDockWidget>(queryFeatures(device));
    // The watcher has this object as its QObject parent and is also held by a unique_ptr. That is
    // no double delete: the pointer lets go of it before the QObject base would delete its
    // children, and a deleted child leaves its parent's list.
    offsetCorrectionController = std::make_unique<OffsetCorrectionController>(deviceFacade, this);
    // Surroundings is a private base, so the conversion has to be made here, inside the class;
    // make_unique could not do it from its own code.
    commands = std::make_unique<MultipleChannelCommands>(
        device, static_cast<MultipleChannelCommands::Surroundings&>(*this));

    MultipleChannelControlDockWidget* dock = dockWidget.get();
    // The lambdas below capture this raw pointer. It stays valid for them because the destructor
    // deletes the dock and the watcher, which send the signals, while commands still exists.
    MultipleChannelCommands* actions = commands.get();
    using Dock = MultipleChannelControlDockWidget;
    connect(dock, &Dock::sigTurnChannelOn, this, [actions]() { actions->turnChannelsOnOff(true); });
    connect(
        dock, &Dock::sigTurnChannelOff, this, [actions]() { actions->turnChannelsOnOff(false); });
    connect(dock, &Dock::sigTurnCalibrationResistorsOn, this,
        [actions]() { actions->turnCalibrationResistorsOnOff(true); });
    connect(dock, &Dock::sigTurnCalibrationResistorsOff, this,
        [actions]() { actions->turnCalibrationResistorsOnOff(false); });
    connect(dock, &Dock::sigTurnStimulsOn, this, [actions]() { actions->turnStimuliOnOff(true); });
    connect(
        dock, &Dock::sigTurnStimulsOff, this, [actions]() { actions->turnStimuliOnOff(false); });
    connect(
        dock, &Dock::sigZap, this, [actions](Measurement_t duration) { actions->zap(duration); });
    connect(dock, &Dock::sigStartOffsetCorrection, this,
        [actions]() { actions->startOffsetCorrection(); });
    connect(dock, &Dock::sigStopOffsetCorrection, this,
        [actions]() { actions->stopOffsetCorrection(); });
    // The dock's recalibration and liquid-junction switches use the ByHand commands, while the
    // public turnOffsetRecalibrationOnOff and turnLjcOnOff call the commands of their own names.
    // Keep the two routes apart when changing either.
    connect(dock, &Dock::sigTurnOffsetRecalibrationOn, this,
        [actions]() { actions->switchOffsetRecalibrationByHand(true); });
    connect(dock, &Dock::sigTurnOffsetRecalibrationOff, this,
        [actions]() { actions->switchOffsetRecalibrationByHand(false); });
    connect(dock, &Dock::sigResetOffsetRecalibration, this,
        [actions]() { actions->resetOffsetRecalibration(); });
    connect(dock, &Dock::sigTurnLjcOn, this, [actions]() { actions->switchLjcByHand(true); });
    connect(dock, &Dock::sigTurnLjcOff, this, [actions]() { actions->switchLjcByHand(false); });
    connect(dock, &Dock::sigResetLj, this, [actions]() { actions->resetLiquidJunction(); });
    connect(
        dock, &Dock::sigAddToBigPlot, this, [actions]() { actions->addRemoveFromBigPlot(true); });
    connect(dock, &Dock::sigRemoveFromBigPlot, this,
        [actions]() { actions->addRemoveFromBigPlot(false); });
    // Emitted from the watcher's thread: the report is queued to this one.
    connect(offsetCorrectionController.get(), &OffsetCorrectionController::sigTaskPerformed, this,
        [actions](OffsetCorrectionController::OffsetCorrectionCheck_t check) {
            actions->onTaskPerformed(check);
        });

    // Handed over last, so the window receives a dock whose signals are already connected.
    mainWindow->setMultipleChannelControlDockWidget(dock);
}

MultipleChannelController::~MultipleChannelController()
{
    // Goes first so that no dock action can start a command or a new watch while the rest is taken
    // down.
    dockWidget.reset();
    // A watch ends at its next wait, which the stop request cuts short; only
    // a status query that has not returned can hold the thread longer, and
    // the device it reads must outlive it.
    offsetCorrectionController->requestStop();
    // A timed wait answers false when the time runs out. The unlimited wait then holds until run()
    // has returned, so the thread has always ended before the watcher is deleted.
    if (!offsetCorrectionController->wait(
            static_cast<unsigned long>(offsetCorrectionController->pollPeriod().count()))) {
        offsetCorrectionController->wait();
    }
    // Deleting the watcher also discards events still queued to it, so a watch that ended but was
    // not yet announced no longer reaches commands.
    offsetCorrectionController.reset();
    // The wait cursors of procedures still on go with the connection.
    commands->dropWaitCursors();
    mainWindow->setMultipleChannelControlDockWidget(nullptr);
}

// For callers other than the dock; it runs the same command as the dock's channel on and off
// signals.
void MultipleChannelController::turnChannelsOnOff(bool on)
{
    commands->turnChannelsOnOff(on);
}

void MultipleChannelController::turnCalibrationResistorsOnOff(bool on)
{
    commands->turnCalibrationResistorsOnOff(on);
}

void MultipleChannelController::turnStimuliOnOff(bool on)
{
    commands->turnStimuliOnOff(on);
}

void MultipleChannelController::addRemoveFromBigPlot(bool on)
{
    commands->addRemoveFromBigPlot(on);
}

void MultipleChannelController::turnOffsetRecalibrationOnOff(bool on)
{
    commands->turnOffsetRecalibrationOnOff(on);
}

void MultipleChannelController::turnLjcOnOff(bool on)
{
    commands->turnLjcOnOff(on);
}

void MultipleChannelController::offsetCorrectionStep(int step)
{
    commands->offsetCorrectionStep(step);
}

// The controller keeps ownership, so the pointer must not be deleted by the caller or used after
// the controller is gone.
MultipleChannelControlDockWidget* MultipleChannelController::getDockWidget() const
{
    return dockWidget.get();
}

OffsetCorrectionController* MultipleChannelController::getOffsetCorrectionController() const
{
    return offsetCorrectionController.get();
}

// From here to ljResetted, each override turns a callback of the commands into the matching
// signal, so the commands need no knowledge of who listens.
void MultipleChannelController::channelsTurnedOnOff(bool on)
{
    emit sigChannelsTurnedOnOff(on);
}

void MultipleChannelController::calibrationResistorsTurnedOnOff(bool on)
{
    emit sigCalibrationResistorsTurnedOnOff(on);
}

void MultipleChannelController::stimuliTurnedOnOff(bool on)
{
    emit sigStimuliTurnedOnOff(on);
}

void MultipleChannelController::addedRemovedFromBigPlot(bool on)
{
    emit sigAddRemoveFromBigPlot(on);
}

void MultipleChannelController::offsetRecalibrationTurnedOnOff(bool on)
{
    emit sigOffsetRecalibrationTurnedOnOff(on);
}

void MultipleChannelController::ljcTurnedOnOff(bool on)
{
    emit sigLjcTurnedOnOff(on);
}

void MultipleChannelController::offsetRecalibrationResetted()
{
    emit sigOffsetRecalibrationResetted();
}

void MultipleChannelController::ljResetted()
{
    emit sigLjResetted();
}

// Uses the dock unchecked, as does isExpertChecked, so neither may be called once the destructor
// has dropped the dock.
void MultipleChannelController::setExpertEnabled(bool enabled)
{
    dockWidget->setExpertEnabled(enabled);
}

bool MultipleChannelController::isExpertChecked() const
{
    return dockWidget->isExpertChecked();
}

void MultipleChannelController::pushWaitCursor()
{
    // Qt keeps override cursors on one stack for the whole application, so each push needs exactly
    // one pop. After two pushes, the first pop still leaves the wait cursor showing.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void MultipleChannelController::popWaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

void MultipleChannelController::showInformation(const QString& text)
{
    ModalSeam::information(dockWidget.get(), program_info::name(), text);
}

void MultipleChannelController::showError(ErrorCodes_t code)
{
    // The constructor receives the code, and the variable needs its name: ErrorManager(code);
    // would be read as declaring a variable called code.
    ErrorManager shown(code);
}

void MultipleChannelController::startWatch(
    OffsetCorrectionController::OffsetCorrectionCheck_t check)
{
    // Ignored while another watch runs. The watcher collects the channels with the procedure on
    // during this call, so they must be switched on before it.
    offsetCorrectionController->onStartChecking(check);
}

OffsetCorrectionController::WatchResult MultipleChannelController::watchResult(
    OffsetCorrectionController::OffsetCorrectionCheck_t check) const
{
    // A copy made under the watcher's lock; it is empty when no watch of this check has ended yet.
    return offsetCorrectionController->lastResult(check);
}

QString MultipleChannelController::channelName(uint16_t channel) const
{
    // A mapping file may list the channels in any order.
    for (const YAML::ChannelMapping& entry : deviceFacade->getChannelMapping()) {
        // Entries are matched by their index, not their position, and the first match wins.
        if (entry.index == static_cast<int>(channel)) {
            return QString::fromStdString(entry.name);
        }
    }
    // Channels count from 0 but are shown from 1, so unmapped channel 4 is named "5". The sum is
    // made as int, so 65535 gives "65536" rather than wrapping to 0.
    return QString::number(channel + 1);
}
