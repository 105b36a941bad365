// Whole connections to simulated boards through the program's own entry
// points: the main controller connects the board the window lists, builds and
// wires the connection, the board's rows reach the central views and the
// channel overview, settings changed in the device-controls dock reach the
// recordings, a recording reads back with an independent ABF2 reader, a
// protocol started from the protocol dock reaches the board while the
// stimulus ranges are locked, a channel-mapping file renames and hides
// channels in the three views (each of these for the 384-channel board, the
// 10 MHz board and the FTDI amplifier), the 10 MHz board records events from the
// event-detection view, the window's debug writes reach the board, an
// unplugged board ends its connection, and a disconnection leaves no thread.
// The boards pace their data on the device library's manual clock, which
// moves only when the test moves it.

#include "main/MainController.h"

#include "analysis/EventDetectionConsumer.h"
#include "controllers/BigPlotController.h"
#include "controllers/ChessboardController.h"
#include "controllers/CompensationController.h"
#include "controllers/DeviceController.h"
#include "controllers/EventDetectionController.h"
#include "controllers/GapFreeController.h"
#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/platform/simulated/SimulatedDeviceRegistry.h"
#include "main/AppSetup.h"
#include "pipeline/AbfDataWriterConsumer.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/StfioReader.h"
#include "support/ClockPump.h"
#include "support/EventFileContents.h"
#include "support/Eventually.h"
#include "support/GuiTestEnvironment.h"
#include "support/SimulatedConnection.h"
#include "support/TestFolders.h"
#include "support/ThreadCount.h"
#include "view/BigPlotModel.h"
#include "view/BigPlotWidget.h"
#include "view/CompensationControlDockWidget.h"
#include "view/CopyableTable.h"
#include "view/Curve.h"
#include "view/DeviceControlDockWidget.h"
#include "view/EventDetectionWidget.h"
#include "view/MainWindow.h"
#include "view/MeasurementsOverviewDockWidget.h"
#include "view/NoWheelSpinBox.h"
#include "view/Rect4.h"
#include "view/SingleChannelControlDockWidget.h"
#include "view/SpinBoxWithChannel.h"
#include "view/StampPlot.h"
#include "view/protocol/ProtocolDockWidget.h"
#include "view/protocol/VoltageProtocolList.h"

#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The simulated module's frame stream has a member named like Qt's emit
// keyword, which only marks signal calls: the keyword is set aside for it.
#undef emit
#include "devicelib/platform/simulated/SimulatedOpalKellyModule.h"
#include "devicelib/platform/simulated/SimulatedUsbDataBoard.h"
#define emit

using namespace std::chrono_literals;
using tavu_test::ClockPump;
using tavu_test::SimulatedConnection;

namespace {

const int RealTimeLimitMs = SimulatedConnection::WaitMs;

// What a board does with a protocol started from the protocol dock.
enum class ProtocolRun {
    // Plays it on its voltage channels.
    Played,
    // Takes the protocol's registers and the start trigger (its simulation
    // plays no protocol).
    Triggered,
    // Cannot start a protocol: the window offers none.
    NotOffered,
};

struct Board {
    const char* serial;
    const char* firmware;
    int channels;
    bool eventTab;
    // The board runs protocols: the window gets the protocol dock.
    bool protocols;
    ProtocolRun protocolRun;
};

// clang-format off
const Board Boards[] = {
    {"SIMOK_T005",  "Harvel_V04.bit", 384, false, true, ProtocolRun::Played},
    {"SIMUSB_FW11", "",               1,   true,  true, ProtocolRun::Triggered},
    {"SIMFT_T022",  "",               1,   true,  false, ProtocolRun::NotOffered},
};
// clang-format on

const char ReferenceSerial[] = "SIMOK_T005";
const char ReferenceFirmware[] = "Harvel_V04.bit";
const char TenMegahertzSerial[] = "SIMUSB_FW11";

// The protocols file of the last protocols with the given voltage-clamp
// protocols (each a "- voltageprotocol:" entry) and no current-clamp one.
QByteArray lastProtocols(const QByteArray& voltageProtocols)
{
    return "protocols:\n  voltageprotocols:\n" + voltageProtocols + "  currentprotocols: []\n";
}

// One episodic voltage-clamp protocol holding -70 mV, one sweep, with the
// given phases (YAML list items, or " []") and no range or rate of its own.
QByteArray voltageProtocol(const char* name, const QByteArray& phases)
{
    return QByteArray("    - voltageprotocol:\n        name: \"") + name
        + "\"\n        shortcutindex: -1\n        operationmode: Episodic\n"
          "        vhold: -70\n        vholdref: false\n        sweeps: 1\n"
          "        currentrange: None\n        voltagerange: None\n"
          "        samplingrate: None\n        phases:"
        + phases + "\n        controls: []\n        cursors: []\n        analysis: []\n";
}

// The first voltage channel as the ring holds it, in millivolts: the levels
// of the rows written since the reader was made or last told to forget.
class VoltageReader {
public:
    VoltageReader(DeviceDataProducer* producer, MessageDispatcher* device)
        : hook_(producer->createDataHook())
    {
        RangedMeasurement_t range;
        device->getVCVoltageRange(range);
        toMillivolts_ = std::pow(1000.0, range.prefix - PrefixMilli);
    }
    // Takes the rows written since the last call (never waits for more)
    // and answers whether one of the rows taken so far read within 2 mV of
    // the level.
    bool sawLevel(double millivolts)
    {
        if (DeviceDataBuffer::writeCount() > hook_->readPosition()) {
            hook_->readDataColumns(0, 0, 1, 4096, [this](const double* values, uint64_t rows) {
                for (uint64_t r = 0; r < rows; ++r) {
                    seen_.insert(static_cast<int>(std::lround(values[r] * toMillivolts_)));
                }
            });
        }
        return std::any_of(seen_.begin(), seen_.end(),
            [millivolts](int level) { return std::abs(level - millivolts) <= 2.0; });
    }
    // Forgets the rows taken so far.
    void forget()
    {
        sawLevel(0.0);
        seen_.clear();
    }

private:
    std::unique_ptr<DataHook> hook_;
    double toMillivolts_ = 1.0;
    // Whole millivolts read.
    std::set<int> seen_;
};

} // namespace

class ConnectionEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // What the program's start does before the window: the queued
        // types, and the protocol editors that load and check the stored
        // protocols.
        app_setup::registerQueuedTypes();
        app_setup::installProtocolEditorParts();
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
    }
    void init()
    {
        env->reset();
        QVERIFY(env->writeEmptyProtocolFiles());
    }

    void aBoardConnectsShowsItsTracesRecordsAndDisconnects_data();
    void aBoardConnectsShowsItsTracesRecordsAndDisconnects();
    void anUnpluggedBoardEndsItsConnectionAndDetectionResumes();
    void aVoltageClampRoundTripBringsBackTheVoltageRange();
    void aProtocolFromTheDockPlaysOnTheBoardWithTheStimulusRangesLocked_data();
    void aProtocolFromTheDockPlaysOnTheBoardWithTheStimulusRangesLocked();
    void aRefusedProtocolStartLeavesTheStimulusRangesFree();
    void aMappingFileRenamesAndHidesChannelsInTheThreeViews_data();
    void aMappingFileRenamesAndHidesChannelsInTheThreeViews();
    void theTenMegahertzBoardRecordsEventsFromItsView();
    void theWindowsDebugWritesReachTheBoard();
    void aDisconnectionWhileTheCompensationRowsAreBuiltEnds();
    void aReconnectionShowsTheDocksTheLastConnectionShowed();

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

namespace {

// One row per simulated board, named by its serial.
void addBoardRows()
{
    QTest::addColumn<int>("board");
    for (int i = 0; i < static_cast<int>(std::size(Boards)); ++i) {
        QTest::newRow(Boards[i].serial) << i;
    }
}

} // namespace

void ConnectionEndToEndTest::aBoardConnectsShowsItsTracesRecordsAndDisconnects_data()
{
    addBoardRows();
}

void ConnectionEndToEndTest::aBoardConnectsShowsItsTracesRecordsAndDisconnects()
{
    QFETCH(int, board);
    const Board& b = Boards[board];
    SimulatedConnection connection(b.serial, b.firmware);
    QVERIFY(connection.attached());
    const int threadsBefore = tavu_test::threadCount();
    MainController& controller = connection.controller();
    MainWindow* window = connection.window();
    QVERIFY(connection.connect());
    DeviceFacade* facade = controller.getDeviceFacade();
    QVERIFY(facade != nullptr);
    QCOMPARE(facade->getCurrentChannelsNum(), b.channels);
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));

    // Every dock of the connection is listed under a name of its own.
    std::set<QString> names;
    for (QDockWidget* dock : window->getDockWidgets()) {
        QVERIFY(!dock->objectName().isEmpty());
        QVERIFY2(names.insert(dock->objectName()).second, qPrintable(dock->objectName()));
    }
    QVERIFY(window->getDeviceControlDockWidget() != nullptr);
    QVERIFY(window->getSingleChannelControlDockWidget() != nullptr);
    QVERIFY(names.count("chessboard") == 1);
    QCOMPARE(controller.getDevice()->hasProtocols() == Success, b.protocols);
    QCOMPARE(window->getProtocolDockWidget() != nullptr, b.protocols);
    QCOMPARE(names.count("protocolDw") == 1, b.protocols);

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
    // Its stamps come over the turns after the connection; these checks
    // look at every one.
    overview->buildAllStamps();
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
    QVERIFY(connection.runBoardUntil(drawn));
    QVERIFY(gapFree->currentCurve(0)->plot() != nullptr);

    // The rate label fills with the producer's report.
    auto* rateTimer = controller.getProducer()->findChild<QTimer*>();
    QVERIFY(rateTimer != nullptr);
    rateTimer->start(10);
    auto* rateLabel = window->findChild<QLabel*>("rateLabel");
    QVERIFY(rateLabel != nullptr);
    QVERIFY(connection.runBoardUntil([&] { return rateLabel->text().endsWith("sps"); }));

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
        ClockPump pump(connection.clock());
        emit dock->sigVcCurrentRangeSelected(rangeIdx);
        emit dock->sigSamplingRateSelected(rateIdx);
    }
    RangedMeasurement_t active;
    device->getVCCurrentRange(active);
    QCOMPARE(active.prefix, currentRanges[rangeIdx].prefix);
    // The range read back reaches the gap-free view's current axis, every
    // stamp of the channel overview and the single-channel dock's offset
    // fields.
    const RangedMeasurement_t shown = gapFree->model()->getAxisRange(Rect4::YLeft);
    QCOMPARE(shown.prefix, active.prefix);
    QCOMPARE(shown.max, active.max);
    for (int i = 0; i < b.channels; ++i) {
        QCOMPARE(overview->stamp(i)->axisScaleDiv(QwtPlot::yLeft).upperBound(), active.max);
    }
    auto* single = qobject_cast<SingleChannelControlDockWidget*>(
        window->getSingleChannelControlDockWidget());
    QVERIFY(single != nullptr);
    const NoWheelSpinBox* offsets
        = single->setAllSpinBox(SingleChannelControlDockWidget::OffsetRecalibration);
    QVERIFY(offsets != nullptr);
    QCOMPARE(offsets->maximum(), active.max);
    QCOMPARE(offsets->suffix(), " " + QString::fromStdString(active.getFullUnit()));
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
    QVERIFY(connection.runBoardUntil(
        [&] { return recorder->getRecordedRows() - recordedFrom >= wanted; }));
    recorder->onStopConsuming();
    const QStringList files = QDir(QString::fromStdString(recordings.path()) + "/cell")
                                  .entryList(QStringList{"*.abf"}, QDir::Files);
    QVERIFY2(!files.isEmpty(), "no recording");
    // The range the connection set may reach the board's rows after the
    // recording began: the rows before it then make a chunk of their own,
    // in the range they were acquired in.
    std::size_t values = 0;
    const std::string unit = UnitPrefixes[active.prefix] + active.unit;
    bool unitSeen = false;
    bool readBack = true;
    for (const QString& file : files) {
        const tavu_test::ReadResult read
            = tavu_test::readWithStfio(QString::fromStdString(recordings.path()) + "/cell/" + file);
        if (read.skipped) {
            qWarning("the ABF2 reader is not installed: the recording is not read back");
            readBack = false;
            break;
        }
        QVERIFY2(read.problem.empty(), read.problem.c_str());
        QVERIFY(!read.channels.empty());
        values += read.channels[0].values.size();
        QVERIFY2(std::abs(read.dtMs * rowsPerSecond / 1000.0 - 1.0) < 1e-3,
            qPrintable(QString("%1 ms per row at %2 rows/s").arg(read.dtMs).arg(rowsPerSecond)));
        unitSeen |= read.channels[0].units == unit;
    }
    if (readBack) {
        QVERIFY(values >= wanted);
        QVERIFY2(unitSeen, "no file in the range of the connection");
    }

    connection.disconnect();
    QVERIFY(controller.getDevice() == nullptr);
    QVERIFY(window->getDeviceControlDockWidget() == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(tavu_test::threadCount() <= threadsBefore, RealTimeLimitMs);
}

