// The zoom model of the interactive plots: the zoom stack, axis ranges and
// their prefix changes, shifts and zooms (log10 geometry on the spectrum),
// fitting to data, and what it does with input that is not finite.
#include "view/BigPlotModel.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Checks the zoom model without a window: it holds a range for each axis and a stack of zoomed
// rectangles. getZoomRect(0) reads the current rectangle, 1 pops one zoom and 2 resets to the axis
// ranges. shiftedRect() and zoomedRect() just compute a new rectangle, which takes effect when it
// is given to zoomTo(). The cases in table() each get a fresh model, while the other two tests
// follow one model through a series of calls.
constexpr int yLeft = Rect4::YLeft;
constexpr int yRight = Rect4::YRight;
constexpr int xBottom = Rect4::XBottom;

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

RangedMeasurement_t range(double min, double max, double step, int32_t prefix, const char* unit)
{
    return RangedMeasurement_t(min, max, step, prefix, unit);
}

// Takes the rectangle by value and replaces one interval, so calls can be nested to set two axes.
// Axes that are not named keep what they had, which is [0, 1000] in a default Rect4.
Rect4 rectWith(int axis, double lo, double hi, Rect4 rect = Rect4())
{
    rect[axis] = QwtInterval(lo, hi);
    return rect;
}

// A gap-free model with x [0, 2] s and y [-100, 100] nA ranges.
void setGapFreeRanges(BigPlotModel& model)
{
    model.setAxisRange(xBottom, range(0.0, 2.0, 0.001, PrefixNone, "s"));
    model.setAxisRange(yLeft, range(-100.0, 100.0, 0.01, PrefixNano, "A"));
}

// With 17 significant digits two different doubles print differently, so a failed exact compare
// shows which end is off.
QString show(const QwtInterval& i)
{
    return QString("[%1, %2]").arg(i.minValue(), 0, 'g', 17).arg(i.maxValue(), 0, 'g', 17);
}

// Exact equality where the arithmetic is exact, relative 1e-12 elsewhere.
bool same(const QwtInterval& got, double lo, double hi, bool exact)
{
    if (exact) {
        return got.minValue() == lo && got.maxValue() == hi;
    }
    const auto near = [](double a, double b) {
        // The tolerance grows with the expected value but does not fall below 1e-12. An expected
        // end of 0 would otherwise have a tolerance of 0 and demand exact equality.
        return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
    };
    return near(got.minValue(), lo) && near(got.maxValue(), hi);
}

} // namespace

// A macro and not a function, so that a failure is reported at the line of the check and returns
// from the code that holds it. Inside a case of table() that is the lambda, not the test itself.
#define CHECK_INTERVAL(got, lo, hi, exact)                                                         \
    QVERIFY2(same((got), (lo), (hi), (exact)),                                                     \
        qPrintable(show(got) + " expected " + show(QwtInterval((lo), (hi)))))

// Keeps no state between tests: the models are local to them, so no init() is needed.
class BigPlotModelTest : public QObject {
    Q_OBJECT

private slots:
    void table();
    void rangePrefixChangeRescalesTheStoredRange();
    void nonFiniteInputLeavesTheModelAsItWas();
};

