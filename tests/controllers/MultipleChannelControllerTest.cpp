// The multiple-channel controller with its dock, its watcher on the manual
// clock and the modal seam: the dock built from the device's features and
// handed to the window, the buttons driving the selected channels, the
// guided offset correction end to end with its three boxes titled "TAVU",
// the override-cursor stack with two switch-ons and Stop, and a connection
// that ends during a watch without waiting for it.
#include "controllers/MultipleChannelController.h"
#include "controllers/DeviceMetaTypes.h"
#include "devicelib/core/Clock.h"
#include "pipeline/DeviceFacade.h"
#include "support/CallLoggingDevice.h"
#include "support/Eventually.h"
#include "support/GuiTestEnvironment.h"
#include "view/MainWindow.h"
#include "view/MultipleChannelControlDockWidget.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using tavu_test::CallLoggingDevice;

namespace {

// Wait cursors on the application's override stack, read back by taking
// them away (and putting them back).
int waitCursorsShown()
{
    int shown = 0;
    while (QGuiApplication::overrideCursor() != nullptr
        && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor) {
        QGuiApplication::restoreOverrideCursor();
        ++shown;
    }
    for (int i = 0; i < shown; ++i) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    return shown;
}

struct Connection {
    explicit Connection(bool liquidJunction = true)
    {
        device.setChannels(4);
        device.setFeature("hasChannelOnOff", Success);
        device.setFeature("hasCalibrationResistors", Success);
        device.setFeature("hasStimulusOnOff", Success);
        if (liquidJunction) {
            device.setFeature("hasLiquidJunction", Success);
        }
        device.setZapRange(RangedMeasurement_t{10.0, 1000.0, 10.0, PrefixMicro, "s"});
        device.setChannelSelected(1, true);
        facade = std::make_unique<DeviceFacade>(&device, std::string());
        controller = std::make_unique<MultipleChannelController>(facade.get(), &window);
        device.clearCalls();
    }

    MultipleChannelControlDockWidget* dock() const { return controller->getDockWidget(); }
    QPushButton* button(const char* name) const { return dock()->findChild<QPushButton*>(name); }
    std::vector<std::string> operations() const { return device.operations(); }
    // Lets the watcher poll once and its report reach the controller.
    bool pollOnce()
    {
        if (!clock->waitForBlockedThreads(1)) {
            return false;
        }
        clock->advance(500ms);
        return controller->getOffsetCorrectionController()->wait(static_cast<unsigned long>(
            std::chrono::milliseconds(tavu_test::RealTimeLimit).count()));
    }

    ScopedManualClock clock;
    CallLoggingDevice device;
    MainWindow window;
    std::unique_ptr<DeviceFacade> facade;
    std::unique_ptr<MultipleChannelController> controller;
};

} // namespace

class MultipleChannelControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    void init()
    {
        env->informations.clear();
        env->warnings.clear();
    }
    void cleanup()
    {
        while (QGuiApplication::overrideCursor() != nullptr) {
            QGuiApplication::restoreOverrideCursor();
        }
    }

    void theDockShowsTheDeviceFeaturesAndLeavesWithTheController()
    {
        for (bool liquidJunction : {true, false}) {
            auto connection = std::make_unique<Connection>(liquidJunction);
            MultipleChannelControlDockWidget* dock = connection->dock();
            QVERIFY(connection->window.getDockWidgets().contains(dock));
            QCOMPARE(
                dock->findChild<QGroupBox*>("offsetCorrectionGroup") != nullptr, liquidJunction);
            QVERIFY(dock->findChild<QGroupBox*>("zapGroup") != nullptr);
            const QDockWidget* handed = dock;
            connection->controller.reset();
            QVERIFY(
                !connection->window.getDockWidgets().contains(const_cast<QDockWidget*>(handed)));
        }
    }

    // Each button acts on the selected channel and the controller
    // announces it; the zap goes out in milliseconds.
    void buttonsDriveTheSelectedChannels()
    {
        Connection connection;
        QSignalSpy channels(
            connection.controller.get(), &MultipleChannelController::sigChannelsTurnedOnOff);
        QSignalSpy bigPlot(
            connection.controller.get(), &MultipleChannelController::sigAddRemoveFromBigPlot);
        QSignalSpy ljReset(connection.controller.get(), &MultipleChannelController::sigLjResetted);
        connection.button("channelsOffButton")->click();
        connection.button("stimuliOnButton")->click();
        connection.button("calibrationResistorsOnButton")->click();
        connection.button("zapButton")->click();
        connection.button("removeFromBigPlotButton")->click();
        connection.button("ljcResetButton")->click();
        const std::vector<CallLoggingDevice::Call>& calls = connection.device.calls();
        QCOMPARE(connection.operations(),
            (std::vector<std::string>{"turnChannelsOnOff", "turnStimulusOnOff",
                "turnCalibrationResistorsOnOff", "zap", "setLiquidJunctionVoltage"}));
        QCOMPARE(calls[0].arguments, (std::vector<std::string>{"[1]", "[false]", "true"}));
        QCOMPARE(calls[3].arguments, (std::vector<std::string>{"[1]", "{1, 4, s}"}));
        QCOMPARE(channels.count(), 1);
        QCOMPARE(channels.at(0).at(0).toBool(), false);
        QCOMPARE(bigPlot.count(), 1);
        QCOMPARE(bigPlot.at(0).at(0).toBool(), false);
        QCOMPARE(ljReset.count(), 1);
    }

    // Start, the recalibration's report, the liquid junction's report: three
    // boxes titled "TAVU", a wait cursor while each procedure runs, "Expert"
    // disabled until the end.
    void theGuidedSequenceRunsToItsEnd()
    {
        Connection connection;
        QSignalSpy recalibration(connection.controller.get(),
            &MultipleChannelController::sigOffsetRecalibrationTurnedOnOff);
        QSignalSpy ljc(connection.controller.get(), &MultipleChannelController::sigLjcTurnedOnOff);
        auto* expert = connection.dock()->findChild<QCheckBox*>("expertCheckBox");
        connection.device.setOffsetRecalibStatuses(
            {ProcedureNotStarted, ProcedureSucceeded, ProcedureNotStarted, ProcedureNotStarted});
        connection.device.setLiquidJunctionStatuses(
            {ProcedureNotStarted, ProcedureSucceeded, ProcedureNotStarted, ProcedureNotStarted});

        connection.button("startOffsetCorrectionButton")->click();
        QCOMPARE(env->informations.size(), std::size_t(1));
        QCOMPARE(waitCursorsShown(), 1);
        QVERIFY(!expert->isEnabled());

        QVERIFY(connection.pollOnce());
        QTRY_COMPARE(env->informations.size(), std::size_t(2));
        QCOMPARE(waitCursorsShown(), 1);
        QVERIFY(!expert->isEnabled());

        QVERIFY(connection.pollOnce());
        QTRY_COMPARE(env->informations.size(), std::size_t(3));
        QCOMPARE(waitCursorsShown(), 0);
        QVERIFY(expert->isEnabled());

        QCOMPARE(connection.operations(),
            (std::vector<std::string>{"turnOffsetRecalibrationOnOff",
                "turnOffsetRecalibrationOnOff", "turnLjcOnOff", "turnLjcOnOff"}));
        for (const auto& box : env->informations) {
            QCOMPARE(box.title, QString("TAVU"));
        }
        QCOMPARE(env->informations[2].text,
            QString("Offset correction procedure finished.\nThe results are available in the "
                    "Measurement overview widget."));
        QCOMPARE(recalibration.count(), 2);
        QCOMPARE(ljc.count(), 2);
        QVERIFY(env->warnings.empty());
    }

    // "ON (C)" twice stacks two wait cursors; one "OFF" takes one away; Stop
    // sends both switch-offs and a refused one shows a warning.
    void twoSwitchOnsAndStop()
    {
        Connection connection;
        connection.dock()->findChild<QCheckBox*>("expertCheckBox")->click();
        connection.button("offsetRecalibrationOnButton")->click();
        connection.button("offsetRecalibrationOnButton")->click();
        QCOMPARE(waitCursorsShown(), 2);
        connection.button("offsetRecalibrationOffButton")->click();
        QCOMPARE(waitCursorsShown(), 1);

        connection.device.clearCalls();
        connection.device.answer("turnLjcOnOff", ErrorLiquidJunctionAndRecalibration);
        emit connection.dock()->sigStopOffsetCorrection();
        QCOMPARE(connection.operations(),
            (std::vector<std::string>{"turnOffsetRecalibrationOnOff", "turnLjcOnOff"}));
        QCOMPARE(waitCursorsShown(), 0);
        QCOMPARE(env->warnings.size(), std::size_t(1));
    }

    // A connection that ends while a procedure never finishes: the watch is
    // stopped at once (the clock does not move) and the wait cursor goes.
    void endingTheConnectionDuringAWatchDoesNotWait()
    {
        Connection connection;
        connection.device.setLiquidJunctionStatuses(
            {ProcedureRunning, ProcedureRunning, ProcedureRunning, ProcedureRunning});
        connection.dock()->findChild<QCheckBox*>("expertCheckBox")->click();
        connection.button("ljcOnButton")->click();
        QVERIFY(connection.clock->waitForBlockedThreads(1));
        QVERIFY(connection.controller->getOffsetCorrectionController()->isRunning());
        const auto before = connection.clock->now();
        connection.controller.reset();
        QCOMPARE(connection.clock->now(), before);
        QCOMPARE(waitCursorsShown(), 0);
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(MultipleChannelControllerTest)
#include "MultipleChannelControllerTest.moc"
