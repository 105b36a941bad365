// The main window: its start state, the connection dock, the connected and
// disconnected states, the dock layout in the settings store and the menu
// entries that open dialogs.
#include "view/MainWindow.h"
#include "support/GuiTestEnvironment.h"
#include "view/QuelvarnLogoWidget.h"
#include "view/RecordSettingsDialog.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <memory>

namespace {

// An entry that opens a submenu is listed by the submenu's title, the others by their own text.
// That is how "HW reset" appears beside "Upgrade FW" in the advanced menu.
QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << (action->menu() != nullptr ? action->menu()->title() : action->text());
    }
    return texts;
}

QStringList menuTitles(const QMainWindow& window)
{
    QStringList titles;
    for (const QAction* action : window.menuBar()->actions()) {
        titles << action->text();
    }
    return titles;
}

// The dock has no parent, so the caller owns it until a window takes it in; the label belongs to
// the dock. The object name matters: the window stores a dock's layout under it, as in
// Preferences/UI/deviceControlsDw/geometry.
QDockWidget* makeDock(const QString& title, const QString& objectName)
{
    auto* dock = new QDockWidget(title);
    dock->setObjectName(objectName);
    dock->setWidget(new QLabel(title));
    return dock;
}

// Content that asks for a height and makes do with much less.
class AskingWidget : public QWidget {
public:
    explicit AskingWidget(int height)
        : height_(height)
    { }
    QSize sizeHint() const override { return QSize(150, height_); }
    // The low minimum lets a layout squeeze the widget to 20 pixels, so reaching the asked height
    // proves that the window gave it, not that a minimum forced it.
    QSize minimumSizeHint() const override { return QSize(150, 20); }

private:
    int height_;
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    // Runs before each test function, so warnings, dialogs and file choices recorded by one test
    // do not count in the next.
    void init() { env->reset(); }

    void startState()
    {
        MainWindow window;
        QCOMPARE(window.objectName(), QString("mainWindow"));
        QCOMPARE(window.windowTitle(), QString("TAVU 0.17.1"));
        // windowState() is a set of flags, so one bit is tested. The window has the state before
        // it is shown.
        QVERIFY(window.windowState() & Qt::WindowMaximized);
        QVERIFY(qobject_cast<QuelvarnLogoWidget*>(window.centralWidget()) != nullptr);
        // The inner parentheses keep the macro from splitting the braced list at its commas. Lists
        // with a single entry do without them.
        QCOMPARE(menuTitles(window),
            (QStringList{"View", "Recordings", "Preferences", "Advanced", "?"}));
        QCOMPARE(actionTexts(menu(window, "viewMenu")), QStringList{"Connection"});
        QCOMPARE(actionTexts(menu(window, "recordingsMenu")), QStringList{"Settings"});
        QCOMPARE(
            actionTexts(menu(window, "preferencesMenu")), (QStringList{"Plots", "Board mappings"}));
        QCOMPARE(
            actionTexts(menu(window, "advancedMenu")), (QStringList{"Upgrade FW", "HW reset"}));
        QCOMPARE(actionTexts(menu(window, "hwResetMenu")), (QStringList{"Apply", "Help"}));
        QCOMPARE(actionTexts(menu(window, "helpMenu")),
            (QStringList{"About", "Device info", "Support"}));
        expectDisconnectedMenus(window);

        auto* dock = window.findChild<QDockWidget*>("deviceDetectorDw");
        QVERIFY(dock != nullptr);
        QCOMPARE(dock->windowTitle(), QString("Connection"));
        QCOMPARE(window.dockWidgetArea(dock), Qt::TopDockWidgetArea);
        auto* combo = window.findChild<QComboBox*>("deviceCombo");
        QVERIFY(!combo->isEnabled());
        QVERIFY(!window.getConnectButton()->isEnabled());
        QVERIFY(window.getConnectButton()->isCheckable());
        QCOMPARE(window.getConnectButton()->text(), QString("Connect"));
        QVERIFY(window.getSelectedDeviceId().isEmpty());
        QVERIFY(window.getProtocolDockWidget() == nullptr);
    }

