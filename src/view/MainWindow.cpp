#include "view/MainWindow.h"

#include "ui/ErrorManager.h"
#include "ui/ModalSeam.h"
#include "ui/ProgramInfo.h"
#include "view/AboutDialog.h"
#include "view/DeviceInfoDialog.h"
#include "view/ImageResources.h"
#include "view/MessageDialog.h"
#include "view/QuelvarnLogoWidget.h"
#include "view/RecordSettingsDialog.h"
#include "view/SupportDialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace {

const char* const ResetHwHelpText
    = "The HW reset should be used if the device seems stuck in saturation.\n"
      "Before using the HW reset feature please check that the saturation is\n"
      "actually due to a front end problem.In order to do so check that:\n"
      "- you are using a proper current range in Voltage clamp; increase the current\n"
      "  range and zoom out vertically to verify that the current trace is always stuck\n"
      "  on the top or bottom value of the selected range;\n"
      "- the resistance of your DUT is not too low in voltage clamp or too high in current\n"
      "  clamp; in particular short circuits always saturate the voltage clamp front end\n"
      "  and open circuits always saturate the current clamp front end;\n"
      "- you are using a proper zoom to visualize the traces; in order to completely reset\n"
      "  the zoom and center it around the traces double right click on any plot and click\n"
      "  the Full trace zoom in the higher left corner of any plot window.";

QAction* addMenuAction(QMenu* menu, const QString& text, const char* objectName)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(objectName);
    return action;
}

} // namespace

QString MainWindow::layoutKeyPrefix()
{
    return QStringLiteral("Preferences/UI/");
}

QString MainWindow::geometryKey(const QString& objectName)
{
    return layoutKeyPrefix() + objectName + "/geometry";
}

QString MainWindow::stateKey()
{
    return layoutKeyPrefix() + "mainWindow" + "/state";
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    loadImageResources();
    // Maximising is the window manager's work; where there is none (a bare X
    // server) the window would keep its first geometry, so that geometry
    // already fills the screen's available area.
    QRect first(0, 0, 800, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        if (available.width() > 0 && available.height() > 0) {
            first = available;
        }
    }
    setGeometry(first);
    setObjectName("mainWindow");
    showMaximized();

    setWindowTitle(program_info::name() + " " + program_info::versionText());

    setCentralWidget(new QuelvarnLogoWidget());
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);

    layoutRestoreTimer = new QTimer(this);
    layoutRestoreTimer->setObjectName("layoutRestoreTimer");
    layoutRestoreTimer->setSingleShot(true);
    layoutRestoreTimer->setInterval(LayoutRestoreDelayMs);
    connect(layoutRestoreTimer, &QTimer::timeout, this, &MainWindow::restoreLayout);

    buildMenus();

    recordSettingsDialog = std::make_unique<RecordSettingsDialog>();
    connect(settingsAction, &QAction::triggered, this,
        [this]() { ModalSeam::exec(*recordSettingsDialog); });

    buildConnectionDock();
}

MainWindow::~MainWindow()
{
    clearConnectedLayout();
    dockWidgets.clear();
}

