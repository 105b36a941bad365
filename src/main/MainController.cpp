#include "main/MainController.h"

#include "analysis/LiveStatisticsConsumer.h"
#include "controllers/BigPlotController.h"
#include "controllers/BoardController.h"
#include "controllers/CentralWidgetController.h"
#include "controllers/ChessboardController.h"
#include "controllers/CompensationController.h"
#include "controllers/DeviceConnector.h"
#include "controllers/DeviceController.h"
#include "controllers/DeviceDetector.h"
#include "controllers/DeviceLibrary.h"
#include "controllers/EventDetectionController.h"
#include "controllers/MeasurementOverviewController.h"
#include "controllers/MultipleChannelController.h"
#include "controllers/PlotPreferencesController.h"
#include "controllers/SingleChannelController.h"
#include "controllers/StateArrayController.h"
#include "controllers/UpgradeFwController.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/MsgTypeId.h"
#include "main/PixmapCacheRelease.h"
#include "pipeline/AbfDataWriterConsumer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/GapFreePlotConsumer.h"
#include "protocol/DispatcherProtocolDeviceInfo.h"
#include "protocol/ProtocolApplicationStatus.h"
#include "protocol/ProtocolManager.h"
#include "ui/ErrorManager.h"
#include "ui/ProgramInfo.h"
#include "view/ChessboardDockWidget.h"
#include "view/CompensationControlDockWidget.h"
#include "view/DeviceControlDockWidget.h"
#include "view/DeviceInfo.h"
#include "view/MainWindow.h"
#include "view/MeasurementsOverviewDockWidget.h"
#include "view/SingleChannelControlDockWidget.h"
#include "view/protocol/CurrentProtocolList.h"
#include "view/protocol/ProtocolDockWidget.h"
#include "view/protocol/ProtocolWidget.h"
#include "view/protocol/VoltageProtocolList.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// Acquisition header messages, given without the direction bit.
constexpr uint16_t AcquisitionHeaderMessageType = 0x1401;

// The longest a turn of the event loop spends deleting the compensation
// dock's rows after a disconnection.
constexpr int RowsSliceMs = 20;

// From a disconnection to handing its freed memory back.
constexpr int FreedMemoryDelayMs = 500;

// From this size on a block has a mapping of its own, and free memory at the
// top of a heap beyond it goes back to the system (see keepAllocatorLimits).
constexpr int AllocatorLimitBytes = 1 << 20;

// The central views and the channel overview show two seconds of traces to
// begin with.
Measurement_t initialDuration()
{
    return Measurement_t(2.0, PrefixNone, "s");
}

// What the device library reports about a device, for the Device Info dialog.
DeviceInfo queryDeviceInfo(const QString& deviceId)
{
    DeviceInfo info;
    info.result = DeviceLibrary::current()->getDeviceInfo(
        deviceId.toUtf8().toStdString(), info.version, info.subversion, info.fwVersion);
    return info;
}

// glibc starts by giving each block of 128 KiB or more a mapping of its
// own, unmapped when it is freed, and by handing the top of a heap back once
// 128 KiB are free there. Each mapped block freed raises the first limit to
// its size and the second to twice that (up to 32 and 64 MiB): once a
// connection had freed its buffers, the next one took its buffers of a few
// MiB (the producer's sample buffer, the device's raw ring) from the heaps
// of the threads that allocate them. The heap of each thread but the main one
// then kept its free top, some 2 MiB, which malloc_trim does not hand back:
// one more such heap with each reconnection. Fixed limits keep those buffers
// in mappings of their own, gone as soon as they are freed, and hand back the
// top of a heap beyond 1 MiB.
void keepAllocatorLimits()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, AllocatorLimitBytes);
    mallopt(M_TRIM_THRESHOLD, AllocatorLimitBytes);
#endif
}

} // namespace

MainController::MainController()
    : QObject(nullptr)
{
    keepAllocatorLimits();
    deviceDetector = std::make_unique<DeviceDetector>();
    deviceDetector->moveToThread(&detectorThread);
    connect(this, &MainController::startDetecting, deviceDetector.get(),
        &DeviceDetector::onStartDetecting);
    connect(this, &MainController::stopDetecting, deviceDetector.get(),
        &DeviceDetector::onStopDetecting);
    detectorThread.start(QThread::InheritPriority);

    deviceConnector = std::make_unique<DeviceConnector>();
    connect(deviceConnector.get(), &DeviceConnector::deviceConnected, this,
        &MainController::onDeviceConnected);

    upgradeFwController = std::make_unique<UpgradeFwController>();
    connect(upgradeFwController.get(), &UpgradeFwController::sigUpgradeRunning, this,
        &MainController::onUpgradeRunning);

    buildTimer.setSingleShot(true);
    buildTimer.setInterval(0);
    connect(&buildTimer, &QTimer::timeout, this, &MainController::runNextBuildStep);
    teardownTimer.setSingleShot(true);
    teardownTimer.setInterval(0);
    connect(&teardownTimer, &QTimer::timeout, this, &MainController::runNextTeardownStep);

    mainWindow = std::make_unique<MainWindow>();
    connectMainWindow();
    mainWindow->installEventFilter(this);
}

MainController::~MainController()
{
    detectorThread.quit();
    detectorThread.wait();

    // A connection attempt still under way is waited for, so that its thread
    // is not destroyed while it runs; a device it connected that never
    // reached onDeviceConnected is torn down by the disconnection below.
    deviceConnector->wait();
    if (device == nullptr && deviceConnector->getDevice() != nullptr) {
        device = deviceConnector->getDevice();
    }

    // The program ends: what is left of the connection goes at once.
    onConnect(false);
    finishTeardown();
    if (memoryTrimmer.joinable()) {
        memoryTrimmer.join();
    }

    mainWindow.reset();
    deviceDetector.reset();
    deviceConnector.reset();
    device = nullptr;
    upgradeFwController.reset();
}

MainWindow* MainController::getMainWindow() const
{
    return mainWindow.get();
}

MessageDispatcher* MainController::getDevice() const
{
    return device;
}

DeviceFacade* MainController::getDeviceFacade() const
{
    return deviceFacade.get();
}

DeviceDataProducer* MainController::getProducer() const
{
    return producer.get();
}

AbfDataWriterConsumer* MainController::getRecorder() const
{
    return recorder.get();
}

DeviceController* MainController::getDeviceController() const
{
    return deviceController.get();
}