void ConnectionEndToEndTest::anUnpluggedBoardEndsItsConnectionAndDetectionResumes()
{
    SimulatedConnection connection(TenMegahertzSerial, "");
    QVERIFY(connection.attached());
    const int threadsBefore = tavu_test::threadCount();
    MainController& controller = connection.controller();
    bool detecting = true;
    QObject::connect(
        &controller, &MainController::startDetecting, &controller, [&] { detecting = true; });
    QObject::connect(
        &controller, &MainController::stopDetecting, &controller, [&] { detecting = false; });
    QVERIFY(connection.connect());
    QVERIFY(!detecting);
    const uint64_t before = DeviceDataBuffer::writeCount();
    QVERIFY(connection.runBoardUntil([&] { return DeviceDataBuffer::writeCount() > before; }));

    {
        ClockPump pump(connection.clock());
        QVERIFY(sim::SimulatedDeviceRegistry::global().detach(TenMegahertzSerial) != nullptr);
        QVERIFY(
            QTest::qWaitFor([&] { return controller.getDevice() == nullptr; }, RealTimeLimitMs));
    }
    QVERIFY2(env->warnings.size() == 1, qPrintable(env->allWarnings()));
    QVERIFY(detecting);
    QVERIFY(!connection.window()->getConnectButton()->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(tavu_test::threadCount() <= threadsBefore, RealTimeLimitMs);
}

// Voltage clamp, current clamp and back: the voltage-clamp voltage range,
// equal to the one passed before the round trip, reaches the single-channel
// dock (and the consumers with it) again, so holding voltages are not
// offered in the current-clamp current's unit.
void ConnectionEndToEndTest::aVoltageClampRoundTripBringsBackTheVoltageRange()
{
    SimulatedConnection connection(ReferenceSerial, ReferenceFirmware);
    QVERIFY(connection.attached());
    QVERIFY(connection.connect());
    auto* dock
        = qobject_cast<DeviceControlDockWidget*>(connection.window()->getDeviceControlDockWidget());
    auto* single = qobject_cast<SingleChannelControlDockWidget*>(
        connection.window()->getSingleChannelControlDockWidget());
    QVERIFY(dock != nullptr && single != nullptr);
    const int holding = SingleChannelControlDockWidget::HoldingStimulus;
    const QString voltageClampSuffix = single->setAllSpinBox(holding)->suffix();
    QVERIFY2(voltageClampSuffix.endsWith("V"), qPrintable(voltageClampSuffix));

    ClockPump pump(connection.clock());
    emit dock->sigClampingModalitySelected(CurrentClamp);
    QVERIFY2(single->setAllSpinBox(holding)->suffix().endsWith("A"),
        qPrintable(single->setAllSpinBox(holding)->suffix()));
    emit dock->sigClampingModalitySelected(VoltageClamp);
    QCOMPARE(single->setAllSpinBox(holding)->suffix(), voltageClampSuffix);
}

void ConnectionEndToEndTest::aProtocolFromTheDockPlaysOnTheBoardWithTheStimulusRangesLocked_data()
{
    addBoardRows();
}

// A protocol started from the protocol dock is programmed into the board
// while the stimulus ranges are locked, and a stop from the dock frees them.
// The 384-channel board plays it on its voltage channels (holding, then the
// step) and a stop ends it there (the rest value holds again); the 10 MHz
// board takes the start trigger after the protocol's registers; the
// single-channel FTDI amplifier cannot start a protocol (its model programs
// one but has no start), so the window offers no protocol dock.
void ConnectionEndToEndTest::aProtocolFromTheDockPlaysOnTheBoardWithTheStimulusRangesLocked()
{
    QFETCH(int, board);
    const Board& b = Boards[board];
    if (b.protocolRun == ProtocolRun::NotOffered) {
        SimulatedConnection connection(b.serial, b.firmware);
        QVERIFY(connection.attached());
        QVERIFY(connection.connect());
        QVERIFY(connection.window()->getProtocolDockWidget() == nullptr);
        QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
        return;
    }
    // 20 ms at the holding -70 mV, then -30 mV for ten seconds: the step
    // outlasts the test, so only a stop brings the rest value back.
    QVERIFY(env->writeLastProtocols(lastProtocols(voltageProtocol("long step",
        "\n          - vhold: {t0: 20, t0ctrl: \"<No controls>\", visible: true}"
        "\n          - vconst: {v0: -30, v0ctrl: \"<No controls>\", t0: 10000, t0ctrl: "
        "\"<No controls>\", visible: true}"))));
    SimulatedConnection connection(b.serial, b.firmware);
    QVERIFY(connection.attached());
    QVERIFY(connection.connect());
    MainController& controller = connection.controller();
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
    ProtocolDockWidget* protocols = connection.window()->getProtocolDockWidget();
    QVERIFY(protocols != nullptr);
    VoltageProtocolList* list = protocols->getVoltageProtocolList();
    QCOMPARE(list->count(), 1);
    const DeviceController* settings = controller.getDeviceController();
    const auto rangesFree = [settings] {
        return settings->controlStates().vcVoltageRanges
            && settings->controlStates().ccCurrentRanges;
    };
    const auto rangesLocked = [settings] {
        return !settings->controlStates().vcVoltageRanges
            && !settings->controlStates().ccCurrentRanges;
    };
    auto& registry = sim::SimulatedDeviceRegistry::global();
    const auto usbBoard = registry.findAs<sim::SimulatedUsbDataBoard>(b.serial);
    QCOMPARE(usbBoard != nullptr, b.protocolRun == ProtocolRun::Triggered);

    VoltageReader voltage(controller.getProducer(), controller.getDevice());
    list->setCurrentRow(0);
    // The 10 MHz board counts the triggers it took: each start and each stop
    // (a protocol that rests) sends one.
    const uint64_t triggersBefore = usbBoard ? usbBoard->protocolStarts() : 0;
    const auto triggersReach = [&](uint64_t triggers) {
        return QTest::qWaitFor(
            [&] { return usbBoard->protocolStarts() >= triggersBefore + triggers; },
            RealTimeLimitMs);
    };
    {
        ClockPump pump(connection.clock());
        // With no protocol running the stimulus ranges are free (also those
        // of one entry, which the dock builds disabled).
        emit protocols->stopProtocol();
        QVERIFY(rangesFree());
        if (usbBoard) {
            QVERIFY(triggersReach(1));
            usbBoard->clearLogs();
        }
        emit protocols->startProtocol();
        if (usbBoard) {
            QVERIFY(triggersReach(2));
        }
    }

    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
    QVERIFY(rangesLocked());
    if (b.protocolRun == ProtocolRun::Played) {
        // The board plays the holding level, then the step.
        QVERIFY(connection.paceBoardUntil([&] { return voltage.sawLevel(-70.0); }));
        QVERIFY(connection.paceBoardUntil([&] { return voltage.sawLevel(-30.0); }));
    } else {
        // The protocol's registers, then the trigger, reached the board.
        QCOMPARE(usbBoard->protocolStarts(), triggersBefore + 2);
        const auto messages = usbBoard->commandMessages();
        const auto trigger = std::find_if(messages.begin(), messages.end(),
            [](const auto& m) { return m.type == sim::SimulatedUsbDataBoard::TriggerMessage; });
        QVERIFY(trigger != messages.end());
        QVERIFY(std::any_of(messages.begin(), trigger, [](const auto& m) {
            return m.type == sim::SimulatedUsbDataBoard::RegisterMessage && !m.writes.empty();
        }));
    }

    {
        ClockPump pump(connection.clock());
        emit protocols->stopProtocol();
        if (usbBoard) {
            // The stop replaces the protocol with one that rests and starts
            // it.
            QVERIFY(triggersReach(3));
        }
    }
    QVERIFY(rangesFree());
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
    if (usbBoard) {
        QCOMPARE(usbBoard->protocolStarts(), triggersBefore + 3);
        return;
    }
    voltage.forget();
    // Long before the step's ten seconds are over, the rest value holds.
    const auto stoppedAt = connection.clock().now();
    QVERIFY(connection.paceBoardUntil(
        [&] { return voltage.sawLevel(-70.0) || connection.clock().now() - stoppedAt > 5s; }));
    QVERIFY2(connection.clock().now() - stoppedAt < 5s, "the step went on after the stop");
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
}

// A protocol start the manager refuses (a protocol with no items) leaves
// the stimulus ranges free.
void ConnectionEndToEndTest::aRefusedProtocolStartLeavesTheStimulusRangesFree()
{
    QVERIFY(env->writeLastProtocols(lastProtocols(voltageProtocol("empty", " []"))));
    SimulatedConnection connection(ReferenceSerial, ReferenceFirmware);
    QVERIFY(connection.attached());
    QVERIFY(connection.connect());
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
    ProtocolDockWidget* protocols = connection.window()->getProtocolDockWidget();
    QVERIFY(protocols != nullptr);
    VoltageProtocolList* list = protocols->getVoltageProtocolList();
    QCOMPARE(list->count(), 1);
    const DeviceController* settings = connection.controller().getDeviceController();

    ClockPump pump(connection.clock());
    // With no protocol running the stimulus ranges are free (also those of
    // one entry, which the dock shows disabled anyway).
    emit protocols->stopProtocol();
    QVERIFY(settings->controlStates().vcVoltageRanges);
    list->setCurrentRow(0);
    emit protocols->startProtocol();
    QVERIFY2(env->warnings.size() == 1, qPrintable(env->allWarnings()));
    QVERIFY2(env->warnings[0].text.contains("No protocol items found for this device."),
        qPrintable(env->firstWarning()));
    QVERIFY(settings->controlStates().vcVoltageRanges);
    QVERIFY(settings->controlStates().ccCurrentRanges);

    // A stop clears the flag again.
    emit protocols->stopProtocol();
    QVERIFY(settings->controlStates().vcVoltageRanges);
    QVERIFY(settings->controlStates().ccCurrentRanges);
}

void ConnectionEndToEndTest::aMappingFileRenamesAndHidesChannelsInTheThreeViews_data()
{
    addBoardRows();
}

// "Preferences", "Board mappings": a good file renames the channels and hides
// every third one (a single-channel board's only channel) in the channel
// overview and the single-channel dock, and deselects all channels, so that
// the single-channel dock and the measurements overview list none; a
// refused file (one entry short) changes nothing that is shown.
void ConnectionEndToEndTest::aMappingFileRenamesAndHidesChannelsInTheThreeViews()
{
    QFETCH(int, board);
    const Board& b = Boards[board];
    SimulatedConnection connection(b.serial, b.firmware);
    QVERIFY(connection.attached());
    QVERIFY(connection.connect());
    MainController& controller = connection.controller();
    MainWindow* window = connection.window();
    const int channels = controller.getDeviceFacade()->getCurrentChannelsNum();
    QCOMPARE(channels, b.channels);
    const auto hidden = [channels](int channel) { return channels == 1 || channel % 3 == 1; };
    const auto mappingFile = [&](const QString& name, int entries) {
        const QString path = env->homePath() + "/" + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return QString();
        }
        for (int i = 0; i < entries; ++i) {
            file.write(QString("- {index: %1, name: \"Cell %1\", x: %2, y: %3, visible: %4}\n")
                           .arg(i)
                           .arg(i % 24)
                           .arg(i / 24)
                           .arg(hidden(i) ? "false" : "true")
                           .toUtf8());
        }
        return path;
    };
    const QString good = mappingFile("mapping.yaml", channels);
    const QString refused = mappingFile("short.yaml", channels - 1);
    QVERIFY(!good.isEmpty() && !refused.isEmpty());

    ChessboardController* overview = controller.getChessboardController();
    // Its stamps come over the turns after the connection; these checks
    // look at every one.
    overview->buildAllStamps();
    auto* single = qobject_cast<SingleChannelControlDockWidget*>(
        window->getSingleChannelControlDockWidget());
    auto* measurements = window->findChild<MeasurementsOverviewDockWidget*>();
    QVERIFY(single != nullptr && measurements != nullptr);
    const int holding = SingleChannelControlDockWidget::HoldingStimulus;
    // Channel 0, selected at connection, has its row in the single-channel
    // dock.
    const auto rowShown = [&](int channel) {
        SpinBoxWithChannel* row = single->row(holding, channel);
        return row != nullptr && !row->isHidden();
    };
    QVERIFY(rowShown(0));
    QCOMPARE(overview->stamp(0)->name(), QString("1"));
    QVERIFY(!overview->stamp(0)->isHidden());

    env->fileToOpen = good;
    window->onBoardMappingPressed();
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));
    for (int i = 0; i < channels; ++i) {
        const QString name = QString("Cell %1").arg(i);
        QCOMPARE(overview->stamp(i)->name(), name);
        QCOMPARE(overview->stamp(i)->isHidden(), hidden(i));
        QVERIFY(!overview->stamp(i)->isSelected());
        // The single-channel dock builds the rows of channels as they are
        // first selected.
        if (SpinBoxWithChannel* row = single->row(holding, i)) {
            QCOMPARE(row->label->text(), name);
        }
    }
    QVERIFY(controller.getDeviceFacade()->getSelectedChannelsIndexes().empty());
    QVERIFY(!rowShown(0));
    QCOMPARE(single->row(holding, 0)->label->text(), QString("Cell 0"));
    // The measurements overview keeps only its title row.
    QCOMPARE(measurements->getTable()->rowCount(), 1);

    // A channel still shown, clicked on the overview, is selected again and
    // listed (a board whose only channel is hidden has none to click).
    std::vector<uint16_t> selected;
    if (channels > 3) {
        QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        emit overview->sigSingleChannelClicked(3, &click);
        selected = {3};
        QCOMPARE(controller.getDeviceFacade()->getSelectedChannelsIndexes(), selected);
        QVERIFY(rowShown(3));
        QCOMPARE(single->row(holding, 3)->label->text(), QString("Cell 3"));
        QCOMPARE(measurements->getTable()->rowCount(), 2);
    }

    env->fileToOpen = refused;
    window->onBoardMappingPressed();
    QVERIFY2(env->warnings.size() == 1, qPrintable(env->allWarnings()));
    QVERIFY2(env->warnings[0].text.contains(refused), qPrintable(env->firstWarning()));
    for (int i : {0, 1, 3, channels - 1}) {
        if (i < channels) {
            QCOMPARE(overview->stamp(i)->name(), QString("Cell %1").arg(i));
            QCOMPARE(overview->stamp(i)->isHidden(), hidden(i));
        }
    }
    QCOMPARE(controller.getDeviceFacade()->getSelectedChannelsIndexes(), selected);
    QCOMPARE(single->row(holding, 0)->label->text(), QString("Cell 0"));
    QCOMPARE(measurements->getTable()->rowCount(), 1 + static_cast<int>(selected.size()));
    if (!selected.empty()) {
        QVERIFY(rowShown(3));
        QCOMPARE(single->row(holding, 3)->label->text(), QString("Cell 3"));
    }
}

