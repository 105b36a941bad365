// The interactive plot and its parts: rubber-band modes and the rectangles
// they send, mouse gestures and the wheel on the canvas, applied axis
// intervals, the time-axis prefix, the overlay labels, the conversion scale
// draw, the double-click machine, the pens of every curve kind, and the plain
// plot's unit labels.
#include "view/BigPlot.h"
#include "view/BasePlot.h"
#include "view/ConversionScaleDraw.h"
#include "view/Curve.h"
#include "view/DoubleClickMachine.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest>

#include <qwt_event_pattern.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>
#include <qwt_text.h>
#include <qwt_text_label.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// button is the one that caused the event and buttons are those held once it has happened, as Qt
// reports them: a move has no causing button, and a release no longer counts its own. Delivery is
// synchronous, so results can be checked right after the call.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
    Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A wheel turned over the canvas at pos (canvas coordinates), as the system
// delivers it: the canvas ignores it and Qt passes it on to the plot.
void sendWheel(QWidget* canvas, QPoint pos, QPoint angleDelta, Qt::KeyboardModifiers modifiers)
{
    // The empty QPoint is the pixel delta, which plain wheels do not report, so the turn is
    // described by angleDelta alone. Both the local and the global position are given, and they
    // name the same point.
    QWheelEvent event(QPointF(pos), QPointF(canvas->mapToGlobal(pos)), QPoint(), angleDelta,
        Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    // The mark has to be set before dispatch, because Qt looks at it while delivering the event.
    QSpontaneKeyEvent::setSpontaneous(&event);
    // notify keeps the event spontaneous; sendEvent would not.
    QApplication::instance()->notify(canvas, &event);
}

// Searches the whole widget tree by object name and gives null when nothing matches, so the names
// passed here have to follow the object names the plots set.
QwtTextLabel* label(QWidget& plot, const char* name)
{
    return plot.findChild<QwtTextLabel*>(name);
}

// The cast is unchecked: it holds as long as the bottom axis carries a ConversionScaleDraw. With
// another scale draw installed there, the read would be undefined.
double scaleFactor(BigPlot& plot)
{
    return static_cast<const ConversionScaleDraw*>(plot.axisScaleDraw(QwtPlot::xBottom))
        ->conversionFactor();
}

// Fills the two main axes and leaves yRight and xTop as Rect4 constructs them. Cases that need a
// value on those axes set it on the result.
Rect4 intervals(double xLo, double xHi, double yLo, double yHi)
{
    Rect4 rect;
    rect[QwtPlot::xBottom] = QwtInterval(xLo, xHi);
    rect[QwtPlot::yLeft] = QwtInterval(yLo, yHi);
    return rect;
}

} // namespace

// Qt Test runs the private slots one by one, with init before and cleanup after each test. Every
// test therefore starts from a fresh plot and may change axes, units and size without restoring
// them.
class BigPlotTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. QSignalSpy stores signal arguments as QVariant, which needs
    // these types registered under the names the signals use; otherwise value<Rect4>() and
    // value<QwtPlot::Axis>() could not return what was sent.
    void initTestCase()
    {
        qRegisterMetaType<Rect4>("Rect4");
        qRegisterMetaType<QwtPlot::Axis>("QwtPlot::Axis");
    }

    void init()
    {
        // An IvGraph plot serves most tests; those about the gap-free time axis build their own.
        plot = std::make_unique<BigPlot>("", "[s]", "", PlotKind::IvGraph);
        plot->resize(800, 500);
        plot->show();
        // Pixel positions and label geometry depend on a laid-out window, so wait until it is on
        // screen. A failure here makes Qt Test skip the test function.
        QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
        canvas = plot->canvas();
    }
    // The canvas is destroyed along with the plot, and the next init points the member at the new
    // one.
    void cleanup() { plot.reset(); }

    void dragRatiosChooseTheZoomMode();
    void aDragStraightDownZoomsOnlyYAndADragAcrossOnlyX();
    void theRightAxisZoomsOnTheSameFractionWhenShown();
    void mouseGesturesAskForZoomOutAndReset();
    void setAxisIntervalsAppliesOrIgnoresRectangles();
    void gapFreeTimeAxisShowsThePrefixOfItsWidth();
    void wheelZoomsOrShiftsByModifierAndSide();
    void wheelTurnedSidewaysAsksForNothing();
    void labelsSitAtTheCornersOfTheCanvas();
    void doubleClickMachineSelectsOnlyDoubleClicksOfItsButton();
    void curveKindsSetTheirPenAndSymbol();
    void basePlotShowsUnitsAtTheCorners();