void BigPlotModelTest::table()
{
    // The name is what a failure reports. The kind is fixed when the model is made, and it decides
    // how shifts and zooms of an axis are computed.
    struct Case {
        const char* name;
        PlotKind kind;
        std::function<void(BigPlotModel&)> check;
    };
    // clang-format off
    const Case cases[] = {
        {"a fresh model shows four times [0, 1000]", PlotKind::GapFree, [](BigPlotModel& m) {
            QCOMPARE(m.getZoomRect(0), Rect4());
            for (int axis = 0; axis < Rect4::AxesNum; ++axis) {
                CHECK_INTERVAL(m.getZoomRect(0)[axis], 0.0, 1000.0, true);
            }
        }},
        {"the first range of an axis becomes its interval", PlotKind::GapFree, [](BigPlotModel& m) {
            setGapFreeRanges(m);
            CHECK_INTERVAL(m.getZoomRect(0)[xBottom], 0.0, 2.0, true);
            CHECK_INTERVAL(m.getZoomRect(0)[yLeft], -100.0, 100.0, true);
        }},
        {"a pop of an empty stack resets", PlotKind::GapFree, [](BigPlotModel& m) {
            setGapFreeRanges(m);
            m.zoomTo(rectWith(yLeft, -5.0, 5.0, m.getZoomRect(0)));
            // Called for its effect: the result is dropped and the one zoom comes off the stack.
            m.getZoomRect(1);
            QCOMPARE(m.zoomStackDepth(), 0);
            m.zoomTo(rectWith(xBottom, 0.0, 0.5, rectWith(yLeft, 1.0, 2.0)));
            // Pushed by zoomTo and taken off by the pop.
            QCOMPARE(m.zoomStackDepth(), 1);
            m.getZoomRect(1);
            // The pop before this one emptied the stack. This one finds nothing to take off and
            // falls back to the axis ranges.
            const Rect4 reset = m.getZoomRect(1);
            CHECK_INTERVAL(reset[xBottom], 0.0, 2.0, true);
            CHECK_INTERVAL(reset[yLeft], -100.0, 100.0, true);
            QCOMPARE(m.zoomStackDepth(), 0);
        }},
        {"two zooms pop back in order, a third pop resets", PlotKind::IvGraph, [](BigPlotModel& m) {
            setGapFreeRanges(m);
            const Rect4 start = m.getZoomRect(0);
            const Rect4 first = rectWith(yLeft, -50.0, 50.0, start);
            const Rect4 second = rectWith(xBottom, 0.5, 1.0, first);
            m.zoomTo(first);
            m.zoomTo(second);
            QCOMPARE(m.getZoomRect(0), second);
            QCOMPARE(m.getZoomRect(1), first);
            QCOMPARE(m.getZoomRect(1), start);
            // The stack is empty by now. This third pop is a reset, and it gives the starting
            // rectangle because the ranges have not changed since.
            QCOMPARE(m.getZoomRect(1), start);
            QCOMPARE(m.getZoomRect(0), start);
        }},
        {"the stack has no depth limit", PlotKind::GapFree, [](BigPlotModel& m) {
            for (int i = 1; i <= 1000; ++i) {
                m.zoomTo(rectWith(yLeft, 0.0, i));
            }
            QCOMPARE(m.zoomStackDepth(), 1000);
            CHECK_INTERVAL(m.getZoomRect(1)[yLeft], 0.0, 999.0, true);
        }},
        {"reset empties the stack and returns to the ranges", PlotKind::GapFree, [](BigPlotModel& m) {
            setGapFreeRanges(m);
            m.zoomTo(rectWith(yLeft, 1.0, 2.0));
            m.zoomTo(rectWith(yLeft, 1.0, 3.0));
            // The argument 2 drops both zooms in one call and returns to the axis ranges.
            const Rect4 reset = m.getZoomRect(2);
            CHECK_INTERVAL(reset[yLeft], -100.0, 100.0, true);
            CHECK_INTERVAL(reset[xBottom], 0.0, 2.0, true);
            QCOMPARE(m.zoomStackDepth(), 0);
        }},
        {"a linear shift by +120 moves down by 1.2 % of the width", PlotKind::IvGraph, [](BigPlotModel& m) {
            m.zoomTo(rectWith(yLeft, 0.0, 1000.0));
            // The shift is the delta divided by 10000, times the width: 1000 * 0.012 = 12. A
            // positive delta lowers both ends.
            CHECK_INTERVAL(m.shiftedRect(yLeft, 120)[yLeft], -12.0, 988.0, true);
            CHECK_INTERVAL(m.shiftedRect(yLeft, -120)[yLeft], 12.0, 1012.0, true);
            // The model itself does not move.
            CHECK_INTERVAL(m.getZoomRect(0)[yLeft], 0.0, 1000.0, true);
        }},
        {"a spectrum shift of [10, 1000] by +120 is done in log10", PlotKind::Spectrum, [](BigPlotModel& m) {
            m.zoomTo(rectWith(xBottom, 10.0, 1000.0));
            // In log10 the interval is [1, 3] with a width of 2. The shift is 2 * 0.012 = 0.024,
            // which gives [0.976, 2.976] before going back to powers of ten.
            CHECK_INTERVAL(m.shiftedRect(xBottom, 120)[xBottom],
                std::pow(10.0, 0.976), std::pow(10.0, 2.976), false);
        }},
        {"a gap-free x zoom of [0, 2] scales about 0", PlotKind::GapFree, [](BigPlotModel& m) {
            m.zoomTo(rectWith(xBottom, 0.0, 2.0));
            // The size of the delta divided by 100 is the factor. +120 divides the width by 1.2
            // and gives an end of 1.6667; -120 multiplies it and gives 2.4. The pointer at 1.5
            // plays no part, since 0 stays in place.
            CHECK_INTERVAL(m.zoomedRect(xBottom, 120, QPointF(1.5, 0.0))[xBottom],
                0.0, 2.0 / 1.2, false);
            CHECK_INTERVAL(m.zoomedRect(xBottom, -120, QPointF(1.5, 0.0))[xBottom],
                0.0, 2.4, false);
            QVERIFY(std::fabs(m.zoomedRect(xBottom, 120, {})[xBottom].maxValue() - 1.6667) < 1e-4);
        }},
        {"a y zoom keeps the value under the pointer in place", PlotKind::GapFree, [](BigPlotModel& m) {
            m.zoomTo(rectWith(yRight, 0.0, 100.0, rectWith(yLeft, 0.0, 100.0)));
            // The factor is 2 and the pointer is at 40. Its distances to the ends, 40 and 60,
            // shrink to 20 and 30, which gives [20, 70].
            CHECK_INTERVAL(m.zoomedRect(yLeft, 200, QPointF(0.0, 40.0))[yLeft], 20.0, 70.0, true);
            // The same distances doubled are 80 and 120, which gives [-40, 160].
            CHECK_INTERVAL(m.zoomedRect(yRight, -200, QPointF(0.0, 40.0))[yRight], -40.0, 160.0, true);
        }},
        {"a spectrum x zoom is about the pointer in log10", PlotKind::Spectrum, [](BigPlotModel& m) {
            m.zoomTo(rectWith(xBottom, 10.0, 1000.0));
            // In log10 the interval is [1, 3] and the pointer is at 2. Halving both distances
            // gives [1.5, 2.5].
            CHECK_INTERVAL(m.zoomedRect(xBottom, 200, QPointF(100.0, 1.0))[xBottom],
                std::pow(10.0, 1.5), std::pow(10.0, 2.5), false);
        }},
        {"xTop scales about 0", PlotKind::IvGraph, [](BigPlotModel& m) {
            // About the pointer at 500 the result would be [250, 750]. This axis keeps 0 in place
            // instead.
            CHECK_INTERVAL(m.zoomedRect(Rect4::XTop, 200, QPointF(500.0, 500.0))[Rect4::XTop],
                0.0, 500.0, true);
        }},
        {"a zoom with a delta of 0 changes nothing", PlotKind::GapFree, [](BigPlotModel& m) {
            m.zoomTo(rectWith(xBottom, 0.0, 2.0, rectWith(yLeft, -1.0, 1.0)));
            for (int axis = 0; axis < Rect4::AxesNum; ++axis) {
                // By the rule used above, a delta of 0 would mean a factor of 0, so it is a case
                // of its own: the current rectangle comes back, whichever axis is asked for.
                QCOMPARE(m.zoomedRect(axis, 0, QPointF(1.0, 0.5)), m.getZoomRect(0));
            }
            QCOMPARE(m.zoomStackDepth(), 1);
        }},
        {"the first log range starts at max / 1e15", PlotKind::Spectrum, [](BigPlotModel& m) {
            m.setLogAxisRange(xBottom, range(0.0, 1000.0, 1.0, PrefixNone, "Hz"));
            // A minimum of 0 has no logarithm, so it is replaced by 1000 / 1e15 = 1e-12, both in
            // the shown interval and in the stored range.
            CHECK_INTERVAL(m.getZoomRect(0)[xBottom], 1000.0 / 1e15, 1000.0, true);
            QCOMPARE(m.getAxisRange(xBottom).min, 1000.0 / 1e15);
            // A maximum not above 0 has no logarithm: ignored.
            m.setLogAxisRange(xBottom, range(0.0, 0.0, 1.0, PrefixKilo, "Hz"));
            m.setLogAxisRange(xBottom, range(-5.0, -1.0, 1.0, PrefixKilo, "Hz"));
            CHECK_INTERVAL(m.getZoomRect(0)[xBottom], 1000.0 / 1e15, 1000.0, true);
            // Both refused ranges came in PrefixKilo, so a range stored in part would show here as
            // a changed prefix.
            QCOMPARE(m.getAxisRange(xBottom).prefix, int32_t(PrefixNone));
        }},
        {"a log range in another prefix rescales the shown interval", PlotKind::Spectrum, [](BigPlotModel& m) {
            m.setLogAxisRange(yLeft, range(0.0, 1.0, 0.001, PrefixNano, "A^2/Hz"));
            m.zoomTo(rectWith(yLeft, 0.001, 0.5));
            m.setLogAxisRange(yLeft, range(0.0, 1000.0, 1.0, PrefixPico, "A^2/Hz"));
            // Going from nano to pico multiplies by 1000, so the zoom on [0.001, 0.5] becomes [1,
            // 500] and still covers the same physical values.
            CHECK_INTERVAL(m.getZoomRect(0)[yLeft], 1.0, 500.0, true);
            CHECK_INTERVAL(m.getZoomRect(2)[yLeft], 1000.0 / 1e15, 1000.0, true);
        }},
        {"fitting to new data empties the stack; the same data changes nothing", PlotKind::IvGraph, [](BigPlotModel& m) {
            setGapFreeRanges(m);
            m.zoomTo(rectWith(yLeft, 1.0, 2.0));
            // The arguments are the ends of x and then those of y. They go to xBottom and yLeft;
            // yRight keeps its interval.
            const Rect4 fitted = m.setDataRect(-80.0, 60.0, -3.0, 7.0);
            CHECK_INTERVAL(fitted[xBottom], -80.0, 60.0, true);
            CHECK_INTERVAL(fitted[yLeft], -3.0, 7.0, true);
            CHECK_INTERVAL(fitted[yRight], 0.0, 1000.0, true);
            QCOMPARE(m.zoomStackDepth(), 0);
            // Puts one zoom on the stack so that the next call can show the difference: a real fit
            // would empty the stack, repeated data leaves its depth at 1.
            m.zoomTo(fitted);
            QCOMPARE(m.setDataRect(-80.0, 60.0, -3.0, 7.0), fitted);
            QCOMPARE(m.zoomStackDepth(), 1);
            // The ranges stay: a reset returns to them.
            CHECK_INTERVAL(m.getZoomRect(2)[yLeft], -100.0, 100.0, true);
        }},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A new model for each case, so no range or zoom carries over from the one before.
        BigPlotModel model(c.kind);
        c.check(model);
        // A failed check leaves just the lambda, and control comes back here. Without this
        // question the loop would go on, and the report would not name the case.
        if (QTest::currentTestFailed()) {
            QFAIL(c.name);
        }
    }
}