void MainWindow::buildMenus()
{
    viewMenu = menuBar()->addMenu(QStringLiteral("View"));
    viewMenu->setObjectName("viewMenu");
    recordingsMenu = menuBar()->addMenu(QStringLiteral("Recordings"));
    recordingsMenu->setObjectName("recordingsMenu");
    preferencesMenu = menuBar()->addMenu(QStringLiteral("Preferences"));
    preferencesMenu->setObjectName("preferencesMenu");
    advancedMenu = menuBar()->addMenu(QStringLiteral("Advanced"));
    advancedMenu->setObjectName("advancedMenu");
    helpMenu = menuBar()->addMenu(QStringLiteral("?"));
    helpMenu->setObjectName("helpMenu");

    settingsAction = addMenuAction(recordingsMenu, QStringLiteral("Settings"), "settingsAction");
    settingsAction->setEnabled(false);

    plotsAction = addMenuAction(preferencesMenu, QStringLiteral("Plots"), "plotsAction");
    plotsAction->setEnabled(false);
    boardMappingsAction
        = addMenuAction(preferencesMenu, QStringLiteral("Board mappings"), "boardMappingsAction");
    boardMappingsAction->setEnabled(false);
    connect(boardMappingsAction, &QAction::triggered, this, &MainWindow::onBoardMappingPressed);

    upgradeFwAction = addMenuAction(advancedMenu, QStringLiteral("Upgrade FW"), "upgradeFwAction");
    connect(upgradeFwAction, &QAction::triggered, this, &MainWindow::sigUpgradeFw);
    hwResetMenu = advancedMenu->addMenu(QStringLiteral("HW reset"));
    hwResetMenu->setObjectName("hwResetMenu");
    hwResetApplyAction = addMenuAction(hwResetMenu, QStringLiteral("Apply"), "hwResetApplyAction");
    connect(hwResetApplyAction, &QAction::triggered, this, &MainWindow::sigResetHw);
    hwResetHelpAction = addMenuAction(hwResetMenu, QStringLiteral("Help"), "hwResetHelpAction");
    connect(hwResetHelpAction, &QAction::triggered, this, &MainWindow::onResetHwHelp);

    aboutAction = addMenuAction(helpMenu, QStringLiteral("About"), "aboutAction");
    connect(aboutAction, &QAction::triggered, this, &MainWindow::onAbout);
    deviceInfoAction = addMenuAction(helpMenu, QStringLiteral("Device info"), "deviceInfoAction");
    connect(deviceInfoAction, &QAction::triggered, this, &MainWindow::onDeviceInfo);
    supportAction = addMenuAction(helpMenu, QStringLiteral("Support"), "supportAction");
    connect(supportAction, &QAction::triggered, this, &MainWindow::onSupport);
}

void MainWindow::buildConnectionDock()
{
    connectionDock = new QDockWidget(QStringLiteral("Connection"), this);
    connectionDock->setObjectName("deviceDetectorDw");
    viewMenu->addAction(connectionDock->toggleViewAction());
    connectionDock->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);

    auto* content = new QWidget(connectionDock);
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(3);

    deviceCombo = new QComboBox(content);
    deviceCombo->setObjectName("deviceCombo");
    deviceCombo->setEnabled(false);
    deviceCombo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    deviceCombo->setFixedWidth(
        QFontMetrics(QApplication::font()).horizontalAdvance("device device device"));
    layout->addWidget(deviceCombo);

    connectButton = new QPushButton(QStringLiteral("Connect"), content);
    connectButton->setObjectName("connectButton");
    connectButton->setEnabled(false);
    connectButton->setCheckable(true);
    connectButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    connect(connectButton, &QPushButton::clicked, this, &MainWindow::sigConnect);
    layout->addWidget(connectButton);

    statusLabel = new QLabel(content);
    statusLabel->setObjectName("statusLabel");
    layout->addWidget(statusLabel);

    rateLabel = new QLabel(content);
    rateLabel->setObjectName("rateLabel");
    layout->addWidget(rateLabel);

    lostRowsLabel = new QLabel(content);
    lostRowsLabel->setObjectName("lostRowsLabel");
    layout->addWidget(lostRowsLabel);

    auto* filler = new QWidget(content);
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(filler);

    connectionDock->setWidget(content);
    addDockWidget(Qt::TopDockWidgetArea, connectionDock);
}

void MainWindow::updateConnectionState(bool connected, ErrorCodes_t error)
{
    if (connected && error != Success) {
        ErrorManager shown(error);
        connectButton->setChecked(false);
        return;
    }
    if (connected) {
        connectButton->setText(QStringLiteral("Disconnect"));
        deviceCombo->setEnabled(false);
        buildConnectedLayout();
        connectButton->setChecked(true);
    } else {
        connectButton->setText(QStringLiteral("Connect"));
        connectButton->setChecked(false);
        clearConnectedLayout();
        deviceCombo->setEnabled(!connectionLocked);
    }
}