    void deviceListEnablesTheConnectionDock()
    {
        MainWindow window;
        auto* combo = window.findChild<QComboBox*>("deviceCombo");
        // Filling the list also selects its first entry, which is why the selected id is SER-1
        // before any index is set.
        window.setDevicesList({"SER-1", "SER-2"});
        QVERIFY(combo->isEnabled());
        QVERIFY(window.getConnectButton()->isEnabled());
        QCOMPARE(combo->count(), 2);
        QCOMPARE(window.getSelectedDeviceId(), QString("SER-1"));
        window.setCurrentDeviceIndex(1);
        QCOMPARE(window.getSelectedDeviceId(), QString("SER-2"));
        // An empty list takes the dock back to its start state: no entries, with the combo box and
        // button disabled.
        window.setDevicesList({});
        QVERIFY(!combo->isEnabled());
        QVERIFY(!window.getConnectButton()->isEnabled());
        QCOMPARE(combo->count(), 0);

        // Locked while a firmware upgrade runs, whatever list arrives.
        window.setConnectionLocked(true);
        window.setDevicesList({"SER-1"});
        QVERIFY(!combo->isEnabled());
        QVERIFY(!window.getConnectButton()->isEnabled());
        // Unlocking enables the controls without a new list: the one that arrived during the lock
        // was kept and only its effect on the controls held back.
        window.setConnectionLocked(false);
        QVERIFY(combo->isEnabled());
        QVERIFY(window.getConnectButton()->isEnabled());
    }

    void failedConnectionShowsTheErrorAndChangesNothing()
    {
        MainWindow window;
        window.setDevicesList({"SER-1"});
        window.getConnectButton()->click(); // checks it
        // The first argument is the state that was asked for, the second the outcome. With an
        // error the window stays disconnected, and the button, which the click had checked, must
        // be unchecked again.
        window.updateConnectionState(true, ErrorDeviceTypeNotRecognized);
        QCOMPARE(env->warnings.size(), std::size_t(1));
        QCOMPARE(env->warnings[0].title, QString("TAVU"));
        // Only the start is compared: the error's text, a colon and a line break. What follows in
        // the message is left open.
        QVERIFY(env->warnings[0].text.startsWith("Device type not controllable with TAVU.:\n"));
        QVERIFY(!window.getConnectButton()->isChecked());
        QCOMPARE(window.getConnectButton()->text(), QString("Connect"));
        QCOMPARE(window.windowTitle(), QString("TAVU 0.17.1"));
        QVERIFY(qobject_cast<QuelvarnLogoWidget*>(window.centralWidget()) != nullptr);
        QCOMPARE(actionTexts(menu(window, "viewMenu")), QStringList{"Connection"});
        expectDisconnectedMenus(window);
    }