private:
    // Axis scales of exactly the canvas's pixel size, so that one unit is
    // one pixel on both axes.
    void setPixelScales()
    {
        // With these scales a drag has the same width-to-height ratio in axis units as in pixels,
        // so the cases can state their sizes directly. The replot makes the new scales current
        // before they are read.
        plot->setAxisScale(QwtPlot::xBottom, 0.0, canvas->width());
        plot->setAxisScale(QwtPlot::yLeft, 0.0, canvas->height());
        plot->replot();
    }

    std::unique_ptr<BigPlot> plot;
    // Not owned: the canvas belongs to the plot and is valid from init to cleanup.
    QWidget* canvas = nullptr;
};

// Drives the picker's slots directly in axis units, which allows exact ratios. The slots are
// called by name, so a renamed one still compiles and shows up only as a failed comparison at run
// time.
void BigPlotTest::dragRatiosChooseTheZoomMode()
{
    setPixelScales();
    auto* picker = canvas->findChild<QwtPlotPicker*>("zoomInPicker");
    QVERIFY(picker != nullptr);
    QSignalSpy requests(plot.get(), &BigPlot::zoomInRequest);
    struct Case {
        double width;
        double height;
        QwtPicker::RubberBand band;
        // A kept axis is one the drag does not zoom: the request then carries its whole shown
        // interval in place of the dragged part.
        bool xKept;
        bool yKept;
    };
    // clang-format off
    const Case cases[] = {
        {5.0,  100.0, QwtPicker::VLineRubberBand, true,  false}, // ratio 0.05: y only
        {200.0, 10.0, QwtPicker::HLineRubberBand, false, true},  // ratio 20: x only
        {40.0,  40.0, QwtPicker::RectRubberBand,  false, false}, // ratio 1: both
    };
    // clang-format on
    for (const Case& c : cases) {
        const QPointF start(100.0, 50.0);
        // For the first case the drag runs from (100, 50) to (105, 150): 5 / 100 = 0.05, so y
        // becomes [50, 150] and x keeps its full range.
        const QPointF end(start.x() + c.width, start.y() + c.height);
        QMetaObject::invokeMethod(plot.get(), "onZoomInPickerAppended", Q_ARG(QPointF, start));
        // The band is chosen during the move, measured from the appended start point, so it has to
        // be right before the selection is made.
        QMetaObject::invokeMethod(plot.get(), "onZoomInPickerMoved", Q_ARG(QPointF, end));
        QCOMPARE(picker->rubberBand(), c.band);
        QMetaObject::invokeMethod(
            plot.get(), "onZoomInPickerSelected", Q_ARG(QRectF, QRectF(start, end).normalized()));
        // One selection gives one request. takeFirst empties the spy again, so the count is 1 in
        // each pass.
        QCOMPARE(requests.size(), 1);
        const Rect4 rect = requests.takeFirst().at(0).value<Rect4>();
        // Reading the axis after the request works because the plot merely asks for a zoom and
        // leaves its own axes as they are.
        const QwtInterval x
            = c.xKept ? plot->axisInterval(QwtPlot::xBottom) : QwtInterval(start.x(), end.x());
        const QwtInterval y
            = c.yKept ? plot->axisInterval(QwtPlot::yLeft) : QwtInterval(start.y(), end.y());
        QCOMPARE(rect[QwtPlot::xBottom], x);
        QCOMPARE(rect[QwtPlot::yLeft], y);
        // yRight is not shown: the rectangle carries the default interval.
        QCOMPARE(rect[QwtPlot::yRight], QwtInterval(0.0, 1000.0));
        QCOMPARE(rect[QwtPlot::xTop], QwtInterval(0.0, 1000.0));
    }
}

