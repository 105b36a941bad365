// Whole connections to simulated boards through the program's own entry
// points: the main controller connects the board the window lists, builds and
// wires the connection, the board's rows reach the central views and the
// channel overview, settings changed in the device-controls dock reach the
// recordings, a recording reads back with an independent ABF2 reader, an
// unplugged board ends its connection, and a disconnection leaves no thread.
// The boards pace their data on the device library's manual clock, which
// moves only when the test moves it.

#include "main/MainController.h"

#include "controllers/BigPlotController.h"
#include "controllers/ChessboardController.h"
#include "controllers/DeviceController.h"
#include "controllers/GapFreeController.h"
#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "main/AppSetup.h"
#include "pipeline/AbfDataWriterConsumer.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/StfioReader.h"
#include "support/Eventually.h"
#include "support/GuiTestEnvironment.h"
#include "support/TestDataDir.h"
#include "support/TestFolders.h"
#include "view/BigPlotWidget.h"
#include "view/Curve.h"
#include "view/DeviceControlDockWidget.h"
#include "view/MainWindow.h"
#include "view/NoWheelSpinBox.h"
#include "view/SingleChannelControlDockWidget.h"
#include "view/protocol/ProtocolDockWidget.h"
#include "view/protocol/VoltageProtocolList.h"

#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

const int kWaitMs = static_cast<int>(std::chrono::milliseconds(tavu_test::RealTimeLimit).count());

int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

// Moves the manual clock on its own thread while the GUI thread works: to
// the next deadline whenever the blocked threads have stayed the same for a
// short pause (the threads just woken run first). The connection sequence
// and the disconnection wait on the clock from threads the GUI thread waits
// for, so the GUI thread cannot move the clock itself then.
class ClockPump {
public:
    explicit ClockPump(tavu::ManualClock& clock)
        : clock_(clock)
        , worker_([this] {
            while (!stop_) {
                if (!clock_.waitForBlockedThreads(1, 5ms)) {
                    continue;
                }
                const std::size_t blocked = clock_.blockedThreads();
                std::this_thread::sleep_for(200us);
                if (!stop_ && blocked > 0 && clock_.blockedThreads() == blocked) {
                    clock_.advanceToNextDeadline();
                }
            }
        })
    { }
    ~ClockPump()
    {
        stop_ = true;
        worker_.join();
    }
    ClockPump(const ClockPump&) = delete;
    ClockPump& operator=(const ClockPump&) = delete;

private:
    tavu::ManualClock& clock_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

// One simulated board attached for a test, in a working folder whose FW/
// holds the firmware file it loads.
class AttachedBoard {
public:
    AttachedBoard(const std::string& serial, const std::string& firmware)
        : inFolder_(folder_.path())
    {
        if (!firmware.empty()) {
            const std::filesystem::path repositoryFirmware
                = std::filesystem::path(TAVU_TEST_DATA_DIR).parent_path().parent_path() / "FW";
            std::filesystem::create_directories("FW");
            std::filesystem::copy_file(
                repositoryFirmware / firmware, std::filesystem::path("FW") / firmware);
        }
        auto& registry = tavu::sim::SimulatedDeviceRegistry::global();
        registry.clear();
        attached_ = registry.attachSerials({serial}).empty();
    }
    ~AttachedBoard() { tavu::sim::SimulatedDeviceRegistry::global().clear(); }
    bool attached() const { return attached_; }

private:
    tavu_test::TempFolder folder_;
    tavu_test::ScopedWorkingFolder inFolder_;
    bool attached_ = false;
};

struct Board {
    const char* serial;
    const char* firmware;
    int channels;
    bool eventTab;
};

// clang-format off
const Board kBoards[] = {
    {"SIMOK_T005",  "Harvel_V04.bit", 384, false},
    {"SIMUSB_FW11", "",               1,   true},
    {"SIMFT_T022",  "",               1,   true},
};
// clang-format on

} // namespace