MultipleChannelController* MainController::getMultipleChannelController() const
{
    return multipleChannelController.get();
}

BigPlotController* MainController::getBigPlotController() const
{
    return bigPlotController.get();
}

ChessboardController* MainController::getChessboardController() const
{
    return chessboardController.get();
}

CompensationController* MainController::getCompensationController() const
{
    return compensationController.get();
}

SingleChannelController* MainController::getSingleChannelController() const
{
    return singleChannelController.get();
}

BoardController* MainController::getBoardController() const
{
    return boardController.get();
}

MeasurementOverviewController* MainController::getMeasurementOverviewController() const
{
    return measurementOverviewController.get();
}

ProtocolManager* MainController::getVoltageProtocolManager() const
{
    return voltageProtocolManager.get();
}

ProtocolManager* MainController::getCurrentProtocolManager() const
{
    return currentProtocolManager.get();
}

QVector<DeviceDataConsumer*> MainController::getConsumers() const
{
    return consumers;
}

QString MainController::rateText(double rowsPerSecond)
{
    // QString::arg(double) writes 'g' with six significant digits and does
    // not follow the user's locale.
    if (rowsPerSecond > 1000000.0) {
        return QStringLiteral("%1 Msps").arg(rowsPerSecond / 1000000.0);
    }
    return QStringLiteral("%1 ksps").arg(rowsPerSecond / 1000.0);
}

QString MainController::lostRowsText(quint64 lostRows, quint64 unknownGaps)
{
    QString text = QStringLiteral("Lost rows: %1").arg(lostRows);
    if (unknownGaps == 1) {
        text += QStringLiteral(" + 1 gap of unknown size");
    } else if (unknownGaps > 1) {
        text += QStringLiteral(" + %1 gaps of unknown size").arg(unknownGaps);
    }
    return text;
}

QString MainController::linkLostText(bool recording)
{
    return recording ? QStringLiteral("Device link lost: recording paused")
                     : QStringLiteral("Device link lost");
}

QString MainController::linkRestoredText()
{
    return QStringLiteral("Device link restored");
}

void MainController::connectMainWindow()
{
    connect(deviceDetector.get(), &DeviceDetector::devicesListChanged, this,
        &MainController::onDevicesListChanged);
    connect(mainWindow.get(), &MainWindow::sigConnect, this, &MainController::onConnect);
    connect(mainWindow.get(), &MainWindow::sigUpgradeFw, this, &MainController::onUpgradeFw);
    connect(mainWindow.get(), &MainWindow::sigResetHw, this, &MainController::onResetHw);
    // Made once for the whole run, so that one choice loads the file once;
    // it acts on the connection present when it arrives.
    connect(mainWindow.get(), &MainWindow::setDebugBit, this, &MainController::onSetDebugBit);
    connect(mainWindow.get(), &MainWindow::setDebugWord, this, &MainController::onSetDebugWord);
    connect(mainWindow.get(), &MainWindow::sigBoardMappingFileChoosen, this,
        &MainController::onBoardMappingFileChosen);
    mainWindow->setDeviceInfoSource(&queryDeviceInfo);
    mainWindow->show();
    emit startDetecting();
}

void MainController::onDevicesListChanged(std::vector<std::string> devicesList)
{
    mainWindow->setDevicesList(devicesList);
    if (devicesList.empty() || device == nullptr) {
        return;
    }
    // The id of the connected device is the one the connector was given: the
    // device library reports ids exactly as detection lists them.
    const QString connectedId = deviceConnector->getDeviceId();
    int index = -1;
    for (std::size_t i = 0; i < devicesList.size(); ++i) {
        if (QString::fromStdString(devicesList[i]) == connectedId) {
            index = static_cast<int>(i);
        }
    }
    if (index >= 0) {
        mainWindow->setCurrentDeviceIndex(index);
    } else {
        onConnect(false);
    }
}

void MainController::onConnect(bool flag)
{
    emit stopDetecting();
    const QString id = mainWindow->getSelectedDeviceId();

    if (flag) {
        mainWindow->setStatusText(QStringLiteral("Connecting, please wait..."));
        if (isTearingDown()) {
            // The previous connection is still being torn down: the attempt
            // starts once it is gone, with the device selected then.
            connectAfterTeardown = true;
            return;
        }
        // A start while an attempt still runs does nothing, and the id of the
        // running attempt stays as it is.
        if (!deviceConnector->isRunning()) {
            deviceConnector->setDeviceId(id);
            deviceConnector->start(QThread::InheritPriority);
        }
        return;
    }

    mainWindow->setStatusText(QString());
    // A Connect clicked during a teardown is taken back.
    connectAfterTeardown = false;
    if (isTearingDown()) {
        // What is left of the connection goes in the steps already under way.
        return;
    }
    // A connection still being built is built no further; what it built is
    // torn down below like a whole connection.
    stopBuild();
    // The event view's recording ends as its stop button ends it, while
    // everything still runs. A file it could not complete is told once the
    // connection is gone: a message box now would run the event loop in the
    // middle of the teardown.
    if (bigPlotController != nullptr) {
        recordingFailures = bigPlotController->endRecordings(false);
    }
    detachConsumersFromDocks();
    // Every consumer thread is asked to end before any is waited for, so
    // that they wind down together: the wait is that of the slowest rather
    // than the sum of all.
    for (DeviceDataConsumer* consumer : consumers) {
        consumer->askToStop();
    }
    for (CentralWidgetController* view : centralWidgetControllers) {
        if (DeviceDataConsumer* consumer = view->getConsumer()) {
            consumer->askToStop();
        }
    }
    // The recorder ends first, while the producer still runs, with its files
    // closed. The producer's end then wakes every other reader waiting in
    // the ring for rows (the channel overview asks for many at a time and
    // would otherwise wait up to a second for them), and each consumer
    // returns when its thread has ended. The ring stays until the producer
    // is deleted: nothing reads it after this.
    if (recorder != nullptr) {
        recorder->onStopConsuming();
    }
    if (producer != nullptr) {
        producer->onStopProducing();
    }
    for (DeviceDataConsumer* consumer : consumers) {
        consumer->onStopConsuming();
    }
    for (CentralWidgetController* view : centralWidgetControllers) {
        view->onStopConsuming();
    }
    if (producer != nullptr) {
        producer.reset();
        // The rate shows only while data can arrive, and the lost rows of
        // the connection with it.
        mainWindow->setRateText(QString());
        mainWindow->setLostRowsText(QString());
    }
    consumers.clear();
    centralWidgetControllers.clear();
    // The window stores its dock layout here, while the docks still exist.
    mainWindow->updateConnectionState(false, Success);
    // The docks go with their controllers over the next turns of the event
    // loop; until then they are out of the window's layout, out of sight and
    // out of reach. Hidden in place instead, they could leave the next
    // connection's docks of the same names hidden (seen after a Connect
    // clicked during the teardown).
    for (QDockWidget* dock : mainWindow->getDockWidgets()) {
        mainWindow->removeDockWidget(dock);
    }
    // The rest goes in steps, each in a turn of the event loop of its own,
    // as a connection is built: deleting the views and docks of hundreds of
    // channels in one go would freeze the window for a good part of a
    // second. The multiple-channel panel goes with the single-channel one:
    // the links of connectPanels that reach them and the measurements
    // overview through plain pointers leave from it. The device goes last.
    teardownSteps = {
        [this] {
            singleChannelController.reset();
            multipleChannelController.reset();
            return false;
        },
        [this] {
            chessboardController.reset();
            return false;
        },
        [this] { return deleteCompensationRowsSlice(); },
        [this] {
            compensationController.reset();
            return false;
        },
        [this] {
            deletePanelControllers();
            return false;
        },
        [this] {
            bigPlotController.reset();
            // The gap-free view has let go of it; stopped already, its files
            // closed.
            recorder.reset();
            return false;
        },
        [this] {
            releaseDevice();
            return false;
        },
    };
    dockParts.clear();
    nextTeardownStep = 0;
    teardownTimer.start();
}

