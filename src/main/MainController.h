#ifndef TAVU_MAIN_MAINCONTROLLER_H
#define TAVU_MAIN_MAINCONTROLLER_H

#include "controllers/DeviceMetaTypes.h"
#include "devicelib/core/ErrorCodes.h"
#include "devicelib/core/Measurement.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class AbfDataWriterConsumer;
class BigPlotController;
class BoardController;
class CentralWidgetController;
class ChessboardController;
class CompensationController;
class DeviceConnector;
class DeviceController;
class DeviceDataConsumer;
class DeviceDataProducer;
class DeviceDetector;
class DeviceFacade;
class DispatcherProtocolDeviceInfo;
class MainWindow;
class MeasurementOverviewController;
class MessageDispatcher;
class MultipleChannelController;
class PlotConsumer;
class PlotPreferencesController;
class ProtocolManager;
class QDockWidget;
class SingleChannelControlDockWidget;
class SingleChannelController;
class StateArrayController;
class UpgradeFwController;

// The one object that lives for the whole run. It owns the main window, the
// device detector with its thread, the device connector and the
// firmware-upgrade controller; while a device is connected it also owns what
// belongs to that connection, built by onMainWindowCreated and torn down by
// onConnect(false).
//
// A connection's objects, in the order they are built: the device facade,
// the acquisition producer (which allocates the shared sample ring), the
// channel overview's plot consumer, the device controller with the
// device-controls dock, the ABF recorder, the big-plot controller with the
// central views, the channel overview, the compensation controls, the
// multiple-channel controller with its dock, the single-channel controls,
// the board controls, the measurements overview with its statistics
// consumer (running while its dock is visible), the plot-preferences
// controller, which hands its dialog to the window and broadcasts the
// colours before the producer starts, and, for a device that runs state
// arrays, the state-array controller with its dock. The recorder takes its
// settings from the recording-settings dialog, the device's active ranges,
// sampling rate and downsampling ratio from the setting slots below, and
// reports its errors to the user through ErrorManager. Once everything is
// wired the device-controls dock applies its selections, which reach the
// setting slots; then the producer starts and reports its rate into the
// window's rate display, and the selected channels go into the big plot.
// Disconnection stops the recorder (its files closed), then stops and
// deletes the producer, puts the window into its disconnected state, deletes
// the controllers, the recorder and the facade, and last disconnects and
// deletes the device. All up to the window's disconnected state happens at
// once; the rest in steps over the following turns of the event loop (see
// isTearingDown), with the connection's docks hidden meanwhile. A Connect
// clicked during those steps starts its attempt once they are over; the end
// of the program runs what is left of them at once.
//
// No data goes missing unnoticed: every connection has the device report
// data loss (0x9405) and overflow (0x9406), which the producer turns into
// gaps that every consumer learns of (the recorder logs and marks them).
// The window shows, beside the rate, the running count of the connection's
// lost rows: those the device reported, and every row that any consumer
// (plots, recorder, statistics, analyses) lost because the acquisition
// overwrote it in the ring first. A lost link to the device is shown at once with the device's
// hint; a running recording waits for the link (its thread stays, its files
// stay open) and the gap goes into it when data flows again; the status
// line says so meanwhile. A device that the library no longer lists once
// the message is closed (unplugged) ends the connection as the Disconnect
// button does, and detection resumes.
//
// When the user closes the window (the program is about to end), the
// recordings end first, while the window is still shown: the event view's
// and the recorder's. A file they could not complete is told then, once;
// after the window has gone, nothing would tell it.
//
// The objects of a connection are built in steps, each in a turn of the
// event loop of its own, in the order above, so that the window keeps
// answering while hundreds of channels' views are made; the steps leave the
// docks of the connection disabled until the producer runs. A disconnection
// while the steps run stops them and tears down what was built.
//
// States: Idle (no device, detection on), Connecting (the connector's thread
// runs, detection off) and Connected (device set, detection off); while
// Connected, the connection is being built until isConnectionBuilt(), and
// after a disconnection it is being torn down until isTearingDown() no longer
// holds (device still set, detection off).
class MainController : public QObject {
    Q_OBJECT

public:
    MainController();
    ~MainController() override;

    MainWindow* getMainWindow() const;
    // The connected device, null while disconnected; it stays until the end
    // of the teardown of its connection.
    MessageDispatcher* getDevice() const;
    // The objects of the present connection; null while disconnected.
    DeviceFacade* getDeviceFacade() const;
    DeviceDataProducer* getProducer() const;
    AbfDataWriterConsumer* getRecorder() const;
    DeviceController* getDeviceController() const;
    MultipleChannelController* getMultipleChannelController() const;
    BigPlotController* getBigPlotController() const;
    ChessboardController* getChessboardController() const;
    CompensationController* getCompensationController() const;
    SingleChannelController* getSingleChannelController() const;
    BoardController* getBoardController() const;
    MeasurementOverviewController* getMeasurementOverviewController() const;
    // For a device that runs protocols: the managers of the voltage-clamp
    // and the current-clamp list.
    ProtocolManager* getVoltageProtocolManager() const;
    ProtocolManager* getCurrentProtocolManager() const;
    // Every consumer that hears of setting changes, in the order they hear.
    QVector<DeviceDataConsumer*> getConsumers() const;
    // The connection's objects are all built and the producer runs.
    bool isConnectionBuilt() const;
    // A disconnection is still deleting the objects of the connection.
    bool isTearingDown() const;