// The 10 MHz board through the whole program: its "Event Detection" tab
// starts the detection, a recording started with the view's button writes
// the cells' events and the baseline, and the event file reads back through
// the HDF5 interface with every event the view counted while it recorded.
void ConnectionEndToEndTest::theTenMegahertzBoardRecordsEventsFromItsView()
{
    // The program's full ring (2^24 rows of this board's two values, 13 s
    // at 1.25 MHz) holds all the board time this test runs, so a detector
    // left behind on a loaded machine catches up instead of being lapped.
    const uint32_t ringLimit
        = DeviceDataBuffer::setMaxPlaneValues(DeviceDataBuffer::DefaultMaxPlaneValues);
    const auto restoreRing
        = qScopeGuard([ringLimit] { DeviceDataBuffer::setMaxPlaneValues(ringLimit); });
    tavu_test::TempFolder folder;
    QSettings().setValue("Events/Settings/recordPath", QString::fromStdString(folder.path()));
    QSettings().setValue("Events/Settings/recordName", "cell");

    SimulatedConnection connection(TenMegahertzSerial, "");
    QVERIFY(connection.attached());
    QVERIFY(connection.connect());
    MainController& controller = connection.controller();
    MainWindow* window = connection.window();
    MessageDispatcher* device = controller.getDevice();

    // The board's lowest rate, chosen in the dock: 1.25 MHz, enough for
    // events of milliseconds and light enough for a loaded machine.
    auto* dock = qobject_cast<DeviceControlDockWidget*>(window->getDeviceControlDockWidget());
    QVERIFY(dock != nullptr);
    std::vector<Measurement_t> rates;
    device->getSamplingRates(rates);
    QVERIFY(!rates.empty());
    const auto lowest = std::min_element(
        rates.begin(), rates.end(), [](const Measurement_t& a, const Measurement_t& b) {
            return a.getNoPrefixValue() < b.getNoPrefixValue();
        });
    {
        ClockPump pump(connection.clock());
        emit dock->sigSamplingRateSelected(static_cast<int>(lowest - rates.begin()));
    }
    Measurement_t rate;
    device->getSamplingRate(rate);
    QCOMPARE(rate.getNoPrefixValue(), lowest->getNoPrefixValue());

    // The event tab, clicked, runs the detection instead of the gap-free
    // view's consumer.
    auto* tabs = window->findChild<BigPlotWidget*>();
    QVERIFY(tabs != nullptr);
    int eventTab = -1;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == "Event Detection") {
            eventTab = i;
        }
    }
    QVERIFY(eventTab >= 0);
    EventDetectionController* events = nullptr;
    for (CentralWidgetController* view :
        controller.getBigPlotController()->getCentralWidgetControllers()) {
        events = events != nullptr ? events : qobject_cast<EventDetectionController*>(view);
    }
    QVERIFY(events != nullptr);
    QVERIFY(!events->consumer()->isRunning());
    QTabBar* tabBar = tabs->tabBar();
    QTest::mouseClick(tabBar, Qt::LeftButton, Qt::NoModifier, tabBar->tabRect(eventTab).center());
    QCOMPARE(tabs->currentIndex(), eventTab);
    QVERIFY(events->consumer()->isRunning());

    // The cells' events last milliseconds: the longest taken as an event
    // goes up to 30 ms.
    emit events->widget()->maxDurationChanged(Measurement_t(30.0, PrefixMilli, "s"));
    // The baseline values and the cells' events (a millisecond or longer;
    // the short ones are the noise on their decaying tails) the detector
    // has sent since the event file opened, taken on this thread.
    std::size_t baselineValues = 0;
    std::size_t cellEvents = 0;
    QObject::connect(
        events->consumer(), &PlotConsumer::setPlotData, events->consumer(),
        [&](PlotMessage message) {
            if (const auto* data = std::get_if<EventDetectionPlotData>(&message)) {
                for (const auto& entry : data->channels) {
                    baselineValues += entry.second->baseline.samples.size();
                    cellEvents
                        += std::count_if(entry.second->events.begin(), entry.second->events.end(),
                            [](const DetectedEvent& e) { return e.duration >= 1e-3; });
                }
            }
        },
        Qt::QueuedConnection);
    auto* record = events->widget()->findChild<QPushButton*>("recordButton");
    auto* stopRecord = events->widget()->findChild<QPushButton*>("recordStopButton");
    QVERIFY(record != nullptr && stopRecord != nullptr);
    record->click();
    QVERIFY(events->isRecording());
    const std::string path = events->eventFile().path();
    // The view's count is the analysis' since its last setting change, not
    // the file's: before the file opens, the click takes in and counts what
    // the detector found so far, and writes none of it (on a loaded machine
    // the rows the board ran ahead with during the rate change may reach the
    // ring and the detector only by then: dozens of events). The file holds
    // what is counted from here on. The messages sent to this thread's counters before the
    // file opened are taken in now and forgotten; any later one taken with
    // them is left out, which only makes the counters smaller than the
    // file's.
    const std::size_t countedBeforeTheFile = events->totalEvents();
    QCoreApplication::sendPostedEvents(events->consumer(), QEvent::MetaCall);
    baselineValues = 0;
    cellEvents = 0;

    // The board's time moves on, paced by the program's readers, for at
    // least 1.5 s and until the detector has delivered a cell's event and a
    // second of baseline (about 500 values); the cells' events come at
    // random, one to five a second each, so it may go on up to 8 s more.
    // However slowly the machine runs, a step waits until the rows of the
    // board's time so far are in the ring (less a read's worth and a bulk
    // transfer's: the device reads the board 1 MiB, a fifth of a second of
    // rows, at a time), since a board left ahead of its readers fills its
    // bounded output buffer and drops rows; and
    // until the detector is at most four reads (0.4 s of rows) behind the
    // ring, since it sends what it found only as the board's time moves
    // (every 100 ms of it) and must not be left to catch up once the time
    // stands still.
    const auto start = connection.clock().now();
    const auto end = start + 1500ms;
    const auto latest = end + 8000ms;
    const auto delivered = [&] {
        return events->totalEvents() > countedBeforeTheFile && cellEvents > 0
            && baselineValues > 600;
    };
    const double rowsPerSecond = events->consumer()->arrivalRate();
    const uint64_t readRows = events->consumer()->waitThreshold();
    const double slack = static_cast<double>(readRows) + 0.25 * rowsPerSecond;
    DeviceDataProducer* producer = controller.getProducer();
    QVERIFY(producer != nullptr);
    const uint64_t lostAtStart = producer->getLostRows();
    const uint64_t gapsAtStart = producer->getUnknownGaps();
    // Rows the board reported lost never reach the ring: they count as
    // arrived. A gap of unknown size (the board's own buffer overflowed while
    // the pump moved its time for the rate change, and the device reads the
    // cut only now) starts the count again from the rows arrived by then.
    auto countFrom = start;
    uint64_t arrivedAtCountFrom = DeviceDataBuffer::writeCount();
    uint64_t gapsSeen = gapsAtStart;
    double due = 0.0;
    const auto readersKeepUp = [&] {
        const uint64_t written = DeviceDataBuffer::writeCount();
        const uint64_t arrived = written + (producer->getLostRows() - lostAtStart);
        if (producer->getUnknownGaps() != gapsSeen) {
            gapsSeen = producer->getUnknownGaps();
            countFrom = connection.clock().now();
            arrivedAtCountFrom = arrived;
        }
        const double seconds
            = std::chrono::duration<double>(connection.clock().now() - countFrom).count();
        due = static_cast<double>(arrivedAtCountFrom) + 0.95 * rowsPerSecond * seconds - slack;
        return static_cast<double>(arrived) >= due
            && written <= events->consumer()->readPosition() + 4 * readRows;
    };
    QVERIFY2(connection.paceBoardUntil(
                 [&] {
                     return (connection.clock().now() >= end && delivered())
                         || connection.clock().now() >= latest;
                 },
                 1ms, readersKeepUp),
        qPrintable(QString("after %1 s of the board: %2 rows written, %3 due, %4 read, %5 lost, "
                           "%6 gaps of unknown size")
                       .arg(std::chrono::duration<double>(connection.clock().now() - start).count())
                       .arg(DeviceDataBuffer::writeCount())
                       .arg(due, 0, 'f', 0)
                       .arg(events->consumer()->readPosition())
                       .arg(producer->getLostRows() - lostAtStart)
                       .arg(producer->getUnknownGaps() - gapsAtStart)));
    QVERIFY2(delivered(),
        qPrintable(QString("%1 events recorded, %2 of cells, %3 baseline values after %4 s of the "
                           "board, %5 rows written, %6 read, at %7 rows/s, %8 gaps (%9 rows lost, "
                           "%10 of unknown size)")
                       .arg(events->totalEvents() - countedBeforeTheFile)
                       .arg(cellEvents)
                       .arg(baselineValues)
                       .arg(std::chrono::duration<double>(connection.clock().now() - start).count())
                       .arg(DeviceDataBuffer::writeCount())
                       .arg(events->consumer()->readPosition())
                       .arg(events->consumer()->arrivalRate())
                       .arg(events->consumer()->getGapsSeen())
                       .arg(producer->getLostRows() - lostAtStart)
                       .arg(producer->getUnknownGaps() - gapsAtStart)));
    QCoreApplication::processEvents();
    stopRecord->click();
    QVERIFY(!events->isRecording());
    // The stop takes in every result still under way before the file closes,
    // and counts it: the count is read once the recording has stopped.
    const std::size_t recorded = events->totalEvents() - countedBeforeTheFile;
    QVERIFY2(env->warnings.empty(), qPrintable(env->firstWarning()));

    const tavu_test::EventFileContents file = tavu_test::EventFileContents::read(path, 0);
    QVERIFY2(file.problem.empty(), file.problem.c_str());
    QVERIFY2(file.baselineLength > 500, qPrintable(QString::number(file.baselineLength)));
    QCOMPARE(file.events, recorded);
    QVERIFY(file.firstEventSamples > 0);
}