    void connectedAndDisconnectedStates()
    {
        MainWindow window;
        window.setDevicesList({"SER-1"});
        // This comes before updateConnectionState(), because the protocol dock is built, or left
        // out, while the connected layout is set up.
        window.setDeviceRunsProtocols(true);
        window.updateConnectionState(true, Success);
        QCOMPARE(window.getConnectButton()->text(), QString("Disconnect"));
        QVERIFY(window.getConnectButton()->isChecked());
        QVERIFY(!window.findChild<QComboBox*>("deviceCombo")->isEnabled());
        QVERIFY(menuAction(window, "settingsAction")->isEnabled());
        // "Plots" waits for the connection's dialog.
        QVERIFY(!menuAction(window, "plotsAction")->isEnabled());
        QVERIFY(menuAction(window, "boardMappingsAction")->isEnabled());
        // The firmware upgrade is the reverse of the other entries: enabled while disconnected and
        // disabled while connected. "Apply" of the HW reset is enabled in both states.
        QVERIFY(!menuAction(window, "upgradeFwAction")->isEnabled());
        QVERIFY(menuAction(window, "hwResetApplyAction")->isEnabled());
        QDockWidget* protocolDock = window.getProtocolDockWidget();
        QVERIFY(protocolDock != nullptr);
        QCOMPARE(protocolDock->objectName(), QString("protocolDw"));
        QCOMPARE(window.dockWidgetArea(protocolDock), Qt::LeftDockWidgetArea);
        // The connected layout's style sheet (the splitters' handles).
        const QString sheet = window.styleSheet();
        QVERIFY(sheet.contains("QSplitter::handle"));
        // Renewing must replace the sheet, not append to it, so the text stays equal.
        window.renewStyleSheet();
        QCOMPARE(window.styleSheet(), sheet);

        // Docks handed over by the connection's controllers.
        std::unique_ptr<QDockWidget> controls(makeDock("Device controls", "deviceControlsDw"));
        std::unique_ptr<QDockWidget> chessboard(makeDock("Channels overview", "chessboard"));
        std::unique_ptr<QDockWidget> overview(
            makeDock("Measurements Overview", "measurementsOverviewDW"));
        // The window gets plain pointers and the test keeps ownership. The unique_ptrs are
        // declared after the window and so go first at the end of the function; in the reverse
        // order the window would delete docks that had become its children, and they would be
        // deleted twice.
        window.setDeviceControlDockWidget(controls.get());
        window.setChessboardDockWidget(chessboard.get());
        window.setMeasurementsOverviewDockWidget(overview.get());
        QCOMPARE(window.dockWidgetArea(controls.get()), Qt::RightDockWidgetArea);
        QVERIFY(!controls->isFloating());
        QVERIFY(chessboard->isFloating());
        QVERIFY(overview->isFloating());
        // With no stored layout the floating docks open over the window,
        // along the edge of their area, away from the connection dock.
        QVERIFY(window.geometry().contains(chessboard->geometry()));
        // The channels overview meets the bottom edge of the window and the measurements overview
        // the right edge. Both sides use QRect's inclusive bottom() and right(), so equal values
        // mean that the edges coincide.
        QCOMPARE(chessboard->geometry().bottom(), window.geometry().bottom());
        QVERIFY(window.geometry().contains(overview->geometry()));
        QCOMPARE(overview->geometry().right(), window.geometry().right());
        QCOMPARE(window.getDeviceControlDockWidget(), controls.get());
        // The view menu is checked after this call, which lists the docks handed over above by
        // their window titles, behind the connection and protocol docks.
        window.addDockToggleActions();
        QCOMPARE(actionTexts(menu(window, "viewMenu")),
            (QStringList{"Connection", "Voltage Protocols", "Device controls", "Channels overview",
                "Measurements Overview"}));

        // A central view replaces the logo.
        auto* central = new QWidget();
        window.setCentralPlotWidget(central);
        QCOMPARE(window.centralWidget(), central);

        // Disconnecting removes the protocol dock, brings the logo back and empties the view menu
        // down to "Connection". It does not delete the central view or the docks handed over, as
        // the lines below still use them.
        window.updateConnectionState(false, Success);
        QCOMPARE(window.getConnectButton()->text(), QString("Connect"));
        QVERIFY(!window.getConnectButton()->isChecked());
        QVERIFY(window.findChild<QComboBox*>("deviceCombo")->isEnabled());
        QVERIFY(window.getProtocolDockWidget() == nullptr);
        QVERIFY(qobject_cast<QuelvarnLogoWidget*>(window.centralWidget()) != nullptr);
        QCOMPARE(actionTexts(menu(window, "viewMenu")), QStringList{"Connection"});
        expectDisconnectedMenus(window);
        // The central view is its controller's to delete.
        window.setCentralPlotWidget(nullptr);
        // Deleted only after the window was handed null, so that the window keeps no pointer to
        // it.
        delete central;
        // The controllers delete their docks after the window has left its
        // connected state.
        window.setDeviceControlDockWidget(nullptr);
        controls.reset();
        // The channels and measurements overviews remain. The protocol dock went with the
        // disconnection, and the device controls were handed back as null.
        QCOMPARE(window.getDockWidgets().size(), 2);
        // Then the style sheet is set afresh: it stays after disconnection.
        window.renewStyleSheet();
        QCOMPARE(window.styleSheet(), sheet);
        // Connecting a second time must not add the handles' rules to a sheet that already has
        // them.
        window.updateConnectionState(true, Success);
        QCOMPARE(window.styleSheet(), sheet);
    }