void MainWindow::restoreLayout()
{
    // The docks of the right column first get the heights their content asks
    // for, so that none scrolls while another has room to spare; a stored
    // layout then takes precedence.
    QList<QDockWidget*> column;
    QList<int> heights;
    for (const QPointer<QDockWidget>& dock : dockWidgets) {
        if (!dock.isNull() && !dock->isFloating() && dock->isVisible()
            && dockWidgetArea(dock) == Qt::RightDockWidgetArea) {
            column << dock.data();
            heights << dock->sizeHint().height();
        }
    }
    resizeDocks(column, heights, Qt::Vertical);

    QSettings settings;
    const bool stateStored = settings.contains(stateKey());
    for (const QPointer<QDockWidget>& dock : dockWidgets) {
        if (dock.isNull()) {
            continue;
        }
        const QString key = geometryKey(dock->objectName());
        if (settings.contains(key)) {
            dock->setGeometry(settings.value(key).toRect());
        } else if (!stateStored && dock->isFloating()
            && dockWidgetArea(dock) == Qt::BottomDockWidgetArea) {
            // Once the column has its width (the dock layout settles in the
            // next turn).
            QTimer::singleShot(0, dock.data(), [this, dock] {
                if (!dock.isNull()) {
                    placeFloatingOverColumn(dock.data());
                }
            });
        }
    }
    if (!centralPlotWidget.isNull()) {
        const QString key = geometryKey(centralPlotWidget->objectName());
        if (settings.contains(key)) {
            centralPlotWidget->setGeometry(settings.value(key).toRect());
        }
    }
    restoreState(settings.value(stateKey()).toByteArray(), 0);
    keepCentralShare();
}

void MainWindow::placeFloatingOverColumn(QDockWidget* dock)
{
    if (!dock->isFloating()) {
        return;
    }
    // The column's width as fitSideColumn gives it (the dock layout may not
    // have applied it yet): the widest visible dock's asked width, at most a
    // third of the window.
    int asked = 0;
    for (const QPointer<QDockWidget>& docked : dockWidgets) {
        if (!docked.isNull() && !docked->isFloating() && docked->isVisible()
            && dockWidgetArea(docked) == Qt::RightDockWidgetArea) {
            asked = std::max(asked, docked->sizeHint().width());
        }
    }
    if (asked == 0) {
        return;
    }
    const QRect frame = geometry();
    const int columnWidth = std::min(asked, std::max(1, frame.width() / SideColumnDivisor));
    const int height = std::min(dock->height(), std::max(1, frame.height() / 4));
    dock->setGeometry(
        QRect(frame.right() + 1 - columnWidth, frame.bottom() + 1 - height, columnWidth, height));
}

void MainWindow::fitSideColumn(Qt::DockWidgetArea area)
{
    const int most = std::max(1, width() / SideColumnDivisor);
    QList<QDockWidget*> column;
    int asked = 0;
    for (const QPointer<QDockWidget>& dock : dockWidgets) {
        if (!dock.isNull() && !dock->isFloating() && dock->isVisible()
            && dockWidgetArea(dock) == area) {
            column << dock.data();
            asked = std::max(asked, dock->sizeHint().width());
        }
    }
    if (column.isEmpty()) {
        return;
    }
    QList<int> widths;
    for (int i = 0; i < column.size(); ++i) {
        widths << std::min(asked, most);
    }
    resizeDocks(column, widths, Qt::Horizontal);
}

void MainWindow::keepCentralShare()
{
    const int most = std::max(1, width() / SideColumnDivisor);
    QList<QDockWidget*> wide;
    QList<int> widths;
    for (const QPointer<QDockWidget>& dock : dockWidgets) {
        if (dock.isNull() || dock->isFloating() || !dock->isVisible()) {
            continue;
        }
        const Qt::DockWidgetArea area = dockWidgetArea(dock);
        if ((area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea)
            && dock->width() > most) {
            wide << dock.data();
            widths << most;
        }
    }
    if (!wide.isEmpty()) {
        resizeDocks(wide, widths, Qt::Horizontal);
    }
}

void MainWindow::saveLayout()
{
    QSettings settings;
    if (!centralPlotWidget.isNull()) {
        settings.setValue(
            geometryKey(centralPlotWidget->objectName()), centralPlotWidget->geometry());
    }
    for (const QPointer<QDockWidget>& dock : dockWidgets) {
        if (!dock.isNull()) {
            settings.setValue(geometryKey(dock->objectName()), dock->geometry());
        }
    }
    settings.setValue(stateKey(), saveState(0));
}

void MainWindow::setDeviceRunsProtocols(bool runs)
{
    deviceRunsProtocols = runs;
}