// The window's debug requests reach the 384-channel board's registers: a
// word written whole, a bit set and one cleared in it, and a bit named past
// the word's sixteen bits, which lies in the next word.
void ConnectionEndToEndTest::theWindowsDebugWritesReachTheBoard()
{
    SimulatedConnection connection(ReferenceSerial, ReferenceFirmware);
    QVERIFY(connection.attached());
    QVERIFY(connection.connect());
    MainWindow* window = connection.window();
    auto board = sim::SimulatedDeviceRegistry::global().findAs<sim::SimulatedOpalKellyModule>(
        ReferenceSerial);
    QVERIFY(board != nullptr);
    // The last two words of the image: the liquid-junction voltages of the
    // last two channels, which nothing else writes during the test.
    const int image = static_cast<int>(board->registerImage().size());
    QVERIFY(image > 2);
    const int word = image - 2;

    struct DebugWrite {
        const char* what;
        std::function<void()> request;
        int word;
        uint16_t expected;
    };
    const DebugWrite writes[] = {
        {"a whole word", [&] { emit window->setDebugWord(word, 0x1234); }, word, 0x1234},
        {"bit 15 set", [&] { emit window->setDebugBit(word, 15, true); }, word, 0x9234},
        {"bit 2 cleared", [&] { emit window->setDebugBit(word, 2, false); }, word, 0x9230},
        {"bit 17: bit 1 of the next word", [&] { emit window->setDebugBit(word, 17, true); },
            word + 1, 0x0002},
    };
    ClockPump pump(connection.clock());
    // The next word starts from zero, as the board had it.
    emit window->setDebugWord(word + 1, 0);
    for (const DebugWrite& write : writes) {
        write.request();
        QVERIFY2(
            QTest::qWaitFor([&] { return board->registerImage().at(write.word) == write.expected; },
                RealTimeLimitMs),
            qPrintable(QString("%1: word %2 reads %3")
                           .arg(write.what)
                           .arg(write.word)
                           .arg(board->registerImage().at(write.word), 0, 16)));
    }
}