    // A device that runs no protocols gets no protocol dock and no
    // "Protocols" entry; the next device that does gets both.
    // The overview of a large board asks for most of the screen; floating
    // over the window at first, it leaves most of the big plot free.
    void aLargeFloatingDockFirstCoversLittleOfTheWindow()
    {
        MainWindow window;
        window.setDevicesList({"SER-1"});
        window.updateConnectionState(true, Success);
        window.setGeometry(0, 0, 1900, 1000);
        std::unique_ptr<QDockWidget> chessboard(makeDock("Channels overview", "chessboard"));
        // Content that cannot be smaller than it asks, as the overview's
        // grid of stamps.
        auto* content = new QWidget;
        // A minimum of 1800 by 900 nearly fills the window of 1900 by 1000, so the dock can only
        // stay small if its content is allowed to scroll.
        content->setMinimumSize(1800, 900);
        chessboard->setWidget(content);
        window.setChessboardDockWidget(chessboard.get());
        const QRect frame = window.geometry();
        const QRect dock = chessboard->geometry();
        QVERIFY(frame.contains(dock));
        QCOMPARE(dock.bottom(), frame.bottom());
        QCOMPARE(dock.left(), frame.left());
        // For a window of 1900 by 1000 the integer divisions allow a dock at most 250 high and 633
        // wide, far below the content's own minimum.
        QVERIFY2(dock.height() <= frame.height() / 4, qPrintable(QString::number(dock.height())));
        QVERIFY2(dock.width() <= frame.width() / 3, qPrintable(QString::number(dock.width())));
        // The content keeps its size and scrolls.
        QCOMPARE(content->size(), QSize(1800, 900));
    }

    // With no stored layout, the overview floats over the foot of the right
    // column of docks once the layout has settled, not over the big plot.
    void theFirstFloatingOverviewLeavesTheBigPlotFree()
    {
        MainWindow window;
        window.setDevicesList({"SER-1"});
        window.updateConnectionState(true, Success);
        // Takes the whole usable screen, whose size differs between machines. The checks below are
        // therefore relative to the window, apart from the least size of the plot.
        window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        window.show();
        auto* central = new QWidget;
        window.setCentralPlotWidget(central);
        std::unique_ptr<QDockWidget> controls(makeDock("Device controls", "deviceControlsDw"));
        // Gives the right column a width of at least 200, so that there is room in it for the
        // floating overview.
        controls->widget()->setMinimumWidth(200);
        window.setDeviceControlDockWidget(controls.get());
        std::unique_ptr<QDockWidget> chessboard(makeDock("Channels overview", "chessboard"));
        auto* content = new QWidget;
        content->setMinimumSize(1800, 900);
        chessboard->setWidget(content);
        window.setChessboardDockWidget(chessboard.get());
        // Called directly instead of waiting for the restore timer. The short wait after it lets
        // the event loop carry out the layout requests that this posts.
        window.restoreLayout();
        QTest::qWait(50);

        // The central view and the docked controls have geometries relative to their parent,
        // whereas that of the floating overview is in screen coordinates. Mapping the first two to
        // the screen makes the three rectangles comparable.
        const QRect plot(central->mapToGlobal(QPoint(0, 0)), central->size());
        const QRect column(controls->mapToGlobal(QPoint(0, 0)), controls->size());
        const QRect dock = chessboard->geometry();
        // Guards the next check: a plot squeezed to nothing would intersect no dock, and the
        // overview would seem to leave it free.
        QVERIFY2(plot.width() >= 300 && plot.height() >= 300,
            qPrintable(QStringLiteral("plot %1x%2").arg(plot.width()).arg(plot.height())));
        QVERIFY2(!dock.intersects(plot),
            qPrintable(QStringLiteral("overview %1,%2 %3x%4 over the plot %5,%6 %7x%8")
                           .arg(dock.x())
                           .arg(dock.y())
                           .arg(dock.width())
                           .arg(dock.height())
                           .arg(plot.x())
                           .arg(plot.y())
                           .arg(plot.width())
                           .arg(plot.height())));
        QVERIFY(column.contains(dock));
        QVERIFY(dock.height() <= window.geometry().height() / 4);

        // The window leaves its connected state first and then gets null for each widget, before
        // the widgets are destroyed.
        window.updateConnectionState(false, Success);
        window.setCentralPlotWidget(nullptr);
        delete central;
        window.setDeviceControlDockWidget(nullptr);
        window.setChessboardDockWidget(nullptr);
    }

