#ifndef TAVU_MAIN_MAINCONTROLLER_H
#define TAVU_MAIN_MAINCONTROLLER_H

#include "controllers/DeviceMetaTypes.h"
#include "devicelib/core/ErrorCodes.h"

#include <QObject>
#include <QThread>

#include <string>
#include <vector>

class DeviceConnector;
class DeviceDetector;
class MainWindow;
class MessageDispatcher;
class QDockWidget;
class UpgradeFwController;

// The one object that lives for the whole run. It owns the main window, the
// device detector with its thread, the device connector and the
// firmware-upgrade controller; while a device is connected it also owns what
// belongs to that connection, built by onMainWindowCreated and torn down by
// onConnect(false).
//
// States: Idle (no device, detection on), Connecting (the connector's thread
// runs, detection off) and Connected (device set, detection off).
class MainController : public QObject {
    Q_OBJECT

public:
    MainController();
    ~MainController() override;

    MainWindow* getMainWindow() const;
    // The connected device, null while disconnected.
    MessageDispatcher* getDevice() const;

signals:
    void startDetecting();
    void stopDetecting();

public slots:
    void onDevicesListChanged(std::vector<std::string> devicesList);
    // true: connect the device selected in the window; false: disconnect.
    void onConnect(bool flag);
    void onUpgradeFw();
    void onResetHw();
    void onDeviceConnected(ErrorCodes_t ret);
    // Builds what belongs to a new connection; called once the window is in
    // its connected state.
    void onMainWindowCreated();

private slots:
    void onUpgradeRunning(bool running);

private:
    // A dock of a connection that its controller does not build yet: the
    // connection shows it empty under its own object name, so its place is
    // kept in the stored layout.
    struct EmptyDock {
        QDockWidget* dock;
        void (MainWindow::*setter)(QDockWidget*);
    };

    void connectMainWindow(MainWindow* window);
    void addEmptyDock(void (MainWindow::*setter)(QDockWidget*), const QString& title, const QString& objectName);
    void deleteControllers();

    MessageDispatcher* device = nullptr;
    MainWindow* mainWindow = nullptr;
    DeviceDetector* deviceDetector = nullptr;
    QThread detectorThread;
    DeviceConnector* deviceConnector = nullptr;
    UpgradeFwController* upgradeFwController = nullptr;
    std::vector<EmptyDock> emptyDocks;
};

#endif
