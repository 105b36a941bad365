#include "main/MainController.h"

#include "controllers/DeviceConnector.h"
#include "controllers/DeviceDetector.h"
#include "controllers/UpgradeFwController.h"
#include "devicelib/core/MessageDispatcher.h"
#include "view/MainWindow.h"

#include <QDockWidget>
#include <QPushButton>

namespace {

// Acquisition header messages, given without the direction bit.
constexpr uint16_t acquisitionHeaderMessageType = 0x1401;

} // namespace

MainController::MainController()
    : QObject(nullptr)
{
    deviceDetector = new DeviceDetector();
    deviceDetector->moveToThread(&detectorThread);
    connect(this, &MainController::startDetecting, deviceDetector, &DeviceDetector::onStartDetecting);
    connect(this, &MainController::stopDetecting, deviceDetector, &DeviceDetector::onStopDetecting);
    detectorThread.start(QThread::InheritPriority);

    deviceConnector = new DeviceConnector();
    connect(deviceConnector, &DeviceConnector::deviceConnected, this, &MainController::onDeviceConnected);

    upgradeFwController = new UpgradeFwController();
    connect(upgradeFwController, &UpgradeFwController::sigUpgradeRunning, this, &MainController::onUpgradeRunning);

    connectMainWindow(new MainWindow());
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

    onConnect(false);

    delete mainWindow;
    mainWindow = nullptr;
    delete deviceDetector;
    deviceDetector = nullptr;
    delete deviceConnector;
    deviceConnector = nullptr;
    device = nullptr;
    delete upgradeFwController;
    upgradeFwController = nullptr;
}

MainWindow* MainController::getMainWindow() const
{
    return mainWindow;
}

MessageDispatcher* MainController::getDevice() const
{
    return device;
}

void MainController::connectMainWindow(MainWindow* window)
{
    mainWindow = window;
    connect(deviceDetector, &DeviceDetector::devicesListChanged, this, &MainController::onDevicesListChanged);
    connect(mainWindow->getConnectButton(), &QPushButton::clicked, this, &MainController::onConnect);
    connect(mainWindow, &MainWindow::sigUpgradeFw, this, &MainController::onUpgradeFw);
    connect(mainWindow, &MainWindow::sigResetHw, this, &MainController::onResetHw);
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
        // A start while an attempt still runs does nothing, and the id of the
        // running attempt stays as it is.
        if (!deviceConnector->isRunning()) {
            deviceConnector->setDeviceId(id);
            deviceConnector->start(QThread::InheritPriority);
        }
        return;
    }

    mainWindow->setStatusText(QString());
    // The window stores its dock layout here, while the docks still exist.
    mainWindow->updateConnectionState(false, Success);
    deleteControllers();
    if (device != nullptr) {
        device->disconnect();
        deviceConnector->deleteDevice();
        device = nullptr;
        mainWindow->setDevice(nullptr);
    }
    emit startDetecting();
}

void MainController::onUpgradeFw()
{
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
    if (ret != Success) {
        mainWindow->updateConnectionState(true, ret);
        mainWindow->setStatusText(QStringLiteral("Connection failed"));
        emit startDetecting();
        return;
    }
    mainWindow->setStatusText(QString());
    device = deviceConnector->getDevice();
    device->setRxMessageTypeEnabled(acquisitionHeaderMessageType, false);
    mainWindow->setDevice(device);
    mainWindow->updateConnectionState(true, Success);
    onMainWindowCreated();
}

void MainController::onMainWindowCreated()
{
    // The panels of the connection, in the order in which their controllers
    // are built. A panel's controller builds its dock and hands it to the
    // window; the panels listed here have no controller yet and show an
    // empty dock.
    addEmptyDock(&MainWindow::setDeviceControlDockWidget, QStringLiteral("Device controls"),
                 QStringLiteral("deviceControlsDw"));
    addEmptyDock(&MainWindow::setChessboardDockWidget, QStringLiteral("Channels overview"),
                 QStringLiteral("chessboard"));
    addEmptyDock(&MainWindow::setCompensationControlDockWidget, QStringLiteral("Compensation controls"),
                 QStringLiteral("compensationControlsDw"));
    addEmptyDock(&MainWindow::setMultipleChannelControlDockWidget, QStringLiteral("Multiple channel controls"),
                 QStringLiteral("multipleChannelControlsDw"));
    addEmptyDock(&MainWindow::setSingleChannelControlDockWidget, QStringLiteral("Single channel controls"),
                 QStringLiteral("singleChannelControlsDw"));

    mainWindow->addDockToggleActions();
}

void MainController::addEmptyDock(void (MainWindow::*setter)(QDockWidget*), const QString& title,
                                  const QString& objectName)
{
    auto* dock = new QDockWidget(title);
    dock->setObjectName(objectName);
    auto* content = new QWidget();
    content->setMinimumSize(220, 120);
    dock->setWidget(content);
    (mainWindow->*setter)(dock);
    emptyDocks.push_back({dock, setter});
}

void MainController::deleteControllers()
{
    // Each dock's owner clears the window's pointer to it, then deletes it.
    for (const EmptyDock& empty : emptyDocks) {
        (mainWindow->*empty.setter)(nullptr);
        delete empty.dock;
    }
    emptyDocks.clear();
}