    // A dock whose content is wider than the screen scrolls instead of
    // growing the window; the side column takes at most a third of the
    // window, and closing the dock gives its width back to the centre.
    void aWideDockScrollsAndClosingItGivesItsWidthBack()
    {
        // A layout stored by an earlier test would decide the docks' places and widths. Without
        // one, the window's own defaults are tested.
        QSettings().remove("Preferences/UI");
        MainWindow window;
        window.resize(1200, 700);
        window.show();
        // The widths compared below come from the real layout, which is only settled for a window
        // that is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.updateConnectionState(true, Success);
        auto* central = new QWidget();
        window.setCentralPlotWidget(central);
        std::unique_ptr<QDockWidget> controls(makeDock("Device controls", "deviceControlsDw"));
        window.setDeviceControlDockWidget(controls.get());
        auto wide = std::make_unique<QDockWidget>("Compensation controls");
        wide->setObjectName("compensationControlsDw");
        struct WideContent : QWidget {
            QSize sizeHint() const override { return QSize(3000, 100); }
        };
        auto* content = new WideContent;
        // The minimum size is what would push the window wider. The size hint alone could be
        // ignored by a layout.
        content->setMinimumSize(3000, 100);
        wide->setWidget(content);
        window.setCompensationControlDockWidget(wide.get());
        // Each step below posts the next (the restore timer, the refit of the
        // column on the dock's visibility, the layout request): on a loaded
        // machine a fixed wait can end between two of them, so each check
        // waits until the central view's width has stopped changing.
        const auto settledCentralWidth = [&central] {
            // No width equals -1, so the first turn counts as a change. For widths 700, 650, 650,
            // 650, 650 stillTurns runs 0, 0, 1, 2, 3 and the fifth turn ends the loop with 650.
            // After 10 s the last width seen is returned even if it still changes.
            int last = -1;
            int stillTurns = 0;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (stillTurns < 3 && std::chrono::steady_clock::now() < giveUp) {
                QTest::qWait(30);
                const int now = central->width();
                stillTurns = now == last ? stillTurns + 1 : 0;
                last = now;
            }
            return last;
        };
        auto* restoreTimer = window.findChild<QTimer*>("layoutRestoreTimer");
        // The restore would move the docks again, so nothing is measured before its timer has run
        // out.
        QTRY_VERIFY(!restoreTimer->isActive());
        // Called for the wait alone; the width is not needed here.
        settledCentralWidth();

        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        // The content asks for 3000 pixels, but the window's own minimum must still fit the
        // screen.
        QVERIFY2(window.minimumSizeHint().width() <= screen.width(),
            qPrintable(QString::number(window.minimumSizeHint().width())));
        // One pixel is allowed for rounding: a window 1200 wide gives a limit of 401.
        QVERIFY2(
            wide->width() <= window.width() / 3 + 1, qPrintable(QString::number(wide->width())));
        QCOMPARE(content->width(), 3000);

        // Shown, the dock widens the column as far as a third of the window;
        // closed, it gives that width back.
        wide->hide();
        // The reference width, with the wide dock closed. The device controls still stand in the
        // right column, so this is not the full width of the window.
        const int without = settledCentralWidth();
        wide->show();
        QTRY_VERIFY2(central->width() < without, qPrintable(QString::number(central->width())));
        QVERIFY2(
            wide->width() <= window.width() / 3 + 1, qPrintable(QString::number(wide->width())));
        wide->hide();
        // The width must return exactly, not just grow, or each opening and closing of the dock
        // would take a little from the centre.
        QTRY_COMPARE(central->width(), without);
        window.updateConnectionState(false, Success);
        // The central view is its controller's to delete.
        window.setCentralPlotWidget(nullptr);
        delete central;
        window.setDeviceControlDockWidget(nullptr);
        window.setCompensationControlDockWidget(nullptr);
    }

    void protocolDockOnlyForADeviceThatRunsProtocols()
    {
        MainWindow window;
        // No call to setDeviceRunsProtocols() comes before this, so the window's default is
        // tested: a device without protocols.
        window.updateConnectionState(true, Success);
        QVERIFY(window.getProtocolDockWidget() == nullptr);
        // Looks past the getter: the dock must not exist among the window's children at all, not
        // merely be withheld.
        QVERIFY(window.findChild<QDockWidget*>("protocolDw") == nullptr);
        QVERIFY(window.getDockWidgets().isEmpty());
        window.addDockToggleActions();
        QCOMPARE(actionTexts(menu(window, "viewMenu")), QStringList{"Connection"});
        window.updateConnectionState(false, Success);

        window.setDeviceRunsProtocols(true);
        window.updateConnectionState(true, Success);
        QVERIFY(window.getProtocolDockWidget() != nullptr);
        // Here the entry appears without a call to addDockToggleActions(): connecting adds the
        // toggle of the protocol dock itself.
        QCOMPARE(actionTexts(menu(window, "viewMenu")),
            (QStringList{"Connection", "Voltage Protocols"}));
        window.updateConnectionState(false, Success);

        // Set between two connections. The flag is read at the next one, so the device that
        // follows has no protocol dock although the last one had.
        window.setDeviceRunsProtocols(false);
        window.updateConnectionState(true, Success);
        QVERIFY(window.getProtocolDockWidget() == nullptr);
        window.updateConnectionState(false, Success);
    }