bool MainController::isTearingDown() const
{
    return nextTeardownStep < teardownSteps.size();
}

void MainController::runNextTeardownStep()
{
    if (!isTearingDown()) {
        return;
    }
    // A step that answers true has more to do in the next turn.
    if (!teardownSteps[nextTeardownStep]()) {
        ++nextTeardownStep;
    }
    if (isTearingDown()) {
        teardownTimer.start();
        return;
    }
    teardownSteps.clear();
    nextTeardownStep = 0;
    emit connectionTornDown();
    if (!recordingFailures.isEmpty()) {
        QTimer::singleShot(0, this, [failures = std::exchange(recordingFailures, {})] {
            for (const QString& failure : failures) {
                EventDetectionController::tellRecordingFailed(failure);
            }
        });
    }
    if (connectAfterTeardown) {
        connectAfterTeardown = false;
        onConnect(true);
    } else {
        emit startDetecting();
    }
}

void MainController::finishTeardown()
{
    teardownTimer.stop();
    while (isTearingDown()) {
        runNextTeardownStep();
    }
}

namespace {

// Adds to parts what lies under a widget, each part after everything under
// it, then the widget itself. Only plain containers (QWidget itself) and
// scroll areas are opened: a container's layout comes first, so that the
// widgets it held go without each one being looked for in it; every other
// widget (a spin box with its line edit, say) goes whole.
void collectParts(QWidget* widget, std::vector<QPointer<QObject>>& parts)
{
    if (auto* area = qobject_cast<QScrollArea*>(widget)) {
        if (area->widget() != nullptr) {
            collectParts(area->widget(), parts);
        }
    } else if (widget->metaObject() == &QWidget::staticMetaObject) {
        if (widget->layout() != nullptr) {
            parts.emplace_back(widget->layout());
        }
        for (QWidget* child :
            widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            collectParts(child, parts);
        }
    }
    parts.emplace_back(widget);
}

} // namespace

bool MainController::deleteCompensationRowsSlice()
{
    // The compensation dock holds a dozen widgets for each of hundreds of
    // channels: deleted with its controller in one go, they held the window
    // for about 100 ms. Its content goes here first, part after part, for
    // at most RowsSliceMs each turn; the dock, hidden, answers nothing
    // meanwhile. A dock still building its rows (on a timer of its own, for
    // a second or so after a connection) builds no more of them.
    CompensationControlDockWidget* dock
        = compensationController != nullptr ? compensationController->getDockWidget() : nullptr;
    if (dock == nullptr || dock->widget() == nullptr) {
        return false;
    }
    if (dockParts.empty()) {
        dock->stopBuildingRows();
        collectParts(dock->widget(), dockParts);
        // The content itself stays for the dock to delete.
        dockParts.pop_back();
        std::reverse(dockParts.begin(), dockParts.end());
        if (dockParts.empty()) {
            return false;
        }
    }
    QElapsedTimer slice;
    slice.start();
    while (!dockParts.empty() && slice.elapsed() < RowsSliceMs) {
        delete dockParts.back().data();
        dockParts.pop_back();
    }
    if (dockParts.empty()) {
        // The list held thousands of parts: its storage goes with them
        // rather than staying with the disconnected program.
        dockParts.shrink_to_fit();
        return false;
    }
    return true;
}

void MainController::deleteControllers()
{
    // Each controller stops what it runs (the overview's and the statistics'
    // consumers, the offset-correction watcher) and takes its dock from the
    // window; the big plot goes last with the central views.
    singleChannelController.reset();
    multipleChannelController.reset();
    chessboardController.reset();
    compensationController.reset();
    deletePanelControllers();
    bigPlotController.reset();
    // The gap-free view has let go of it; stopped already, its files closed.
    recorder.reset();
}

void MainController::deletePanelControllers()
{
    measurementOverviewController.reset();
    plotPreferencesController.reset();
    stateArrayController.reset();
    boardController.reset();
    deviceController.reset();
    voltageProtocolManager.reset();
    currentProtocolManager.reset();
}

void MainController::releaseDevice()
{
    // Whatever a step left: every controller is gone before the device.
    deleteControllers();
    // With the docks gone, the style sheet is set afresh, without what Qt
    // kept of it for them.
    mainWindow->renewStyleSheet();
    // The pixmaps Qt's style cached while drawing the connected layout go
    // too, with the names they were stored under: their keys name icons that
    // no longer exist, and each connection would add its own until the cache
    // is full.
    pixmap_cache::release();
    // Built before the overview that takes it, when the build stopped first.
    if (overviewConsumer != nullptr) {
        overviewConsumer->onStopConsuming();
        overviewConsumer.reset();
    }
    deviceFacade.reset();
    // The protocol dock that read it went with the connected layout.
    mainWindow->setProtocolDeviceInfo(nullptr);
    protocolDeviceInfo.reset();
    if (device != nullptr) {
        device->disconnect();
        deviceConnector->deleteDevice();
        device = nullptr;
    }
    // A moment later: the widgets deleted later are gone by then, and a
    // connection made again at once is not slowed down (see
    // returnFreedMemory).
    QTimer::singleShot(FreedMemoryDelayMs, this, &MainController::returnFreedMemory);
}

