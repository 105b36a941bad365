// Start-up and the main controller: folders and queued types, connection,
// failed connection, disconnection (at once in the window, its teardown over
// several turns, and what comes meanwhile), the device list while connected, the
// hardware reset, the end of the program during a connection attempt and the
// firmware upgrade's hold on detection and connecting; the acquisition and
// recording objects of a connection: samples into the ring, the rate label,
// settings and device rates into the recorder, the recorder's errors in front
// of the user, what a recording could not write told as the window closes,
// the order of the teardown, no consumer started by a dock while
// the connection ends, and the channel-mapping file.
#include "main/MainController.h"
#include "analysis/EventDetectionResult.h"
#include "analysis/LiveStatisticsConsumer.h"
#include "controllers/BigPlotController.h"
#include "controllers/CentralWidgetController.h"
#include "controllers/ChessboardController.h"
#include "controllers/DeviceMetaTypes.h"
#include "controllers/EventDetectionController.h"
#include "controllers/GapFreeController.h"
#include "controllers/MeasurementOverviewController.h"
#include "controllers/MultipleChannelController.h"
#include "devicelib/core/Clock.h"
#include "main/AppSetup.h"
#include "pipeline/AbfDataWriterConsumer.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/PlotConsumer.h"
#include "pipeline/PlotMessage.h"
#include "protocol/ProtocolManager.h"
#include "support/DecimalCommaLocale.h"
#include "support/Eventually.h"
#include "support/FakeDeviceLibrary.h"
#include "support/FileSizeLimit.h"
#include "support/GuiTestEnvironment.h"
#include "support/HostileDocuments.h"
#include "support/ThreadCount.h"
#include "ui/ErrorTexts.h"
#include "ui/ProgramInfo.h"
#include "ui/SupportContact.h"
#include "view/BigPlot.h"
#include "view/ChessboardDockWidget.h"
#include "view/Curve.h"
#include "view/EventDetectionWidget.h"
#include "view/GapFreeWidget.h"
#include "view/MainWindow.h"
#include "view/MeasurementsOverviewDockWidget.h"
#include "view/QuelvarnLogoWidget.h"
#include "view/RecordSettingsDialog.h"
#include "view/StampPlot.h"
#include "view/UpgradeFwView.h"
#include "view/protocol/CurrentProtocolList.h"
#include "view/protocol/ProtocolDockWidget.h"
#include "view/protocol/VoltageProtocolList.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <algorithm>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

using tavu_test::FakeDevice;
using tavu_test::FakeDeviceLibrary;
using tavu_test::FakeDeviceSetup;
using tavu_test::Gate;
using tavu_test::threadCount;
using namespace std::chrono_literals;

namespace {

// The longest every wait for the connection, acquisition and recorder
// threads lasts (a passing test waits only as long as they take).
const int RealTimeLimitMs
    = static_cast<int>(std::chrono::milliseconds(tavu_test::RealTimeLimit).count());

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

// Offers the first device and connects it; false when no device came.
bool connectDevice(MainController& controller)
{
    controller.onDevicesListChanged({"SER-1"});
    controller.getMainWindow()->getConnectButton()->click();
    return QTest::qWaitFor(
        [&controller]() { return controller.isConnectionBuilt(); }, RealTimeLimitMs);
}

// Serves the window's events until the disconnection has torn down the
// whole connection (it deletes the connection's objects and its device over
// several turns of the event loop); false when it is still under way after
// the real-time limit.
bool tornDown(MainController& controller)
{
    return QTest::qWaitFor(
        [&controller]() { return !controller.isTearingDown(); }, RealTimeLimitMs);
}

FakeDeviceSetup streamSetup(
    uint16_t samplingRateIdx, uint32_t downsamplingRatio, uint32_t rowsPerMessage)
{
    FakeDeviceSetup setup;
    setup.samplingRateIdx = samplingRateIdx;
    setup.downsamplingRatio = downsamplingRatio;
    setup.rowsPerMessage = rowsPerMessage;
    return setup;
}

} // namespace

class MainControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        app_setup::registerQueuedTypes();
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
    }
    void init()
    {
        env->reset();
        QVERIFY(env->writeEmptyProtocolFiles());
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
        app_setup::createDataFolders();
        app_setup::createDataFolders(); // a second start changes nothing
        QCOMPARE(app_setup::recordingsFolder(), env->homePath() + "/TAVU/Recordings/");
        QCOMPARE(app_setup::protocolsFolder(), env->homePath() + "/TAVU/Protocols/");
        QVERIFY(QDir(env->homePath() + "/TAVU/Recordings").exists());
        QVERIFY(QDir(env->homePath() + "/TAVU/Protocols").exists());

        // The twelve names of the queued-signal types, in their order; a
        // type whose class is not part of the program yet is registered when
        // it arrives (then its row is marked).
        struct QueuedType {
            const char* name;
            bool classExists;
        };
        // clang-format off
        const QueuedType queuedTypes[] = {
            {"std::vector <std::string>",                            true},
            {"ErrorCodes_t",                                         true},
            {"StatisticsResult *",                                   false},
            {"QVector <Measurement_t>",                              true},
            {"RangedMeasurement_t",                                  true},
            {"RecordSettingsDialog::RecordSettings_t",               true},
            {"OstraCommLib::ClampingModality_t",                     true},
            {"OffsetCorrectionController::OffsetCorrectionCheck_t",  true},
            {"ProtocolWidget *",                                     true},
            {"PlotMessage",                                          true},
            {"StatisticsResultWrapper",                              false},
            {"EventsDirection",                                      true},
        };
        // clang-format on
        for (const QueuedType& t : queuedTypes) {
            if (t.classExists) {
                QVERIFY2(
                    QMetaType::type(QMetaObject::normalizedType(t.name)) != QMetaType::UnknownType,
                    t.name);
            }
        }
        // The plain name the program's signals declare is the same type.
        QCOMPARE(QMetaType::type("ClampingModality_t"),
            QMetaType::type("OstraCommLib::ClampingModality_t"));

        app_setup::setSettingsIdentity();
        QCOMPARE(QCoreApplication::organizationName(), QString("Quelvarn"));
        QCOMPARE(QCoreApplication::applicationName(), QString("TAVU"));
    }

    // With a plain file named like the program's folder nothing under it can
    // be made: the start says so once, naming the file, and a recording into
    // the recordings folder is refused with the reason instead of failing on
    // its files.
    void aFileInPlaceOfTheDataFoldersIsReportedAtStartAndRefusesRecording()
    {
        // The home folder is shared by the tests of this program.
        QVERIFY(QDir(env->homePath() + "/TAVU").removeRecursively());
        QFile blocker(env->homePath() + "/TAVU");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto removeBlocker = qScopeGuard([&blocker] { blocker.remove(); });

        QVERIFY(!app_setup::createDataFolders());
        QCOMPARE(env->warnings.size(), std::size_t(1));
        const QString startText = env->warnings[0].text;
        QVERIFY2(startText.startsWith("Couldn't create the folders for recordings and protocols"),
            qPrintable(startText));
        const QString reason = "\"" + env->homePath() + "/TAVU\" is a file, not a folder";
        QVERIFY2(startText.contains(app_setup::recordingsFolder() + ": " + reason),
            qPrintable(startText));
        QVERIFY2(startText.contains(app_setup::protocolsFolder() + ": " + reason),
            qPrintable(startText));

        ScopedManualClock clock;
        library->setDeviceSetup(streamSetup(1, 1, 100));
        MainController controller;
        QVERIFY(connectDevice(controller));
        // Said once, at start; the protocol lists report their own files,
        // which are left out here.
        env->warnings.erase(std::remove_if(env->warnings.begin(), env->warnings.end(),
                                [](const auto& warning) {
                                    return warning.text.startsWith("Failed to load")
                                        || warning.text.startsWith("No file protocols from last");
                                }),
            env->warnings.end());
        QCOMPARE(env->warnings.size(), std::size_t(1));
        AbfDataWriterConsumer* recorder = controller.getRecorder();
        recorder->onFilePathSet(app_setup::recordingsFolder());
        recorder->onFilenameSet("cell");
        recorder->onRecordSelectedChannels({0}, {true});
        QVERIFY(!recorder->isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(env->warnings.size(), std::size_t(2), RealTimeLimitMs);
        QCOMPARE(env->warnings[1].text,
            DataWriterConsumer::folderFailedText() + " " + app_setup::recordingsFolder() + ": "
                + reason + ".");
        QVERIFY(QFileInfo(env->homePath() + "/TAVU").isFile());

        controller.getMainWindow()->getConnectButton()->click();
        QVERIFY(tornDown(controller));
        QVERIFY(controller.getDevice() == nullptr);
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
        QTRY_COMPARE_WITH_TIMEOUT(
            statusText(window), QString("Connection failed"), RealTimeLimitMs);
        QCOMPARE(library->lastConnectId(), std::string("UNKNOWN-9"));

        QCOMPARE(env->warnings.size(), std::size_t(1));
        QCOMPARE(env->warnings[0].title, QString("TAVU"));
        QCOMPARE(env->warnings[0].text,
            "Device type not controllable with TAVU.:\nCheck the device info in \"?\" menu "
            "and\ncontact "
                + SupportContact::defaultAddress()
                + " to know\nwhich software you should use with your device.");
        QVERIFY(!window->getConnectButton()->isChecked());
        QCOMPARE(window->getConnectButton()->text(), QString("Connect"));
        QVERIFY(detection.on);
        QCOMPARE(detection.starts, 1);
        QVERIFY(controller.getDevice() == nullptr);
        QVERIFY(qobject_cast<QuelvarnLogoWidget*>(window->centralWidget()) != nullptr);
    }

    void aConnectionIsBuiltOverSeveralTurnsWithItsDocksDisabled()
    {
        MainController controller;
        MainWindow* window = controller.getMainWindow();
        controller.onDevicesListChanged({"SER-1"});
        // A call queued after each step runs before the next one: every step
        // has a turn of the event loop of its own. Until the last step has
        // started the producer, the connection's docks do not answer.
        QObject context;
        int served = 0;
        QList<int> servedAtStep;
        QList<bool> docksEnabledAtStep;
        QList<bool> runningAtStep;
        connect(&controller, &MainController::connectionBuildStepDone, &context, [&](int) {
            servedAtStep << served;
            QMetaObject::invokeMethod(
                &context, [&served] { ++served; }, Qt::QueuedConnection);
            bool enabled = false;
            for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
                if (dock->objectName() != "deviceDetectorDw") {
                    enabled = enabled || dock->isEnabled();
                }
            }
            docksEnabledAtStep << enabled;
            runningAtStep << (controller.getProducer() != nullptr
                && controller.getProducer()->isRunning());
        });
        QSignalSpy built(&controller, &MainController::connectionBuilt);
        window->getConnectButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(built.count(), 1, RealTimeLimitMs);
        QVERIFY(controller.isConnectionBuilt());
        // Qt may fire the next step's zero-time timer before a call posted
        // in the same turn: each step finds at least the calls of the steps
        // two before it served, and the calls go on being served.
        QCOMPARE(servedAtStep.size(), 14);
        for (int step = 1; step < servedAtStep.size(); ++step) {
            QVERIFY2(servedAtStep[step] >= step - 1 && servedAtStep[step] >= servedAtStep[step - 1],
                qPrintable(
                    QString("step %1 found %2 calls served").arg(step).arg(servedAtStep[step])));
        }
        QVERIFY(servedAtStep.last() >= 12);
        QList<bool> onlyAtTheEnd;
        for (int step = 0; step < 13; ++step) {
            onlyAtTheEnd << false;
        }
        onlyAtTheEnd << true;
        QCOMPARE(docksEnabledAtStep, onlyAtTheEnd);
        QCOMPARE(runningAtStep, onlyAtTheEnd);
        for (QDockWidget* dock : window->getDockWidgets()) {
            QVERIFY2(dock->isEnabled(), qPrintable(dock->objectName()));
        }
        QVERIFY(window->centralWidget()->isEnabled());
        window->getConnectButton()->click();
        QVERIFY(tornDown(controller));
        QVERIFY(controller.getDevice() == nullptr);
    }

    void aDisconnectionWhileTheConnectionIsBuiltEndsItCleanly()
    {
        // Stopped after the first step (the overview's consumer not yet
        // handed over), amid the central views, after the overview, amid
        // the panels and after the wiring.
        for (const int stopAfter : {0, 3, 6, 8, 11}) {
            MainController controller;
            DetectionWatch detection(controller);
            MainWindow* window = controller.getMainWindow();
            controller.onDevicesListChanged({"SER-1"});
            QObject context;
            int lastStep = -1;
            bool stopped = false;
            connect(&controller, &MainController::connectionBuildStepDone, &context, [&](int step) {
                lastStep = step;
                if (step == stopAfter && !stopped) {
                    stopped = true;
                    window->getConnectButton()->click();
                }
            });
            QSignalSpy built(&controller, &MainController::connectionBuilt);
            window->getConnectButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(lastStep, stopAfter, RealTimeLimitMs);
            QVERIFY(tornDown(controller));
            auto log = library->lastDeviceLog();
            QCOMPARE(log->disconnects.load(), 1);
            QVERIFY(log->destroyed);
            QVERIFY(controller.getDevice() == nullptr);
            QVERIFY(controller.getProducer() == nullptr);
            QVERIFY(controller.getDeviceFacade() == nullptr);
            QVERIFY(controller.getChessboardController() == nullptr);
            QVERIFY(controller.getBigPlotController() == nullptr);
            QVERIFY(controller.getConsumers().isEmpty());
            QVERIFY(detection.on);
            QCOMPARE(window->getConnectButton()->text(), QString("Connect"));
            QVERIFY(window->getDockWidgets().isEmpty());
            // Nothing more of the ended build runs.
            QTest::qWait(50);
            QCOMPARE(lastStep, stopAfter);
            QCOMPARE(built.count(), 0);
            QVERIFY(!controller.isConnectionBuilt());

            // The next connection is built whole.
            window->getConnectButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(controller.isConnectionBuilt(), RealTimeLimitMs);
            QCOMPARE(built.count(), 1);
            QVERIFY(controller.getProducer()->isRunning());
            window->getConnectButton()->click();
            QVERIFY(tornDown(controller));
            QVERIFY(controller.getDevice() == nullptr);
        }
    }

    void connectThenDisconnectRestoresTheDisconnectedState()
    {
        MainController controller;
        DetectionWatch detection(controller);
        MainWindow* window = controller.getMainWindow();
        controller.onDevicesListChanged({"SER-1", "SER-2"});
        window->setCurrentDeviceIndex(1);

        window->getConnectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(controller.isConnectionBuilt(), RealTimeLimitMs);
        QCOMPARE(library->lastConnectId(), std::string("SER-2"));
        auto log = library->lastDeviceLog();
        QCOMPARE(QString::fromStdString(log->fwPath), QString("FW/"));
        // Headers off; data-loss and overflow reports on, so that no row is
        // lost unseen.
        QCOMPARE(log->rxTypesSet,
            (std::vector<std::pair<uint16_t, bool>>{
                {0x1401, false}, {0x9405, true}, {0x9406, true}}));
        QVERIFY(statusText(window).isEmpty());
        QVERIFY(!detection.on);
        QCOMPARE(window->getConnectButton()->text(), QString("Disconnect"));
        QVERIFY(window->getConnectButton()->isChecked());
        QStringList dockNames;
        for (QDockWidget* dock : window->getDockWidgets()) {
            dockNames << dock->objectName();
        }
        QCOMPARE(dockNames,
            (QStringList{"protocolDw", "deviceControlsDw", "chessboard",
                "multipleChannelControlsDw", "singleChannelControlsDw", "measurementsOverviewDW"}));
        // The connection's plot preferences: "Plots" runs their dialog.
        auto* plots = window->findChild<QAction*>("plotsAction");
        QVERIFY(plots->isEnabled());
        plots->trigger();
        QCOMPARE(env->dialogs.size(), 1);

        window->getConnectButton()->click();
        QVERIFY(!plots->isEnabled());
        QVERIFY(tornDown(controller));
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

    // Only a device that runs state arrays gets the state-array dock, which
    // goes with the connection.
    void stateArrayDockForDevicesThatHaveOne()
    {
        for (bool stateArray : {false, true}) {
            FakeDeviceSetup setup;
            setup.stateArray = stateArray;
            library->setDeviceSetup(setup);
            MainController controller;
            MainWindow* window = controller.getMainWindow();
            QVERIFY(connectDevice(controller));
            QStringList dockNames;
            for (QDockWidget* dock : window->getDockWidgets()) {
                dockNames << dock->objectName();
            }
            QCOMPARE(dockNames.contains("stateArrayDockWidget"), stateArray);
            QCOMPARE(dockNames.size(), stateArray ? 7 : 6);

            window->getConnectButton()->click();
            QVERIFY(tornDown(controller));
            QVERIFY(window->getDockWidgets().isEmpty());
            QVERIFY(window->findChild<QDockWidget*>("stateArrayDockWidget") == nullptr);
        }
    }

    // The window asks the device: one that runs no protocols gets no
    // protocol dock.
    void aDeviceWithoutProtocolsGetsNoProtocolDock()
    {
        FakeDeviceSetup setup;
        setup.protocolItems = 0;
        library->setDeviceSetup(setup);
        MainController controller;
        MainWindow* window = controller.getMainWindow();
        controller.onDevicesListChanged({"SER-1"});
        window->getConnectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(controller.isConnectionBuilt(), RealTimeLimitMs);
        QVERIFY(window->getProtocolDockWidget() == nullptr);
        QStringList dockNames;
        for (QDockWidget* dock : window->getDockWidgets()) {
            dockNames << dock->objectName();
        }
        QVERIFY(!dockNames.isEmpty());
        QVERIFY(!dockNames.contains("protocolDw"));
        window->getConnectButton()->click();
        QVERIFY(tornDown(controller));
        QVERIFY(controller.getDevice() == nullptr);
        library->setDeviceSetup(FakeDeviceSetup());
    }

    // A disconnection shows at once in the window, then deletes the
    // connection's objects and last its device over several turns of the
    // event loop. What comes meanwhile waits for the old device to be gone
    // or is taken back: a Connect click connects only once the old device is
    // disconnected and deleted, a Disconnect click after it takes it back,
    // the end of the program ends the teardown at once, and a device list
    // without the device ends nothing more.
    void whatComesDuringATeardownWaitsForTheOldDevice()
    {
        enum class During { Nothing, Connect, ConnectThenDisconnect, EndProgram, ListWithoutIt };
        struct Case {
            const char* label;
            During during;
            bool connectedAfter;
        };
        // clang-format off
        const Case cases[] = {
            {"nothing",                        During::Nothing,               false},
            {"Connect",                        During::Connect,               true},
            {"Connect, then Disconnect",       During::ConnectThenDisconnect, false},
            {"the end of the program",         During::EndProgram,            false},
            {"a device list without it",       During::ListWithoutIt,         false},
        };
        // clang-format on
        library->setDeviceSetup(streamSetup(0, 1, 100));
        for (const Case& c : cases) {
            auto controller = std::make_unique<MainController>();
            DetectionWatch detection(*controller);
            QSignalSpy tornDownSpy(controller.get(), &MainController::connectionTornDown);
            MainWindow* window = controller->getMainWindow();
            QVERIFY2(connectDevice(*controller), c.label);
            const auto oldLog = library->lastDeviceLog();
            // Whether a new attempt had reached the library when the old
            // device was disconnected.
            bool attemptBeforeTheOldDeviceWent = false;
            oldLog->onDisconnect
                = [&] { attemptBeforeTheOldDeviceWent = library->lastDeviceLog() != oldLog; };

            window->getConnectButton()->click();
            QVERIFY2(controller->isTearingDown(), c.label);
            // The window is disconnected at once; nothing of the connection
            // can be seen or used.
            QCOMPARE(window->getConnectButton()->text(), QString("Connect"));
            QVERIFY2(!window->getConnectButton()->isChecked(), c.label);
            QVERIFY2(window->findChild<QComboBox*>("deviceCombo")->isEnabled(), c.label);
            QVERIFY2(
                qobject_cast<QuelvarnLogoWidget*>(window->centralWidget()) != nullptr, c.label);
            for (QDockWidget* dock : window->getDockWidgets()) {
                QVERIFY2(!dock->isVisible(), qPrintable(dock->objectName()));
            }
            QVERIFY2(controller->getProducer() == nullptr, c.label);

            switch (c.during) {
            case During::Nothing:
                break;
            case During::Connect:
                window->getConnectButton()->click();
                QCOMPARE(statusText(window), QString("Connecting, please wait..."));
                break;
            case During::ConnectThenDisconnect:
                window->getConnectButton()->click();
                window->getConnectButton()->click();
                break;
            case During::EndProgram:
                controller.reset();
                break;
            case During::ListWithoutIt:
                controller->onDevicesListChanged({"SER-3"});
                break;
            }

            QVERIFY2(controller == nullptr || tornDown(*controller), c.label);
            QCOMPARE(oldLog->disconnects.load(), 1);
            QVERIFY2(oldLog->destroyed, c.label);
            QVERIFY2(!attemptBeforeTheOldDeviceWent, c.label);
            if (controller == nullptr) {
                continue;
            }
            QCOMPARE(tornDownSpy.count(), 1);
            if (c.connectedAfter) {
                QTRY_VERIFY_WITH_TIMEOUT(controller->isConnectionBuilt(), RealTimeLimitMs);
                QVERIFY2(library->lastDeviceLog() != oldLog, c.label);
                QVERIFY2(!detection.on, c.label);
                QCOMPARE(window->getConnectButton()->text(), QString("Disconnect"));
                window->getConnectButton()->click();
                QVERIFY(tornDown(*controller));
            } else {
                // No attempt is left to come.
                QTest::qWait(50);
                QVERIFY2(library->lastDeviceLog() == oldLog, c.label);
                QVERIFY2(controller->getDevice() == nullptr, c.label);
            }
            QVERIFY2(detection.on, c.label);
            QVERIFY2(window->getDockWidgets().isEmpty(), c.label);
            QVERIFY2(!DeviceDataBuffer::isAllocated(), c.label);
        }
        QVERIFY(env->warnings.empty());
    }

    // The recorder of a connection names the program's version as the
    // files' creator.
    void theRecorderCarriesTheProgramsVersion()
    {
        MainController controller;
        controller.onDevicesListChanged({"SER-1"});
        controller.getMainWindow()->getConnectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(controller.isConnectionBuilt(), RealTimeLimitMs);
        QVERIFY(controller.getRecorder() != nullptr);
        QCOMPARE(controller.getRecorder()->getProgramVersion(), program_info::versionText());
        controller.getMainWindow()->getConnectButton()->click();
    }

    void deviceListWhileConnected()
    {
        MainController controller;
        MainWindow* window = controller.getMainWindow();
        controller.onDevicesListChanged({"SER-1"});
        window->getConnectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(controller.isConnectionBuilt(), RealTimeLimitMs);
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
        QVERIFY(tornDown(controller));
        QVERIFY(controller.getDevice() == nullptr);
        QCOMPARE(log->disconnects.load(), 1);
        QVERIFY(log->destroyed);
        QCOMPARE(window->getConnectButton()->text(), QString("Connect"));
    }

    // "?", "Device info" shows what the device library reports about the
    // device selected in the window, and whether that device is connected.
    void deviceInfoShowsWhatTheLibraryReports()
    {
        library->version = 3;
        library->subversion = 255;
        library->fwVersion = 12;
        MainController controller;
        MainWindow* window = controller.getMainWindow();
        QStringList shown;
        env->onDialog = [&shown](QDialog& dialog) {
            for (const char* name :
                {"deviceIdLabel", "versionLabel", "subversionLabel", "fwVersionLabel"}) {
                shown << dialog.findChild<QLabel*>(name)->text();
            }
            return static_cast<int>(QDialog::Accepted);
        };
        controller.onDevicesListChanged({"SER-1", "SER-2"});
        window->setCurrentDeviceIndex(1);
        window->onDeviceInfo();
        QCOMPARE(library->lastInfoId, std::string("SER-2"));
        QCOMPARE(shown,
            (QStringList{"Device ID: SER-2 (not connected)", "Device version: 3",
                "Device subversion: 255", "Firmware version: 12"}));

        QVERIFY(connectDevice(controller));
        shown.clear();
        library->infoResult = ErrorDeviceTypeNotRecognized;
        window->onDeviceInfo();
        QCOMPARE(library->lastInfoId, std::string("SER-1"));
        QCOMPARE(shown.mid(0, 2),
            (QStringList{"Device ID: SER-1 (connected)", "Device not recognized"}));
        window->getConnectButton()->click();
        QVERIFY(tornDown(controller));
        QVERIFY(controller.getDevice() == nullptr);
    }

    void hardwareReset()
    {
        MainController controller;
        MainWindow* window = controller.getMainWindow();
        emit window->sigResetHw(); // no device: nothing happens
        controller.onDevicesListChanged({"SER-1"});
        window->getConnectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(controller.isConnectionBuilt(), RealTimeLimitMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(library->connectGate->hasWaiter(), RealTimeLimitMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(detection.on, RealTimeLimitMs);
        QVERIFY(window->getConnectButton()->isEnabled());
        QVERIFY(window->findChild<QComboBox*>("deviceCombo")->isEnabled());
    }

    // The gap-free view's record button records the selected channels into
    // the folder and under the name its panel shows; with no channel
    // selected it says so and records nothing; its stop button ends it.
    void theGapFreeViewRecordsTheSelectedChannels()
    {
        ScopedManualClock clock;
        library->setDeviceSetup(streamSetup(1, 1, 25)); // 10 kHz
        MainController controller;
        QVERIFY(connectDevice(controller));
        auto* gapFree = qobject_cast<GapFreeController*>(
            controller.getBigPlotController()->getCentralWidgetControllers().at(0));
        QVERIFY(gapFree != nullptr);
        GapFreeWidget* view = gapFree->widget();
        const QString folder = recordingsFolder();
        view->findChild<QLineEdit*>("recordPathEdit")->setText(folder);
        view->findChild<QLineEdit*>("fileNameEdit")->setText("cell");
        auto* record = view->findChild<QPushButton*>("recordButton");
        AbfDataWriterConsumer* recorder = controller.getRecorder();

        controller.getDeviceFacade()->selectAllChannels(false);
        record->click();
        QCOMPARE(env->warnings.size(), std::size_t(1));
        QCOMPARE(env->warnings[0].text,
            QString("Recording to file not possible:\nNo channel checked for recording"));
        QVERIFY(!recorder->isRunning());

        controller.getDeviceFacade()->selectChannels({{1, true}});
        record->click();
        QVERIFY(recorder->isRunning());
        clock->advance(100ms);
        view->findChild<QPushButton*>("stopButton")->click();
        QVERIFY(!recorder->isRunning());
        const QStringList files
            = QDir(folder + "cell").entryList(QStringList{"*.abf"}, QDir::Files);
        QVERIFY2(!files.isEmpty() && files.first().startsWith("cell_CH002"),
            qPrintable(files.join(", ")));
        env->warnings.clear();
        controller.getMainWindow()->getConnectButton()->click();
    }

    // The connection's facade, producer and recorder exist; channel 0 is
    // selected; the producer takes the device's data messages into the ring,
    // and its once-a-second report fills the rate label.
    void connectionStreamsIntoTheRingAndShowsTheRate()
    {
        ScopedManualClock clock;
        library->setDeviceSetup(streamSetup(1, 1, 25)); // 10 kHz
        MainController controller;
        QVERIFY(connectDevice(controller));

        DeviceFacade* facade = controller.getDeviceFacade();
        QVERIFY(facade != nullptr);
        QVERIFY(facade->getDevice() == controller.getDevice());
        QCOMPARE(facade->getChannelsNames(), (std::vector<std::string>{"1", "2"}));
        QCOMPARE(facade->getSelectedChannelsIndexes(), (std::vector<uint16_t>{0}));
        DeviceDataProducer* producer = controller.getProducer();
        QVERIFY(producer != nullptr);
        QVERIFY(producer->isRunning());
        QVERIFY(controller.getRecorder() != nullptr);
        QVERIFY(!controller.getRecorder()->isRunning()); // nothing is recorded until asked
        // The channel overview's consumer, the recorder, then the
        // measurements overview's statistics; the central views hear of
        // settings through their controllers.
        ChessboardController* overview = controller.getChessboardController();
        // Its stamps come over the turns after the connection; these checks
        // look at every one.
        overview->buildAllStamps();
        QVERIFY(overview != nullptr);
        QCOMPARE(controller.getConsumers(),
            (QVector<DeviceDataConsumer*>{overview->getConsumer(), controller.getRecorder(),
                controller.getMeasurementOverviewController()->getConsumer()}));
        auto* gapFree = qobject_cast<GapFreeController*>(
            controller.getBigPlotController()->getCentralWidgetControllers().at(0));
        QVERIFY(gapFree != nullptr);
        // Channel 0, selected at connection, is in the big plot and drawn.
        QVERIFY(gapFree->getConsumer()->isRunning());
        QVERIFY(gapFree->currentCurve(0)->plot() == gapFree->plot());
        QVERIFY(gapFree->currentCurve(1)->plot() == nullptr);
        // The multiple-channel switches mark the selected channel's stamp.
        QCOMPARE(overview->stamp(0)->flagText(), QString("E"));
        emit controller.getMultipleChannelController()->sigChannelsTurnedOnOff(false);
        emit controller.getMultipleChannelController()->sigStimuliTurnedOnOff(false);
        QCOMPARE(overview->stamp(0)->flagText(), QString("O,X,E"));
        QCOMPARE(overview->stamp(1)->flagText(), QString());

        // 10 ms of device time: 100 rows in four messages. The producer's
        // thread is started last in the connection; until its loop runs,
        // the ring says that no producer acquires and a read returns at once.
        QTRY_VERIFY_WITH_TIMEOUT(!DeviceDataBuffer::isProducerStopped(), RealTimeLimitMs);
        std::unique_ptr<DataHook> hook(producer->createDataHook());
        QVERIFY(hook != nullptr);
        clock->advance(10ms);
        std::vector<int16_t> raw;
        QVERIFY(hook->readRawData(raw, 99));
        const uint32_t channels = FakeDevice::voltageChannels + FakeDevice::currentChannels;
        QCOMPARE(raw.size(), std::size_t(100 * channels));
        for (uint32_t r = 0; r < 100; ++r) {
            for (uint32_t c = 0; c < channels; ++c) {
                QCOMPARE(raw[r * channels + c], FakeDevice::sampleValue(r, c));
            }
        }
        hook.reset();

        // The same rows reach the central view's curve of channel 0 and the
        // overview's stamps, in the units of the current range.
        overview->getDockWidget()->show();
        QTRY_VERIFY(overview->getConsumer()->isRunning());
        // Whether any point is off zero. The bounds are read under the
        // curve's data lock, as drawing reads the points: the consumer's
        // thread keeps writing the arrays the curve points into.
        const auto drawn = [](const Curve* curve) {
            if (curve->dataSize() == 0) {
                return false;
            }
            const QRectF bounds = curve->boundingRect();
            return bounds.top() != 0.0 || bounds.bottom() != 0.0;
        };
        clock->advance(500ms);
        QTRY_VERIFY(drawn(gapFree->currentCurve(0)));
        QTRY_VERIFY(drawn(overview->curve(0)) && drawn(overview->curve(1)));

        // The producer's report reaches the label. Its timer, the producer's
        // only one, runs once a second; a 10 ms period spares the test the
        // wait for the first report. The rate is told once the data has
        // come for 1.5 s of device time.
        QTimer* rateTimer = producer->findChild<QTimer*>();
        QVERIFY(rateTimer != nullptr);
        rateTimer->start(10);
        for (int step = 0; step < 20; ++step) {
            const uint64_t before = DeviceDataBuffer::writeCount();
            clock->advance(100ms);
            QTRY_VERIFY_WITH_TIMEOUT(DeviceDataBuffer::writeCount() > before, RealTimeLimitMs);
        }
        auto* rateLabel = controller.getMainWindow()->findChild<QLabel*>("rateLabel");
        QTRY_VERIFY_WITH_TIMEOUT(rateLabel->text().endsWith(" ksps"), RealTimeLimitMs);

        // The text of a report, whatever the user's locale.
        tavu_test::DecimalCommaLocale decimalComma;
        const QLocale previousLocale;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const std::vector<std::pair<double, QString>> reports{{1250000.0, "1.25 Msps"},
            {1000000.0, "1000 ksps"}, {1000001.0, "1 Msps"}, {20000.0, "20 ksps"},
            {123456.7, "123.457 ksps"}, {0.0, "0 ksps"}};
        for (const auto& [rowsPerSecond, text] : reports) {
            emit producer->bitRateComputed(rowsPerSecond);
            QCOMPARE(rateLabel->text(), text);
        }
        QLocale::setDefault(previousLocale);

        controller.getMainWindow()->getConnectButton()->click();
        QVERIFY(rateLabel->text().isEmpty());
    }

    // The window closed (or the device disconnected) while recording on a
    // disk that has just filled up: what the recording could not write is
    // told once, before the window goes (or once the connection is gone),
    // the event view's as after its stop button, the recorder's with its own
    // text; nothing more is told when the program then ends.
    void closingTheWindowTellsOnceWhatARecordingCouldNotWrite_data()
    {
        QTest::addColumn<bool>("events");
        QTest::addColumn<bool>("disconnect");
        QTest::newRow("the recorder's files") << false << false;
        QTest::newRow("the event view's file") << true << false;
        QTest::newRow("the recorder's files, disconnected") << false << true;
        QTest::newRow("the event view's file, disconnected") << true << true;
    }

    void closingTheWindowTellsOnceWhatARecordingCouldNotWrite()
    {
        QFETCH(bool, events);
        QFETCH(bool, disconnect);
        ScopedManualClock clock;
        library->setDeviceSetup(streamSetup(1, 1, 25)); // 10 kHz
        const QString recordings = recordingsFolder();
        QSettings().setValue("Events/Settings/recordPath", recordings + "events/");
        QSettings().setValue("Events/Settings/recordName", "cell");
        auto controller = std::make_unique<MainController>();
        QVERIFY(connectDevice(*controller));
        QCOMPARE(env->warnings.size(), std::size_t(0));

        if (events) {
            EventDetectionController* view = nullptr;
            for (CentralWidgetController* c :
                controller->getBigPlotController()->getCentralWidgetControllers()) {
                view = view != nullptr ? view : dynamic_cast<EventDetectionController*>(c);
            }
            QVERIFY(view != nullptr);
            emit view->widget()->recordingStarted();
            QVERIFY(view->isRecording());
            // Three chunks of baseline, held in the library's cache until a
            // flush.
            auto result = std::make_shared<EventDetectionResult>();
            result->baseline.samples.assign(30000, 1000);
            result->stimulus.samples.assign(30000, -70);
            EventDetectionPlotData data;
            data.channels[0] = result;
            view->onSetPlotData(PlotMessage(data));
            QVERIFY(view->isRecording());
        } else {
            AbfDataWriterConsumer* recorder = controller->getRecorder();
            recorder->onFilePathSet(recordings);
            recorder->onFilenameSet("cell");
            recorder->onRecordSelectedChannels({0}, {true});
            QVERIFY(recorder->isRunning());
            clock->advance(100ms);
            QTRY_VERIFY_WITH_TIMEOUT(recorder->getRecordedRows() > 0, RealTimeLimitMs);
        }
        // Every file of the recording stays as large as it is.
        std::uintmax_t largest = 0;
        for (const auto& entry :
            std::filesystem::recursive_directory_iterator(recordings.toStdString())) {
            if (entry.is_regular_file()) {
                largest = std::max<std::uintmax_t>(largest, entry.file_size());
            }
        }
        QVERIFY(largest > 0);
        {
            tavu_test::FileSizeLimit full(largest);
            QVERIFY(full.ok);
            if (!events) {
                // Rows the recorder cannot write, at its stop or just before.
                // The event loop does not run meanwhile: a failure it reports
                // waits in the queue, as it would when the window closes.
                clock->advance(100ms);
                QVERIFY(tavu_test::eventually(
                    [] { return DeviceDataBuffer::writeCount() >= uint64_t(2000); }));
            }
            if (disconnect) {
                controller->getMainWindow()->getConnectButton()->click();
                QVERIFY(tornDown(*controller));
                QTRY_COMPARE_WITH_TIMEOUT(env->warnings.size(), std::size_t(1), RealTimeLimitMs);
            } else {
                controller->getMainWindow()->close();
            }
            const QString told = events
                ? QString("Recording to file not possible:\nCannot write to the event file ")
                : DataWriterConsumer::writeFailedText();
            QCOMPARE(env->warnings.size(), std::size_t(1));
            QVERIFY2(env->warnings[0].text.startsWith(told), qPrintable(env->warnings[0].text));
            controller.reset();
        }
        QCOMPARE(env->warnings.size(), std::size_t(1));
    }

    // A lost link is shown at once with the device's message and hint, the
    // status line says that the recording waits; the recording goes on when
    // the link is back, with the gap in its log at the row where data
    // stopped, and the window counts the connection's gaps.
    void aLostLinkIsShownAtOnceAndItsGapGoesIntoTheRecording()
    {
        ScopedManualClock clock;
        library->setDeviceSetup(streamSetup(1, 1, 25)); // 10 kHz
        // The device stays attached: the connection waits for its link.
        library->setDevices({"SER-1"});
        MainController controller;
        QVERIFY(connectDevice(controller));
        const std::shared_ptr<tavu_test::FakeDeviceLog> log = library->lastDeviceLog();
        MainWindow* window = controller.getMainWindow();
        auto* lostLabel = window->findChild<QLabel*>("lostRowsLabel");
        QVERIFY(lostLabel != nullptr);
        QCOMPARE(lostLabel->text(), QString("Lost rows: 0"));

        AbfDataWriterConsumer* recorder = controller.getRecorder();
        const QString recordings = recordingsFolder();
        recorder->onFilePathSet(recordings);
        recorder->onFilenameSet("cell");
        recorder->onRecordSelectedChannels({0}, {true});
        QVERIFY(recorder->isRunning());
        clock->advance(100ms);
        QTRY_COMPARE_WITH_TIMEOUT(DeviceDataBuffer::writeCount(), uint64_t(1000), RealTimeLimitMs);

        log->linkLost = true;
        QTRY_COMPARE_WITH_TIMEOUT(env->warnings.size(), std::size_t(1), RealTimeLimitMs);
        QCOMPARE(env->warnings[0].text,
            ErrorTexts::boxText(ErrorTexts::deviceErrorMessage(ErrorDeviceConnectionFailed),
                ErrorTexts::deviceErrorHint(ErrorDeviceConnectionFailed)));
        QCOMPARE(statusText(window), QString("Device link lost: recording paused"));
        QVERIFY(recorder->isRunning());

        clock->advance(1s); // 10,000 rows never come
        const uint64_t calls = log->callsWhileLost;
        QTRY_VERIFY_WITH_TIMEOUT(log->callsWhileLost > calls, RealTimeLimitMs);
        log->linkLost = false;
        QTRY_COMPARE_WITH_TIMEOUT(
            statusText(window), QString("Device link restored"), RealTimeLimitMs);
        clock->advance(100ms);
        QTRY_COMPARE_WITH_TIMEOUT(DeviceDataBuffer::writeCount(), uint64_t(2000), RealTimeLimitMs);
        // The recorder takes rows in batches of at least 50 ms (500 rows):
        // it has passed the gap, not necessarily every row after it.
        QTRY_COMPARE_WITH_TIMEOUT(recorder->getGapsCount(), uint64_t(1), RealTimeLimitMs);
        // A read may end at the gap: the rows after it come with the next.
        QTRY_VERIFY_WITH_TIMEOUT(recorder->getRecordedRows() > 1000, RealTimeLimitMs);
        QVERIFY(recorder->isRunning());
        // The recorder tells of the first gap of its recording.
        QTRY_COMPARE_WITH_TIMEOUT(env->warnings.size(), std::size_t(2), RealTimeLimitMs);
        QVERIFY2(env->warnings[1].text.startsWith(DataWriterConsumer::rowsLostText()),
            qPrintable(env->warnings[1].text));

        // The count of the connection goes out with the rate report.
        QTimer* rateTimer = controller.getProducer()->findChild<QTimer*>();
        QVERIFY(rateTimer != nullptr);
        rateTimer->start(10);
        QTRY_COMPARE_WITH_TIMEOUT(
            lostLabel->text(), QString("Lost rows: 0 + 1 gap of unknown size"), RealTimeLimitMs);

        recorder->onStopConsuming();
        QFile gapLog(recordings + "cell/cell_gaps.txt");
        QVERIFY2(gapLog.open(QIODevice::ReadOnly), qPrintable(gapLog.fileName()));
        const QStringList lines
            = QString::fromUtf8(gapLog.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[2],
            QString("000\t1000\t1000\tunknown\tlink lost: no data from the device "
                    "for 1.000 s"));

        controller.getMainWindow()->getConnectButton()->click();
        QVERIFY(tornDown(controller));
        QVERIFY(controller.getDevice() == nullptr);
        QVERIFY(lostLabel->text().isEmpty());
        QCOMPARE(env->warnings.size(), std::size_t(2));
    }

    // Every row a consumer loses is in the window's count: the channel
    // overview's plot, the recorder, the statistics of the measurements
    // overview and the central view each fall a whole ring behind at once
    // (one message of the device is eight rings long), and the label shows
    // the sum of their losses with the device's own.
    void everyRowAnyConsumerLosesIsCountedInTheWindow()
    {
        ScopedManualClock clock;
        // A ring of 1,024 rows of four values.
        const uint32_t ringValues = DeviceDataBuffer::setMaxPlaneValues(4096);
        const auto restoreRing
            = qScopeGuard([ringValues] { DeviceDataBuffer::setMaxPlaneValues(ringValues); });
        library->setDeviceSetup(streamSetup(1, 1, 8192)); // 10 kHz
        MainController controller;
        QVERIFY(connectDevice(controller));
        DeviceDataProducer* producer = controller.getProducer();
        QCOMPARE(producer->getBufferSize(), 1024u);
        auto* lostLabel = controller.getMainWindow()->findChild<QLabel*>("lostRowsLabel");
        QCOMPARE(lostLabel->text(), QString("Lost rows: 0"));

        AbfDataWriterConsumer* recorder = controller.getRecorder();
        recorder->onFilePathSet(recordingsFolder());
        recorder->onFilenameSet("cell");
        recorder->onRecordSelectedChannels({0}, {true});
        controller.getChessboardController()->getDockWidget()->show();
        controller.getMeasurementOverviewController()->getDockWidget()->show();
        DeviceDataConsumer* centralView
            = controller.getBigPlotController()->getCentralWidgetControllers().at(0)->getConsumer();
        QVector<DeviceDataConsumer*> readers = controller.getConsumers();
        readers << centralView;
        for (DeviceDataConsumer* reader : readers) {
            QTRY_VERIFY_WITH_TIMEOUT(reader->isRunning(), RealTimeLimitMs);
        }

        clock->advance(1s); // 10,000 rows: 8,192, then 1,808
        QTRY_COMPARE_WITH_TIMEOUT(DeviceDataBuffer::writeCount(), uint64_t(10000), RealTimeLimitMs);
        for (DeviceDataConsumer* reader : readers) {
            QTRY_VERIFY_WITH_TIMEOUT(reader->getTotalLostRows() >= 8192 - 1024, RealTimeLimitMs);
        }
        // Stopped, their counts stay as they are.
        for (DeviceDataConsumer* reader : controller.getConsumers()) {
            reader->onStopConsuming();
        }
        for (CentralWidgetController* view :
            controller.getBigPlotController()->getCentralWidgetControllers()) {
            view->onStopConsuming();
        }
        quint64 sum = producer->getLostRows();
        for (DeviceDataConsumer* reader : readers) {
            sum += reader->getTotalLostRows();
        }
        // The count goes out with the rate report.
        emit producer->bitRateComputed(10000.0);
        QCOMPARE(lostLabel->text(), QString("Lost rows: %1").arg(sum));
        // The recorder marked its own loss in its recording and told the user.
        QCOMPARE(recorder->getLostRows(), recorder->getTotalLostRows());
        QTRY_COMPARE_WITH_TIMEOUT(env->warnings.size(), std::size_t(1), RealTimeLimitMs);
        QVERIFY2(env->warnings[0].text.startsWith(DataWriterConsumer::rowsLostText()),
            qPrintable(env->warnings[0].text));
        env->warnings.clear();

        controller.getMainWindow()->getConnectButton()->click();
        QVERIFY(tornDown(controller));
        QVERIFY(controller.getDevice() == nullptr);
    }

    // The recorder starts with the stored recording settings and records at
    // the device's sampling rate over its downsampling ratio, with the active
    // ranges of the device in its files; a second connection gives its new
    // recorder the same ranges again.
    void recorderTakesTheStoredSettingsAndTheDeviceRates()
    {
        ScopedManualClock clock;
        const QString recordings = recordingsFolder();
        QSettings().setValue(RecordSettingsDialog::recordDurationKey(), 0.1);
        library->setDeviceSetup(streamSetup(1, 2, 1000)); // 10 kHz over 2
        MainController controller;
        for (const QString folder : {"cell", "cell_1"}) {
            QVERIFY(connectDevice(controller));
            AbfDataWriterConsumer* recorder = controller.getRecorder();
            recorder->onFilePathSet(recordings);
            recorder->onFilenameSet("cell");
            recorder->onRecordSelectedChannels({0}, {true});
            QVERIFY(recorder->isRunning());

            clock->advance(1s); // 5000 rows; the recording takes 0.1 s of them
            QTRY_VERIFY_WITH_TIMEOUT(!recorder->isRunning(), RealTimeLimitMs);
            QCOMPARE(recorder->getRecordedRows(), uint64_t(500));

            QFile file(recordings + folder + "/cell_CH001_000.abf");
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            const QByteArray bytes = file.readAll();
            QVERIFY(bytes.contains("pA"));
            QVERIFY(bytes.contains("mV"));

            controller.getMainWindow()->getConnectButton()->click();
            QVERIFY(tornDown(controller));
            QVERIFY(controller.getDevice() == nullptr);
        }
        QVERIFY(env->warnings.empty());
    }

    void recorderErrorsReachTheUser_data()
    {
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<QString>("text");
        // Reported from the GUI thread, in the call that starts the recording.
        QTest::newRow("folder cannot be made")
            << false << DataWriterConsumer::folderFailedText() + " ";
        // Reported from the recorder thread while it records.
        QTest::newRow("file size limit") << true << DataWriterConsumer::writeFailedText() + " ";
    }
    void recorderErrorsReachTheUser()
    {
        QFETCH(bool, writeFails);
        QFETCH(QString, text);
        ScopedManualClock clock;
        library->setDeviceSetup(streamSetup(2, 1, 1000)); // 100 kHz
        MainController controller;
        QVERIFY(connectDevice(controller));
        AbfDataWriterConsumer* recorder = controller.getRecorder();
        // Emitted from the recorder thread, taken in this one.
        QList<bool> recording;
        QObject receiver;
        QObject::connect(recorder, &DataWriterConsumer::sigRecording, &receiver,
            [&recording](bool on) { recording << on; });

        QString path = recordingsFolder();
        if (!writeFails) {
            // A file where the recording's folder would go.
            QFile blocker(env->homePath() + "/blocker");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            path = blocker.fileName() + "/rec/";
        }
        {
            std::unique_ptr<tavu_test::FileSizeLimit> limit;
            if (writeFails) {
                limit = std::make_unique<tavu_test::FileSizeLimit>(64 * 1024);
                QVERIFY(limit->ok);
            }
            recorder->onFilePathSet(path);
            recorder->onFilenameSet("cell");
            recorder->onRecordSelectedChannels({0}, {true});
            QVERIFY(env->warnings.empty()); // the report is queued
            if (writeFails) {
                QVERIFY(recorder->isRunning());
                clock->advance(1s); // 400 kB for the file of channel 0
            }
            QTRY_COMPARE_WITH_TIMEOUT(env->warnings.size(), std::size_t(1), RealTimeLimitMs);
            // The recorder ended the recording by itself.
            QTRY_VERIFY_WITH_TIMEOUT(!recorder->isRunning(), RealTimeLimitMs);
        }
        QCOMPARE(env->warnings[0].title, QString("TAVU"));
        QVERIFY2(env->warnings[0].text.startsWith(text), qPrintable(env->warnings[0].text));
        if (writeFails) {
            QTRY_COMPARE_WITH_TIMEOUT(recording, (QList<bool>{true, false}), RealTimeLimitMs);
        } else {
            QCOMPARE(recording, QList<bool>());
        }

        controller.getMainWindow()->getConnectButton()->click();
        QVERIFY(tornDown(controller));
        QVERIFY(controller.getDevice() == nullptr);
        QCOMPARE(env->warnings.size(), std::size_t(1));
    }

    // While it records: the recorder stops with its files closed, then the
    // producer stops and goes, then the window leaves its connected state,
    // then the recorder and the facade go, then the device is disconnected.
    // No thread is left behind, connection after connection.
    void disconnectionStopsAndDeletesInOrder()
    {
        ScopedManualClock clock;
        library->setDeviceSetup(streamSetup(1, 1, 100)); // 10 kHz
        const QString recordings = recordingsFolder();
        // With no rows coming, a stop waits for the recorder's present ring
        // read, ten wait slices at most.
        const int waitSliceMs = DeviceDataBuffer::waitSliceMs();
        DeviceDataBuffer::setWaitSliceMs(10);
        const auto restoreWaitSlice
            = qScopeGuard([waitSliceMs]() { DeviceDataBuffer::setWaitSliceMs(waitSliceMs); });
        MainController controller;
        MainWindow* window = controller.getMainWindow();
        const int threadsBefore = threadCount();
        const QString namesBefore = QString::fromStdString(tavu_test::threadNames());
        for (const QString folder : {"cell", "cell_1", "cell_2"}) {
            QVERIFY(connectDevice(controller));
            auto log = library->lastDeviceLog();
            QPointer<DeviceDataProducer> producer = controller.getProducer();
            QPointer<AbfDataWriterConsumer> recorder = controller.getRecorder();
            recorder->onFilePathSet(recordings);
            recorder->onFilenameSet("cell");
            recorder->onRecordSelectedChannels({0, 1}, {true, true});
            clock->advance(100ms);
            QTRY_VERIFY_WITH_TIMEOUT(recorder->getRecordedRows() > 0, RealTimeLimitMs);
            QVERIFY(recorder->isRunning());

            QStringList events;
            bool recorderStoppedFirst = false;
            bool windowStillConnected = false;
            bool windowDisconnected = false;
            bool deviceStillConnected = false;
            bool connectionObjectsGone = false;
            uint64_t recordedRows = 0;
            // Told from the recorder thread as it ends.
            std::atomic<int> producerRunningAtRecordingEnd{-1};
            QObject::connect(
                recorder, &DataWriterConsumer::sigRecording, recorder,
                [&producerRunningAtRecordingEnd, p = producer.data()](bool on) {
                    if (!on) {
                        producerRunningAtRecordingEnd = p->isRunning() ? 1 : 0;
                    }
                },
                Qt::DirectConnection);
            QObject::connect(producer, &QObject::destroyed, [&]() {
                events << "producer deleted";
                recorderStoppedFirst = !recorder.isNull() && !recorder->isRunning();
                recordedRows = recorder.isNull() ? 0 : recorder->getRecordedRows();
                windowStillConnected = window->getConnectButton()->text() == "Disconnect";
            });
            QObject::connect(recorder, &QObject::destroyed, [&]() {
                events << "recorder deleted";
                windowDisconnected = window->getConnectButton()->text() == "Connect";
                deviceStillConnected = log->disconnects == 0;
            });
            log->onDisconnect = [&]() {
                events << "device disconnected";
                connectionObjectsGone = controller.getDeviceFacade() == nullptr
                    && controller.getProducer() == nullptr && controller.getRecorder() == nullptr
                    && recorder.isNull();
            };

            window->getConnectButton()->click();
            QVERIFY(tornDown(controller));
            QCOMPARE(events,
                (QStringList{"producer deleted", "recorder deleted", "device disconnected"}));
            QCOMPARE(producerRunningAtRecordingEnd.load(), 1);
            QVERIFY(recorderStoppedFirst);
            QVERIFY(windowStillConnected);
            QVERIFY(windowDisconnected);
            QVERIFY(deviceStillConnected);
            QVERIFY(connectionObjectsGone);
            QVERIFY(log->destroyed);
            QVERIFY(controller.getConsumers().isEmpty());
            QVERIFY(!DeviceDataBuffer::isAllocated());

            // Both channels' files hold every row recorded (a current and a
            // voltage value per row) behind their headers.
            QVERIFY(recordedRows > 0);
            for (const QString channel : {"001", "002"}) {
                const QFileInfo file(recordings + folder + "/cell_CH" + channel + "_000.abf");
                QVERIFY2(file.size() > qint64(recordedRows * 4), qPrintable(file.filePath()));
            }
            QTRY_VERIFY2_WITH_TIMEOUT(threadCount() == threadsBefore,
                qPrintable(QString("%1 threads (%2), not %3 (%4)")
                               .arg(threadCount())
                               .arg(QString::fromStdString(tavu_test::threadNames()))
                               .arg(threadsBefore)
                               .arg(namesBefore)),
                RealTimeLimitMs);
        }
        QVERIFY(env->warnings.empty());
    }

    // The channel overview and the measurements overview run their consumers
    // while their docks are visible. Leaving the connected state deletes the
    // protocol dock and docks the Connection dock again, which brings a dock
    // tabbed behind either of them to the front: no consumer may start then,
    // since the producer whose ring it would read is gone. Wherever the
    // overview stands, by the Disconnect button and by the end of the
    // program.
    void noConsumerStartsOnceTheProducerIsGone()
    {
        enum class Place { BehindProtocols, BehindConnection, Floating, Hidden };
        struct Case {
            const char* label;
            Place place;
            bool endProgram;
        };
        // clang-format off
        const Case cases[] = {
            {"behind the protocol dock",                   Place::BehindProtocols,  false},
            {"behind the Connection dock",                 Place::BehindConnection, false},
            {"floating",                                   Place::Floating,         false},
            {"hidden",                                     Place::Hidden,           false},
            {"behind the protocol dock, program closed",   Place::BehindProtocols,  true},
            {"behind the Connection dock, program closed", Place::BehindConnection, true},
        };
        // clang-format on
        library->setDeviceSetup(streamSetup(0, 1, 100));
        for (const Case& c : cases) {
            auto controller = std::make_unique<MainController>();
            MainWindow* window = controller->getMainWindow();
            QVERIFY2(connectDevice(*controller), c.label);
            // The stored layout is restored first, then the docks are placed.
            QTRY_VERIFY_WITH_TIMEOUT(
                !window->findChild<QTimer*>("layoutRestoreTimer")->isActive(), RealTimeLimitMs);
            QDockWidget* overview = controller->getChessboardController()->getDockWidget();
            QDockWidget* statistics
                = controller->getMeasurementOverviewController()->getDockWidget();
            QDockWidget* front = c.place == Place::BehindProtocols
                ? window->getProtocolDockWidget()
                : window->findChild<QDockWidget*>("deviceDetectorDw");
            QVERIFY2(front != nullptr, c.label);
            switch (c.place) {
            case Place::BehindProtocols:
            case Place::BehindConnection:
                for (QDockWidget* dock : {overview, statistics}) {
                    dock->setFloating(false);
                    window->tabifyDockWidget(front, dock);
                }
                front->show();
                front->raise();
                break;
            case Place::Floating:
                overview->setFloating(true);
                overview->show();
                break;
            case Place::Hidden:
                overview->hide();
                statistics->hide();
                break;
            }
            QCoreApplication::processEvents();
            if (c.place != Place::Floating) {
                QVERIFY2(
                    !controller->getChessboardController()->getConsumer()->isRunning(), c.label);
            }

            // Told from the consumer threads as they start.
            std::atomic<bool> producerGone{false};
            std::atomic<int> startsAfterTheProducer{0};
            QObject::connect(controller->getProducer(), &QObject::destroyed,
                [&producerGone]() { producerGone = true; });
            for (QThread* consumer :
                {static_cast<QThread*>(controller->getChessboardController()->getConsumer()),
                    static_cast<QThread*>(
                        controller->getMeasurementOverviewController()->getConsumer())}) {
                QObject::connect(
                    consumer, &QThread::started, consumer,
                    [&]() {
                        if (producerGone) {
                            ++startsAfterTheProducer;
                        }
                    },
                    Qt::DirectConnection);
            }

            if (c.endProgram) {
                controller.reset();
            } else {
                window->getConnectButton()->click();
                QVERIFY(tornDown(*controller));
                QVERIFY2(controller->getDevice() == nullptr, c.label);
                QVERIFY2(window->getDockWidgets().isEmpty(), c.label);
            }
            QVERIFY2(producerGone, c.label);
            QVERIFY2(startsAfterTheProducer == 0, c.label);
            QVERIFY2(!DeviceDataBuffer::isAllocated(), c.label);
            controller.reset();
        }
        QVERIFY(env->warnings.empty());
    }

    // The list of the device's modality stops the device's protocol on the
    // dock's Stop and when it goes with the protocol dock at the end of the
    // connection: on the device itself, whatever of the connection's objects
    // (the protocol managers among them) are gone before the list.
    void theProtocolListsStopTheDevicesProtocol()
    {
        for (const bool managersGone : {false, true}) {
            MainController controller;
            MainWindow* window = controller.getMainWindow();
            QVERIFY(connectDevice(controller));
            auto log = library->lastDeviceLog();
            ProtocolDockWidget* dock = window->getProtocolDockWidget();
            QVERIFY(dock != nullptr);
            if (managersGone) {
                for (ProtocolManager* manager : {controller.getVoltageProtocolManager(),
                         controller.getCurrentProtocolManager()}) {
                    QVERIFY(manager != nullptr);
                    QObject::disconnect(dock->getVoltageProtocolList(), nullptr, manager, nullptr);
                    QObject::disconnect(dock->getCurrentProtocolList(), nullptr, manager, nullptr);
                }
            }
            const int before = log->protocolStops;
            emit dock->stopProtocol();
            QCOMPARE(log->protocolStops - before, 1);
            window->getConnectButton()->click();
            QCOMPARE(log->protocolStops - before, 2);
            QVERIFY(tornDown(controller));
            QCOMPARE(log->disconnects.load(), 1);
        }
    }

    // "Preferences", "Board mappings": a good file renames and hides channels
    // of the connection's facade; a bad one is refused with a message and
    // leaves the mapping as it was; without a connection a choice does nothing.
    void boardMappingFileReplacesTheChannelMapping()
    {
        const QString good = env->homePath() + "/good.yaml";
        const QString bad = env->homePath() + "/bad.yaml";
        for (const auto& [path, content] :
            {std::pair<QString, QByteArray>{good,
                 "- {index: 0, name: Cell A, x: 1.5, y: null, visible: true}\n"
                 "- {index: 1, name: Cell B, x: 0, y: 0, visible: false}\n"},
                std::pair<QString, QByteArray>{bad,
                    "- {index: 0, name: A, x: 0, y: 0, visible: true, z: 1}\n"
                    "- {index: 1, name: B, x: 0, y: 0, visible: true}\n"}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        library->setDeviceSetup(streamSetup(0, 1, 100));
        MainController controller;
        MainWindow* window = controller.getMainWindow();
        emit window->sigBoardMappingFileChoosen(good);
        QVERIFY(env->warnings.empty());

        QVERIFY(connectDevice(controller));
        DeviceFacade* facade = controller.getDeviceFacade();
        env->fileToOpen = good;
        window->onBoardMappingPressed();
        QCOMPARE(facade->getChannelsNames(), (std::vector<std::string>{"Cell A", "Cell B"}));
        QCOMPARE(facade->getVisibleChannelsIndexes(), (std::vector<int>{0}));
        QVERIFY(env->warnings.empty());

        env->fileToOpen = bad;
        window->onBoardMappingPressed();
        QCOMPARE(env->warnings.size(), std::size_t(1));
        QVERIFY2(env->warnings[0].text.startsWith("Couldn't load the board mapping file:\n"),
            qPrintable(env->warnings[0].text));
        QVERIFY(env->warnings[0].text.contains(bad));
        QCOMPARE(facade->getChannelsNames(), (std::vector<std::string>{"Cell A", "Cell B"}));

        // A FIFO typed into the file dialog is refused at once, not waited on
        // with the window frozen.
        const QString fifo = env->homePath() + "/fifo.yaml";
        QVERIFY(tavu_test::hostileDocuments().front().make(fifo));
        env->fileToOpen = fifo;
        tavu_test::ReadCost cost;
        {
            tavu_test::FifoRelease release(fifo);
            cost = tavu_test::measured([window] { window->onBoardMappingPressed(); });
        }
        QVERIFY2(cost.withinBounds(), qPrintable(QString::number(cost.seconds)));
        QCOMPARE(env->warnings.size(), std::size_t(2));
        QVERIFY2(env->warnings[1].text.contains(fifo + "\" not loaded: it is a FIFO"),
            qPrintable(env->warnings[1].text));
        QCOMPARE(facade->getChannelsNames(), (std::vector<std::string>{"Cell A", "Cell B"}));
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
        QTRY_VERIFY_WITH_TIMEOUT(controller.isConnectionBuilt(), RealTimeLimitMs);
        QTest::qWait(MainWindow::LayoutRestoreDelayMs + 100);
        // Floating docks open at the screen's corner; put them beside the
        // window so that both can be seen.
        for (QDockWidget* dock : window->getDockWidgets()) {
            if (dock->isFloating()) {
                dock->move(1300, 40);
            }
        }
        shoot(window, "connected.png");

        window->getConnectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(controller.getDevice() == nullptr, RealTimeLimitMs);
        shoot(window, "disconnected-again.png");

        library->connectResult = ErrorDeviceTypeNotRecognized;
        window->getConnectButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            statusText(window), QString("Connection failed"), RealTimeLimitMs);
        shoot(window, "after-failure.png");
        ModalSeam::setWarningHandler([this](const QString& title, const QString& text) {
            env->warnings.push_back({title, text});
        });
    }

private:
    // A new, empty folder for the recordings of one test, ending with "/".
    QString recordingsFolder()
    {
        static int count = 0;
        const QString folder = env->homePath() + QStringLiteral("/rec%1/").arg(++count);
        QDir().mkpath(folder);
        return folder;
    }

    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
    std::shared_ptr<FakeDeviceLibrary> library;
    std::unique_ptr<ScopedDeviceLibrary> scoped;
};

QTEST_MAIN(MainControllerTest)
#include "MainControllerTest.moc"
