#ifndef TAVU_VIEW_MAINWINDOW_H
#define TAVU_VIEW_MAINWINDOW_H

#include "devicelib/core/ErrorCodes.h"
#include "view/DeviceInfo.h"
#include "view/protocol/ProtocolDockWidget.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ProtocolDeviceInfo;
class QAction;
class QComboBox;
class QDialog;
class QDockWidget;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class RecordSettingsDialog;

// The program's only top-level window: the menus, the "Connection" dock with
// the device list and the Connect/Disconnect button, and the central area
// (the logo while disconnected, the connection's central view while
// connected). The docks of a connection are built by their controllers and
// handed over through one setter each; the window places them, lists them in
// the View menu and stores and restores their layout in the settings store.
//
// The window holds no device: its controller tells it the connection state
// and what to show, and hears what the user asks through its signals.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Prefix of every layout key in the settings store.
    static QString layoutKeyPrefix();
    // The key of an object's geometry, "Preferences/UI/<name>/geometry".
    static QString geometryKey(const QString& objectName);
    // The key of the window's dock state, "Preferences/UI/mainWindow/state".
    static QString stateKey();
    // Delay between a successful connection and the restore of the layout.
    static constexpr int LayoutRestoreDelayMs = 200;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The only entry point that switches states: (true, 0) after a successful
    // connection, (true, code) after a failed one (shows the error, unchecks
    // the button), (false, 0) when a connection ends (stores the layout).
    void updateConnectionState(bool connected, ErrorCodes_t error);
    // Whether the device of the next connected layout runs protocols (its
    // hasProtocols answers Success, which the controller asks): only then
    // does the layout get the protocol dock. False until set.
    void setDeviceRunsProtocols(bool runs);
    // What the protocol dock reads of the device; not owned, kept alive by
    // the controller while the dock exists. Null builds the dock without
    // device tables.
    void setProtocolDeviceInfo(const ProtocolDeviceInfo* info);
    void restoreLayout();
    void saveLayout();
    void buildConnectedLayout();
    void clearConnectedLayout();
    // Once the docks of the connected layout are gone: sets the window's
    // style sheet again from scratch (it stays after disconnection). Qt
    // keeps what it worked out of a style sheet for each widget under it,
    // and for some widgets (the line edit inside every spin box) keeps it
    // after the widget is deleted; that goes only when the sheet is unset.
    void renewStyleSheet();
    void addDockToggleActions();

    // Connection dock.
    void setDevicesList(const std::vector<std::string>& devicesList);
    void setCurrentDeviceIndex(int index);
    QString getSelectedDeviceId() const;
    void setStatusText(const QString& text);
    QPushButton* getConnectButton() const;
    // The acquisition rate shown beside the status; empty clears it.
    void setRateText(const QString& text);
    // The rows lost on the connection so far, shown beside the rate; empty
    // clears it.
    void setLostRowsText(const QString& text);
    // While locked (a firmware upgrade runs) the device list and the Connect
    // button stay disabled, whatever list arrives.
    void setConnectionLocked(bool locked);

    // "?", "Device info" shows what this source answers for the selected
    // device id; without a source the dialog has no versions to show.
    using DeviceInfoSource = std::function<DeviceInfo(const QString& deviceId)>;
    void setDeviceInfoSource(DeviceInfoSource source);

    // Docks and dialogs of a connection. A dock handed over is placed in its
    // area (floating where its kind floats) and registered for the layout;
    // null only forgets the stored pointer.
    void setDeviceControlDockWidget(QDockWidget* dock);
    void setChessboardDockWidget(QDockWidget* dock);
    void setCompensationControlDockWidget(QDockWidget* dock);
    void setMultipleChannelControlDockWidget(QDockWidget* dock);
    void setSingleChannelControlDockWidget(QDockWidget* dock);
    void setBoardControlDockWidget(QDockWidget* dock);
    void setMeasurementsOverviewDockWidget(QDockWidget* dock);
    void setStateArrayDockWidget(QDockWidget* dock);
    // Replaces the central widget with the connection's central view (the
    // logo is deleted); null only forgets the stored pointer.
    void setCentralPlotWidget(QWidget* widget);
    // "Preferences", "Plots" runs this dialog; the entry is enabled while
    // connected and a dialog is set.
    void setPlotPreferencesDialog(QDialog* dialog);

    QDockWidget* getDeviceControlDockWidget() const;
    QDockWidget* getSingleChannelControlDockWidget() const;
    ProtocolDockWidget* getProtocolDockWidget() const;
    RecordSettingsDialog* getRecordSettingsDialog() const;

    // The docks registered for the current (or last) connection, in order of
    // registration; docks deleted since are left out.
    QVector<QDockWidget*> getDockWidgets() const;