void MainController::returnFreedMemory()
{
#if defined(__GLIBC__)
    // The allocator keeps freed blocks below its mapping threshold for
    // reuse: the hundreds of MiB of views, consumers and their buffers stayed
    // resident after a disconnection. Handing them back walks every free
    // block, which takes a good part of a second: on a thread of its own.
    // While it walks, other threads' allocations wait, and a connection
    // faults the returned pages in again: once a new connection is under
    // way, the memory stays for it to reuse.
    if (device != nullptr || deviceConnector->isRunning()) {
        return;
    }
    if (memoryTrimmer.joinable()) {
        memoryTrimmer.join();
    }
    try {
        memoryTrimmer = std::thread([] { malloc_trim(0); });
    } catch (const std::system_error&) {
        // No thread to be had: the memory stays with the allocator.
    }
#endif
}

void MainController::detachConsumersFromDocks()
{
    // The channel overview and the statistics run their consumers while
    // their docks are visible. Leaving the connected state deletes the
    // protocol dock and docks the Connection dock again, which brings a dock
    // tabbed behind either of them to the front; closing the program takes
    // the same road. Once the producer is gone a start would read a ring
    // that no longer exists, so the docks' visibility stops reaching the
    // consumers before anything is stopped.
    if (chessboardController != nullptr) {
        disconnect(chessboardController->getDockWidget(), &QDockWidget::visibilityChanged,
            chessboardController.get(), nullptr);
    }
    if (measurementOverviewController != nullptr) {
        disconnect(measurementOverviewController->getDockWidget(), &QDockWidget::visibilityChanged,
            measurementOverviewController.get(), nullptr);
    }
}

void MainController::onUpgradeFw()
{
    // Nothing else may talk to a device that is still being disconnected.
    finishTeardown();
    upgradeFwController->checkUpgradable(mainWindow->getSelectedDeviceId());
}

void MainController::onUpgradeRunning(bool running)
{
    // Nothing else talks to the devices while one is being flashed.
    if (running) {
        emit stopDetecting();
        mainWindow->setConnectionLocked(true);
    } else {
        mainWindow->setConnectionLocked(false);
        if (device == nullptr && !deviceConnector->isRunning()) {
            emit startDetecting();
        }
    }
}

void MainController::onResetHw()
{
    if (device == nullptr) {
        return;
    }
    device->resetHw(true, true);
    QThread::msleep(10);
    device->resetHw(false, true);
}

void MainController::onDeviceConnected(ErrorCodes_t ret)
{
    // A connection's device is never torn down with the one before it.
    finishTeardown();
    if (ret != Success) {
        mainWindow->updateConnectionState(true, ret);
        mainWindow->setStatusText(QStringLiteral("Connection failed"));
        emit startDetecting();
        return;
    }
    mainWindow->setStatusText(QString());
    device = deviceConnector->getDevice();
    device->setRxMessageTypeEnabled(AcquisitionHeaderMessageType, false);
    mainWindow->setDeviceRunsProtocols(device->hasProtocols() == Success);
    protocolDeviceInfo = std::make_unique<DispatcherProtocolDeviceInfo>(device);
    mainWindow->setProtocolDeviceInfo(protocolDeviceInfo.get());
    // A device reports lost data only when asked to; the producer makes
    // each report a gap.
    device->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataLoss, true);
    device->setRxMessageTypeEnabled(MsgTypeIdAcquisitionDataOverflow, true);
    mainWindow->updateConnectionState(true, Success);
    onMainWindowCreated();
}

void MainController::onMainWindowCreated()
{
    stopBuild();
    consumers.clear();
    // The consumers are new: every range must reach them.
    lastVcVoltageRange.reset();
    buildSteps = {&MainController::buildCoreObjects, &MainController::buildRecorder,
        &MainController::buildCentralViews, &MainController::buildNextCentralView,
        &MainController::buildNextCentralView, &MainController::buildNextCentralView,
        &MainController::buildChannelOverview, &MainController::buildCompensationPanel,
        &MainController::buildChannelPanels, &MainController::buildMeasurementsOverview,
        &MainController::buildPreferencesAndProtocols, &MainController::wireConnection,
        &MainController::applyInitialSettings, &MainController::startAcquisition};
    nextBuildStep = 0;
    // The first step at once: the docks it builds are registered with the
    // window before the window restores the stored layout.
    runNextBuildStep();
}

bool MainController::isConnectionBuilt() const
{
    return device != nullptr && producer != nullptr && nextBuildStep >= buildSteps.size()
        && !buildSteps.empty();
}

void MainController::runNextBuildStep()
{
    if (device == nullptr || nextBuildStep >= buildSteps.size()) {
        return;
    }
    const std::size_t step = nextBuildStep++;
    (this->*buildSteps[step])();
    emit connectionBuildStepDone(static_cast<int>(step));
    if (buildSteps.empty()) {
        // Disconnected meanwhile: the build ended with it.
        return;
    }
    if (nextBuildStep < buildSteps.size()) {
        // Events that came meanwhile (paints, input, timers) are served
        // before the next step.
        buildTimer.start();
    } else {
        emit connectionBuilt();
    }
}

void MainController::stopBuild()
{
    buildTimer.stop();
    buildSteps.clear();
    nextBuildStep = 0;
    // What is left of the connection goes, with whatever it disabled.
    disabledViews.clear();
}

void MainController::setConnectionViewsEnabled(bool enabled)
{
    if (enabled) {
        for (const QPointer<QWidget>& view : disabledViews) {
            if (!view.isNull()) {
                view->setEnabled(true);
            }
        }
        disabledViews.clear();
        return;
    }
    // Every dock but the connection's own, and the central views: nothing of
    // a connection answers the user before it is whole. Only what this
    // disabled is enabled again.
    QList<QWidget*> views;
    for (QDockWidget* dock : mainWindow->findChildren<QDockWidget*>()) {
        if (dock->objectName() != QLatin1String("deviceDetectorDw")) {
            views.append(dock);
        }
    }
    views.append(mainWindow->centralWidget());
    for (QWidget* view : views) {
        if (view != nullptr && view->isEnabled()) {
            view->setEnabled(false);
            disabledViews.emplace_back(view);
        }
    }
}