    // The rate label's text for rowsPerSecond: "<v> Msps" above one million,
    // "<v> ksps" otherwise, with six significant digits.
    static QString rateText(double rowsPerSecond);
    // The lost-rows label's text: "Lost rows: <n>", followed by
    // " + <k> gap(s) of unknown size" when some gaps do not say how many rows
    // they lost.
    static QString lostRowsText(quint64 lostRows, quint64 unknownGaps);
    // Status line texts while the link to the device is lost, and when it
    // is back.
    static QString linkLostText(bool recording);
    static QString linkRestoredText();

protected:
    // The close of the main window ends the recordings (endRecordings).
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void startDetecting();
    void stopDetecting();
    // A step of building the connection is done (step counts from 0); the
    // last step ends with connectionBuilt.
    void connectionBuildStepDone(int step);
    void connectionBuilt();
    // The teardown of a connection has ended: its objects and its device are
    // gone.
    void connectionTornDown();

public slots:
    void onDevicesListChanged(std::vector<std::string> devicesList);
    // true: connect the device selected in the window; false: disconnect.
    void onConnect(bool flag);
    void onUpgradeFw();
    void onResetHw();
    void onDeviceConnected(ErrorCodes_t ret);
    // Builds what belongs to a new connection; called once the window is in
    // its connected state.
    // The objects are built in steps over the following turns of the event
    // loop (see the class comment).
    void onMainWindowCreated();

    // After a device setting was applied: refresh the device-controls dock
    // from the device, read the active value back and pass it to every
    // consumer. idx is the entry the user picked (the downsampling ratio
    // itself for the ratio). The voltage-clamp voltage range goes on only
    // when it differs from the one passed last. Filters and the modality go
    // no further than the dock.
    void onVcCurrentRangeSelected(int idx);
    void onVcVoltageRangeSelected(int idx);
    void onCcCurrentRangeSelected(int idx);
    void onCcVoltageRangeSelected(int idx);
    void onVcVoltageFilterSelected(int idx);
    void onCcCurrentFilterSelected(int idx);
    void onSamplingRateSelected(int idx);
    void onDownsamplingRatioSelected(int idx);
    void onClampingModalitySelected(ClampingModality_t mode);

private slots:
    void onUpgradeRunning(bool running);
    // Rate display: the producer's rows per second into the rate label.
    void onBitRateComputed(double rowsPerSecond);
    // The producer's running totals changed: the lost-rows label.
    void onRowsLost(quint64 lostRows, quint64 unknownGaps);
    // The link to the device is lost: the status line says so and the
    // device's message and hint are shown (one box while it stays lost).
    void onLinkLost(ErrorCodes_t code);
    void onLinkRestored();
    // The recorder has already ended the recording (or not started it) when
    // it reports; this only tells the user.
    void onRecorderError(QString message);
    // "Preferences", "Board mappings": a channel-mapping file for the
    // connection's facade.
    void onBoardMappingFileChosen(QString fileName);
    // "Advanced" debug requests: the bit or word of the connected device.
    void onSetDebugBit(int word, int bit, bool flag);
    void onSetDebugWord(int word, int value);

private:
    void connectMainWindow();
    // Runs the next step of building the connection and schedules the one
    // after it.
    void runNextBuildStep();
    // Ends a build that is under way; nothing more of it runs.
    void stopBuild();
    // Runs the next step of tearing a connection down and schedules the one
    // after it; after the last, detection resumes or the Connect clicked
    // meanwhile is served.
    void runNextTeardownStep();
    // Runs what is left of a teardown at once.
    void finishTeardown();
    // The last step of a teardown: whatever controller is left, the
    // connection's caches, the facade and the device.
    void releaseDevice();
    // A teardown step: deletes part of the compensation dock's rows, for at
    // most a slice of time; true while some are left.
    bool deleteCompensationRowsSlice();
    // The steps of building a connection, in order.
    void buildCoreObjects();
    void buildRecorder();
    void buildCentralViews();
    void buildNextCentralView();
    void buildChannelOverview();
    void buildCompensationPanel();
    void buildChannelPanels();
    void buildMeasurementsOverview();
    void buildPreferencesAndProtocols();
    void wireConnection();
    void applyInitialSettings();
    void startAcquisition();
    // The docks and central views of the connection answer the user or not.
    void setConnectionViewsEnabled(bool enabled);
    // Cuts the links through which a dock's visibility starts a consumer.
    void detachConsumersFromDocks();
    // Hands the memory a closed connection freed back to the system, on
    // memoryTrimmer.
    void returnFreedMemory();
    // The selection, procedure-result and range connections of the
    // single-channel controls and the measurements overview.
    void connectPanels();
    SingleChannelControlDockWidget* singleChannelDock() const;
    void deleteControllers();
    // The controllers of the panels and lists between the compensation
    // dock and the central views, in the order they go.
    void deletePanelControllers();
    // Ends the event view's recording and the recorder's, each failure told
    // once, before the window goes.
    void endRecordings();
    // For a device that runs protocols: the two protocol managers, wired to
    // the protocol dock's lists and to the device controller.
    void buildProtocolManagers();
    // Whether the library still lists the connected device.
    bool connectedDeviceAttached() const;
    // The common first step of the setting slots.
    void refreshDeviceControls();
    // Passes a current or voltage range in use to the consumers, the central
    // views, the channel overview (currents) and the big plot.
    enum class RangeKind { Current, Voltage };
    void broadcastRange(RangeKind kind, const RangedMeasurement_t& range);
    // The lost-rows label: the rows the producer knows to be lost plus the
    // sum of every consumer's lost rows, and the producer's gaps of unknown
    // size.
    void showLostRows();