    void connectionDockIsRedockedAtTheTopOnDisconnection()
    {
        MainWindow window;
        window.updateConnectionState(true, Success);
        auto* dock = window.findChild<QDockWidget*>("deviceDetectorDw");
        // The worst case for the user: floating and closed, the dock would leave no connect button
        // within reach after the disconnection.
        dock->setFloating(true);
        dock->hide();
        window.updateConnectionState(false, Success);
        QVERIFY(!dock->isFloating());
        // The window is never shown in this test, so isVisible() would be false in any case.
        // isHidden() tells whether the dock itself was closed.
        QVERIFY(!dock->isHidden());
        QCOMPARE(window.dockWidgetArea(dock), Qt::TopDockWidgetArea);
    }

    // Connecting, moving a dock, disconnecting and connecting again brings the
    // dock back to its stored place after the restore delay.
    void layoutIsStoredAndRestored()
    {
        MainWindow window;
        // With protocols on, the window's own dock takes part as well, and its geometry is looked
        // for in the store below.
        window.setDeviceRunsProtocols(true);
        window.updateConnectionState(true, Success);
        std::unique_ptr<QDockWidget> controls(makeDock("Device controls", "deviceControlsDw"));
        window.setDeviceControlDockWidget(controls.get());
        controls->setFloating(true);
        const QRect moved(140, 120, 260, 230);
        controls->setGeometry(moved);
        // Confirms that the floating dock took the rectangle unchanged. Otherwise the comparisons
        // with the stored and restored values would test the wrong numbers.
        QCOMPARE(controls->geometry(), moved);
        // Disconnecting is what writes the layout, so the store is read only after this.
        window.updateConnectionState(false, Success);

        QSettings settings;
        QCOMPARE(settings.value("Preferences/UI/deviceControlsDw/geometry").toRect(), moved);
        QVERIFY(settings.contains("Preferences/UI/protocolDw/geometry"));
        QVERIFY(!settings.value("Preferences/UI/mainWindow/state").toByteArray().isEmpty());
        window.setDeviceControlDockWidget(nullptr);
        controls.reset();

        window.updateConnectionState(true, Success);
        // A new dock object with the old object name: the stored place is found by name, so it
        // outlives the dock that was moved.
        std::unique_ptr<QDockWidget> again(makeDock("Device controls", "deviceControlsDw"));
        window.setDeviceControlDockWidget(again.get());
        // The dock is first placed in its default area. The restore follows from a timer, so the
        // next two checks poll until it has floated the dock and set its geometry.
        QVERIFY(!again->isFloating());
        QTRY_VERIFY(again->isFloating());
        QTRY_COMPARE(again->geometry(), moved);
        window.updateConnectionState(false, Success);
        window.setDeviceControlDockWidget(nullptr);
    }