// The same through real mouse events on the canvas.
void BigPlotTest::aDragStraightDownZoomsOnlyYAndADragAcrossOnlyX()
{
    plot->setAxisScale(QwtPlot::xBottom, -10.0, 10.0);
    plot->setAxisScale(QwtPlot::yLeft, 0.0, 100.0);
    plot->replot();
    QSignalSpy requests(plot.get(), &BigPlot::zoomInRequest);
    // The maps turn canvas pixels into axis values. They stay valid for both drags, since a
    // request does not change the scales.
    const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = plot->canvasMap(QwtPlot::yLeft);

    // Sends the full sequence a user produces: press, a move to the halfway point, a move to the
    // end, release. For the first drag the halfway point is (200, 150).
    const auto drag = [&](QPoint from, QPoint to) {
        sendMouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    };

    // Width 0 and height 200 give a ratio of 0, which selects y only.
    drag(QPoint(200, 50), QPoint(200, 250));
    QCOMPARE(requests.size(), 1);
    Rect4 rect = requests.takeFirst().at(0).value<Rect4>();
    QCOMPARE(rect[QwtPlot::xBottom], QwtInterval(-10.0, 10.0));
    // Pixels grow downwards while the axis grows upwards, so the lower bound comes from pixel 250
    // and the upper one from pixel 50.
    QVERIFY(std::fabs(rect[QwtPlot::yLeft].minValue() - yMap.invTransform(250)) < 1e-9);
    QVERIFY(std::fabs(rect[QwtPlot::yLeft].maxValue() - yMap.invTransform(50)) < 1e-9);

    // A height of 0 must still count as a drag across, although width / height has no finite value
    // here. The y axis also still reads [0, 100], which shows that the first drag did not zoom the
    // plot by itself.
    drag(QPoint(100, 120), QPoint(500, 120));
    QCOMPARE(requests.size(), 1);
    rect = requests.takeFirst().at(0).value<Rect4>();
    QCOMPARE(rect[QwtPlot::yLeft], QwtInterval(0.0, 100.0));
    QVERIFY(std::fabs(rect[QwtPlot::xBottom].minValue() - xMap.invTransform(100)) < 1e-9);
    QVERIFY(std::fabs(rect[QwtPlot::xBottom].maxValue() - xMap.invTransform(500)) < 1e-9);
}

// yRight has its own scale, so the dragged y values cannot be used for it directly. They are first
// turned into fractions of yLeft and then applied to the right axis.
void BigPlotTest::theRightAxisZoomsOnTheSameFractionWhenShown()
{
    plot->enableAxis(QwtPlot::yRight, true);
    plot->setAxisScale(QwtPlot::xBottom, 0.0, 10.0);
    plot->setAxisScale(QwtPlot::yLeft, 0.0, 100.0);
    plot->setAxisScale(QwtPlot::yRight, -5.0, 5.0);
    plot->replot();
    QSignalSpy requests(plot.get(), &BigPlot::zoomInRequest);
    // Position and size in axis units: x from 2 to 5, y from 20 to 50.
    const QRectF r(2.0, 20.0, 3.0, 30.0);
    QMetaObject::invokeMethod(plot.get(), "onZoomInPickerAppended", Q_ARG(QPointF, r.topLeft()));
    QMetaObject::invokeMethod(plot.get(), "onZoomInPickerMoved", Q_ARG(QPointF, r.bottomRight()));
    QMetaObject::invokeMethod(plot.get(), "onZoomInPickerSelected", Q_ARG(QRectF, r));
    QCOMPARE(requests.size(), 1);
    const Rect4 rect = requests.takeFirst().at(0).value<Rect4>();
    QCOMPARE(rect[QwtPlot::yLeft], QwtInterval(20.0, 50.0));
    // 20 % to 50 % of [-5, 5].
    QVERIFY(std::fabs(rect[QwtPlot::yRight].minValue() - -3.0) < 1e-12);
    // -5 + 0.5 * 10 = 0. The fixed tolerance is needed because QCOMPARE compares doubles relative
    // to their size, which leaves no room for rounding around 0.
    QVERIFY(std::fabs(rect[QwtPlot::yRight].maxValue() - 0.0) < 1e-12);
}

