// The big-plot controller: the views in tab order, the tab switch with three
// and four tabs and the clicks that hit no view, zoom and shift requests with
// the duration rule, forwarding, and its place in the main window.
#include "controllers/BigPlotController.h"
#include "controllers/StandInViewController.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"
#include "support/GuiTestEnvironment.h"
#include "view/BigPlot.h"
#include "view/BigPlotModel.h"
#include "view/BigPlotWidget.h"
#include "view/MainWindow.h"

#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <QtTest/qtestspontaneevent.h>
#include <memory>

namespace {

using tavu_test::FakeDevice;

// A wheel turned over the canvas at its centre, as the system delivers it.
void sendWheel(QWidget* canvas, QPoint angleDelta, Qt::KeyboardModifiers modifiers)
{
    // The same centre point is used as the local position and, mapped, as the global one, so the
    // two coordinates in the event agree.
    const QPoint pos(canvas->width() / 2, canvas->height() / 2);
    QWheelEvent event(QPointF(pos), QPointF(canvas->mapToGlobal(pos)), QPoint(), angleDelta,
        Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    // Marks the event as coming from the window system. An event built in code does not carry this
    // mark by itself.
    QSpontaneKeyEvent::setSpontaneous(&event);
    // Calls notify() directly because QApplication::sendEvent() would clear the spontaneous mark
    // again before delivery.
    QApplication::instance()->notify(canvas, &event);
}

} // namespace

// Each test builds its own device, facade and controller, so no zoom, tab or logged call carries
// over from one test to the next. Only the environment is shared.
class BigPlotControllerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the test slots, so the environment exists before the first
    // widget is made.
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }

    void viewsAreBuiltInTabOrderAndTheGapFreeViewStarts();
    void tabClicksSwitchViewsWithThreeOrFourTabs();
    void zoomRequestsFollowTheDurationRule();
    void wheelZoomsEmitADurationOnlyForTheTimeAxis();
    void forwardingReachesEveryViewAndExpandRestartsOnlyWhenTrue();
    void theWindowShowsTheTabWidgetUntilTheControllerGoes();

private:
    // Member order matters: the facade takes the device's address and the controller the facade's,
    // so they are built in that order. Destruction runs in reverse, and the controller goes while
    // both are still alive.
    struct Setup {
        // The channel count selects the tab layout: 1 gives four tabs, 4 gives three. The null
        // arguments leave the controller without a main window.
        explicit Setup(uint16_t currentChannels)
            : device(currentChannels, currentChannels)
            , facade(&device, std::string())
            , controller(
                  &facade, nullptr, Measurement_t(2.0, PrefixNone, "s"), nullptr, nullptr, nullptr)
        { }
        // The index is a view number, not a tab number; with three tabs the two differ from tab 2
        // on. The cast is unchecked and relies on the views being StandInViewController objects.
        StandInViewController* view(int i) const
        {
            return static_cast<StandInViewController*>(
                controller.getCentralWidgetControllers().at(i));
        }
        // Drops what the views have logged so far, including the "start" that view 0 gets during
        // construction, so later checks see just the effect of the next action.
        void clearCalls() const
        {
            for (int i = 0; i < 4; ++i) {
                view(i)->clearCalls();
            }
        }
        FakeDevice device;
        DeviceFacade facade;
        BigPlotController controller;
    };

    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

void BigPlotControllerTest::viewsAreBuiltInTabOrderAndTheGapFreeViewStarts()
{
    // Four channels hide one tab, yet the controller still has four views, as the size check below
    // shows.
    Setup s(4);
    const auto views = s.controller.getCentralWidgetControllers();
    QCOMPARE(views.size(), std::size_t(4));
    const PlotKind kinds[]
        = {PlotKind::GapFree, PlotKind::IvGraph, PlotKind::EventDetection, PlotKind::Spectrum};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(s.view(i)->kind(), kinds[i]);
    }
    // Construction alone starts the first view; no click or other call is needed.
    QCOMPARE(s.view(0)->calls(), QStringList{"start"});
    for (int i = 1; i < 4; ++i) {
        QVERIFY(s.view(i)->calls().isEmpty());
    }
    QCOMPARE(s.controller.currentViewIndex(), 0);
}

