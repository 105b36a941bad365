// Start-up and the main controller: folders and queued types, connection,
// failed connection, disconnection, the device list while connected, the
// hardware reset, the end of the program during a connection attempt and the
// firmware upgrade's hold on detection and connecting.
#include "controllers/DeviceMetaTypes.h"
#include "controllers/SupportContact.h"
#include "main/AppSetup.h"
#include "main/MainController.h"
#include "support/FakeDeviceLibrary.h"
#include "support/GuiTestEnvironment.h"
#include "view/MainWindow.h"
#include "view/QuelvarnLogoWidget.h"
#include "view/UpgradeFwView.h"

#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <thread>

using tavu_test::FakeDeviceLibrary;
using tavu_test::Gate;

namespace {

QString statusText(MainWindow* window)
{
    return window->findChild<QLabel*>("statusLabel")->text();
}

// The last of stopDetecting/startDetecting emitted, as the detector sees it.
class DetectionWatch {
public:
    explicit DetectionWatch(MainController& controller)
    {
        QObject::connect(&controller, &MainController::startDetecting, &context_, [this]() {
            on = true;
            ++starts;
        });
        QObject::connect(&controller, &MainController::stopDetecting, &context_, [this]() {
            on = false;
            ++stops;
        });
    }
    bool on = true;
    int starts = 0;
    int stops = 0;

private:
    QObject context_;
};

} // namespace

class MainControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AppSetup::registerQueuedTypes();
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
    }
    void init()
    {
        env->reset();
        library = std::make_shared<FakeDeviceLibrary>();
        scoped = std::make_unique<ScopedDeviceLibrary>(library);
    }
    void cleanup()
    {
        scoped.reset();
        library.reset();
    }

    void startUpPreparesFoldersTypesAndSettingsIdentity()
    {
        AppSetup::createDataFolders();
        AppSetup::createDataFolders(); // a second start changes nothing
        QCOMPARE(AppSetup::recordingsFolder(), env->homePath() + "/TAVU/Recordings/");
        QCOMPARE(AppSetup::protocolsFolder(), env->homePath() + "/TAVU/Protocols/");
        QVERIFY(QDir(env->homePath() + "/TAVU/Recordings").exists());
        QVERIFY(QDir(env->homePath() + "/TAVU/Protocols").exists());

        for (const char* name : {"std::vector <std::string>", "ErrorCodes_t", "QVector <Measurement_t>",
                                 "RangedMeasurement_t", "RecordSettingsDialog::RecordSettings_t",
                                 "ClampingModality_t"}) {
            QVERIFY2(QMetaType::type(QMetaObject::normalizedType(name)) != QMetaType::UnknownType, name);
        }

        AppSetup::setSettingsIdentity();
        QCOMPARE(QCoreApplication::organizationName(), QString("Quelvarn"));
        QCOMPARE(QCoreApplication::applicationName(), QString("TAVU"));
    }

    void startsIdleWithADisabledDeviceList()
    {
        MainController controller;
        MainWindow* window = controller.getMainWindow();
        QVERIFY(window->isVisible());
        QVERIFY(window->windowState() & Qt::WindowMaximized);
        QVERIFY(!window->findChild<QComboBox*>("deviceCombo")->isEnabled());
        QVERIFY(!window->getConnectButton()->isEnabled());
        QVERIFY(controller.getDevice() == nullptr);
    }

    void failedConnectionShowsMessageAndHintAndResumesDetection()
    {
        library->connectResult = ErrorDeviceTypeNotRecognized;
        MainController controller;
        DetectionWatch detection(controller);
        MainWindow* window = controller.getMainWindow();
        controller.onDevicesListChanged({"UNKNOWN-9"});
        QVERIFY(window->getConnectButton()->isEnabled());

        window->getConnectButton()->click();
        QVERIFY(!detection.on);
        QCOMPARE(statusText(window), QString("Connecting, please wait..."));
        QTRY_COMPARE(statusText(window), QString("Connection failed"));
        QCOMPARE(library->lastConnectId(), std::string("UNKNOWN-9"));

        QCOMPARE(env->warnings.size(), std::size_t(1));
        QCOMPARE(env->warnings[0].title, QString("TAVU"));
        QCOMPARE(env->warnings[0].text,
                 "Device type not controllable with TAVU.:\nCheck the device info in \"?\" menu and\ncontact " +
                     SupportContact::defaultAddress() + " to know\nwhich software you should use with your device.");
        QVERIFY(!window->getConnectButton()->isChecked());
        QCOMPARE(window->getConnectButton()->text(), QString("Connect"));
        QVERIFY(detection.on);
        QCOMPARE(detection.starts, 1);
        QVERIFY(controller.getDevice() == nullptr);
        QVERIFY(qobject_cast<QuelvarnLogoWidget*>(window->centralWidget()) != nullptr);
    }

    void connectThenDisconnectRestoresTheDisconnectedState()
    {
        MainController controller;
        DetectionWatch detection(controller);
        MainWindow* window = controller.getMainWindow();
        controller.onDevicesListChanged({"SER-1", "SER-2"});
        window->setCurrentDeviceIndex(1);

        window->getConnectButton()->click();
        QTRY_VERIFY(controller.getDevice() != nullptr);
        QCOMPARE(library->lastConnectId(), std::string("SER-2"));
        auto log = library->lastDeviceLog();
        QCOMPARE(QString::fromStdString(log->fwPath), QString("FW/"));
        QCOMPARE(log->rxTypesSet, (std::vector<std::pair<uint16_t, bool>>{{0x1401, false}}));
        QVERIFY(statusText(window).isEmpty());
        QVERIFY(!detection.on);
        QCOMPARE(window->getConnectButton()->text(), QString("Disconnect"));
        QVERIFY(window->getConnectButton()->isChecked());
        QStringList dockNames;
        for (QDockWidget* dock : window->getDockWidgets()) {
            dockNames << dock->objectName();
        }
        QCOMPARE(dockNames, (QStringList{"protocolDw", "deviceControlsDw", "chessboard", "compensationControlsDw",
                                         "multipleChannelControlsDw", "singleChannelControlsDw"}));

        window->getConnectButton()->click();
        QCOMPARE(log->disconnects.load(), 1);
        QVERIFY(log->destroyed);
        QVERIFY(controller.getDevice() == nullptr);
        QVERIFY(detection.on);
        QCOMPARE(window->getConnectButton()->text(), QString("Connect"));
        QVERIFY(!window->getConnectButton()->isChecked());
        QVERIFY(window->findChild<QComboBox*>("deviceCombo")->isEnabled());
        QVERIFY(qobject_cast<QuelvarnLogoWidget*>(window->centralWidget()) != nullptr);
        QVERIFY(window->getDockWidgets().isEmpty());
        QCOMPARE(window->findChildren<QDockWidget*>().size(), 1);
        QVERIFY(env->warnings.empty());
    }

    void deviceListWhileConnected()
    {
        MainController controller;
        MainWindow* window = controller.getMainWindow();
        controller.onDevicesListChanged({"SER-1"});
        window->getConnectButton()->click();
        QTRY_VERIFY(controller.getDevice() != nullptr);
        auto log = library->lastDeviceLog();

        // A list that still holds the device keeps it selected.
        controller.onDevicesListChanged({"SER-0", "SER-1", "SER-3"});
        QCOMPARE(window->getSelectedDeviceId(), QString("SER-1"));
        QVERIFY(controller.getDevice() != nullptr);

        // An empty list only empties the window's list.
        controller.onDevicesListChanged({});
        QVERIFY(controller.getDevice() != nullptr);

        // A list without it disconnects fully.
        controller.onDevicesListChanged({"SER-3"});
        QVERIFY(controller.getDevice() == nullptr);
        QCOMPARE(log->disconnects.load(), 1);
        QVERIFY(log->destroyed);
        QCOMPARE(window->getConnectButton()->text(), QString("Connect"));
    }

    void hardwareReset()
    {
        MainController controller;
        MainWindow* window = controller.getMainWindow();
        emit window->sigResetHw(); // no device: nothing happens
        controller.onDevicesListChanged({"SER-1"});
        window->getConnectButton()->click();
        QTRY_VERIFY(controller.getDevice() != nullptr);
        emit window->sigResetHw();
        auto log = library->lastDeviceLog();
        QCOMPARE(log->resets, (std::vector<std::pair<bool, bool>>{{true, true}, {false, true}}));
    }

    // Closing the program while a connection attempt runs waits for the
    // attempt and tears down the device it connected.
    void endingDuringAConnectionAttempt()
    {
        library->connectGate = std::make_shared<Gate>();
        auto controller = std::make_unique<MainController>();
        controller->onDevicesListChanged({"SER-1"});
        controller->getMainWindow()->getConnectButton()->click();
        QTRY_VERIFY(library->connectGate->hasWaiter());
        std::thread opener([gate = library->connectGate]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate->open();
        });
        controller.reset();
        opener.join();
        auto log = library->lastDeviceLog();
        QVERIFY(log != nullptr);
        QCOMPARE(log->disconnects.load(), 1);
        QVERIFY(log->destroyed);
    }

    // While a device is being flashed, detection is off and connecting is
    // not possible; both come back when the upgrade ends.
    void upgradeHoldsDetectionAndConnecting()
    {
        library->upgradableResult = Success;
        library->upgradeGate = std::make_shared<Gate>();
        MainController controller;
        DetectionWatch detection(controller);
        MainWindow* window = controller.getMainWindow();
        controller.onDevicesListChanged({"FX3-1"});
        env->onDialog = [](QDialog& dialog) {
            if (auto* view = qobject_cast<UpgradeFwView*>(&dialog)) {
                view->getUpgradeButton()->click();
            }
            return static_cast<int>(QDialog::Rejected);
        };
        emit window->sigUpgradeFw();
        QCOMPARE(env->dialogs, QStringList{"FW upgrade"});
        QVERIFY(!detection.on);
        QVERIFY(!window->getConnectButton()->isEnabled());
        controller.onDevicesListChanged({"FX3-1", "SER-2"});
        QVERIFY(!window->getConnectButton()->isEnabled());
        QVERIFY(!window->findChild<QComboBox*>("deviceCombo")->isEnabled());

        library->upgradeGate->open();
        QTRY_VERIFY(detection.on);
        QVERIFY(window->getConnectButton()->isEnabled());
        QVERIFY(window->findChild<QComboBox*>("deviceCombo")->isEnabled());
    }

    // Pictures of the window for a person to look at: taken only when
    // TAVU_SCREENSHOT_DIR names a folder.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("TAVU_SCREENSHOT_DIR");
        if (folder.isEmpty()) {
            QSKIP("TAVU_SCREENSHOT_DIR is not set");
        }
        auto shoot = [&folder](QWidget* widget, const QString& name) {
            QTest::qWait(300);
            QPixmap picture = QGuiApplication::platformName() == "xcb"
                                  ? QGuiApplication::primaryScreen()->grabWindow(0)
                                  : widget->grab();
            QVERIFY(picture.save(folder + "/" + name));
        };
        env->onDialog = nullptr;
        ModalSeam::setWarningHandler([&shoot](const QString& title, const QString& text) {
            QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
            box.show();
            shoot(&box, "connection-failed.png");
        });

        MainController controller;
        MainWindow* window = controller.getMainWindow();
        // A bare X server has no window manager to maximise the window.
        window->setGeometry(0, 0, 1280, 800);
        controller.onDevicesListChanged({"QVN-384-0001", "TVK-8CH-0002"});
        shoot(window, "disconnected-with-devices.png");

        window->getConnectButton()->click();
        QTRY_VERIFY(controller.getDevice() != nullptr);
        QTest::qWait(MainWindow::layoutRestoreDelayMs + 100);
        // Floating docks open at the screen's corner; put them beside the
        // window so that both can be seen.
        for (QDockWidget* dock : window->getDockWidgets()) {
            if (dock->isFloating()) {
                dock->move(1300, 40);
            }
        }
        shoot(window, "connected.png");

        window->getConnectButton()->click();
        QTRY_VERIFY(controller.getDevice() == nullptr);
        shoot(window, "disconnected-again.png");

        library->connectResult = ErrorDeviceTypeNotRecognized;
        window->getConnectButton()->click();
        QTRY_COMPARE(statusText(window), QString("Connection failed"));
        shoot(window, "after-failure.png");
        ModalSeam::setWarningHandler([this](const QString& title, const QString& text) {
            env->warnings.push_back({title, text});
        });
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
    std::shared_ptr<FakeDeviceLibrary> library;
    std::unique_ptr<ScopedDeviceLibrary> scoped;
};

QTEST_MAIN(MainControllerTest)
#include "MainControllerTest.moc"