void BigPlotTest::mouseGesturesAskForZoomOutAndReset()
{
    // All three requests are watched, so a gesture that triggers an additional one is noticed too.
    QSignalSpy outs(plot.get(), &BigPlot::zoomOutRequest);
    QSignalSpy resets(plot.get(), &BigPlot::zoomResetRequest);
    QSignalSpy ins(plot.get(), &BigPlot::zoomInRequest);
    const QPoint p(150, 120);

    sendMouse(canvas, QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton);
    sendMouse(canvas, QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton);
    QCOMPARE(outs.size(), 1);
    QCOMPARE(resets.size(), 0);

    // A double click as the system delivers it: the first press zooms out,
    // the double click resets.
    QList<int> order;
    // Separate spies count signals but cannot tell which came first, so both signals write into
    // one list.
    connect(plot.get(), &BigPlot::zoomOutRequest, this, [&] { order << 1; });
    connect(plot.get(), &BigPlot::zoomResetRequest, this, [&] { order << 2; });
    sendMouse(canvas, QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton);
    sendMouse(canvas, QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton);
    // Qt sends a double-click event in place of the second press. The list must then be exactly 1,
    // 2: the double click does not zoom out a second time.
    sendMouse(canvas, QEvent::MouseButtonDblClick, p, Qt::RightButton, Qt::RightButton);
    sendMouse(canvas, QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton);
    QCOMPARE(order, QList<int>({1, 2}));

    // A left double click and a right click with a modifier do neither.
    sendMouse(canvas, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    sendMouse(canvas, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    // Built by hand because sendMouse sends no modifiers.
    QMouseEvent shifted(QEvent::MouseButtonPress, p, canvas->mapToGlobal(p), Qt::RightButton,
        Qt::RightButton, Qt::ShiftModifier);
    QApplication::sendEvent(canvas, &shifted);
    // Two zoom-outs in total, one from the single click and one from the first press of the double
    // click. The left double click did not drag, so it asked for no zoom-in.
    QCOMPARE(outs.size(), 2);
    QCOMPARE(resets.size(), 1);
    QCOMPARE(ins.size(), 0);
}

// A rectangle is applied as a whole or not at all. The first call also shows that the entries for
// yRight and xTop, left at their defaults, do not get it rejected.
void BigPlotTest::setAxisIntervalsAppliesOrIgnoresRectangles()
{
    plot->setAxisIntervals(intervals(-80.0, 40.0, -2.0, 3.0));
    QCOMPARE(plot->axisInterval(QwtPlot::xBottom), QwtInterval(-80.0, 40.0));
    QCOMPARE(plot->axisInterval(QwtPlot::yLeft), QwtInterval(-2.0, 3.0));

    // One bound that is not finite is enough to drop a rectangle, whether it sits on xBottom, on
    // yLeft or, as in the last case, on xTop, which the plot does not show.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // clang-format off
    const Rect4 ignored[] = {
        intervals(5.0, 5.0, -9.0, 9.0),   // x of zero width: not even y moves
        [] { Rect4 r = intervals(0.0, 1.0, 4.0, 4.0); r[QwtPlot::yRight] = QwtInterval(7.0, 7.0); return r; }(),
        intervals(0.0, nan, -9.0, 9.0),
        intervals(0.0, 1.0, -inf, 9.0),
        [&] { Rect4 r = intervals(0.0, 1.0, -9.0, 9.0); r[QwtPlot::xTop] = QwtInterval(nan, 1.0); return r; }(),
    };
    // clang-format on
    for (const Rect4& rect : ignored) {
        // The comparison is with the intervals applied at the start, so a rectangle that is
        // applied in part, for example its valid x alone, fails here.
        plot->setAxisIntervals(rect);
        QCOMPARE(plot->axisInterval(QwtPlot::xBottom), QwtInterval(-80.0, 40.0));
        QCOMPARE(plot->axisInterval(QwtPlot::yLeft), QwtInterval(-2.0, 3.0));
    }

    // yRight follows only while it is shown.
    Rect4 both = intervals(0.0, 1.0, 0.0, 2.0);
    both[QwtPlot::yRight] = QwtInterval(-6.0, 6.0);
    // Remembered because the hidden axis has to keep whatever interval it had, not a particular
    // one.
    const QwtInterval rightBefore = plot->axisInterval(QwtPlot::yRight);
    plot->setAxisIntervals(both);
    QCOMPARE(plot->axisInterval(QwtPlot::yRight), rightBefore);
    plot->enableAxis(QwtPlot::yRight, true);
    // The same rectangle as before; the axis being shown is the single difference, and now [-6, 6]
    // arrives.
    plot->setAxisIntervals(both);
    QCOMPARE(plot->axisInterval(QwtPlot::yRight), QwtInterval(-6.0, 6.0));

    // The gap-free window always starts at 0.
    BigPlot gapFree("", "[s]", "", PlotKind::GapFree);
    // The width is kept and the start moved: [3, 5] becomes [0, 2]. The y interval is applied
    // unchanged.
    gapFree.setAxisIntervals(intervals(3.0, 5.0, -1.0, 1.0));
    QCOMPARE(gapFree.axisInterval(QwtPlot::xBottom), QwtInterval(0.0, 2.0));
    QCOMPARE(gapFree.axisInterval(QwtPlot::yLeft), QwtInterval(-1.0, 1.0));
}

// The prefix is state that lasts between calls, so the order of the updates matters throughout
// this test.
void BigPlotTest::gapFreeTimeAxisShowsThePrefixOfItsWidth()
{
    BigPlot gapFree("", "[s]", "", PlotKind::GapFree);
    QwtTextLabel* xLabel = label(gapFree, "xAxisLabel");
    QVERIFY(xLabel != nullptr);

    // The stored prefix starts as none: a width in seconds keeps the
    // constructor's label.
    gapFree.updateTimeAxisUnit(2.0);
    QCOMPARE(xLabel->text().text(), QString("[s]"));
    QCOMPARE(scaleFactor(gapFree), 1.0);

    // The rows run in order on one plot. The NaN row expects the prefix of the row before it, and
    // the seconds rows expect "[ s]" with a blank because another prefix was shown before, unlike
    // the untouched "[s]" above.
    struct Case {
        double width;
        const char* label;
        // Multiplies a value in seconds to give the number shown: 0.0005 * 1e6 = 500 us, 1500 *
        // 0.001 = 1.5 ks. Widths beyond the table of prefixes stay at its ends, so 1e-20 gives fs
        // and 1e40 gives Ps.
        double factor;
    };
    // clang-format off
    const Case cases[] = {
        {0.0005,  "[us]", 1e6},
        {1500.0,  "[ks]", 0.001},
        {2.0,     "[ s]", 1.0},
        {0.02,    "[ms]", 1000.0},
        {std::numeric_limits<double>::quiet_NaN(), "[ms]", 1000.0}, // kept
        {0.0,     "[ s]", 1.0},
        {1e-20,   "[fs]", 1e15},
        {1e40,    "[Ps]", std::pow(1000.0, -5)},
        {std::numeric_limits<double>::infinity(), "[ s]", 1.0},
    };
    // clang-format on
    for (const Case& c : cases) {
        gapFree.updateTimeAxisUnit(c.width);
        QCOMPARE(xLabel->text().text(), QString(c.label));
        QCOMPARE(scaleFactor(gapFree), c.factor);
        // Each update must leave the label's text left-aligned.
        QVERIFY(xLabel->text().renderFlags() & Qt::AlignLeft);
    }
    // The labels of the ticks follow the factor.
    gapFree.updateTimeAxisUnit(0.02);
    // 0.015 s * 1000 = 15, read against the label [ms].
    QCOMPARE(gapFree.axisScaleDraw(QwtPlot::xBottom)->label(0.015).text(), QString("15"));

    // Applied intervals set the prefix from the shown width.
    gapFree.setAxisIntervals(intervals(10.0, 10.0005, -1.0, 1.0));
    QCOMPARE(xLabel->text().text(), QString("[us]"));

    // Only the gap-free plot has a time axis.
    plot->updateTimeAxisUnit(0.0005);
    QCOMPARE(label(*plot, "xAxisLabel")->text().text(), QString("[s]"));
    QCOMPARE(scaleFactor(*plot), 1.0);
}

void BigPlotTest::wheelZoomsOrShiftsByModifierAndSide()
{
    plot->enableAxis(QwtPlot::yRight, true);
    plot->setAxisScale(QwtPlot::xBottom, 0.0, 10.0);
    plot->setAxisScale(QwtPlot::yLeft, -100.0, 100.0);
    // Three different scales, so a value read on the wrong axis cannot pass by chance.
    plot->setAxisScale(QwtPlot::yRight, 0.0, 1.0);
    plot->replot();
    QSignalSpy zooms(plot.get(), &BigPlot::singleAxisZoomRequest);
    QSignalSpy shifts(plot.get(), &BigPlot::singleAxisShiftRequest);

    // Shift alone zooms x on either half, Control alone zooms the y axis of the pointer's half.
    // Both together, neither, or Alt shift that y axis instead.
    struct Case {
        bool rightHalf;
        Qt::KeyboardModifiers modifiers;
        bool zoom;
        QwtPlot::Axis axis;
    };
    // clang-format off
    const Case cases[] = {
        {true,  Qt::ShiftModifier,                      true,  QwtPlot::xBottom},
        {false, Qt::ShiftModifier,                      true,  QwtPlot::xBottom},
        {true,  Qt::ControlModifier,                    true,  QwtPlot::yRight},
        {false, Qt::ControlModifier,                    true,  QwtPlot::yLeft},
        {true,  Qt::ControlModifier | Qt::ShiftModifier, false, QwtPlot::yRight},
        {false, Qt::NoModifier,                         false, QwtPlot::yLeft},
        {true,  Qt::AltModifier,                        false, QwtPlot::yRight},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A point 40 pixels from the side and a third of the way down lies off the centre, so
        // swapped or mirrored coordinates give different values.
        const QPoint inCanvas(c.rightHalf ? canvas->width() - 40 : 40, canvas->height() / 3);
        // The real pointer is moved as well, so that it agrees with the position in the event. The
        // check after it stops the test where the platform does not let the pointer be placed.
        QCursor::setPos(canvas->mapToGlobal(inCanvas));
        QCOMPARE(canvas->mapFromGlobal(QCursor::pos()), inCanvas);
        // 120 is one notch of a common wheel; the sign must reach the request unchanged.
        sendWheel(canvas, inCanvas, QPoint(0, -120), c.modifiers);
        if (c.zoom) {
            QCOMPARE(zooms.size(), 1);
            QCOMPARE(shifts.size(), 0);
            const QList<QVariant> args = zooms.takeFirst();
            QCOMPARE(args.at(0).value<QwtPlot::Axis>(), c.axis);
            QCOMPARE(args.at(1).toInt(), -120);
            // The values under the pointer, on xBottom and the chosen y axis,
            // read at the pointer's canvas coordinates. The pointer taken in
            // the plot widget's coordinates (which hold the axes' room left
            // of and above the canvas) would name a point an axis width away
            // from the pointer, and the zoom would not keep the value under
            // the pointer in place.
            QVERIFY(canvas->pos().x() > 0);
            // The y value is taken from the axis of the pointer's half even when Shift zooms x and
            // the request names xBottom.
            const QwtPlot::Axis yAxis = c.rightHalf ? QwtPlot::yRight : QwtPlot::yLeft;
            const QPointF at = args.at(2).toPointF();
            QCOMPARE(at.x(), plot->canvasMap(QwtPlot::xBottom).invTransform(inCanvas.x()));
            QCOMPARE(at.y(), plot->canvasMap(yAxis).invTransform(inCanvas.y()));
        } else {
            QCOMPARE(zooms.size(), 0);
            QCOMPARE(shifts.size(), 1);
            const QList<QVariant> args = shifts.takeFirst();
            QCOMPARE(args.at(0).value<QwtPlot::Axis>(), c.axis);
            QCOMPARE(args.at(1).toInt(), -120);
        }
    }

    // Without a right axis the right half concerns yLeft.
    plot->enableAxis(QwtPlot::yRight, false);
    // Measured after yRight is hidden, since the layout can then give the canvas the room of that
    // axis.
    const QPoint right(canvas->width() - 20, 20);
    QCursor::setPos(canvas->mapToGlobal(right));
    sendWheel(canvas, right, QPoint(0, 240), Qt::ControlModifier);
    QCOMPARE(zooms.size(), 1);
    QCOMPARE(zooms.takeFirst().at(0).value<QwtPlot::Axis>(), QwtPlot::yLeft);
}

// A wheel turned sideways (a touchpad's horizontal swipe) has no vertical
// delta: a zoom factor of 0 is not defined, and a shift by 0 would only push
// a copy of the present axes onto the zoom stack, which the next zoom-out
// would then undo without any visible change. Nothing is asked for.
void BigPlotTest::wheelTurnedSidewaysAsksForNothing()
{
    QSignalSpy zooms(plot.get(), &BigPlot::singleAxisZoomRequest);
    QSignalSpy shifts(plot.get(), &BigPlot::singleAxisShiftRequest);
    const QPoint p(60, 60);
    QCursor::setPos(canvas->mapToGlobal(p));
    // These three modifiers cover the three reactions to a vertical turn: zoom x, zoom y and
    // shift.
    for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(Qt::ShiftModifier),
             Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers()}) {
        sendWheel(canvas, p, QPoint(120, 0), m);
    }
    QCOMPARE(zooms.size(), 0);
    QCOMPARE(shifts.size(), 0);
}