void MainController::buildCoreObjects()
{
    // With no mapping file the facade names the channels "1" to "N"; a file
    // chosen from the Preferences menu replaces the mapping later.
    deviceFacade = std::make_unique<DeviceFacade>(device, std::string());
    device->setChannelSelected(0, true);
    producer = std::make_unique<DeviceDataProducer>(deviceFacade.get());

    // The channel overview's consumer comes first: it hears of setting
    // changes before the recorder.
    overviewConsumer = std::make_unique<GapFreePlotConsumer>(deviceFacade.get(), producer.get());
    consumers.append(overviewConsumer.get());

    // The panels of the connection and the recorder, in the order in which
    // they are built. A panel's controller builds its dock and hands it to
    // the window; the panels that have no controller yet show an empty dock.
    deviceController = std::make_unique<DeviceController>(deviceFacade.get(), mainWindow.get());
    setConnectionViewsEnabled(false);
}

void MainController::buildRecorder()
{
    recorder = std::make_unique<AbfDataWriterConsumer>(deviceFacade.get(), producer.get());
    recorder->setProgramVersion(program_info::versionText());
    consumers.append(recorder.get());
}

void MainController::buildCentralViews()
{
    // The gap-free view now, the other views one per step after it.
    bigPlotController = std::make_unique<BigPlotController>(deviceFacade.get(), producer.get(),
        initialDuration(), mainWindow.get(), recorder.get(), deviceController.get(), true);
    setConnectionViewsEnabled(false);
}

void MainController::buildNextCentralView()
{
    bigPlotController->buildNextView();
}

void MainController::buildChannelOverview()
{
    chessboardController = std::make_unique<ChessboardController>(
        deviceFacade.get(), std::move(overviewConsumer), initialDuration(), mainWindow.get());
    setConnectionViewsEnabled(false);
}

// The panels in four steps, in the order in which they are built: each
// builds its docks and their widgets (hundreds of rows on a large board), so
// that no turn of the event loop holds more than a part of them.
void MainController::buildCompensationPanel()
{
    compensationController = std::make_unique<CompensationController>(device, mainWindow.get());
    setConnectionViewsEnabled(false);
}

void MainController::buildChannelPanels()
{
    multipleChannelController
        = std::make_unique<MultipleChannelController>(deviceFacade.get(), mainWindow.get());
    singleChannelController
        = std::make_unique<SingleChannelController>(deviceFacade.get(), mainWindow.get());
    boardController = std::make_unique<BoardController>(device, mainWindow.get());
    setConnectionViewsEnabled(false);
}

void MainController::buildMeasurementsOverview()
{
    measurementOverviewController = std::make_unique<MeasurementOverviewController>(
        deviceFacade.get(), producer.get(), mainWindow.get());
    setConnectionViewsEnabled(false);
}

void MainController::buildPreferencesAndProtocols()
{
    plotPreferencesController
        = std::make_unique<PlotPreferencesController>(device, mainWindow.get());
    buildProtocolManagers();
    if (device->hasStateArray() == Success) {
        stateArrayController = std::make_unique<StateArrayController>(device, mainWindow.get());
    }
    setConnectionViewsEnabled(false);
    // The window restores the stored layout a moment after the connection
    // came up; when that moment passed before this last dock came, the
    // layout is restored now that every dock of the connection is there.
    const auto* layoutTimer = mainWindow->findChild<QTimer*>(QStringLiteral("layoutRestoreTimer"));
    if (layoutTimer == nullptr || !layoutTimer->isActive()) {
        mainWindow->restoreLayout();
    }
}

void MainController::wireConnection()
{
    const std::vector<CentralWidgetController*> views
        = bigPlotController->getCentralWidgetControllers();
    centralWidgetControllers.assign(views.begin(), views.end());
    consumers.append(measurementOverviewController->getConsumer());

    mainWindow->addDockToggleActions();

    // Applied settings are read back and passed on.
    DeviceController* settings = deviceController.get();
    connect(settings, &DeviceController::sigVcCurrentRangeSelected, this,
        &MainController::onVcCurrentRangeSelected);
    connect(settings, &DeviceController::sigVcVoltageRangeSelected, this,
        &MainController::onVcVoltageRangeSelected);
    connect(settings, &DeviceController::sigCcCurrentRangeSelected, this,
        &MainController::onCcCurrentRangeSelected);
    connect(settings, &DeviceController::sigCcVoltageRangeSelected, this,
        &MainController::onCcVoltageRangeSelected);
    connect(settings, &DeviceController::sigVcVoltageFilterSelected, this,
        &MainController::onVcVoltageFilterSelected);
    connect(settings, &DeviceController::sigCcCurrentFilterSelected, this,
        &MainController::onCcCurrentFilterSelected);
    connect(settings, &DeviceController::sigSamplingRateSelected, this,
        &MainController::onSamplingRateSelected);
    connect(settings, &DeviceController::sigDownsamplingRatioSelected, this,
        &MainController::onDownsamplingRatioSelected);
    connect(settings, &DeviceController::sigClampingModalitySelected, this,
        &MainController::onClampingModalitySelected);

    // The gap-free view hands the recording settings to the recorder.
    // Queued also when the recorder reports from the GUI thread (a start
    // that failed), so the box never opens inside the call that started it.
    connect(recorder.get(), &DataWriterConsumer::sigError, this, &MainController::onRecorderError,
        Qt::QueuedConnection);
    // The producer's rate timer lives in the GUI thread: a direct call.
    connect(producer.get(), &DeviceDataProducer::bitRateComputed, this,
        &MainController::onBitRateComputed);
    // Sent with the rate report, from the GUI thread.
    connect(producer.get(), &DeviceDataProducer::sigRowsLost, this, &MainController::onRowsLost);
    // From the producer thread.
    connect(producer.get(), &DeviceDataProducer::sigLinkLost, this, &MainController::onLinkLost,
        Qt::QueuedConnection);
    connect(producer.get(), &DeviceDataProducer::sigLinkRestored, this,
        &MainController::onLinkRestored, Qt::QueuedConnection);
    linkLostShown = false;
    mainWindow->setLostRowsText(lostRowsText(0, 0));

    // The per-channel switches of the multiple-channel panel show as letters
    // on the overview's stamps; adding to the big plot also shows the
    // channels in the central views.
    MultipleChannelController* switches = multipleChannelController.get();
    connect(switches, &MultipleChannelController::sigAddRemoveFromBigPlot, bigPlotController.get(),
        &BigPlotController::onExpandTrace);
    connect(switches, &MultipleChannelController::sigAddRemoveFromBigPlot,
        chessboardController.get(), &ChessboardController::onTracesExpandedOnOff);
    connect(switches, &MultipleChannelController::sigChannelsTurnedOnOff,
        chessboardController.get(), &ChessboardController::onChannelsTurnedOnOff);
    connect(switches, &MultipleChannelController::sigCalibrationResistorsTurnedOnOff,
        chessboardController.get(), &ChessboardController::onCalibrationResistorsTurnedOnOff);
    connect(switches, &MultipleChannelController::sigStimuliTurnedOnOff, chessboardController.get(),
        &ChessboardController::onStimuliTurnedOnOff);
    connect(switches, &MultipleChannelController::sigOffsetRecalibrationTurnedOnOff,
        chessboardController.get(), &ChessboardController::onOffsetRecalibrationTurnedOnOff);
    connect(switches, &MultipleChannelController::sigLjcTurnedOnOff, chessboardController.get(),
        &ChessboardController::onLjcTurnedOnOff);
    connectPanels();

    PlotPreferencesController* colours = plotPreferencesController.get();
    connect(colours, &PlotPreferencesController::sigCurrentColorsChanged, bigPlotController.get(),
        &BigPlotController::onCurrentColorsChanged);
    connect(colours, &PlotPreferencesController::sigCurrentColorChanged, bigPlotController.get(),
        &BigPlotController::onCurrentColorChanged);
    connect(colours, &PlotPreferencesController::sigBackgroundChanged, bigPlotController.get(),
        &BigPlotController::onBackgroundColorChanged);
    connect(colours, &PlotPreferencesController::sigCurrentColorsChanged,
        chessboardController.get(), &ChessboardController::onCurrentColorsChanged);
    connect(colours, &PlotPreferencesController::sigCurrentColorChanged, chessboardController.get(),
        &ChessboardController::onCurrentColorChanged);
}

