/*
 * Links the board voltage dock to the device. Applied values pass through one slot, which sends
 * them to the device, copies them into the board models and then announces them by signal. The
 * main window is used up to the destructor, so it must outlive this object.
 */
#include "controllers/BoardController.h"

#include "controllers/PanelDeviceReader.h"
#include "devicelib/core/BoardModel.h"
#include "devicelib/core/MessageDispatcher.h"
#include "view/BoardControlDockWidget.h"
#include "view/MainWindow.h"

BoardController::BoardController(MessageDispatcher* device, MainWindow* mainWindow)
    : QObject(nullptr)
    , device(device)
    , mainWindow(mainWindow)
{
    // One supported voltage is enough; with neither, dockWidget stays null and nothing is
    // connected.
    if (device->hasGateVoltages() != Success && device->hasSourceVoltages() != Success) {
        return;
    }
    reader = std::make_unique<PanelDeviceReader>(device);
    dockWidget = new BoardControlDockWidget(reader.get(), nullptr);
    mainWindow->setBoardControlDockWidget(dockWidget);
    connect(dockWidget, &BoardControlDockWidget::sigGateSourceVoltagesApplied, this,
        &BoardController::onGateSourceVoltagesApplied);
}

BoardController::~BoardController()
{
    // Deleted in the body, so the dock ends before the reader member it uses.
    delete dockWidget;
    dockWidget = nullptr;
    mainWindow->setBoardControlDockWidget(nullptr);
}

void BoardController::onGateSourceVoltagesApplied(std::vector<uint16_t> gateVoltageBoardIndexes,
    std::vector<Measurement_t> gateVoltages, std::vector<uint16_t> sourceVoltageBoardIndexes,
    std::vector<Measurement_t> sourceVoltages)
{
    device->setGateVoltages(gateVoltageBoardIndexes, gateVoltages, true);
    device->setSourceVoltages(sourceVoltageBoardIndexes, sourceVoltages, true);
    std::vector<BoardModel*> boards;
    device->getBoardModels(boards);
    // Stops at the shorter list and skips indexes without a model: with 4 boards, indexes 1 and 6
    // update only board 1.
    for (std::size_t k = 0; k < gateVoltageBoardIndexes.size() && k < gateVoltages.size(); ++k) {
        if (gateVoltageBoardIndexes[k] < boards.size()) {
            boards[gateVoltageBoardIndexes[k]]->setGateVoltage(gateVoltages[k]);
        }
    }
    for (std::size_t k = 0; k < sourceVoltageBoardIndexes.size() && k < sourceVoltages.size();
         ++k) {
        if (sourceVoltageBoardIndexes[k] < boards.size()) {
            boards[sourceVoltageBoardIndexes[k]]->setSourceVoltage(sourceVoltages[k]);
        }
    }
    // Emitted last, so that directly connected slots find the models updated.
    emit sigGateSourceVoltagesApplied(
        gateVoltageBoardIndexes, gateVoltages, sourceVoltageBoardIndexes, sourceVoltages);
}