void BigPlotTest::labelsSitAtTheCornersOfTheCanvas()
{
    plot->enableAxis(QwtPlot::yRight, true);
    plot->setAxisUnit("nA", QwtPlot::yLeft);
    plot->setAxisUnit("mV", QwtPlot::yRight);
    plot->setAxisUnit("a rather long unit", QwtPlot::xBottom);
    // xTop has no label, so this unit must not show up in any of the three texts checked below.
    plot->setAxisUnit("ignored", QwtPlot::xTop);
    plot->resize(640, 420);
    // Resizing and the layout that follows go through events. QTRY_COMPARE keeps the event loop
    // running until the size is reached, so the geometry below is read afterwards.
    QTRY_COMPARE(plot->size(), QSize(640, 420));

    const QRect c = canvas->geometry();
    QwtTextLabel* left = label(*plot, "leftAxisLabel");
    QwtTextLabel* right = label(*plot, "rightAxisLabel");
    QwtTextLabel* x = label(*plot, "xAxisLabel");
    QCOMPARE(left->text().text(), QString("[nA]"));
    QCOMPARE(right->text().text(), QString("[mV]"));
    QCOMPARE(x->text().text(), QString("[a rather long unit]"));
    QVERIFY(right->text().renderFlags() & Qt::AlignRight);
    QVERIFY(left->text().renderFlags() & Qt::AlignLeft);

    // A label is as large as its text needs and touches its corner of the canvas. The long x unit
    // therefore has to grow to the left, away from the bottom right corner.
    QCOMPARE(left->geometry(), QRect(c.topLeft(), left->minimumSizeHint()));
    QCOMPARE(right->geometry().topRight(), c.topRight());
    QCOMPARE(right->size(), right->minimumSizeHint());
    QCOMPARE(x->geometry().bottomRight(), c.bottomRight());
    QCOMPARE(x->size(), x->minimumSizeHint());
    for (QwtTextLabel* l : {left, right, x}) {
        QVERIFY(l->isVisible());
    }
    QCOMPARE(canvas->cursor().shape(), Qt::CrossCursor);
}