    // Without a stored layout, the docks of the right column get the
    // heights their content asks for when there is room for all of them.
    void rightDocksStartAtTheirContentsHeights()
    {
        QSettings().remove("Preferences/UI");
        MainWindow window;
        // The three docks ask for 80 + 200 + 120 = 400 pixels in all, which leaves 200 of the
        // window's height for the menu bar, the connection dock and the title bars.
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.updateConnectionState(true, Success);
        const int asked[] = {80, 200, 120};
        std::vector<std::unique_ptr<QDockWidget>> docks;
        // The three setters share one signature, so the same table serves to hand the docks over
        // in order and, at the end, to hand back null.
        void (MainWindow::*setters[])(QDockWidget*) = {&MainWindow::setDeviceControlDockWidget,
            &MainWindow::setCompensationControlDockWidget,
            &MainWindow::setMultipleChannelControlDockWidget};
        for (auto setter : setters) {
            // The number of docks before the append is the new dock's index: 0, 1 and 2 pick its
            // name and its entry in asked.
            const int i = static_cast<int>(docks.size());
            docks.emplace_back(std::make_unique<QDockWidget>(QString("Dock %1").arg(i)));
            docks.back()->setObjectName(QString("dock%1").arg(i));
            docks.back()->setWidget(new AskingWidget(asked[i]));
            (window.*setter)(docks.back().get());
        }
        // The heights are given by the delayed restore; the extra 100 ms leave time for the layout
        // after it.
        QTest::qWait(MainWindow::LayoutRestoreDelayMs + 100);
        for (int i = 0; i < 3; ++i) {
            // A dock may be higher than asked, as the column shares out the height that is left
            // over.
            QVERIFY2(docks[i]->widget()->height() >= asked[i],
                qPrintable(QString("dock %1: %2").arg(i).arg(docks[i]->widget()->height())));
        }
        window.updateConnectionState(false, Success);
        // The vector deletes the docks at the end of the function, before the window goes, so the
        // window must let go of them first.
        for (auto setter : setters) {
            (window.*setter)(nullptr);
        }
    }

    // A disconnection before the restore delay has run out stops the
    // restore: it never reaches the docks of the ended connection, which
    // their controllers delete right away.
    void quickDisconnectionCancelsTheRestore()
    {
        MainWindow window;
        auto* timer = window.findChild<QTimer*>("layoutRestoreTimer");
        window.updateConnectionState(true, Success);
        // A plain pointer, since the dock is deleted in the middle of the test and not at its end.
        auto* controls = makeDock("Device controls", "deviceControlsDw");
        window.setDeviceControlDockWidget(controls);
        QVERIFY(timer->isActive());
        window.updateConnectionState(false, Success);
        QVERIFY(!timer->isActive());
        window.setDeviceControlDockWidget(nullptr);
        delete controls;
        // Waits past the moment when the restore would have run. Had the timer not been stopped,
        // it would now act on a connection whose dock is gone.
        QTest::qWait(MainWindow::LayoutRestoreDelayMs + 100);
        QCOMPARE(window.getDockWidgets().size(), 0);
    }

    void boardMappingFileChoice()
    {
        MainWindow window;
        QSignalSpy spy(&window, &MainWindow::sigBoardMappingFileChoosen);
        // No file is set in the environment at this point, so the dialog returns as if cancelled
        // and no signal may follow.
        window.onBoardMappingPressed(); // cancelled
        QCOMPARE(spy.count(), 0);
        QCOMPARE(env->fileDialogs.size(), std::size_t(1));
        QCOMPARE(env->fileDialogs[0].caption, QString("Choose Board Mapping File"));
        QCOMPARE(env->fileDialogs[0].folder, env->homePath());
        QCOMPARE(env->fileDialogs[0].filter, QString("YAML Files (*.yaml *.yml)"));

        env->fileToOpen = env->homePath() + "/mapping.yaml";
        window.onBoardMappingPressed();
        QCOMPARE(spy.count(), 1);
        // The signal carries the chosen path unchanged.
        QCOMPARE(spy.at(0).at(0).toString(), env->fileToOpen);
    }