    // Not owned: the connector owns the connected device.
    MessageDispatcher* device = nullptr;
    std::unique_ptr<DeviceFacade> deviceFacade;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<DeviceDetector> deviceDetector;
    QThread detectorThread;
    std::unique_ptr<DeviceConnector> deviceConnector;
    std::unique_ptr<UpgradeFwController> upgradeFwController;
    std::unique_ptr<DeviceDataProducer> producer;
    std::unique_ptr<DeviceController> deviceController;
    std::unique_ptr<MultipleChannelController> multipleChannelController;
    // The per-channel panels: compensations (only for a device that has
    // any), single-channel values, board voltages (only for a device with
    // gate or source voltages; without, the controller has no dock) and the
    // measurements overview with its statistics consumer.
    std::unique_ptr<CompensationController> compensationController;
    std::unique_ptr<SingleChannelController> singleChannelController;
    std::unique_ptr<BoardController> boardController;
    std::unique_ptr<MeasurementOverviewController> measurementOverviewController;
    // Not owned: each consumer belongs to the object that built it.
    QVector<DeviceDataConsumer*> consumers;
    // Owned here until the view that starts and stops recordings takes it.
    std::unique_ptr<AbfDataWriterConsumer> recorder;
    // Trace colours and background; the window runs its dialog.
    std::unique_ptr<PlotPreferencesController> plotPreferencesController;
    // The central tab widget with its views, and the channel overview.
    std::unique_ptr<BigPlotController> bigPlotController;
    std::unique_ptr<ChessboardController> chessboardController;
    // The central views' controllers in tab order, owned by the big plot;
    // they hear of setting changes after the consumers.
    std::vector<CentralWidgetController*> centralWidgetControllers;
    // The voltage-clamp voltage range passed on last; cleared when a
    // connection is built, so that its new consumers hear the range.
    std::optional<RangedMeasurement_t> lastVcVoltageRange;
    // Only for a device that runs state arrays.
    std::unique_ptr<StateArrayController> stateArrayController;
    // What the protocol dock reads of the device, for the whole connection.
    std::unique_ptr<DispatcherProtocolDeviceInfo> protocolDeviceInfo;
    // Only for a device that runs protocols: one per protocol list.
    std::unique_ptr<ProtocolManager> voltageProtocolManager;
    std::unique_ptr<ProtocolManager> currentProtocolManager;
    // A lost-link box is open.
    bool linkLostShown = false;
    std::thread memoryTrimmer;
    // Building a connection: the steps still to run, in order, and the
    // timer that runs the next one in the next turn of the event loop.
    std::vector<void (MainController::*)()> buildSteps;
    std::size_t nextBuildStep = 0;
    QTimer buildTimer;
    // What the build disabled until the connection is whole.
    std::vector<QPointer<QWidget>> disabledViews;
    // Tearing a connection down: the steps still to run, in order, the
    // timer that runs the next one in the next turn of the event loop, and
    // whether Connect was clicked meanwhile.
    // A step answers whether it has more to do in the next turn.
    std::vector<std::function<bool()>> teardownSteps;
    std::size_t nextTeardownStep = 0;
    QTimer teardownTimer;
    bool connectAfterTeardown = false;
    // What the event view's recording could not write, ended by the
    // disconnection: told once the teardown is over.
    QStringList recordingFailures;
    // The parts of the compensation dock's content still to delete, the
    // next one last.
    std::vector<QPointer<QObject>> dockParts;
    // The overview's consumer between its construction and the overview's.
    std::unique_ptr<PlotConsumer> overviewConsumer;
};

#endif