void MainController::applyInitialSettings()
{
    chessboardController->onDurationUpdated(initialDuration());
    bigPlotController->onRangeUpdated(RangedMeasurement_t(0.0, 2.0, 1.0, PrefixNone, "s"));

    // Every selection of the dock is applied to the device and, read back,
    // reaches the consumers before the producer starts.
    deviceController->getDockWidget()->emitSelections();
    plotPreferencesController->broadcastPreferences();
}

void MainController::startAcquisition()
{
    producer->start(QThread::InheritPriority);
    // Channel 0, selected above, shows in the big plot from the start.
    multipleChannelController->addRemoveFromBigPlot(true);
    setConnectionViewsEnabled(true);
}

void MainController::connectPanels()
{
    // Clicks on the channel overview change the selection, which the
    // single-channel controls and the measurements overview follow.
    ChessboardController* overview = chessboardController.get();
    SingleChannelController* single = singleChannelController.get();
    MeasurementOverviewController* measurements = measurementOverviewController.get();
    connect(overview, &ChessboardController::sigAllChannelsClicked, single,
        &SingleChannelController::onAllChannelsClicked);
    connect(overview, &ChessboardController::sigOneBoardClicked, single,
        &SingleChannelController::onOneBoardClicked);
    connect(overview, &ChessboardController::sigOneRowClicked, single,
        &SingleChannelController::onOneRowClicked);
    connect(overview, &ChessboardController::sigSingleChannelClicked, single,
        &SingleChannelController::onSingleChannelClicked);
    connect(overview, &ChessboardController::sigAllChannelsClicked, measurements,
        &MeasurementOverviewController::onChannelsUpdated);
    connect(overview, &ChessboardController::sigOneBoardClicked, measurements,
        &MeasurementOverviewController::onChannelsUpdated);
    connect(overview, &ChessboardController::sigOneRowClicked, measurements,
        &MeasurementOverviewController::onChannelsUpdated);
    connect(overview, &ChessboardController::sigSingleChannelClicked, measurements,
        &MeasurementOverviewController::onChannelsUpdated);

    // The offsets and liquid-junction voltages the procedures leave behind.
    MultipleChannelController* switches = multipleChannelController.get();
    connect(switches, &MultipleChannelController::sigOffsetRecalibrationTurnedOnOff, measurements,
        &MeasurementOverviewController::onOffsetRecalibrationResult);
    connect(switches, &MultipleChannelController::sigOffsetRecalibrationTurnedOnOff, single,
        &SingleChannelController::onOffsetRecalibrationResult);
    connect(switches, &MultipleChannelController::sigOffsetRecalibrationResetted, this,
        [measurements, single] {
            measurements->onOffsetRecalibrationResult(false);
            single->onOffsetRecalibrationResult();
        });
    connect(switches, &MultipleChannelController::sigLjcTurnedOnOff, measurements,
        &MeasurementOverviewController::onLiquidJunctionResult);
    connect(switches, &MultipleChannelController::sigLjcTurnedOnOff, single,
        &SingleChannelController::onLiquidJunctionResult);
    connect(switches, &MultipleChannelController::sigLjResetted, this, [measurements, single] {
        measurements->onLiquidJunctionResult(false);
        single->onLiquidJunctionResult();
    });
}

SingleChannelControlDockWidget* MainController::singleChannelDock() const
{
    return qobject_cast<SingleChannelControlDockWidget*>(
        mainWindow->getSingleChannelControlDockWidget());
}

void MainController::refreshDeviceControls()
{
    if (auto* dock
        = qobject_cast<DeviceControlDockWidget*>(mainWindow->getDeviceControlDockWidget())) {
        dock->refreshFromDevice();
    }
}

// A range in use reaches every consumer and view that scales by it; the
// channel overview takes current ranges only.
void MainController::broadcastRange(RangeKind kind, const RangedMeasurement_t& range)
{
    for (DeviceDataConsumer* consumer : consumers) {
        if (kind == RangeKind::Current) {
            consumer->onCurrentRangeChanged(range);
        } else {
            consumer->onVoltageRangeChanged(range);
        }
    }
    for (CentralWidgetController* view : centralWidgetControllers) {
        if (kind == RangeKind::Current) {
            view->onCurrentRangeChanged(range);
        } else {
            view->onVoltageRangeChanged(range);
        }
    }
    if (kind == RangeKind::Current && chessboardController != nullptr) {
        chessboardController->onRangeUpdated(range);
    }
    if (bigPlotController != nullptr) {
        bigPlotController->onRangeUpdated(range);
    }
}