void MainWindow::setProtocolDeviceInfo(const ProtocolDeviceInfo* info)
{
    protocolDeviceInfo = info;
}

namespace {
const QString ConnectedStyleSheet
    = QStringLiteral("QSplitter::handle{image: url(:/imgs/splitter handle.png)}");
} // namespace

void MainWindow::buildConnectedLayout()
{
    setStyleSheet(ConnectedStyleSheet);
    dockWidgets.clear();
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    // Only a device that runs protocols gets the protocol dock.
    if (deviceRunsProtocols) {
        // Voltage clamp to begin with; the lists load their files now.
        protocolDockWidget = new ProtocolDockWidget(protocolDeviceInfo, VoltageClamp, this);
        protocolDockWidget->setObjectName("protocolDw");
        addDockWidget(Qt::LeftDockWidgetArea, protocolDockWidget);
        dockWidgets.append(QPointer<QDockWidget>(protocolDockWidget.data()));
    }

    settingsAction->setEnabled(true);
    boardMappingsAction->setEnabled(true);
    upgradeFwAction->setEnabled(false);

    for (const QPointer<QDockWidget>& dock : dockWidgets) {
        viewMenu->addAction(dock->toggleViewAction());
    }

    layoutRestoreTimer->start();
    connectedLayout = true;
    applyPlotsEnabling();
}

void MainWindow::addDockToggleActions()
{
    for (const QPointer<QDockWidget>& dock : dockWidgets) {
        if (dock.isNull()) {
            continue;
        }
        QAction* toggle = dock->toggleViewAction();
        viewMenu->removeAction(toggle);
        viewMenu->addAction(toggle);
    }
}

void MainWindow::clearConnectedLayout()
{
    if (!connectedLayout) {
        return;
    }
    layoutRestoreTimer->stop();
    saveLayout();

    for (const QPointer<QDockWidget>& dock : dockWidgets) {
        if (!dock.isNull()) {
            viewMenu->removeAction(dock->toggleViewAction());
        }
    }

    settingsAction->setEnabled(false);
    boardMappingsAction->setEnabled(false);
    upgradeFwAction->setEnabled(true);

    delete protocolDockWidget.data();
    protocolDockWidget = nullptr;

    // The central view belongs to the controller that built it, which deletes
    // it; a logo still in place (no central view was handed over) is the
    // window's own and goes.
    std::unique_ptr<QWidget> central(takeCentralWidget());
    if (central.get() == centralPlotWidget.data()) {
        (void)central.release();
    }
    setCentralWidget(new QuelvarnLogoWidget());

    connectionDock->setFloating(false);
    removeDockWidget(connectionDock);
    addDockWidget(Qt::TopDockWidgetArea, connectionDock);
    connectionDock->show();

    connectedLayout = false;
    applyPlotsEnabling();
}

void MainWindow::renewStyleSheet()
{
    if (connectedLayout || styleSheet().isEmpty()) {
        return;
    }
    // Unset, Qt deletes everything it worked out of the sheet; set again,
    // the window keeps its look with caches that start empty.
    const QString sheet = styleSheet();
    setStyleSheet(QString());
    setStyleSheet(sheet);
}

void MainWindow::setDevicesList(const std::vector<std::string>& devicesList)
{
    deviceCombo->clear();
    for (const std::string& id : devicesList) {
        deviceCombo->addItem(QString::fromStdString(id));
    }
    applyConnectionEnabling();
}

void MainWindow::applyConnectionEnabling()
{
    const bool enabled = deviceCombo->count() > 0 && !connectionLocked;
    deviceCombo->setEnabled(enabled);
    connectButton->setEnabled(enabled);
}

void MainWindow::setCurrentDeviceIndex(int index)
{
    deviceCombo->setCurrentIndex(index);
}

QString MainWindow::getSelectedDeviceId() const
{
    return deviceCombo->currentText();
}

void MainWindow::setStatusText(const QString& text)
{
    statusLabel->setText(text);
}

QPushButton* MainWindow::getConnectButton() const
{
    return connectButton;
}

void MainWindow::setRateText(const QString& text)
{
    rateLabel->setText(text);
}

void MainWindow::setLostRowsText(const QString& text)
{
    lostRowsLabel->setText(text);
}