// A zoomed current axis in nA seen in pA: the interval and the stored range
// move to the new prefix; a repeated identical range changes nothing.
void BigPlotModelTest::rangePrefixChangeRescalesTheStoredRange()
{
    BigPlotModel model(PlotKind::GapFree);
    setGapFreeRanges(model);
    model.zoomTo(rectWith(yLeft, -2.0, 4.0, model.getZoomRect(0)));

    // The step and the unit differ from the stored ones, so the checks below can tell that neither
    // of them is taken over when the prefix changes.
    const RangedMeasurement_t pico = range(-100000.0, 100000.0, 5.0, PrefixPico, "nA-as-stored");
    model.setAxisRange(yLeft, pico);
    // One nA is 1000 pA, so the zoom on [-2, 4] becomes [-2000, 4000].
    CHECK_INTERVAL(model.getZoomRect(0)[yLeft], -2000.0, 4000.0, true);
    const RangedMeasurement_t stored = model.getAxisRange(yLeft);
    QCOMPARE(stored.min, -100000.0);
    QCOMPARE(stored.max, 100000.0);
    // The old step re-expressed in the new prefix, not the new range's step.
    QCOMPARE(stored.step, 0.01 * 1000.0);
    QCOMPARE(stored.prefix, int32_t(PrefixPico));
    QCOMPARE(QString::fromStdString(stored.unit), QString("A"));
    // Rescaling changes the current zoom in place and does not push a new one.
    QCOMPARE(model.zoomStackDepth(), 1);

    // The same range once more, as stored: nothing moves.
    RangedMeasurement_t again = stored;
    model.setAxisRange(yLeft, again);
    CHECK_INTERVAL(model.getZoomRect(0)[yLeft], -2000.0, 4000.0, true);

    // Back to nA divides by 1000, and a same-prefix range only replaces the
    // ends.
    model.setAxisRange(yLeft, range(-100.0, 100.0, 0.01, PrefixNano, "A"));
    CHECK_INTERVAL(model.getZoomRect(0)[yLeft], -2.0, 4.0, true);
    model.setAxisRange(yLeft, range(-50.0, 50.0, 0.01, PrefixNano, "A"));
    CHECK_INTERVAL(model.getZoomRect(0)[yLeft], -2.0, 4.0, true);
    // The reset shows that the range did change underneath the zoom, which stayed at [-2, 4].
    CHECK_INTERVAL(model.getZoomRect(2)[yLeft], -50.0, 50.0, true);
}

