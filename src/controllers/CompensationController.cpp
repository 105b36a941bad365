/*
 * Links the compensation dock to the device in a round trip: the constructor builds the reader and
 * the dock when the device has something to compensate, the dock's signal brings the edited values
 * here, and the read-back refreshes the dock. Device and window are borrowed pointers, and the
 * window must outlive the controller, since the destructor still calls it.
 */
#include "controllers/CompensationController.h"

#include "controllers/CompensationCommands.h"
#include "controllers/PanelDeviceReader.h"
#include "view/CompensationControlDockWidget.h"
#include "view/MainWindow.h"

#include <utility>

CompensationController::CompensationController(MessageDispatcher* device, MainWindow* mainWindow)
    : QObject(nullptr)
    , device(device)
    , mainWindow(mainWindow)
{
    // Leaving early keeps reader and dockWidget null and connects no signal; the destructor has to
    // cope with that state too.
    if (!CompensationCommands::hasAnyCompensation(device)) {
        return;
    }
    reader = std::make_unique<PanelDeviceReader>(device);
    // Built inside the window: its hundreds of rows then take the window's
    // style as they are made, instead of all being restyled at once when a
    // finished dock joins the window.
    dockWidget = new CompensationControlDockWidget(reader.get(), mainWindow);
    mainWindow->setCompensationControlDockWidget(dockWidget);
    connect(dockWidget, &CompensationControlDockWidget::sigCompensationsApplied, this,
        &CompensationController::onCompensationApplied);
}

CompensationController::~CompensationController()
{
    // The dock goes first because it was given the raw reader pointer, and reader is freed only
    // after this body ends. Without a dock this deletes null, which does nothing.
    delete dockWidget;
    dockWidget = nullptr;
    mainWindow->setCompensationControlDockWidget(nullptr);
}

void CompensationController::onCompensationApplied(std::vector<uint16_t> channelIndexes,
    std::vector<bool> cfastEn, std::vector<bool> cslowRsEn, std::vector<bool> rsCpEn,
    std::vector<bool> rsPgEn, std::vector<double> cfastValues, std::vector<double> cslowValues,
    std::vector<double> rsValues, std::vector<double> rsCpValues, std::vector<double> rsPgValues,
    std::vector<uint16_t> rsBWValueIdxs, std::vector<bool> ccCfastEn,
    std::vector<double> ccCfastValues)
{
    CompensationRequest request;
    request.channelIndexes = std::move(channelIndexes);
    request.cfastEn = std::move(cfastEn);
    request.cslowRsEn = std::move(cslowRsEn);
    request.rsCpEn = std::move(rsCpEn);
    request.rsPgEn = std::move(rsPgEn);
    request.cfastValues = std::move(cfastValues);
    request.cslowValues = std::move(cslowValues);
    request.rsValues = std::move(rsValues);
    request.rsCpValues = std::move(rsCpValues);
    request.rsPgValues = std::move(rsPgValues);
    request.rsBWValueIdxs = std::move(rsBWValueIdxs);
    request.ccCfastEn = std::move(ccCfastEn);
    request.ccCfastValues = std::move(ccCfastValues);
    // The dock is refilled from what apply read back, not from the request, so it can end up
    // showing other values than the user entered.
    CompensationReadBack readBack = CompensationCommands::apply(device, request);
    if (dockWidget == nullptr) {
        return;
    }
    dockWidget->setCompensationValues(std::move(readBack.values), std::move(readBack.cfastRanges),
        std::move(readBack.cslowRanges), std::move(readBack.rsRanges),
        std::move(readBack.rsCpRanges), std::move(readBack.rsPgRanges),
        std::move(readBack.ccCfastRanges));
}
