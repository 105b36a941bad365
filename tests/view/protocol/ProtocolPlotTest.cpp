// The stimulus plot: zoom-drag modes, the zoom stack, the time-axis prefix,
// the wheel, the tick density, and the cursors (adding, moving, the bin,
// deleting with the index map, properties, loading and relocating) with
// stand-in cursors over a protocol's timing entries.
#include "view/protocol/ProtocolPlot.h"
#include "protocol/ProtocolTimingEntry.h"
#include "support/GuiTestEnvironment.h"
#include "support/ProtocolEditorDevice.h"
#include "view/ConversionScaleDraw.h"
#include "view/protocol/FakeProtocolCursor.h"
#include "view/protocol/GapfreeProtocolWidget.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <qwt_plot_canvas.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_map.h>
#include <qwt_text_label.h>

#include <cmath>
#include <memory>

using tavu_test::FakeCursorFactory;
using tavu_test::FakeProtocolCursor;

namespace {

// Builds the timing of an item drawn once: one repetition, one sweep, the other fields left at
// their defaults. entry(1, 10, 20) is the second item, from 10 to 20 ms.
ProtocolTimingEntry entry(int item, double start, double end)
{
    ProtocolTimingEntry e;
    e.item = item;
    e.repetitions = 1;
    e.sweeps = 1;
    e.start = start;
    e.end = end;
    return e;
}

// Sets just the bottom and left axes. The top and right intervals keep their defaults, so a view
// built here says nothing about a right axis.
Rect4 view(double xLo, double xHi, double yLo, double yHi)
{
    Rect4 rect;
    rect[QwtPlot::xBottom] = QwtInterval(xLo, xHi);
    rect[QwtPlot::yLeft] = QwtInterval(yLo, yHi);
    return rect;
}

// A shown plot over x [0, 100] ms and y [-100, 100].
struct ShownPlot {
    // Waits until the window is exposed, so that the canvas has its laid-out size before a test
    // turns pixels into axis units. The closing replot() puts both axis scales into effect for
    // later reads.
    ShownPlot()
    {
        plot.resize(400, 300);
        plot.setAxisScale(QwtPlot::xBottom, 0.0, 100.0);
        plot.setAxisScale(QwtPlot::yLeft, -100.0, 100.0);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.replot();
    }
    Rect4 current() const { return Rect4::fromPlot(plot); }
    ProtocolPlot plot{QStringLiteral("Protocol Preview"), QStringLiteral("ms"), QString()};
};

// A gap-free protocol drawn as four 10 ms segments, the plot on it.
struct CursorSetup {
    // Entry i covers 10 * i to 10 * (i + 1) ms, so the drawing ends at 40 ms and x = 15 lies 5 ms
    // into entry 1. The protocol has its entries before the plot gets the protocol.
    CursorSetup()
    {
        for (int i = 0; i < 4; ++i) {
            entries.append(entry(i, 10.0 * i, 10.0 * (i + 1)));
        }
        protocol.setTimingEntries(&entries);
        shown.plot.setProtocolWidget(&protocol);
        shown.plot.onEnableCursorManagement(true);
    }
    // The cast holds because the fixture's factory supplies the plot's cursors. There is no range
    // check: i must be below the current number of cursors, and later indices shift down after a
    // deletion.
    FakeProtocolCursor* cursor(int i) const
    {
        return static_cast<FakeProtocolCursor*>(shown.plot.getCursors()[i].get());
    }
    // A point the given number of pixels below the plot area.
    QPointF below(double x, double pixels) const
    {
        // Canvas pixels grow downwards, so adding pixels to the position of the lowest y value
        // gives a point under the plot, which the inverse map turns back into axis units. If the
        // axis spans 200 pixels, 25 pixels below -100 is y = -125.
        const QwtScaleMap map = shown.plot.canvasMap(QwtPlot::yLeft);
        const double yMin = shown.plot.axisInterval(QwtPlot::yLeft).minValue();
        return QPointF(x, map.invTransform(map.transform(yMin) + pixels));
    }

    // Members are built from top to bottom and destroyed in reverse: the factory is there before
    // the plot can make a cursor, and the plot goes before the protocol and the entries it was
    // pointed at.
    FakeCursorFactory factory;
    tavu_test::ProtocolEditorDevice device;
    ProtocolTimingList entries;
    GapfreeVoltageProtocolWidget protocol{&device, QStringLiteral("p"), nullptr};
    ShownPlot shown;
};

} // namespace