void BigPlotTest::doubleClickMachineSelectsOnlyDoubleClicksOfItsButton()
{
    DoubleClickMachine machine(Qt::RightButton);
    QCOMPARE(machine.selectionType(), QwtPickerMachine::PointSelection);
    const QwtEventPattern pattern;
    const auto mouse = [](QEvent::Type type, Qt::MouseButton button) {
        return QMouseEvent(type, QPointF(1, 1), button, button, Qt::NoModifier);
    };
    using Commands = QList<QwtPickerMachine::Command>;
    QMouseEvent rightDouble = mouse(QEvent::MouseButtonDblClick, Qt::RightButton);
    // One event yields the whole selection: begin, add the point, end. The picker does not have to
    // wait for a release.
    QCOMPARE(machine.transition(pattern, &rightDouble),
        Commands({QwtPickerMachine::Begin, QwtPickerMachine::Append, QwtPickerMachine::End}));
    QMouseEvent leftDouble = mouse(QEvent::MouseButtonDblClick, Qt::LeftButton);
    QMouseEvent rightPress = mouse(QEvent::MouseButtonPress, Qt::RightButton);
    // A plain QEvent, not a QMouseEvent: the machine has to look at the type before it reads a
    // button.
    QEvent other(QEvent::Enter);
    QCOMPARE(machine.transition(pattern, &leftDouble), Commands());
    QCOMPARE(machine.transition(pattern, &rightPress), Commands());
    QCOMPARE(machine.transition(pattern, &other), Commands());
}