void MainWindow::setDeviceInfoSource(DeviceInfoSource source)
{
    deviceInfoSource = std::move(source);
}

void MainWindow::setConnectionLocked(bool locked)
{
    connectionLocked = locked;
    applyConnectionEnabling();
}

void MainWindow::registerDock(
    QPointer<QDockWidget>& member, QDockWidget* dock, Qt::DockWidgetArea area, bool floating)
{
    member = dock;
    if (dock == nullptr) {
        return;
    }
    addDockWidget(area, dock);
    // A floating dock's content, and content that needs more than a third of
    // the screen's width or half its height, scrolls, so that the dock can
    // be smaller than the content asks (a large board's overview asks for
    // most of a screen, the compensation table for more than its width):
    // the window never grows past the screen for a dock.
    QWidget* content = dock->widget();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize available
        = screen != nullptr ? screen->availableGeometry().size() : QSize(1024, 768);
    const QSize least = content != nullptr
        ? content->minimumSizeHint().expandedTo(content->minimumSize())
        : QSize();
    const bool large = least.width() > available.width() / SideColumnDivisor
        || least.height() > available.height() / 2;
    if (content != nullptr && (floating || large)
        && qobject_cast<QScrollArea*>(content) == nullptr) {
        auto* scrollArea = new QScrollArea;
        scrollArea->setObjectName(dock->objectName() + QStringLiteral("Scroll"));
        scrollArea->setFrameShape(QFrame::NoFrame);
        scrollArea->setWidgetResizable(true);
        scrollArea->setWidget(content);
        dock->setWidget(scrollArea);
    }
    if (!floating && area != Qt::BottomDockWidgetArea) {
        connect(dock, &QDockWidget::visibilityChanged, this, [this, area](bool) {
            // After the dock layout has settled.
            QTimer::singleShot(0, this, [this, area] {
                if (connectedLayout && !layoutRestoreTimer->isActive()) {
                    fitSideColumn(area);
                }
            });
        });
    }
    if (floating) {
        dock->setFloating(true);
        // Until a stored layout places it, a floating dock opens along the
        // window's edge of its area instead of at the screen's corner, where
        // it would cover the connection controls. It takes at most a third
        // of the window's width and a quarter of its height (the contents
        // of a large board's overview ask for most of the screen), so that
        // the big plot stays readable beside it; the user enlarges it.
        const QRect frame = geometry();
        const QSize bound(std::max(320, frame.width() / 3), std::max(200, frame.height() / 4));
        const QSize size
            = dock->sizeHint().expandedTo(QSize(320, 200)).boundedTo(bound).boundedTo(frame.size());
        const QPoint corner = area == Qt::BottomDockWidgetArea
            ? QPoint(frame.left(), frame.bottom() + 1 - size.height())
            : QPoint(frame.right() + 1 - size.width(), frame.top());
        dock->setGeometry(QRect(corner, size));
    }
    dockWidgets.append(dock);
}

void MainWindow::setDeviceControlDockWidget(QDockWidget* dock)
{
    registerDock(deviceControlDockWidget, dock, Qt::RightDockWidgetArea, false);
}

void MainWindow::setChessboardDockWidget(QDockWidget* dock)
{
    registerDock(chessboardDockWidget, dock, Qt::BottomDockWidgetArea, true);
}

void MainWindow::setCompensationControlDockWidget(QDockWidget* dock)
{
    registerDock(compensationControlDockWidget, dock, Qt::RightDockWidgetArea, false);
}

void MainWindow::setMultipleChannelControlDockWidget(QDockWidget* dock)
{
    registerDock(multipleChannelControlDockWidget, dock, Qt::RightDockWidgetArea, false);
}

void MainWindow::setSingleChannelControlDockWidget(QDockWidget* dock)
{
    registerDock(singleChannelControlDockWidget, dock, Qt::RightDockWidgetArea, false);
}

void MainWindow::setBoardControlDockWidget(QDockWidget* dock)
{
    registerDock(boardControlDockWidget, dock, Qt::RightDockWidgetArea, false);
}

void MainWindow::setMeasurementsOverviewDockWidget(QDockWidget* dock)
{
    registerDock(measurementsOverviewDockWidget, dock, Qt::RightDockWidgetArea, true);
}