// A refused call must change nothing at all, so the rectangle, the stack depth and the stored
// range are each checked at the end.
void BigPlotModelTest::nonFiniteInputLeavesTheModelAsItWas()
{
    BigPlotModel model(PlotKind::GapFree);
    setGapFreeRanges(model);
    model.zoomTo(rectWith(yLeft, -5.0, 5.0, model.getZoomRect(0)));
    // The last valid state. A NaN that got into the model would make the later compares with it
    // fail, since NaN is not equal to anything.
    const Rect4 before = model.getZoomRect(0);

    // One bad end is enough to refuse the whole rectangle, even though its other intervals are
    // valid.
    model.zoomTo(rectWith(yLeft, notANumber, 5.0, before));
    model.zoomTo(rectWith(xBottom, 0.0, infinity, before));
    // Given in pico while the stored range is in nano: had the range been accepted, the interval
    // would have grown by 1000 and the prefix would have changed.
    model.setAxisRange(yLeft, range(-infinity, 100.0, 0.01, PrefixPico, "A"));
    model.setAxisRange(yLeft, range(-100.0, 100.0, notANumber, PrefixPico, "A"));
    model.setLogAxisRange(yLeft, range(0.0, notANumber, 0.01, PrefixPico, "A"));
    // A refused fit returns the current rectangle instead of an empty one, so the caller can go on
    // using the result.
    QCOMPARE(model.setDataRect(0.0, notANumber, -1.0, 1.0), before);
    QCOMPARE(model.setDataRect(0.0, 1.0, -infinity, 1.0), before);
    // The axes are numbered 0 to 3. Calls with 7, 9 or -1 must leave the model alone or return the
    // current rectangle.
    model.setAxisRange(7, range(0.0, 1.0, 0.1, PrefixNone, "V"));

    QCOMPARE(model.getZoomRect(0), before);
    QCOMPARE(model.zoomStackDepth(), 1);
    QCOMPARE(model.getAxisRange(yLeft).prefix, int32_t(PrefixNano));
    QCOMPARE(model.getAxisRange(yLeft).min, -100.0);
    QCOMPARE(model.shiftedRect(9, 120), before);
    QCOMPARE(model.zoomedRect(-1, 120, {}), before);
}

// The model needs no window, so a main() without the GUI application is enough, and the test can
// run without a display.
QTEST_GUILESS_MAIN(BigPlotModelTest)
#include "BigPlotModelTest.moc"