void BigPlotTest::curveKindsSetTheirPenAndSymbol()
{
    // The pen a kind starts with, then the pen after setColor(green). The line style is listed
    // twice because a change of colour must not alter it.
    struct Case {
        CurveKind kind;
        QColor pen;
        Qt::PenStyle style;
        QColor afterSetColor;
        Qt::PenStyle styleAfter;
    };
    const QColor green(Qt::green);
    // clang-format off
    const Case cases[] = {
        {0, Qt::blue,  Qt::SolidLine, green,     Qt::SolidLine},
        {1, Qt::blue,  Qt::DashLine,  green,     Qt::DashLine},
        {2, Qt::white, Qt::SolidLine, Qt::white, Qt::SolidLine},
        {3, Qt::red,   Qt::DashLine,  green,     Qt::DashLine},
        {4, Qt::blue,  Qt::SolidLine, green,     Qt::SolidLine},
        {5, Qt::blue,  Qt::DotLine,   green,     Qt::DotLine},
        {6, Qt::blue,  Qt::DashLine,  green,     Qt::DashLine},
        {7, Qt::blue,  Qt::NoPen,     green,     Qt::NoPen},
    };
    // clang-format on
    for (const Case& c : cases) {
        Curve curve(c.kind, 1.5);
        QCOMPARE(curve.title().text(), QString());
        QCOMPARE(curve.pen().color(), c.pen);
        QCOMPARE(curve.pen().widthF(), 1.5);
        QCOMPARE(curve.pen().style(), c.style);
        // A symbol object is present even for kinds that draw none, so the style can be read below
        // without a null check.
        QVERIFY(curve.symbol() != nullptr);
        // Kind 7 has no line and draws filled circles of 4 by 4 pixels, so its colour shows in the
        // symbol.
        if (c.kind == 7) {
            QCOMPARE(curve.symbol()->style(), QwtSymbol::Ellipse);
            QCOMPARE(curve.symbol()->size(), QSize(4, 4));
            QCOMPARE(curve.symbol()->pen().color(), QColor(Qt::blue));
            QCOMPARE(curve.symbol()->pen().widthF(), 2.0);
            QCOMPARE(curve.symbol()->brush(), QBrush(Qt::blue, Qt::SolidPattern));
        } else {
            QCOMPARE(curve.symbol()->style(), QwtSymbol::NoSymbol);
        }
        // Only the stamp kind changes the stored colour.
        QCOMPARE(curve.color(), QColor(c.kind == 2 ? Qt::white : Qt::blue));

        curve.setColor(green);
        QCOMPARE(curve.pen().color(), c.afterSetColor);
        QCOMPARE(curve.pen().style(), c.styleAfter);
        QCOMPARE(curve.pen().widthF(), 1.5);
        // For kind 2 the stored colour turns green although the pen stays white, so color() need
        // not match what is drawn.
        QCOMPARE(curve.color(), green);
        if (c.kind == 7) {
            QCOMPARE(curve.symbol()->pen().color(), green);
            // setColor gives the symbol a new outline of width 3, not the 2 it was constructed
            // with.
            QCOMPARE(curve.symbol()->pen().widthF(), 3.0);
            QCOMPARE(curve.symbol()->brush().color(), green);
        }
    }
    // Another kind keeps Qwt's default pen and shows no symbol.
    Curve other(9, 4.0);
    // The width 4.0 is not taken over for such a kind, and setColor leaves its pen alone as well.
    QCOMPARE(other.pen(), QwtPlotCurve().pen());
    other.setColor(green);
    QCOMPARE(other.pen(), QwtPlotCurve().pen());
    QCOMPARE(other.symbol()->style(), QwtSymbol::NoSymbol);
}