// QtTest calls initTestCase() first and then runs the other private slots as tests. Each builds
// its own fixture and env is all they share, so a test can run alone.
class ProtocolPlotTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        env = std::make_unique<tavu_test::GuiTestEnvironment>();
        // QSignalSpy can record arguments just for types known to the meta-object system; the
        // tests read both of these back out of recorded signals.
        qRegisterMetaType<Rect4>("Rect4");
        qRegisterMetaType<QVector<int>>("QVector<int>");
    }

    void aDragZoomsYOnlyXOnlyOrBothByItsShape()
    {
        ShownPlot s;
        const QWidget* canvas = s.plot.canvas();
        // The drag's width over height in pixels for a drag of dx by dy.
        const double aspect = 200.0 * canvas->width() / (100.0 * canvas->height());
        struct Case {
            double ratio;
            bool xZoomed;
            bool yZoomed;
        };
        for (const Case c :
            {Case{0.05, false, true}, Case{20.0, true, false}, Case{1.0, true, true}}) {
            QSignalSpy requests(&s.plot, &ProtocolPlot::zoomInRequest);
            const double dy = 40.0;
            const double dx = c.ratio * dy / aspect;
            const QPointF from(20.0, 50.0);
            const QPointF to(20.0 + dx, 50.0 - dy);
            const Rect4 before = s.current();
            // The slots are invoked by name in the order of a drag: start point, moving point,
            // final rectangle. Caller and plot share a thread, so each call has finished before
            // the next line.
            QMetaObject::invokeMethod(&s.plot, "onZoomInPickerAppended", Q_ARG(QPointF, from));
            QMetaObject::invokeMethod(&s.plot, "onZoomInPickerMoved", Q_ARG(QPointF, to));
            // The drag runs down from y = 50 to 10, which gives the QRectF a negative height;
            // normalized() swaps the edges, so the range arrives as 10 to 50.
            QMetaObject::invokeMethod(
                &s.plot, "onZoomInPickerSelected", Q_ARG(QRectF, QRectF(from, to).normalized()));
            QCOMPARE(requests.count(), 1);
            const Rect4 rect = requests.at(0).at(0).value<Rect4>();
            QCOMPARE(rect[QwtPlot::xBottom] != before[QwtPlot::xBottom], c.xZoomed);
            QCOMPARE(rect[QwtPlot::yLeft] != before[QwtPlot::yLeft], c.yZoomed);
            if (c.xZoomed) {
                QCOMPARE(rect[QwtPlot::xBottom].minValue(), 20.0);
            }
            if (c.yZoomed) {
                QCOMPARE(rect[QwtPlot::yLeft].minValue(), 10.0);
                QCOMPARE(rect[QwtPlot::yLeft].maxValue(), 50.0);
            }
            // The request reached the plot's own zoom.
            QCOMPARE(s.current()[QwtPlot::yLeft], rect[QwtPlot::yLeft]);
            // Back to the full view, since aspect was worked out for 100 ms by 200 units.
            s.plot.onZoomResetRequest();
        }
    }

    void emptyRectanglesDoNotZoom()
    {
        ShownPlot s;
        const Rect4 before = s.current();
        // A refused request must not leave a stack entry either, or a later zoom-out would seem to
        // do nothing.
        s.plot.onZoomInRequest(view(40.0, 40.0, -10.0, 10.0)); // no width
        Rect4 flat = view(10.0, 20.0, 5.0, 5.0); // no height, yRight hidden
        s.plot.onZoomInRequest(flat);
        QCOMPARE(s.plot.zoomDepth(), 0);
        QCOMPARE(s.current(), before);
    }

    void theStackGoesBackStepByStepOrToTheFirstView()
    {
        ShownPlot s;
        const Rect4 first = s.current();
        s.plot.onZoomInRequest(view(10.0, 90.0, -50.0, 50.0));
        const Rect4 second = s.current();
        // Each request saves the view it replaces, so the stack now holds first and second;
        // zooming out takes back second, then first.
        s.plot.onZoomInRequest(view(20.0, 30.0, -5.0, 5.0));
        s.plot.onZoomOutRequest();
        QCOMPARE(s.current(), second);
        s.plot.onZoomOutRequest();
        QCOMPARE(s.current(), first);
        QCOMPARE(s.plot.zoomDepth(), 0);

        s.plot.onZoomInRequest(view(10.0, 90.0, -50.0, 50.0));
        s.plot.onZoomInRequest(view(20.0, 30.0, -5.0, 5.0));
        s.plot.onZoomInRequest(view(21.0, 22.0, -1.0, 1.0));
        // Depth counts the views to go back to. Reset returns to the oldest of them and empties
        // the stack in one step.
        QCOMPARE(s.plot.zoomDepth(), 3);
        s.plot.onZoomResetRequest();
        QCOMPARE(s.current(), first);
        QCOMPARE(s.plot.zoomDepth(), 0);

        // Band zooms keep the other axis.
        s.plot.onHorzZoomInRequest(view(30.0, 60.0, 0.0, 1.0));
        QCOMPARE(s.current()[QwtPlot::yLeft], first[QwtPlot::yLeft]);
        s.plot.onVertZoomInRequest(view(0.0, 1.0, -20.0, 20.0));
        QCOMPARE(s.current()[QwtPlot::xBottom], QwtInterval(30.0, 60.0));
        QCOMPARE(s.plot.zoomDepth(), 2);
    }

    void aThousandTimesWiderViewMovesTheTimePrefix()
    {
        ShownPlot s;
        auto* scale
            = static_cast<const ConversionScaleDraw*>(s.plot.axisScaleDraw(QwtPlot::xBottom));
        auto* unit = s.plot.findChild<QwtTextLabel*>("bottomRightLabel");
        QCOMPARE(s.plot.shownTimePrefix(), 4);
        QCOMPARE(unit->text().text(), QString("ms"));
        // The zoom-in slot takes a wider view too. The axis itself stays in milliseconds and the
        // factor scales what is shown: 100000 ms times 0.001 reads 100 s.
        s.plot.onZoomInRequest(view(0.0, 100000.0, -100.0, 100.0));
        QCOMPARE(s.plot.shownTimePrefix(), 5);
        QCOMPARE(scale->conversionFactor(), 0.001);
        QCOMPARE(unit->text().text(), QString("[ s]"));
        // Narrow views go below the millisecond.
        s.plot.onZoomInRequest(view(0.0, 0.5, -100.0, 100.0));
        QCOMPARE(s.plot.shownTimePrefix(), 3);
        QCOMPARE(scale->conversionFactor(), 1000.0);
        QCOMPARE(unit->text().text(), QString("[us]"));
        s.plot.onZoomResetRequest();
        QCOMPARE(s.plot.shownTimePrefix(), 4);
        QCOMPARE(unit->text().text(), QString("[ms]"));
    }

    void theWheelShiftsTheLeftAxisByAFifthOfATenth()
    {
        ShownPlot s;
        // One wheel step moves the axis by a twentieth of its span, here 10 of 200. Turning up
        // lowers the ends to -110 and 90, turning down brings back -100 and 100, and the span
        // stays the same.
        for (const int delta : {120, -120}) {
            const QwtInterval before = s.plot.axisInterval(QwtPlot::yLeft);
            QWheelEvent event(QPointF(40, 100), s.plot.mapToGlobal(QPoint(40, 100)), QPoint(),
                QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&s.plot, &event);
            const double shift = delta > 0 ? -10.0 : 10.0;
            QCOMPARE(s.plot.axisInterval(QwtPlot::yLeft).minValue(), before.minValue() + shift);
            QCOMPARE(s.plot.axisInterval(QwtPlot::yLeft).maxValue(), before.maxValue() + shift);
        }
        // With the right axis shown, its half of the plot moves it.
        s.plot.enableAxis(QwtPlot::yRight, true);
        s.plot.setAxisScale(QwtPlot::yRight, 0.0, 1000.0);
        const QwtInterval left = s.plot.axisInterval(QwtPlot::yLeft);
        // x = 380 lies in the right half of the 400 pixel wide plot. A twentieth of the 1000 unit
        // span is 50, hence -50 to 950.
        QWheelEvent event(QPointF(380, 100), s.plot.mapToGlobal(QPoint(380, 100)), QPoint(),
            QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&s.plot, &event);
        QCOMPARE(s.plot.axisInterval(QwtPlot::yRight), QwtInterval(-50.0, 950.0));
        QCOMPARE(s.plot.axisInterval(QwtPlot::yLeft), left);
    }

    void ticksFollowTheSizeEvery40Pixels()
    {
        ShownPlot s;
        s.plot.resize(400, 200);
        // Lets events pending from the resize run before the tick limits are read: 400 / 40 = 10
        // and 200 / 40 = 5.
        QCoreApplication::processEvents();
        QCOMPARE(s.plot.axisMaxMajor(QwtPlot::xBottom), 10);
        QCOMPARE(s.plot.axisMaxMajor(QwtPlot::yLeft), 5);
    }

    void managementSwitchesThePickersAndTheCanvasCursor()
    {
        ShownPlot s;
        auto picker = [&s](const char* name) {
            return s.plot.canvas()->findChild<QwtPlotPicker*>(name)->isEnabled();
        };
        // Both groups of pickers work on the same canvas, so one has to be off while the other is
        // on; otherwise a single drag could zoom and move a cursor.
        QVERIFY(picker("zoomInPicker") && !picker("cursorAddPicker"));
        QCOMPARE(s.plot.canvas()->cursor().shape(), Qt::CrossCursor);
        s.plot.onEnableCursorManagement(true);
        QVERIFY(!picker("zoomInPicker") && !picker("zoomOutPicker") && !picker("zoomResetPicker"));
        QVERIFY(picker("cursorAddPicker") && picker("cursorPropertiesPicker")
            && picker("cursorMovePicker"));
        QCOMPARE(s.plot.canvas()->cursor().shape(), Qt::OpenHandCursor);
    }

    void aDoubleClickAddsACursorOnTheEntryUnderIt()
    {
        CursorSetup c;
        QSignalSpy added(&c.shown.plot, &ProtocolPlot::addCursors);
        // 13 ms falls on the entry from 10 to 20 ms, and the offset counts from that entry's
        // start: 13 - 10 = 3.
        c.shown.plot.onCursorAddRequest(QPointF(13.0, 0.0));
        c.shown.plot.onCursorAddRequest(QPointF(13.5, 0.0)); // close by: a new one all the same
        QCOMPARE(added.count(), 2);
        QCOMPARE(c.shown.plot.getCursors().size(), std::size_t(2));
        QCOMPARE(c.cursor(0)->entry, &c.entries[1]);
        QCOMPARE(c.cursor(0)->offset, 3.0);
        QCOMPARE(c.cursor(0)->mode, 0);
        QCOMPARE(c.cursor(1)->number, 2);

        // Nothing drawn: no cursor.
        ProtocolTimingList empty;
        // Swapping the protocol's list is enough. The plot is not given the protocol again, yet
        // the next request finds no entry at 13 ms.
        c.protocol.setTimingEntries(&empty);
        c.shown.plot.onCursorAddRequest(QPointF(13.0, 0.0));
        QCOMPARE(c.shown.plot.getCursors().size(), std::size_t(2));
        QCOMPARE(added.count(), 2);
    }

    void deletingACursorRenumbersTheRestAndSendsTheMap()
    {
        CursorSetup c;
        for (double x : {5.0, 15.0, 25.0, 35.0}) {
            c.shown.plot.onCursorAddRequest(QPointF(x, 0.0));
        }
        QPointer<FakeProtocolCursor> deleted = c.cursor(1);
        QSignalSpy removed(&c.shown.plot, &ProtocolPlot::removeCursors);
        c.shown.plot.onCursorDeleteRequest(1);
        QCOMPARE(removed.count(), 1);
        // The map is indexed by the old position and holds the new one, with -1 for the deleted
        // cursor: old 2 becomes 1 and old 3 becomes 2.
        QCOMPARE(removed.at(0).at(0).value<QVector<int>>(), (QVector<int>{0, -1, 1, 2}));
        QCOMPARE(c.shown.plot.getCursors().size(), std::size_t(3));
        QCOMPARE(c.cursor(1)->number, 2);
        QCOMPARE(c.cursor(2)->number, 3);
        QCOMPARE(c.cursor(1)->x, 25.0);
        // The marker is hidden at once, but the object must still exist here; its deletion waits
        // until events are processed.
        QVERIFY(!deleted->visible);
        QCoreApplication::processEvents();
        QVERIFY(deleted.isNull());
        // An index out of range deletes nothing.
        c.shown.plot.onCursorDeleteRequest(3);
        QCOMPARE(removed.count(), 1);
    }

    void aCursorDraggedBelowThePlotGoesToTheBin()
    {
        // The last move before the release decides. The limit lies between the cases: 25 pixels
        // below the plot deletes, 15 pixels does not.
        struct Case {
            double lastPixels;
            bool deleted;
        };
        for (const Case k : {Case{25.0, true}, Case{15.0, false}}) {
            CursorSetup c;
            c.shown.plot.onCursorAddRequest(QPointF(15.0, 0.0));
            QSignalSpy bin(&c.shown.plot, &ProtocolPlot::openCursorBin);
            QSignalSpy moved(&c.shown.plot, &ProtocolPlot::moveCursors);
            QSignalSpy removed(&c.shown.plot, &ProtocolPlot::removeCursors);
            c.shown.plot.onCursorMoving(QPointF(15.0, 0.0));
            QCOMPARE(c.shown.plot.canvas()->cursor().shape(), Qt::ClosedHandCursor);
            c.shown.plot.onCursorMoving(c.below(16.0, 25.0));
            // At 15 pixels this move closes the bin again; at 25 it stays open and the release
            // closes it. Either way the signal comes twice, true and then false.
            c.shown.plot.onCursorMoving(c.below(17.0, k.lastPixels));
            // The rectangle's far corner is the release point, x = 17, and 17 - 10 gives the
            // offset 7.
            c.shown.plot.onCursorMoveRequest(QRectF(QPointF(15.0, 0.0), c.below(17.0, 0.0)));
            QCOMPARE(bin.count(), 2);
            QCOMPARE(bin.at(0).at(0).toBool(), true);
            QCOMPARE(bin.at(1).at(0).toBool(), false);
            QCOMPARE(c.shown.plot.getCursors().empty(), k.deleted);
            QCOMPARE(removed.count(), k.deleted ? 1 : 0);
            QCOMPARE(moved.count(), k.deleted ? 0 : 1);
            if (!k.deleted) {
                // Placed where the pointer was released, on the entry there.
                QCOMPARE(c.cursor(0)->entry, &c.entries[1]);
                QCOMPARE(c.cursor(0)->offset, 7.0);
            }
        }
    }

    void aDragAwayFromEveryCursorMovesNothing()
    {
        CursorSetup c;
        c.shown.plot.onCursorAddRequest(QPointF(15.0, 0.0));
        QSignalSpy moved(&c.shown.plot, &ProtocolPlot::moveCursors);
        // The first move settles what a drag holds. There is no cursor at 60 ms, so this drag
        // holds nothing until its release, which also clears that state for the next one.
        c.shown.plot.onCursorMoving(QPointF(60.0, 0.0));
        QCOMPARE(c.shown.plot.canvas()->cursor().shape(), Qt::ForbiddenCursor);
        c.shown.plot.onCursorMoving(QPointF(15.0, 0.0)); // onto a cursor, too late
        c.shown.plot.onCursorMoveRequest(QRectF(15.0, 0.0, 5.0, 1.0));
        QCOMPARE(moved.count(), 0);
        QCOMPARE(c.cursor(0)->x, 15.0);
        // The next drag starts afresh.
        c.shown.plot.onCursorMoving(QPointF(15.0, 0.0));
        c.shown.plot.onCursorMoving(QPointF(18.0, 0.0));
        c.shown.plot.onCursorMoveRequest(QRectF(15.0, 0.0, 3.0, 1.0));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(c.cursor(0)->x, 18.0);
    }

    void aRightClickOpensOnlyTheCursorUnderIt()
    {
        CursorSetup c;
        c.shown.plot.onCursorOpenPropertiesRequest(QPointF(15.0, 0.0)); // no cursor yet
        for (double x : {5.0, 15.0, 25.0}) {
            c.shown.plot.onCursorAddRequest(QPointF(x, 0.0));
        }
        c.shown.plot.onCursorOpenPropertiesRequest(QPointF(60.0, 0.0)); // away from all
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(c.cursor(i)->dialogsOpened, 0);
        }
        // Half a millisecond off still counts as a hit: with 100 ms across at most 400 pixels that
        // is 2 pixels or less.
        c.shown.plot.onCursorOpenPropertiesRequest(QPointF(15.5, 0.0));
        QCOMPARE(c.cursor(1)->dialogsOpened, 1);
        // Navigation wraps around.
        c.shown.plot.onCursorOpenPropertiesRequest(-1);
        QCOMPARE(c.cursor(2)->dialogsOpened, 1);
        c.shown.plot.onCursorOpenPropertiesRequest(3);
        QCOMPARE(c.cursor(0)->dialogsOpened, 1);
        // A cursor's own request reaches the plot.
        emit c.cursor(1)->cursorOpenPropertiesRequest(0);
        QCOMPARE(c.cursor(0)->dialogsOpened, 2);
        QSignalSpy edited(&c.shown.plot, &ProtocolPlot::editCursors);
        emit c.cursor(0)->propertiesAccepted();
        QCOMPARE(edited.count(), 1);
    }

    void loadedCursorsStandOnTheirInstancesOrAreDropped()
    {
        CursorSetup c;
        // A saved cursor names its item, repetition and sweep. Its xValue of 27 ms is a position
        // on the whole axis, so on item 2, which starts at 20, the offset is 7.
        YAML::Cursor onItem;
        onItem.xValue = 27.0;
        onItem.itemIdx = 2;
        onItem.repetitionIdx = 0;
        onItem.sweepIdx = 0;
        YAML::Cursor missing = onItem;
        missing.itemIdx = 9;
        QSignalSpy added(&c.shown.plot, &ProtocolPlot::addCursors);
        c.shown.plot.addYamlCursors({onItem, missing});
        QCOMPARE(added.count(), 1);
        QCOMPARE(c.shown.plot.getCursors().size(), std::size_t(1));
        QCOMPARE(c.cursor(0)->entry, &c.entries[2]);
        QCOMPARE(c.cursor(0)->offset, 7.0);
        const std::vector<YAML::Cursor> saved = c.shown.plot.getYamlCursors();
        QCOMPARE(saved.size(), std::size_t(1));
        QCOMPARE(saved[0].itemIdx, 2);
    }

    void relocationKeepsFoundCursorsAndDropsTheRest()
    {
        CursorSetup c;
        for (double x : {5.0, 15.0, 25.0}) {
            c.shown.plot.onCursorAddRequest(QPointF(x, 0.0));
        }
        for (int i = 0; i < 3; ++i) {
            c.cursor(i)->settings.itemIdx = i;
        }
        c.cursor(1)->refuseRelocation = true;
        QSignalSpy removed(&c.shown.plot, &ProtocolPlot::removeCursors);
        // Setting the same protocol again starts the relocation. A cursor that can't be placed is
        // removed with the same kind of map as a deletion: 0 stays, 1 goes, 2 becomes 1.
        c.shown.plot.setProtocolWidget(&c.protocol);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).value<QVector<int>>(), (QVector<int>{0, -1, 1}));
        QCOMPARE(c.cursor(1)->number, 2);
        QCOMPARE(c.cursor(1)->entry, &c.entries[2]);

        // With nothing drawn the cursors stay as they are.
        ProtocolTimingList empty;
        // An empty drawing must not cost the user the cursors. The signal still goes out, so an
        // empty map does not mean that they are gone.
        c.protocol.setTimingEntries(&empty);
        c.shown.plot.setProtocolWidget(&c.protocol);
        QCOMPARE(removed.count(), 2);
        QVERIFY(removed.at(1).at(0).value<QVector<int>>().isEmpty());
        QCOMPARE(c.shown.plot.getCursors().size(), std::size_t(2));
    }

    void hidingTheCursorsHidesEveryMarker()
    {
        CursorSetup c;
        c.shown.plot.onCursorAddRequest(QPointF(5.0, 0.0));
        c.shown.plot.setCursorsVisible(false);
        QVERIFY(!c.cursor(0)->visible);
        c.shown.plot.setCursorsVisible(true);
        QVERIFY(c.cursor(0)->visible);
    }

private:
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

// Creates the QApplication before the test object. The .moc include below is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(ProtocolPlotTest)
#include "ProtocolPlotTest.moc"