    void menuEntriesOpenTheirDialogs()
    {
        MainWindow window;
        QSignalSpy upgrade(&window, &MainWindow::sigUpgradeFw);
        QSignalSpy reset(&window, &MainWindow::sigResetHw);
        // Triggered while disconnected, the state in which the firmware upgrade is enabled; a
        // disabled action ignores trigger().
        menuAction(window, "upgradeFwAction")->trigger();
        menuAction(window, "hwResetApplyAction")->trigger();
        QCOMPARE(upgrade.count(), 1);
        QCOMPARE(reset.count(), 1);

        QString helpText;
        // Stands in for the user: it is called with each dialog that is run and its return value
        // becomes the dialog's result. The title check keeps the texts of the three later dialogs
        // out of helpText.
        env->onDialog = [&helpText](QDialog& dialog) {
            const auto labels = dialog.findChildren<QLabel*>();
            if (dialog.windowTitle() == "HW reset usage" && !labels.isEmpty()) {
                helpText = labels.first()->text();
            }
            return static_cast<int>(QDialog::Accepted);
        };
        menuAction(window, "hwResetHelpAction")->trigger();
        menuAction(window, "aboutAction")->trigger();
        menuAction(window, "deviceInfoAction")->trigger();
        menuAction(window, "supportAction")->trigger();
        QCOMPARE(
            env->dialogs, (QStringList{"HW reset usage", "About TAVU", "Device Info", "Support"}));
        // The exact length catches a change anywhere in the long text, of which only the first
        // line is compared.
        QCOMPARE(helpText.size(), 882);
        QVERIFY(helpText.startsWith(
            "The HW reset should be used if the device seems stuck in saturation.\n"));

        // "Settings" runs the recording-settings dialog once connected.
        window.updateConnectionState(true, Success);
        menuAction(window, "settingsAction")->trigger();
        QCOMPARE(env->dialogs.last(), QString("Recording properties"));
        QVERIFY(window.getRecordSettingsDialog() != nullptr);

        // "Plots" runs the plot-preferences dialog that the connection set,
        // and is enabled while there is one.
        QAction* plots = menuAction(window, "plotsAction");
        QVERIFY(!plots->isEnabled());
        auto* preferences = new QDialog();
        preferences->setWindowTitle("Plot preferences");
        window.setPlotPreferencesDialog(preferences);
        QVERIFY(plots->isEnabled());
        plots->trigger();
        QCOMPARE(env->dialogs.last(), QString("Plot preferences"));
        // Deleting the dialog must disable the entry by itself, without a call that hands the
        // window null.
        delete preferences;
        QVERIFY(!plots->isEnabled());
        const int runs = env->dialogs.size();
        // A disabled action does nothing when triggered, so the count of dialogs run stays the
        // same and the deleted dialog is not touched.
        plots->trigger();
        QCOMPARE(env->dialogs.size(), runs);

        // A dialog set before the connected layout is built waits for it,
        // and null takes it back.
        QDialog next;
        window.updateConnectionState(false, Success);
        window.setPlotPreferencesDialog(&next);
        QVERIFY(!plots->isEnabled());
        window.updateConnectionState(true, Success);
        QVERIFY(plots->isEnabled());
        // The dialog still exists here, so the entry is disabled by the null alone, not by a
        // deletion as above.
        window.setPlotPreferencesDialog(nullptr);
        QVERIFY(!plots->isEnabled());
        window.updateConnectionState(false, Success);
    }

    void modelCellMessage()
    {
        MainWindow window;
        QSignalSpy spy(&window, &MainWindow::sigModelCellChanged);
        // The message box is answered with Ok, which must give one signal with true. Cancel below
        // gives no signal, so the count stays at 1 instead of a second one with false.
        env->onDialog = [](QDialog&) { return static_cast<int>(QMessageBox::Ok); };
        window.onNeedToChangeModelCellMsg("Change the model cell");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        env->onDialog = [](QDialog&) { return static_cast<int>(QMessageBox::Cancel); };
        window.onNeedToChangeModelCellMsg("Change the model cell");
        QCOMPARE(spy.count(), 1);
    }

private:
    // findChild searches all levels, so submenus such as hwResetMenu are found too. A missing menu
    // ends the program through qFatal, so callers use the result without a null check.
    static QMenu* menu(const QMainWindow& window, const char* name)
    {
        auto* found = window.findChild<QMenu*>(name);
        if (found == nullptr) {
            qFatal("no menu %s", name);
        }
        return found;
    }
    static QAction* menuAction(const QMainWindow& window, const char* name)
    {
        auto* found = window.findChild<QAction*>(name);
        if (found == nullptr) {
            qFatal("no action %s", name);
        }
        return found;
    }
    // A failing QVERIFY returns from this helper only. QtTest has recorded the failure by then,
    // but the calling test goes on with its next line.
    static void expectDisconnectedMenus(const QMainWindow& window)
    {
        QVERIFY(!menuAction(window, "settingsAction")->isEnabled());
        QVERIFY(!menuAction(window, "plotsAction")->isEnabled());
        QVERIFY(!menuAction(window, "boardMappingsAction")->isEnabled());
        QVERIFY(menuAction(window, "upgradeFwAction")->isEnabled());
        QVERIFY(menuAction(window, "hwResetApplyAction")->isEnabled());
        QVERIFY(menuAction(window, "hwResetHelpAction")->isEnabled());
    }

    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