void MainController::onVcCurrentRangeSelected(int idx)
{
    if (device == nullptr) {
        return;
    }
    refreshDeviceControls();
    RangedMeasurement_t range;
    device->getVCCurrentRange(range);
    broadcastRange(RangeKind::Current, range);
    // The single-channel dock's value limits follow the range in use.
    if (SingleChannelControlDockWidget* dock = singleChannelDock()) {
        dock->onVcCurrentRangeSelected(idx);
    }
}

void MainController::onVcVoltageRangeSelected(int idx)
{
    if (device == nullptr) {
        return;
    }
    refreshDeviceControls();
    RangedMeasurement_t range;
    device->getVCVoltageRange(range);
    // Equal as doubles (a NaN never is), with the same prefix and unit.
    if (lastVcVoltageRange && lastVcVoltageRange->min == range.min
        && lastVcVoltageRange->max == range.max && lastVcVoltageRange->step == range.step
        && lastVcVoltageRange->prefix == range.prefix && lastVcVoltageRange->unit == range.unit) {
        return;
    }
    lastVcVoltageRange = range;
    broadcastRange(RangeKind::Voltage, range);
    // The single-channel dock's value limits follow the range in use.
    if (SingleChannelControlDockWidget* dock = singleChannelDock()) {
        dock->onVcVoltageRangeSelected(idx);
    }
}

void MainController::onCcCurrentRangeSelected(int idx)
{
    if (device == nullptr) {
        return;
    }
    refreshDeviceControls();
    RangedMeasurement_t range;
    device->getCCCurrentRange(range);
    // The consumers and the single-channel dock now scale by a current-clamp
    // range: the next voltage-clamp voltage range must reach them again,
    // even when it equals the one passed before.
    lastVcVoltageRange.reset();
    broadcastRange(RangeKind::Current, range);
    // The single-channel dock's value limits follow the range in use.
    if (SingleChannelControlDockWidget* dock = singleChannelDock()) {
        dock->onCcCurrentRangeSelected(idx);
    }
}

void MainController::onCcVoltageRangeSelected(int idx)
{
    if (device == nullptr) {
        return;
    }
    refreshDeviceControls();
    RangedMeasurement_t range;
    device->getCCVoltageRange(range);
    // The consumers and the single-channel dock now scale by a current-clamp
    // range: the next voltage-clamp voltage range must reach them again,
    // even when it equals the one passed before.
    lastVcVoltageRange.reset();
    broadcastRange(RangeKind::Voltage, range);
    // The single-channel dock's value limits follow the range in use.
    if (SingleChannelControlDockWidget* dock = singleChannelDock()) {
        dock->onCcVoltageRangeSelected(idx);
    }
}

void MainController::onSamplingRateSelected(int /*idx*/)
{
    if (device == nullptr) {
        return;
    }
    refreshDeviceControls();
    Measurement_t samplingRate;
    device->getSamplingRate(samplingRate);
    for (DeviceDataConsumer* consumer : consumers) {
        consumer->onSamplingRateChanged(samplingRate);
    }
    for (CentralWidgetController* view : centralWidgetControllers) {
        view->onSamplingRateChanged(samplingRate);
    }
}

void MainController::onDownsamplingRatioSelected(int /*idx*/)
{
    if (device == nullptr) {
        return;
    }
    refreshDeviceControls();
    uint32_t ratio = 1;
    device->getDownsamplingRatio(ratio);
    for (DeviceDataConsumer* consumer : consumers) {
        consumer->onDownsamplingRatioChanged(ratio);
    }
    for (CentralWidgetController* view : centralWidgetControllers) {
        view->onDownsamplingRatioChanged(ratio);
    }
}

void MainController::onVcVoltageFilterSelected(int /*idx*/)
{
    refreshDeviceControls();
}

void MainController::onCcCurrentFilterSelected(int /*idx*/)
{
    refreshDeviceControls();
}

void MainController::onClampingModalitySelected(ClampingModality_t mode)
{
    refreshDeviceControls();
    // The protocol dock shows the list of the modality.
    if (ProtocolDockWidget* dock = mainWindow->getProtocolDockWidget()) {
        dock->onSetClampingModality(mode);
    }
}

void MainController::onBitRateComputed(double rowsPerSecond)
{
    mainWindow->setRateText(rateText(rowsPerSecond));
    // The consumers' losses are not signalled one by one: the count is
    // brought up to date with the rate, once a second.
    showLostRows();
}

void MainController::onRowsLost(quint64 /*lostRows*/, quint64 /*unknownGaps*/)
{
    showLostRows();
}

void MainController::showLostRows()
{
    if (producer == nullptr) {
        return;
    }
    // The rows the device lost before the ring (where it counts them), then
    // every row a reader of the ring lost: the plots, the recorder, the
    // statistics and the central views' analyses.
    quint64 lostRows = producer->getLostRows();
    for (const DeviceDataConsumer* consumer : consumers) {
        lostRows += consumer->getTotalLostRows();
    }
    for (CentralWidgetController* view : centralWidgetControllers) {
        if (const DeviceDataConsumer* consumer = view->getConsumer()) {
            lostRows += consumer->getTotalLostRows();
        }
    }
    mainWindow->setLostRowsText(lostRowsText(lostRows, producer->getUnknownGaps()));
}

void MainController::onLinkLost(ErrorCodes_t code)
{
    if (producer == nullptr) {
        // A report queued before the disconnection.
        return;
    }
    mainWindow->setStatusText(linkLostText(recorder != nullptr && recorder->isRunning()));
    if (linkLostShown) {
        return;
    }
    // The box waits for the user; the recording waits for the link.
    linkLostShown = true;
    {
        ErrorManager shown(code);
    }
    linkLostShown = false;
    // Detection is off while connected, so only asking the library tells a
    // board that was unplugged from one that stopped answering for a while:
    // a device no longer attached ends the connection (the recording's
    // files are closed) and detection resumes.
    if (producer != nullptr && !connectedDeviceAttached()) {
        onConnect(false);
    }
}

bool MainController::connectedDeviceAttached() const
{
    std::vector<std::string> ids;
    const ErrorCodes_t result = DeviceLibrary::current()->detectDevices(ids);
    if (result != Success && result != ErrorNoDeviceFound) {
        // Nothing known: the connection stays.
        return true;
    }
    const std::string connectedId = deviceConnector->getDeviceId().toUtf8().toStdString();
    return std::find(ids.begin(), ids.end(), connectedId) != ids.end();
}