// The compensation dock builds its rows over turns of the event loop after a
// connection, for a second or so with hundreds of channels. A disconnection
// meanwhile takes the rows built so far apart a few at a time and builds no
// more: the teardown ends and the dock goes with it.
void ConnectionEndToEndTest::aDisconnectionWhileTheCompensationRowsAreBuiltEnds()
{
    CompensationControlDockWidget::setRowSliceMs(0);
    const auto restore = qScopeGuard([] { CompensationControlDockWidget::setRowSliceMs(10); });
    SimulatedConnection connection("SIMOK_T005", "Harvel_V04.bit");
    QVERIFY(connection.attached());
    QVERIFY(connection.connect());
    CompensationController* compensation = connection.controller().getCompensationController();
    QVERIFY(compensation != nullptr);
    const QPointer<CompensationControlDockWidget> dock = compensation->getDockWidget();
    QVERIFY(!dock->rowsBuilt());
    QVERIFY(connection.disconnect());
    QVERIFY(dock.isNull());
    QVERIFY(connection.controller().getCompensationController() == nullptr);
}

// A reconnection shows the docks the last connection showed: the layout
// the window stored at the disconnection is restored. The docks of a
// connection being torn down are taken out of the layout, not merely hidden:
// the window would keep them hidden for the next connection's docks of the
// same names, which the 384-channel board builds after the layout is
// restored.
void ConnectionEndToEndTest::aReconnectionShowsTheDocksTheLastConnectionShowed()
{
    SimulatedConnection connection("SIMOK_T005", "Harvel_V04.bit");
    QVERIFY(connection.attached());
    MainWindow* window = connection.window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const auto shownDocks = [window] {
        QStringList names;
        for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
            if (!dock->isHidden()) {
                names << dock->objectName();
            }
        }
        names.sort();
        return names;
    };
    const auto layoutRestored
        = [window] { return !window->findChild<QTimer*>("layoutRestoreTimer")->isActive(); };
    QVERIFY(connection.connect());
    QTRY_VERIFY_WITH_TIMEOUT(layoutRestored(), SimulatedConnection::WaitMs);
    const QStringList first = shownDocks();
    QVERIFY2(first.size() > 2, qPrintable(first.join(", ")));

    QVERIFY(connection.disconnect());
    QVERIFY(connection.connect());
    QTRY_VERIFY_WITH_TIMEOUT(layoutRestored(), SimulatedConnection::WaitMs);
    QCOMPARE(shownDocks(), first);
}

QTEST_MAIN(ConnectionEndToEndTest)
#include "ConnectionEndToEndTest.moc"