void BigPlotTest::basePlotShowsUnitsAtTheCorners()
{
    BasePlot base("A", "s", "nA");
    base.resize(500, 400);
    base.show();
    QVERIFY(QTest::qWaitForWindowExposed(&base));
    QwtTextLabel* a = label(base, "labelA");
    QwtTextLabel* b = label(base, "labelB");
    QwtTextLabel* c = label(base, "labelC");
    QCOMPARE(a->text().text(), QString("[A]"));
    QCOMPARE(b->text().text(), QString("[s]"));
    QCOMPARE(c->text().text(), QString("[nA]"));
    // Label A starts out left-aligned; giving yRight a unit later switches it to right-aligned,
    // which the second flags check expects.
    QCOMPARE(a->text().renderFlags(),
        int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip));

    // yLeft writes to label C, yRight to A and xBottom to B, while xTop changes none of them.
    base.setAxisUnit("pA", QwtPlot::yLeft);
    base.setAxisUnit("Hz", QwtPlot::yRight);
    base.setAxisUnit("ms", QwtPlot::xBottom);
    base.setAxisUnit("no", QwtPlot::xTop);
    QCOMPARE(c->text().text(), QString("[pA]"));
    QCOMPARE(a->text().text(), QString("[Hz]"));
    QCOMPARE(b->text().text(), QString("[ms]"));
    QCOMPARE(a->text().renderFlags(),
        int(Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip));

    // The corners are compared in the plot's coordinates, the same ones the canvas geometry uses.
    const QRect canvas = base.canvas()->geometry();
    QCOMPARE(a->geometry().topRight(), canvas.topRight());
    QCOMPARE(b->geometry().bottomRight(), canvas.bottomRight());
    QCOMPARE(c->geometry().topLeft(), canvas.topLeft());
}

// Creates the QApplication that widgets need and runs the slots. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(BigPlotTest)
#include "BigPlotTest.moc"