void MainController::onLinkRestored()
{
    if (producer == nullptr) {
        return;
    }
    mainWindow->setStatusText(linkRestoredText());
}

void MainController::onRecorderError(QString message)
{
    ErrorManager shown(message, QString());
}

void MainController::onSetDebugBit(int word, int bit, bool flag)
{
    if (device != nullptr) {
        device->setDebugBit(static_cast<uint16_t>(word), static_cast<uint16_t>(bit), flag);
    }
}

void MainController::onSetDebugWord(int word, int value)
{
    if (device != nullptr) {
        device->setDebugWord(static_cast<uint16_t>(word), static_cast<uint16_t>(value));
    }
}

void MainController::onBoardMappingFileChosen(QString fileName)
{
    if (deviceFacade == nullptr) {
        return;
    }
    std::string problem;
    if (!deviceFacade->loadChannelMapping(fileName.toStdString(), &problem)) {
        // The mapping in force stays.
        ErrorManager shown(QStringLiteral("Couldn't load the board mapping file"),
            QString::fromStdString(problem));
        return;
    }
    if (chessboardController != nullptr) {
        chessboardController->reloadChannelMapping();
    }
    if (singleChannelController != nullptr) {
        singleChannelController->reloadChannelMapping();
    }
    if (measurementOverviewController != nullptr) {
        measurementOverviewController->reloadChannelMapping();
    }
}

bool MainController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainWindow.get() && event->type() == QEvent::Close) {
        endRecordings();
    }
    return QObject::eventFilter(watched, event);
}

void MainController::endRecordings()
{
    if (bigPlotController != nullptr) {
        bigPlotController->endRecordings();
    }
    if (recorder != nullptr) {
        // Returns when the files are closed. A failure comes queued from the
        // recorder thread, at the stop or just before: it is told now; once
        // the event loop has ended it would no longer be delivered.
        recorder->onStopConsuming();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}

void MainController::buildProtocolManagers()
{
    ProtocolDockWidget* dock = mainWindow->getProtocolDockWidget();
    if (device->hasProtocols() != Success || dock == nullptr) {
        return;
    }
    voltageProtocolManager = std::make_unique<ProtocolManager>(device);
    currentProtocolManager = std::make_unique<ProtocolManager>(device);
    ProtocolList* voltageList = dock->getVoltageProtocolList();
    ProtocolList* currentList = dock->getCurrentProtocolList();

    // The ranges and the rate a protocol asks for are applied, directly,
    // before its start request leaves the list.
    deviceController->connectProtocolLists(currentList, voltageList);

    // Each manager reports to its own list.
    const auto report = [this](ProtocolManager* manager, ProtocolList* list) {
        connect(manager, &ProtocolManager::protocolStarted, list,
            [list](unsigned int id, StoredProtocol* protocol) {
                emit list->protocolStarted(id, dynamic_cast<ProtocolWidget*>(protocol));
            });
        connect(manager, &ProtocolManager::protocolRequestOutcome, list,
            &ProtocolList::onProtocolRequestOutcome);
        connect(manager, &ProtocolManager::currentApplied, list, &ProtocolList::currentApplied);
    };
    report(voltageProtocolManager.get(), voltageList);
    report(currentProtocolManager.get(), currentList);

    // A start or a stop from the dock reaches both lists, the voltage list
    // first; only the list of the device's modality acts.
    DeviceController* settings = deviceController.get();
    connect(dock, &ProtocolDockWidget::startProtocol, this,
        [voltageList] { voltageList->onStartProtocol(false); });
    connect(dock, &ProtocolDockWidget::restartProtocol, voltageProtocolManager.get(),
        &ProtocolManager::onRestartProtocolRequest);
    connect(dock, &ProtocolDockWidget::stopProtocol, this, [voltageList, settings] {
        voltageList->onStopProtocol();
        settings->setProtocolRunning(false);
    });
    connect(dock, &ProtocolDockWidget::startProtocol, this,
        [currentList] { currentList->onStartProtocol(false); });
    connect(dock, &ProtocolDockWidget::stopProtocol, this, [currentList, settings] {
        currentList->onStopProtocol();
        settings->setProtocolRunning(false);
    });

    // The lists' requests go to their managers; the protocol ids advance
    // crosswise, so that both lists count the protocols of the connection.
    connect(voltageList, &ProtocolList::startProtocolRequest, voltageProtocolManager.get(),
        [manager = voltageProtocolManager.get()](
            ProtocolWidget* protocol) { manager->onStartProtocolRequest(protocol); });
    connect(voltageList, &ProtocolList::increaseProtocolId, currentProtocolManager.get(),
        &ProtocolManager::onIncreaseProtocolId);
    connect(currentList, &ProtocolList::startProtocolRequest, currentProtocolManager.get(),
        [manager = currentProtocolManager.get()](
            ProtocolWidget* protocol) { manager->onStartProtocolRequest(protocol); });
    connect(currentList, &ProtocolList::increaseProtocolId, voltageProtocolManager.get(),
        &ProtocolManager::onIncreaseProtocolId);
    // A list asks for the device's protocol to stop on the dock's Stop and
    // when it goes with the protocol dock, which the window deletes as it
    // leaves its connected state. The device is asked here, for as long as
    // it is connected, so that the stop does not depend on which of the
    // connection's objects are deleted first.
    for (ProtocolList* list : {voltageList, currentList}) {
        connect(list, &ProtocolList::stopProtocolRequest, this, [this] {
            if (device != nullptr) {
                device->stopProtocol();
            }
        });
    }

    // The stimulus ranges stay locked while a protocol runs: from the
    // moment a manager reports the start (whichever way it was asked for:
    // the dock's button, Enter, Ctrl+digit, the context menu) until it is
    // stopped or a start is refused.
    for (ProtocolManager* manager : {voltageProtocolManager.get(), currentProtocolManager.get()}) {
        connect(manager, &ProtocolManager::protocolStarted, settings,
            [settings] { settings->setProtocolRunning(true); });
        connect(manager, &ProtocolManager::protocolRequestOutcome, settings,
            [settings](ProtocolApplicationStatus_t status) {
                if (status != ProtocolStarted) {
                    settings->setProtocolRunning(false);
                }
            });
    }
    for (ProtocolList* list : {voltageList, currentList}) {
        connect(list, &ProtocolList::stopProtocolRequest, settings,
            [settings] { settings->setProtocolRunning(false); });
    }
}