void BigPlotControllerTest::tabClicksSwitchViewsWithThreeOrFourTabs()
{
    // The tab is the position clicked and the view is the index expected to run afterwards. They
    // are kept apart because a hidden tab shifts the numbering.
    struct Case {
        uint16_t currentChannels;
        int tab;
        int view; // -1: nothing happens
    };
    // clang-format off
    const Case cases[] = {
        {4, 2, 3},  // no "Event Detection" tab: tab 2 is "Spectrum"
        {4, 1, 1},
        {1, 2, 2},  // single channel: tab 2 is "Event Detection"
        {1, 3, 3},
        {4, 0, -1}, // the running view: not restarted
        {4, -1, -1}, // a disabled tab
        {4, 3, -1},  // beyond the tabs
        {1, 4, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A fresh controller for each case means view 0 is running before the click, which the
        // expected "stop" below relies on.
        Setup s(c.currentChannels);
        QCOMPARE(s.controller.getTabWidget()->count(), c.currentChannels == 1 ? 4 : 3);
        s.clearCalls();
        // Emitting the signal takes the place of a mouse click and also allows positions no real
        // tab has, such as -1 or 4.
        emit s.controller.getTabWidget()->tabBarClicked(c.tab);
        for (int i = 0; i < 4; ++i) {
            QStringList expected;
            // View 0 stops only if another view takes over. For {1, 2, 2}, view 0 logs "stop",
            // view 2 logs "start" and views 1 and 3 log nothing. With -1 neither condition holds,
            // so all four lists stay empty.
            if (c.view >= 0 && i == 0) {
                expected << "stop";
            }
            if (i == c.view) {
                expected << "start";
            }
            QVERIFY2(s.view(i)->calls() == expected,
                qPrintable(QString("tab %1, view %2").arg(c.tab).arg(i)));
        }
        // A click that hits no view leaves the index at 0, the view that was already running.
        QCOMPARE(s.controller.currentViewIndex(), c.view >= 0 ? c.view : 0);
        // A second click on the same tab does nothing.
        s.clearCalls();
        // The clicked view is now the current one, so this click must neither stop nor restart it.
        emit s.controller.getTabWidget()->tabBarClicked(c.tab);
        for (int i = 0; i < 4; ++i) {
            QVERIFY(s.view(i)->calls().isEmpty());
        }
    }
    // The spectrum tab's title is where the controller expects it.
    Setup s(4);
    QCOMPARE(s.controller.getTabWidget()->tabText(2), QString("Spectrum"));
}

void BigPlotControllerTest::zoomRequestsFollowTheDurationRule()
{
    Setup s(4);
    s.controller.onRangeUpdated(RangedMeasurement_t(0.0, 2.0, 0.001, PrefixNone, "s"));
    s.controller.onRangeUpdated(RangedMeasurement_t(-200.0, 200.0, 0.01, PrefixPico, "A"));
    s.controller.onRangeUpdated(RangedMeasurement_t(-500.0, 500.0, 0.125, PrefixMilli, "V"));
    // The spy is attached after the ranges are set, so the counts below cover the plot requests
    // alone.
    QSignalSpy durations(&s.controller, &BigPlotController::durationChanged);

    BigPlot* gapFree = s.view(0)->plot();
    BigPlotModel* gapFreeModel = s.view(0)->model();
    // QRectF takes x, y, width and height, so this covers x from 3 to 5 and y from -50 to 50. The
    // duration is the width, 5 - 3 = 2, not the right edge.
    emit gapFree->zoomInRequest(Rect4::fromRect(QRectF(3.0, -50.0, 2.0, 100.0)));
    QCOMPARE(durations.count(), 1);
    // takeFirst() also removes the entry, so the next count starts from zero again.
    auto d = durations.takeFirst().at(0).value<Measurement_t>();
    QCOMPARE(d.value, 2.0);
    // QCOMPARE needs the same type on both sides, hence the cast of the enum value.
    QCOMPARE(d.prefix, int32_t(PrefixNone));
    QCOMPARE(d.unit, std::string("s"));
    QCOMPARE(gapFreeModel->getZoomRect(0)[Rect4::XBottom].maxValue(), 5.0);

    // A shift keeps the width: no duration, but it can be undone.
    emit gapFree->singleAxisShiftRequest(QwtPlot::yLeft, 120);
    QCOMPARE(durations.count(), 0);
    // The zoom and the shift each left one entry on the stack.
    QCOMPARE(gapFreeModel->zoomStackDepth(), 2);
    // Undoing emits a duration even though the shift being undone did not. The zoomed window and
    // the full time range are both 2 wide, so the counts, not the values, show when a signal was
    // sent.
    emit gapFree->zoomOutRequest();
    QCOMPARE(durations.count(), 1);
    QCOMPARE(durations.takeFirst().at(0).value<Measurement_t>().value, 2.0);
    emit gapFree->zoomResetRequest();
    QCOMPARE(durations.count(), 1);
    QCOMPARE(durations.takeFirst().at(0).value<Measurement_t>().value, 2.0);

    // The same zoom on the I/V graph: its plot shows it, no duration.
    emit s.controller.getTabWidget()->tabBarClicked(1);
    BigPlot* iv = s.view(1)->plot();
    emit iv->zoomInRequest(Rect4::fromRect(QRectF(3.0, -50.0, 2.0, 100.0)));
    QCOMPARE(durations.count(), 0);
    // The model and the plot are checked separately: the zoom has to be stored and also reach the
    // visible axis. Both start at the rectangle's left edge, 3.
    QCOMPARE(s.view(1)->model()->getZoomRect(0)[Rect4::XBottom].minValue(), 3.0);
    QCOMPARE(iv->axisInterval(QwtPlot::xBottom).minValue(), 3.0);
    // Nor from the gap-free plot while another view runs.
    emit gapFree->zoomInRequest(Rect4::fromRect(QRectF(0.0, -50.0, 1.0, 100.0)));
    // The gap-free view was stopped by the tab click, so even a zoom that changes its time width
    // from 2 to 1 stays silent.
    QCOMPARE(durations.count(), 0);
}

void BigPlotControllerTest::wheelZoomsEmitADurationOnlyForTheTimeAxis()
{
    Setup s(4);
    s.controller.onRangeUpdated(RangedMeasurement_t(0.0, 2.0, 0.001, PrefixNone, "s"));
    s.controller.onRangeUpdated(RangedMeasurement_t(-200.0, 200.0, 0.01, PrefixPico, "A"));
    BigPlotWidget* tabs = s.controller.getTabWidget();
    // The plot must be laid out and exposed before the wheel is turned, because sendWheel takes
    // its position from the canvas size.
    tabs->resize(800, 600);
    tabs->show();
    QVERIFY(QTest::qWaitForWindowExposed(tabs));
    QWidget* canvas = s.view(0)->plot()->canvas();
    QSignalSpy durations(&s.controller, &BigPlotController::durationChanged);

    // With Control the wheel zooms the y axis. The stack depth proves that a zoom took place, so
    // the missing duration is not just an ignored event.
    sendWheel(canvas, QPoint(0, 120), Qt::ControlModifier);
    QCOMPARE(durations.count(), 0);
    QVERIFY(s.view(0)->model()->zoomStackDepth() == 1); // the y axis did zoom

    sendWheel(canvas, QPoint(0, 120), Qt::ShiftModifier);
    QCOMPARE(durations.count(), 1);
    const auto d = durations.takeFirst().at(0).value<Measurement_t>();
    // The zoom factor is left open: zooming in from the full 2 s must give a shorter but still
    // positive duration.
    QVERIFY(d.value > 0.0 && d.value < 2.0);
    QCOMPARE(d.unit, std::string("s"));
}

void BigPlotControllerTest::forwardingReachesEveryViewAndExpandRestartsOnlyWhenTrue()
{
    Setup s(4);
    // With four channels tab 2 is view 3, which is why index 3 is the one expected to restart
    // below.
    emit s.controller.getTabWidget()->tabBarClicked(2); // spectrum runs
    s.clearCalls();
    s.controller.onCurrentColorsChanged(QVector<QColor>(4, Qt::red));
    s.controller.onCurrentColorChanged(3, Qt::blue);
    s.controller.onBackgroundColorChanged(Qt::black);
    s.controller.onRangeUpdated(RangedMeasurement_t(-1.0, 1.0, 0.1, PrefixNano, "A"));
    s.controller.onExpandTrace(false);
    // The entries follow the order of the calls above and are the same for running and stopped
    // views. The false expand adds no "start" to any of them.
    const QStringList common{"colors 4", "color 3", "background", "range -1 1 A", "expand 0"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(s.view(i)->calls(), common);
    }
    s.clearCalls();
    s.controller.onExpandTrace(true);
    for (int i = 0; i < 4; ++i) {
        // The running view gets the new setting first and is started afterwards, so the restart
        // already uses it. The stopped views just take the setting.
        QCOMPARE(s.view(i)->calls(),
            i == 3 ? (QStringList{"expand 1", "start"}) : QStringList{"expand 1"});
    }
}

void BigPlotControllerTest::theWindowShowsTheTabWidgetUntilTheControllerGoes()
{
    FakeDevice device(2, 2);
    DeviceFacade facade(&device, std::string());
    // Declared before the controller, so the window outlives it even if a check fails and the test
    // returns early.
    MainWindow window;
    auto controller = std::make_unique<BigPlotController>(
        &facade, nullptr, Measurement_t(2.0, PrefixNone, "s"), &window, nullptr, nullptr);
    QVERIFY(window.centralWidget() == controller->getTabWidget());
    // A QPointer turns null when its object is destroyed, so the check after the reset can detect
    // the deletion without touching a dangling pointer.
    QPointer<QWidget> tabs = controller->getTabWidget();
    controller.reset();
    QVERIFY(tabs.isNull());
    // The window survives its controller and is left with no central widget.
    QVERIFY(window.centralWidget() == nullptr);
}

QTEST_MAIN(BigPlotControllerTest)
#include "BigPlotControllerTest.moc"
