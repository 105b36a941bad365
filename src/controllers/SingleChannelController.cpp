/*
 * Stands between the channel overview, the dock and SingleChannelCommands. Clicks go to the
 * commands, which change the selection in the device, and the dock is then told to update. Values
 * applied in the dock arrive as signals and are passed on unchanged, while the two result slots
 * read values back from the device and put them in the dock. The reader must exist before the dock
 * and outlive it, which fixes the order of construction and destruction.
 */
#include "controllers/SingleChannelController.h"

#include "controllers/PanelDeviceReader.h"
#include "view/MainWindow.h"
#include "view/SingleChannelControlDockWidget.h"

#include <QGuiApplication>
#include <QMouseEvent>

#include <utility>

namespace {

// One source shared by all controllers, created on first use, so it does not depend on the
// initialisation order of other static objects.
SingleChannelController::ModifiersSource& modifiersSource()
{
    static SingleChannelController::ModifiersSource source;
    return source;
}

} // namespace

// Returning the replaced source lets the caller put it back later by passing it in again.
SingleChannelController::ModifiersSource SingleChannelController::setModifiersSource(
    ModifiersSource source)
{
    return std::exchange(modifiersSource(), std::move(source));
}

// Calling an empty std::function would throw, so it is tested first. Other modifiers do not
// matter: Ctrl with Shift counts as Ctrl. On macOS Qt by default reports the Command key as
// ControlModifier.
bool SingleChannelController::ctrlHeld()
{
    const ModifiersSource& source = modifiersSource();
    const Qt::KeyboardModifiers modifiers
        = source ? source() : QGuiApplication::keyboardModifiers();
    return modifiers.testFlag(Qt::ControlModifier);
}

// Members are initialised in the order the class declares them, not the order written here. reader
// is declared before dockWidget, so the pointer given to the dock is valid; swapping the
// declarations would break that.
SingleChannelController::SingleChannelController(DeviceFacade* deviceFacade, MainWindow* mainWindow)
    : QObject(nullptr)
    , deviceFacade(deviceFacade)
    , mainWindow(mainWindow)
    , reader(std::make_unique<PanelDeviceReader>(deviceFacade))
    , dockWidget(new SingleChannelControlDockWidget(reader.get(), mainWindow))
    , commands(deviceFacade)
{
    connect(dockWidget, &SingleChannelControlDockWidget::sigAppliedHoldValues, this,
        &SingleChannelController::onApplyHoldValues);
    connect(dockWidget, &SingleChannelControlDockWidget::sigAppliedOffsetRecalibration, this,
        &SingleChannelController::onApplyOffsetRecalibration);
    connect(dockWidget, &SingleChannelControlDockWidget::sigAppliedStimHalfValues, this,
        &SingleChannelController::onApplyStimHalfValues);
    connect(dockWidget, &SingleChannelControlDockWidget::sigLiquidJunctionValues, this,
        &SingleChannelController::onLiquidJunctionValues);
    // The window is used without a null check, both here and in the destructor, so it must exist
    // and outlive this controller.
    mainWindow->setSingleChannelControlDockWidget(dockWidget);
}

SingleChannelController::~SingleChannelController()
{
    // The dock is deleted by hand because members are destroyed only after this body: the reader
    // it uses is still alive at this point.
    delete dockWidget;
    dockWidget = nullptr;
    mainWindow->setSingleChannelControlDockWidget(nullptr);
}

void SingleChannelController::reloadChannelMapping()
{
    dockWidget->reloadChannelNames();
}

void SingleChannelController::onSingleChannelClicked(uint16_t chIdx, QMouseEvent* event)
{
    // A missing event counts as a button other than the left one, so the channel is deselected.
    const bool leftButton = event != nullptr && event->button() == Qt::LeftButton;
    commands.clickOnChannel(chIdx, leftButton, ctrlHeld());
    dockWidget->onUpdate();
}

// Common path of the board, row and all-channels clicks. The dock is updated after the command, so
// that it finds the new selection.
void SingleChannelController::groupClicked(
    SingleChannelCommands::Group group, uint16_t index, bool newState)
{
    commands.clickOnGroup(group, index, newState, ctrlHeld());
    dockWidget->onUpdate();
}

void SingleChannelController::onOneBoardClicked(uint16_t brdIdx, bool newState)
{
    groupClicked(SingleChannelCommands::Group::Board, brdIdx, newState);
}

void SingleChannelController::onOneRowClicked(uint16_t rowIdx, bool newState)
{
    groupClicked(SingleChannelCommands::Group::Row, rowIdx, newState);
}

void SingleChannelController::onAllChannelsClicked(bool newState)
{
    groupClicked(SingleChannelCommands::Group::All, 0, newState);
}

// The vectors are taken by value and moved on, so handing them to the commands makes no further
// copy. The other slots that apply values do the same.
void SingleChannelController::onApplyTurnStimulusOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues)
{
    commands.turnStimulusOnOff(std::move(channelIndexes), std::move(onValues));
}

void SingleChannelController::onApplyTurnDocOnOff(
    std::vector<uint16_t> channelIndexes, std::vector<bool> onValues)
{
    commands.turnDocOnOff(std::move(channelIndexes), std::move(onValues));
}

// The modality that counts is the one the device reports when this slot runs, not the one in force
// when the values were entered.
void SingleChannelController::onApplyHoldValues(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> vHoldValues)
{
    commands.applyHoldValues(std::move(channelIndexes), std::move(vHoldValues));
}

void SingleChannelController::onApplyOffsetRecalibration(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> offsetValues)
{
    commands.applyOffsetRecalibration(std::move(channelIndexes), std::move(offsetValues));
}

void SingleChannelController::onApplyStimHalfValues(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> halfValues)
{
    commands.applyStimHalfValues(std::move(channelIndexes), std::move(halfValues));
}

void SingleChannelController::onLiquidJunctionValues(
    std::vector<uint16_t> channelIndexes, std::vector<Measurement_t> values)
{
    commands.applyLiquidJunctionValues(std::move(channelIndexes), std::move(values));
}

// Without offsets for the present modality and range, the dock is left as it is.
void SingleChannelController::onOffsetRecalibrationResult()
{
    if (auto offsets = commands.offsetReadBack()) {
        dockWidget->setOffsetRecalibrationValues(std::move(*offsets));
    }
}

void SingleChannelController::onLiquidJunctionResult()
{
    // Passed on unconditionally, so the dock must accept an empty list or one shorter than the
    // channel count.
    dockWidget->setLiquidJunctionValues(commands.liquidJunctionReadBack());
}