class ConnectionEndToEndTest : public QObject {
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
        // The protocol lists of a connection find their files and load quietly.
        const QString protocols = env->homePath() + "/TAVU/Protocols/";
        QDir().mkpath(protocols);
        for (const char* name : {"vhold0.yaml", "ihold0.yaml", "last.yaml"}) {
            QFile file(protocols + name);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("protocols:\n  voltageprotocols: []\n  currentprotocols: []\n");
        }
    }

    void aBoardConnectsShowsItsTracesRecordsAndDisconnects_data();
    void aBoardConnectsShowsItsTracesRecordsAndDisconnects();
    void anUnpluggedBoardEndsItsConnectionAndDetectionResumes();
    void aVoltageClampRoundTripBringsBackTheVoltageRange();
    void aRefusedProtocolStartLeavesTheStimulusRangesFree();

private:
    // Connects the board the window lists; the clock moves meanwhile.
    bool connect(MainController& controller, tavu::ManualClock& clock, const QString& serial)
    {
        controller.onDevicesListChanged({serial.toStdString()});
        ClockPump pump(clock);
        controller.getMainWindow()->getConnectButton()->click();
        return QTest::qWaitFor([&] { return controller.getDevice() != nullptr; }, kWaitMs);
    }
    // Moves the board's time on in steps of 10 ms until done() holds.
    bool runBoardUntil(tavu::ManualClock& clock, const std::function<bool()>& done)
    {
        const auto giveUp = std::chrono::steady_clock::now() + tavu_test::RealTimeLimit;
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            clock.advance(10ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }
    void disconnect(MainController& controller, tavu::ManualClock& clock)
    {
        ClockPump pump(clock);
        controller.getMainWindow()->getConnectButton()->click();
    }

    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

void ConnectionEndToEndTest::aBoardConnectsShowsItsTracesRecordsAndDisconnects_data()
{
    QTest::addColumn<int>("board");
    for (int i = 0; i < static_cast<int>(std::size(kBoards)); ++i) {
        QTest::newRow(kBoards[i].serial) << i;
    }
}

void ConnectionEndToEndTest::aBoardConnectsShowsItsTracesRecordsAndDisconnects()
{
    QFETCH(int, board);
    const Board& b = kBoards[board];
    tavu::ScopedManualClock clock;
    AttachedBoard attached(b.serial, b.firmware);
    QVERIFY(attached.attached());

    std::unique_ptr<MainController> owned = std::make_unique<MainController>();
    // A failed check leaves the connection up: its teardown waits on the
    // board's clock.
    const auto tearDown = qScopeGuard([&] {
        ClockPump pump(clock.clock());
        owned.reset();
    });
    MainController& controller = *owned;
    MainWindow* window = controller.getMainWindow();
    const int threadsBefore = threadCount();
    QVERIFY(connect(controller, clock.clock(), b.serial));
    DeviceFacade* facade = controller.getDeviceFacade();
    QVERIFY(facade != nullptr);
    QCOMPARE(facade->getCurrentChannelsNum(), b.channels);
    QVERIFY2(env->warnings.empty(),
        qPrintable(env->warnings.empty() ? QString() : env->warnings[0].text));

    // Every dock of the connection is listed under a name of its own.
    std::set<QString> names;
    for (QDockWidget* dock : window->getDockWidgets()) {
        QVERIFY(!dock->objectName().isEmpty());
        QVERIFY2(names.insert(dock->objectName()).second, qPrintable(dock->objectName()));
    }
    QVERIFY(window->getDeviceControlDockWidget() != nullptr);
    QVERIFY(window->getSingleChannelControlDockWidget() != nullptr);
    QVERIFY(names.count("chessboard") == 1);

    // Channel 0 is selected and in the big plot; the event tab is there for
    // a single-channel board only.
    QCOMPARE(facade->getSelectedChannelsIndexes(), std::vector<uint16_t>{0});
    QVERIFY(facade->getChannels()[0]->isInBigPlot());
    auto* tabs = window->findChild<BigPlotWidget*>();
    QVERIFY(tabs != nullptr);
    bool hasEventTab = false;
    for (int i = 0; i < tabs->count(); ++i) {
        hasEventTab = hasEventTab || tabs->tabText(i) == "Event Detection";
    }
    QCOMPARE(hasEventTab, b.eventTab);

    // The rows reach the gap-free view's trace of channel 0 and every stamp
    // of the channel overview.
    auto* gapFree = qobject_cast<GapFreeController*>(
        controller.getBigPlotController()->getCentralWidgetControllers().at(0));
    QVERIFY(gapFree != nullptr);
    ChessboardController* overview = controller.getChessboardController();
    const auto drawn = [&] {
        if (gapFree->currentCurve(0)->dataSize() == 0) {
            return false;
        }
        for (int i = 0; i < b.channels; ++i) {
            if (overview->curve(i)->dataSize() == 0) {
                return false;
            }
        }
        return true;
    };
    QVERIFY(runBoardUntil(clock.clock(), drawn));
    QVERIFY(gapFree->currentCurve(0)->plot() != nullptr);

    // The rate label fills with the producer's report.
    auto* rateTimer = controller.getProducer()->findChild<QTimer*>();
    QVERIFY(rateTimer != nullptr);
    rateTimer->start(10);
    auto* rateLabel = window->findChild<QLabel*>("rateLabel");
    QVERIFY(rateLabel != nullptr);
    QVERIFY(runBoardUntil(clock.clock(), [&] { return rateLabel->text().endsWith("sps"); }));

    // A new voltage-clamp current range and sampling rate chosen in the dock
    // reach the recorder: the file carries the range's unit and the rate.
    auto* dock = qobject_cast<DeviceControlDockWidget*>(window->getDeviceControlDockWidget());
    QVERIFY(dock != nullptr);
    MessageDispatcher* device = controller.getDevice();
    std::vector<RangedMeasurement_t> currentRanges;
    uint16_t defaultRange = 0;
    device->getVCCurrentRanges(currentRanges, defaultRange);
    std::vector<Measurement_t> rates;
    device->getSamplingRates(rates);
    QVERIFY(!currentRanges.empty() && !rates.empty());
    const int rangeIdx = static_cast<int>(currentRanges.size()) - 1;
    // The board's lowest rate: seconds of it read back in moments.
    int rateIdx = 0;
    for (int i = 0; i < static_cast<int>(rates.size()); ++i) {
        if (rates[i].getNoPrefixValue() < rates[rateIdx].getNoPrefixValue()) {
            rateIdx = i;
        }
    }
    {
        // A board that acknowledges its commands does so on its clock.
        ClockPump pump(clock.clock());
        emit dock->sigVcCurrentRangeSelected(rangeIdx);
        emit dock->sigSamplingRateSelected(rateIdx);
    }
    RangedMeasurement_t active;
    device->getVCCurrentRange(active);
    QCOMPARE(active.prefix, currentRanges[rangeIdx].prefix);
    Measurement_t rate;
    device->getSamplingRate(rate);

    tavu_test::TempFolder recordings;
    AbfDataWriterConsumer* recorder = controller.getRecorder();
    recorder->onFilePathSet(QString::fromStdString(recordings.path()) + "/");
    recorder->onFilenameSet("cell");
    recorder->onRecordSelectedChannels({0}, {true});
    QVERIFY(recorder->isRunning());
    uint32_t ratio = 1;
    device->getDownsamplingRatio(ratio);
    const double rowsPerSecond = rate.getNoPrefixValue() / ratio;
    const auto recordedFrom = recorder->getRecordedRows();
    // Two seconds of the board's time, at most 100,000 rows.
    const uint64_t wanted = std::min<uint64_t>(static_cast<uint64_t>(rowsPerSecond * 2), 100000);
    QVERIFY(runBoardUntil(
        clock.clock(), [&] { return recorder->getRecordedRows() - recordedFrom >= wanted; }));
    recorder->onStopConsuming();
    const QStringList files = QDir(QString::fromStdString(recordings.path()) + "/cell")
                                  .entryList(QStringList{"*.abf"}, QDir::Files);
    QVERIFY2(!files.isEmpty(), "no recording");
    const tavu_test::ReadResult read = tavu_test::readWithStfio(
        QString::fromStdString(recordings.path()) + "/cell/" + files.first());
    if (read.skipped) {
        qWarning("the ABF2 reader is not installed: the recording is not read back");
    } else {
        QVERIFY2(read.problem.empty(), read.problem.c_str());
        QVERIFY(!read.channels.empty());
        QVERIFY(read.channels[0].values.size() >= wanted);
        QVERIFY2(std::abs(read.dtMs * rowsPerSecond / 1000.0 - 1.0) < 1e-3,
            qPrintable(QString("%1 ms per row at %2 rows/s").arg(read.dtMs).arg(rowsPerSecond)));
        const std::string unit = unitPrefixes[active.prefix] + active.unit;
        QCOMPARE(QString::fromStdString(read.channels[0].units), QString::fromStdString(unit));
    }

    disconnect(controller, clock.clock());
    QVERIFY(controller.getDevice() == nullptr);
    QVERIFY(window->getDeviceControlDockWidget() == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, kWaitMs);
}

void ConnectionEndToEndTest::anUnpluggedBoardEndsItsConnectionAndDetectionResumes()
{
    tavu::ScopedManualClock clock;
    AttachedBoard attached("SIMUSB_FW11", "");
    QVERIFY(attached.attached());
    std::unique_ptr<MainController> owned = std::make_unique<MainController>();
    const auto tearDown = qScopeGuard([&] {
        ClockPump pump(clock.clock());
        owned.reset();
    });
    MainController& controller = *owned;
    bool detecting = true;
    QObject::connect(
        &controller, &MainController::startDetecting, &controller, [&] { detecting = true; });
    QObject::connect(
        &controller, &MainController::stopDetecting, &controller, [&] { detecting = false; });
    const int threadsBefore = threadCount();
    QVERIFY(connect(controller, clock.clock(), "SIMUSB_FW11"));
    QVERIFY(!detecting);
    const uint64_t before = DeviceDataBuffer::writeCount();
    QVERIFY(runBoardUntil(clock.clock(), [&] { return DeviceDataBuffer::writeCount() > before; }));

    {
        ClockPump pump(clock.clock());
        QVERIFY(tavu::sim::SimulatedDeviceRegistry::global().detach("SIMUSB_FW11") != nullptr);
        QVERIFY(QTest::qWaitFor([&] { return controller.getDevice() == nullptr; }, kWaitMs));
    }
    QCOMPARE(env->warnings.size(), std::size_t(1));
    QVERIFY(detecting);
    QVERIFY(!controller.getMainWindow()->getConnectButton()->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, kWaitMs);
}

// Voltage clamp, current clamp and back: the voltage-clamp voltage range,
// equal to the one passed before the round trip, reaches the single-channel
// dock (and the consumers with it) again, so holding voltages are not
// offered in the current-clamp current's unit.
void ConnectionEndToEndTest::aVoltageClampRoundTripBringsBackTheVoltageRange()
{
    tavu::ScopedManualClock clock;
    AttachedBoard attached("SIMOK_T005", "Harvel_V04.bit");
    QVERIFY(attached.attached());
    std::unique_ptr<MainController> owned = std::make_unique<MainController>();
    const auto tearDown = qScopeGuard([&] {
        ClockPump pump(clock.clock());
        owned.reset();
    });
    MainController& controller = *owned;
    QVERIFY(connect(controller, clock.clock(), "SIMOK_T005"));
    auto* dock = qobject_cast<DeviceControlDockWidget*>(
        controller.getMainWindow()->getDeviceControlDockWidget());
    auto* single = qobject_cast<SingleChannelControlDockWidget*>(
        controller.getMainWindow()->getSingleChannelControlDockWidget());
    QVERIFY(dock != nullptr && single != nullptr);
    const int holding = SingleChannelControlDockWidget::HoldingStimulus;
    const QString voltageClampSuffix = single->setAllSpinBox(holding)->suffix();
    QVERIFY2(voltageClampSuffix.endsWith("V"), qPrintable(voltageClampSuffix));

    ClockPump pump(clock.clock());
    emit dock->sigClampingModalitySelected(CurrentClamp);
    QVERIFY2(single->setAllSpinBox(holding)->suffix().endsWith("A"),
        qPrintable(single->setAllSpinBox(holding)->suffix()));
    emit dock->sigClampingModalitySelected(VoltageClamp);
    QCOMPARE(single->setAllSpinBox(holding)->suffix(), voltageClampSuffix);
}

// A protocol start the manager refuses leaves the stimulus ranges free.
void ConnectionEndToEndTest::aRefusedProtocolStartLeavesTheStimulusRangesFree()
{
    const auto protocol = [](const char* name, const char* phases) {
        return QByteArray("    - voltageprotocol:\n        name: \"") + name
            + "\"\n        shortcutindex: -1\n        operationmode: Episodic\n"
              "        vhold: -70\n        vholdref: false\n        sweeps: 1\n"
              "        currentrange: None\n        voltagerange: None\n"
              "        samplingrate: None\n        phases:"
            + phases + "\n        controls: []\n        cursors: []\n        analysis: []\n";
    };
    QFile last(env->homePath() + "/TAVU/Protocols/last.yaml");
    QVERIFY(last.open(QIODevice::WriteOnly | QIODevice::Truncate));
    last.write("protocols:\n  voltageprotocols:\n" + protocol("empty", " []")
        + "  currentprotocols: []\n");
    last.close();

    tavu::ScopedManualClock clock;
    AttachedBoard attached("SIMOK_T005", "Harvel_V04.bit");
    QVERIFY(attached.attached());
    std::unique_ptr<MainController> owned = std::make_unique<MainController>();
    const auto tearDown = qScopeGuard([&] {
        ClockPump pump(clock.clock());
        owned.reset();
    });
    MainController& controller = *owned;
    QVERIFY(connect(controller, clock.clock(), "SIMOK_T005"));
    QVERIFY2(env->warnings.empty(),
        qPrintable(env->warnings.empty() ? QString() : env->warnings[0].text));
    ProtocolDockWidget* protocols = controller.getMainWindow()->getProtocolDockWidget();
    QVERIFY(protocols != nullptr);
    VoltageProtocolList* list = protocols->getVoltageProtocolList();
    QCOMPARE(list->count(), 1);
    const DeviceController* settings = controller.getDeviceController();

    ClockPump pump(clock.clock());
    // With no protocol running the stimulus ranges are free (also those of
    // one entry, which the dock shows disabled anyway).
    emit protocols->stopProtocol();
    QVERIFY(settings->controlStates().vcVoltageRanges);
    list->setCurrentRow(0);
    emit protocols->startProtocol();
    QCOMPARE(env->warnings.size(), std::size_t(1));
    QVERIFY(settings->controlStates().vcVoltageRanges);
    QVERIFY(settings->controlStates().ccCurrentRanges);

    // A stop clears the flag again.
    emit protocols->stopProtocol();
    QVERIFY(settings->controlStates().vcVoltageRanges);
    QVERIFY(settings->controlStates().ccCurrentRanges);
}

QTEST_MAIN(ConnectionEndToEndTest)
#include "ConnectionEndToEndTest.moc"