signals:
    // The Connect/Disconnect button was clicked: true asks to connect the
    // selected device, false to disconnect.
    void sigConnect(bool flag);
    void setDebugBit(int word, int bit, bool flag);
    void setDebugWord(int word, int value);
    void sigModelCellChanged(bool modelCellChanged);
    void sigBoardMappingFileChoosen(QString filename);
    void sigUpgradeFw();
    void sigResetHw();

public slots:
    void onNeedToChangeModelCellMsg(QString msg);
    void onBoardMappingPressed();
    void onAbout();
    void onDeviceInfo();
    void onSupport();

private slots:
    void onResetHwHelp();

private:
    // The largest share of the window's width that a side column of docks
    // takes by itself.
    static constexpr int SideColumnDivisor = 3;

    void buildMenus();
    void buildConnectionDock();
    void registerDock(
        QPointer<QDockWidget>& member, QDockWidget* dock, Qt::DockWidgetArea area, bool floating);
    void applyConnectionEnabling();
    void applyPlotsEnabling();
    // Gives the docked docks of the side column of area the width the
    // widest visible one asks for, at most a third of the window: a dock
    // shown widens the column as far as that, a dock closed gives its
    // width back to the big plot.
    void fitSideColumn(Qt::DockWidgetArea area);
    // No docked side dock is wider than a third of the window (after a
    // layout stored for another device has been restored).
    void keepCentralShare();
    // A floating dock of the bottom area that no stored layout placed goes
    // over the foot of the right column of docks, so that it covers none of
    // the big plot.
    void placeFloatingOverColumn(QDockWidget* dock);

    QMenu* viewMenu = nullptr;
    QMenu* recordingsMenu = nullptr;
    QMenu* preferencesMenu = nullptr;
    QMenu* advancedMenu = nullptr;
    QMenu* hwResetMenu = nullptr;
    QMenu* helpMenu = nullptr;

    bool connectedLayout = false;

    QAction* settingsAction = nullptr;
    QAction* plotsAction = nullptr;
    QAction* boardMappingsAction = nullptr;
    QAction* upgradeFwAction = nullptr;
    QAction* hwResetApplyAction = nullptr;
    QAction* hwResetHelpAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* deviceInfoAction = nullptr;
    QAction* supportAction = nullptr;

    QDockWidget* connectionDock = nullptr;
    QPointer<QWidget> centralPlotWidget;
    QPointer<QDockWidget> chessboardDockWidget;
    QPointer<QDockWidget> deviceControlDockWidget;
    QPointer<QDockWidget> singleChannelControlDockWidget;
    QPointer<QDockWidget> multipleChannelControlDockWidget;
    QPointer<QDockWidget> boardControlDockWidget;
    QPointer<ProtocolDockWidget> protocolDockWidget;
    bool deviceRunsProtocols = false;
    const ProtocolDeviceInfo* protocolDeviceInfo = nullptr;
    std::unique_ptr<RecordSettingsDialog> recordSettingsDialog;
    QPointer<QDockWidget> compensationControlDockWidget;
    QPointer<QDockWidget> stateArrayDockWidget;
    QPointer<QDockWidget> measurementsOverviewDockWidget;
    // Held as a QObject: the dialog's destroyed() handler compares it while
    // the dialog is no longer a QDialog, where a QDialog pointer would be a
    // cast to what the object has stopped being.
    QPointer<QObject> plotPreferencesDialog;

    QComboBox* deviceCombo = nullptr;
    QPushButton* connectButton = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* rateLabel = nullptr;
    QLabel* lostRowsLabel = nullptr;

    // Guarded pointers: the controllers delete their docks after the window
    // has left its connected state, and the list is kept until the next
    // connection.
    QVector<QPointer<QDockWidget>> dockWidgets;

    // Restores the layout once the connection's docks are registered. It is
    // stopped when the connected layout is cleared, so it never acts on docks
    // of a connection that ended in the meantime.
    QTimer* layoutRestoreTimer = nullptr;
    bool connectionLocked = false;
    DeviceInfoSource deviceInfoSource;
};

#endif