void MainWindow::setStateArrayDockWidget(QDockWidget* dock)
{
    registerDock(stateArrayDockWidget, dock, Qt::RightDockWidgetArea, false);
}

void MainWindow::setCentralPlotWidget(QWidget* widget)
{
    centralPlotWidget = widget;
    if (widget == nullptr) {
        return;
    }
    // The window owns what it took out (the logo) and lets it go here.
    std::unique_ptr<QWidget> previous(takeCentralWidget());
    setCentralWidget(widget);
    // The plots may become smaller than they ask (down to their minimum
    // size hint): as the least size they asked for, with the docks beside
    // them, they made the window wider than a 1366-pixel screen.
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void MainWindow::setPlotPreferencesDialog(QDialog* dialog)
{
    plotPreferencesDialog = dialog;
    applyPlotsEnabling();
    if (dialog == nullptr) {
        return;
    }
    // The connection lives as long as the dialog: a dialog of an ended
    // connection no longer answers the menu entry, and the entry is disabled
    // when the dialog goes.
    connect(plotsAction, &QAction::triggered, dialog, [dialog]() { ModalSeam::exec(*dialog); });
    connect(dialog, &QObject::destroyed, this, [this](QObject* gone) {
        // A widget reports its end before its guarded pointers are cleared.
        if (plotPreferencesDialog.data() == gone) {
            plotPreferencesDialog = nullptr;
        }
        applyPlotsEnabling();
    });
}

void MainWindow::applyPlotsEnabling()
{
    // "Plots" runs the connection's dialog: there is nothing to run before
    // the connection hands one over.
    plotsAction->setEnabled(connectedLayout && !plotPreferencesDialog.isNull());
}

QDockWidget* MainWindow::getDeviceControlDockWidget() const
{
    return deviceControlDockWidget.data();
}

QDockWidget* MainWindow::getSingleChannelControlDockWidget() const
{
    return singleChannelControlDockWidget.data();
}

ProtocolDockWidget* MainWindow::getProtocolDockWidget() const
{
    return protocolDockWidget.data();
}

RecordSettingsDialog* MainWindow::getRecordSettingsDialog() const
{
    return recordSettingsDialog.get();
}

QVector<QDockWidget*> MainWindow::getDockWidgets() const
{
    QVector<QDockWidget*> docks;
    for (const QPointer<QDockWidget>& dock : dockWidgets) {
        if (!dock.isNull()) {
            docks.append(dock.data());
        }
    }
    return docks;
}

void MainWindow::onNeedToChangeModelCellMsg(QString msg)
{
    QMessageBox box;
    box.setText(msg);
    box.setStandardButtons(QMessageBox::Ok);
    if (ModalSeam::exec(box) == QMessageBox::Ok) {
        emit sigModelCellChanged(true);
    }
}

void MainWindow::onBoardMappingPressed()
{
    const QString fileName
        = ModalSeam::getOpenFileName(this, QStringLiteral("Choose Board Mapping File"),
            QDir::homePath(), QStringLiteral("YAML Files (*.yaml *.yml)"));
    if (!fileName.isEmpty()) {
        emit sigBoardMappingFileChoosen(fileName);
    }
}

void MainWindow::onAbout()
{
    AboutDialog dialog(this);
    ModalSeam::exec(dialog);
}

void MainWindow::onDeviceInfo()
{
    // The dialog is told the device is connected while the window is in its
    // connected state, which it enters and leaves with the device.
    const QString deviceId = getSelectedDeviceId();
    const DeviceInfo info = deviceInfoSource ? deviceInfoSource(deviceId) : DeviceInfo();
    DeviceInfoDialog dialog(connectedLayout, deviceId, info, this);
    ModalSeam::exec(dialog);
}

void MainWindow::onSupport()
{
    SupportDialog dialog(this);
    ModalSeam::exec(dialog);
}

void MainWindow::onResetHwHelp()
{
    MessageDialog dialog(QStringLiteral("HW reset usage"), false, this);
    dialog.addText(QString::fromUtf8(ResetHwHelpText));
    dialog.addOkButton();
    centerOnParent(&dialog, this);
    ModalSeam::exec(dialog);
}
