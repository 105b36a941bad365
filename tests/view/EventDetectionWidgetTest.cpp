// The event-detection view: its fields, scales and labels with the
// controller's defaults, the direction, the maximum duration and amplitude
// edits and what they emit, the value labels, the unit of a range, setters
// that emit nothing and are clamped, the histograms, the recording controls
// and the events folder with its settings.
#include "view/EventDetectionWidget.h"
#include "support/GuiTestEnvironment.h"
#include "view/BasePlot.h"
#include "view/ImageResources.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

#include <qwt_plot_barchart.h>
#include <qwt_scale_engine.h>
#include <qwt_text_label.h>

#include <limits>
#include <memory>

namespace {

// The current range of the controller's defaults: -200 to 200 pA.
RangedMeasurement_t picoRange()
{
    return RangedMeasurement_t(-200.0, 200.0, 0.01, PrefixPico, "A");
}

// Built as the controller builds it for a sampling rate of 200 kHz.
std::unique_ptr<EventDetectionWidget> makeView(int direction = 0)
{
    const double fs = 200000.0;
    // With fs at 200000 the cutoff may go up to 100000 Hz and starts at 50000 Hz, and the maximum
    // amplitude starts at 200 / 10 = 20 pA. The first 200 is the duration bins, the second the
    // amplitude bins.
    return std::make_unique<EventDetectionWidget>(fs * 0.5, Measurement_t(10.0, PrefixMicro, "s"),
        Measurement_t(500.0, PrefixMicro, "s"), 200.0, 200.0, fs * 0.25, picoRange(),
        picoRange().max / 10.0, 3.0, direction);
}

// Ends the whole run through qFatal when the name or type does not match, so callers can
// dereference the result. Use findChild directly where a missing child is a valid answer.
template <typename T> T* child(const QWidget& view, const char* name)
{
    T* found = view.findChild<T*>(name);
    if (found == nullptr) {
        qFatal("no child %s", name);
    }
    return found;
}

QString labelText(const QWidget& view, const char* name)
{
    return child<QLabel>(view, name)->text();
}

// The text of one of a plot's corner labels ("labelA", "labelB", "labelC").
QString cornerText(const BasePlot& plot, const char* name)
{
    // The search starts at the plot, because each plot has labels of the same names. The first
    // text() gives a QwtText, the second its string.
    return child<QwtTextLabel>(plot, name)->text().text();
}

struct Interval {
    double min;
    double max;
};

// Reads the scale that Qwt has in force. A new setAxisScale shows here once the plot has updated
// its axes, so the view must have done that before the test looks.
Interval axis(const QwtPlot& plot, int axisId)
{
    const QwtInterval i = plot.axisInterval(axisId);
    return {i.minValue(), i.maxValue()};
}

// Looks at the scale engine, not at the interval: an inverted axis is told by this attribute,
// whichever way its limits were given.
bool inverted(const QwtPlot& plot)
{
    return plot.axisScaleEngine(QwtPlot::yLeft)->testAttribute(QwtScaleEngine::Inverted);
}

// Gives the chart only when the plot holds exactly one. A view that attached another chart with
// each histogram would yield null here. The cast fits because the list is filtered by the item
// type.
QwtPlotBarChart* bars(const QwtPlot& plot)
{
    const QwtPlotItemList items = plot.itemList(QwtPlotItem::Rtti_PlotBarChart);
    return items.size() == 1 ? static_cast<QwtPlotBarChart*>(items.first()) : nullptr;
}

// The prefix is written as its number, so 1000 microseconds read "1000 3 s" and a change of unit
// shows in the log even when the value is the same.
QString measurementText(const Measurement_t& m)
{
    return QString::number(m.value) + " " + QString::number(m.prefix) + " "
        + QString::fromStdString(m.unit);
}

// Every signal of the view, in the order it came, with its arguments. The
// connections end with the log (a focused field finishes its editing when the
// view goes).
struct Emitted {
    // Declare the log after the view: it then hears nothing from the construction and is destroyed
    // first. Numbers are written with up to six significant digits, enough for the values typed in
    // the tests.
    explicit Emitted(EventDetectionWidget& view)
    {
        using V = EventDetectionWidget;
        QObject::connect(&view, &V::startPressed, &context, [this]() { log << "start"; });
        QObject::connect(&view, &V::stopPressed, &context, [this]() { log << "stop"; });
        QObject::connect(&view, &V::minDurationChanged, &context,
            [this](Measurement_t m) { log << "minDuration " + measurementText(m); });
        QObject::connect(&view, &V::maxDurationChanged, &context,
            [this](Measurement_t m) { log << "maxDuration " + measurementText(m); });
        QObject::connect(&view, &V::maxAmplitudeChanged, &context,
            [this](double a) { log << "maxAmplitude " + QString::number(a); });
        QObject::connect(&view, &V::amplitudeBinsChanged, &context,
            [this](int n) { log << "amplitudeBins " + QString::number(n); });
        QObject::connect(&view, &V::durationBinsChanged, &context,
            [this](int n) { log << "durationBins " + QString::number(n); });
        QObject::connect(&view, &V::cutoffFrequencyChanged, &context,
            [this](double f) { log << "cutoff " + QString::number(f); });
        QObject::connect(&view, &V::stdMultiplierChanged, &context,
            [this](double x) { log << "stdMultiplier " + QString::number(x); });
        QObject::connect(&view, &V::sigEventDirectionChanged, &context,
            [this](EventsDirection d) { log << "direction " + QString::number(d); });
        QObject::connect(
            &view, &V::recordingStarted, &context, [this]() { log << "recordingStarted"; });
        QObject::connect(
            &view, &V::recordingStopped, &context, [this]() { log << "recordingStopped"; });
    }
    QStringList log;
    // Receiver of the connections. It is declared after log and so destroyed before it, which
    // keeps a late signal from writing into a destroyed list.
    QObject context;
};

// Types a value into a field and leaves it for another widget, as a user
// does; the view must be the active window.
void enter(QAbstractSpinBox* field, const QString& text)
{
    field->setFocus();
    // selectAll leaves out the suffix, so the typed digits replace the old number and the unit
    // stays.
    field->selectAll();
    QTest::keyClicks(field, text);
    // Moving the focus away makes the field emit editingFinished. The combo box serves as the
    // place to go because receiving the focus does not change its index.
    field->window()->findChild<QComboBox*>("directionCombo")->setFocus();
}

} // namespace

// The tests share one environment that stands in for dialogs and folder opening and keeps a record
// of them. Each test makes its own view, so fields and plots start from the defaults.
class EventDetectionWidgetTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test and after the QApplication exists.
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }
    // Runs before each test, so records and choices of one test cannot reach the next. Removing
    // the folder lets the events-folder test prove that the view does not create it.
    void init()
    {
        env->reset();
        QDir(env->homePath() + "/TAVU").removeRecursively();
    }

    void controllerDefaultsWithAPicoampereRange()
    {
        auto view = makeView();
        // One table for both kinds of field: the numbers are doubles and are cast to int for the
        // whole-number boxes, where they are exact.
        const struct {
            const char* field;
            double value;
            double minimum;
            double maximum;
            const char* suffix;
        } fields[] = {
            {"minDurationField", 10, 0, 100000, "us"},
            {"maxDurationField", 500, 0, 100000, "us"},
            {"amplitudeBinsField", 200, 2, 5000, ""},
            {"durationBinsField", 200, 2, 5000, ""},
            {"maxAmplitudeField", 20, 0, 200, "pA"},
            {"cutoffFrequencyField", 50000, 100, 100000, "Hz"},
            {"stdMultiplierField", 3, 1, 100000, ""},
        };
        for (const auto& f : fields) {
            const QString name(f.field);
            // Null for the two bin fields, which are QSpinBox; they go to the other branch. A name
            // that fits neither type ends the run in child.
            if (auto* real = view->findChild<QDoubleSpinBox*>(f.field)) {
                QCOMPARE(real->value(), f.value);
                QCOMPARE(real->minimum(), f.minimum);
                QCOMPARE(real->maximum(), f.maximum);
                QCOMPARE(real->suffix(), QString(f.suffix));
                QCOMPARE(real->decimals(), 2);
                QCOMPARE(real->singleStep(), 1.0);
            } else {
                auto* whole = child<QSpinBox>(*view, f.field);
                QCOMPARE(whole->value(), static_cast<int>(f.value));
                QCOMPARE(whole->minimum(), static_cast<int>(f.minimum));
                QCOMPARE(whole->maximum(), static_cast<int>(f.maximum));
                QCOMPARE(whole->suffix(), QString(f.suffix));
            }
        }

        const BasePlot& events = *view->getPlot();
        const BasePlot& durations = *child<BasePlot>(*view, "durationPlot");
        const BasePlot& amplitudes = *child<BasePlot>(*view, "amplitudePlot");
        // The axis reaches 5 % of the maximum amplitude beyond both ends: for 20 pA that is 21 on
        // the side of the events and 1 on the other.
        QCOMPARE(axis(events, QwtPlot::yLeft).min, -21.0);
        QCOMPARE(axis(events, QwtPlot::yLeft).max, 1.0);
        QCOMPARE(axis(events, QwtPlot::xBottom).min, 0.0);
        // The events plot spans three times the maximum duration, 3 * 500 us, while the duration
        // histogram ends at 500.
        QCOMPARE(axis(events, QwtPlot::xBottom).max, 1500.0);
        QCOMPARE(axis(durations, QwtPlot::xBottom).max, 500.0);
        // Events go down by default, so the amplitude axis is turned over; the direction test
        // checks the opposite case.
        QVERIFY(inverted(amplitudes));

        // Titles, units and the statistics before the first result.
        QCOMPARE(cornerText(durations, "labelA"), QString("[Duration Histogram]"));
        QCOMPARE(cornerText(durations, "labelB"), QString("[us]"));
        QCOMPARE(cornerText(durations, "labelC"), QString("[count]"));
        QCOMPARE(cornerText(events, "labelA"), QString("[Events]"));
        QCOMPARE(cornerText(events, "labelB"), QString("[us]"));
        QCOMPARE(cornerText(events, "labelC"), QString("[pA]"));
        QCOMPARE(cornerText(amplitudes, "labelA"), QString("[Amplitue Histogram]"));
        QCOMPARE(cornerText(amplitudes, "labelB"), QString("[count]"));
        QCOMPARE(cornerText(amplitudes, "labelC"), QString("[pA]"));
        QCOMPARE(labelText(*view, "eventsPerSecondLabel"), QString("Number of Events: "));
        QCOMPARE(labelText(*view, "totalEventsLabel"), QString("Total Number of Events: "));
        QCOMPARE(labelText(*view, "averageDurationLabel"), QString("Average Duration: "));
        QCOMPARE(labelText(*view, "averageAmplitudeLabel"), QString("Average Amplitude: "));

        auto* combo = child<QComboBox>(*view, "directionCombo");
        // The position of an entry is the direction's number, 0 for down and 1 for up, the same
        // number that makeView takes and the log shows. Reordering the entries would swap the
        // directions.
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QString("Events go down"));
        QCOMPARE(combo->itemText(1), QString("Events go up"));
        QCOMPARE(combo->currentIndex(), 0);

        // Each plot has its one bar chart before any result has arrived; bars would otherwise give
        // null here.
        QCOMPARE(bars(durations)->title().text(), QString("Upper Left Histogram"));
        QCOMPARE(bars(durations)->orientation(), Qt::Vertical);
        QCOMPARE(bars(amplitudes)->title().text(), QString("Amplitudes Histogram"));
        QCOMPARE(bars(amplitudes)->orientation(), Qt::Horizontal);

        const QString tip = child<QDoubleSpinBox>(*view, "stdMultiplierField")->toolTip();
        // Checks the number of lines and both ends, so wording in the middle can change without
        // touching the test.
        QCOMPARE(tip.split('\n').size(), 5);
        QVERIFY(tip.startsWith("The noise level is calculated using the standard deviation of "
                               "the input signal.\nThis multiplier (N) helps"));
        QVERIFY(tip.endsWith("misclassified as events."));
    }

    void signalsAndTheDirectionSlotKeepTheirOrder()
    {
        auto view = makeView();
        const QMetaObject* meta = view->metaObject();
        QStringList names;
        // Starting at methodOffset leaves out what QWidget and QObject bring along. moc lists the
        // signals first and then the slots, each in the order of their declaration, so adding,
        // renaming or moving one fails this test.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            names << meta->method(i).name();
        }
        QCOMPARE(names,
            (QStringList{"startPressed", "stopPressed", "minDurationChanged", "maxDurationChanged",
                "maxAmplitudeChanged", "amplitudeBinsChanged", "durationBinsChanged",
                "cutoffFrequencyChanged", "stdMultiplierChanged", "sigEventDirectionChanged",
                "recordingStarted", "recordingStopped", "onComboBoxIndexChanged"}));
        // Twelve signals take the offsets 0 to 11, so 12 is the slot.
        QCOMPARE(meta->method(meta->methodOffset() + 12).access(), QMetaMethod::Private);
    }

    void directionFlipsTheScaleAndTheInversion()
    {
        auto view = makeView();
        Emitted emitted(*view);
        auto* combo = child<QComboBox>(*view, "directionCombo");
        const BasePlot& amplitudes = *child<BasePlot>(*view, "amplitudePlot");

        // Unlike the setters of the view, a change of the combo box by the program is announced,
        // because the view follows the index and not the user's click.
        combo->setCurrentIndex(1);
        // The mirror image of the first scale: 21 above and 1 below, as the events now go up.
        QCOMPARE(axis(*view->getPlot(), QwtPlot::yLeft).min, -1.0);
        QCOMPARE(axis(*view->getPlot(), QwtPlot::yLeft).max, 21.0);
        QVERIFY(!inverted(amplitudes));
        QCOMPARE(emitted.log, QStringList{"direction 1"});

        combo->setCurrentIndex(0);
        QCOMPARE(axis(*view->getPlot(), QwtPlot::yLeft).min, -21.0);
        QVERIFY(inverted(amplitudes));
        QCOMPARE(emitted.log, (QStringList{"direction 1", "direction 0"}));

        // A view built for events that go up shows it.
        auto up = makeView(1);
        QCOMPARE(child<QComboBox>(*up, "directionCombo")->currentIndex(), 1);
        // The direction given to the constructor must reach the plots as well as the combo box,
        // without a change of index by the user.
        QVERIFY(!inverted(*child<BasePlot>(*up, "amplitudePlot")));
        QCOMPARE(axis(*up->getPlot(), QwtPlot::yLeft).max, 21.0);
    }

    void finishedEditsRescaleBeforeTheyEmit()
    {
        auto view = makeView();
        view->show();
        // Focus moves between fields only in the active window. Without this and the wait below,
        // the fields would not finish their edits and the log would stay empty.
        QApplication::setActiveWindow(view.get());
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        Emitted emitted(*view);
        // The bottom axis of the events plot at the moment the maximum
        // duration is announced.
        double eventsAxisAtEmission = 0.0;
        // Receiver for the probe below. It is declared after the variable that the probe writes
        // and so is destroyed before it.
        QObject watch;
        // The lambda runs inside the emission and so sees the axis as any receiver would. If the
        // view emitted first and rescaled later, it would read the old 1500.
        connect(view.get(), &EventDetectionWidget::maxDurationChanged, &watch,
            [&]() { eventsAxisAtEmission = axis(*view->getPlot(), QwtPlot::xBottom).max; });

        enter(child<QDoubleSpinBox>(*view, "maxDurationField"), "1000");
        QCOMPARE(emitted.log, QStringList{"maxDuration 1000 3 s"});
        // Three times the new maximum duration of 1000 us.
        QCOMPARE(eventsAxisAtEmission, 3000.0);
        QCOMPARE(axis(*child<BasePlot>(*view, "durationPlot"), QwtPlot::xBottom).max, 1000.0);

        emitted.log.clear();
        enter(child<QDoubleSpinBox>(*view, "maxAmplitudeField"), "50");
        QCOMPARE(emitted.log, QStringList{"maxAmplitude 50"});
        // The margin grows with the amplitude: 50 * 1.05 = 52.5 below and 50 * 0.05 = 2.5 above.
        QCOMPARE(axis(*view->getPlot(), QwtPlot::yLeft).min, -52.5);
        QCOMPARE(axis(*view->getPlot(), QwtPlot::yLeft).max, 2.5);

        // Cleared so that the list below holds just the five edits and four clicks that follow.
        emitted.log.clear();
        enter(child<QDoubleSpinBox>(*view, "minDurationField"), "20");
        enter(child<QSpinBox>(*view, "amplitudeBinsField"), "300");
        enter(child<QSpinBox>(*view, "durationBinsField"), "400");
        enter(child<QDoubleSpinBox>(*view, "cutoffFrequencyField"), "1000");
        enter(child<QDoubleSpinBox>(*view, "stdMultiplierField"), "4");
        child<QPushButton>(*view, "startButton")->click();
        child<QPushButton>(*view, "stopButton")->click();
        child<QPushButton>(*view, "recordButton")->click();
        child<QPushButton>(*view, "recordStopButton")->click();
        // One line for each action. Typing "300" sends three keys but a single signal, because the
        // fields emit when the edit is finished.
        QCOMPARE(emitted.log,
            (QStringList{"minDuration 20 3 s", "amplitudeBins 300", "durationBins 400",
                "cutoff 1000", "stdMultiplier 4", "start", "stop", "recordingStarted",
                "recordingStopped"}));
    }

    void settersChangeFieldsWithinTheirRangesAndEmitNothing()
    {
        auto view = makeView();
        Emitted emitted(*view);
        auto* cutoff = child<QDoubleSpinBox>(*view, "cutoffFrequencyField");
        view->setCutoffFrequency(20000.0);
        QCOMPARE(cutoff->value(), 20000.0);
        // A value far beyond the range ends at the field's maximum, half the sampling rate.
        view->setCutoffFrequency(1e12);
        QCOMPARE(cutoff->value(), 100000.0);
        // Lowering the maximum must also pull down the value already there, from 100000 to 5000.
        view->setMaxCutoffFrequency(5000.0);
        QCOMPARE(cutoff->maximum(), 5000.0);
        QCOMPARE(cutoff->value(), 5000.0);
        // The lower limit of 100 Hz is unaffected by the new maximum.
        view->setCutoffFrequency(1.0);
        QCOMPARE(cutoff->value(), 100.0);

        // A narrower range cuts the max amplitude to its maximum.
        view->setCurrentRange(RangedMeasurement_t(-10.0, 10.0, 0.001, PrefixNano, "A"));
        auto* maxAmplitude = child<QDoubleSpinBox>(*view, "maxAmplitudeField");
        QCOMPARE(maxAmplitude->maximum(), 10.0);
        QCOMPARE(maxAmplitude->value(), 10.0);
        QCOMPARE(maxAmplitude->suffix(), QString("nA"));
        // Covers every setter called so far: changes made by the program must not look like edits,
        // even when a value is clamped.
        QVERIFY(emitted.log.isEmpty());

        // Bin counts are truncated, and ones beyond the fields' range never
        // reach an integer conversion.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The durations arrive in other units and are shown in microseconds: 0.00001 s becomes 10
        // and 0.5 ms becomes 500. Of the counts, 200.9 loses its fraction and 1e300 ends at the
        // field's maximum of 5000.
        EventDetectionWidget odd(100000.0, Measurement_t(0.00001, PrefixNone, "s"),
            Measurement_t(0.5, PrefixMilli, "s"), 200.9, 1e300, 50000.0, picoRange(), 20.0, 3.0, 0);
        QCOMPARE(child<QSpinBox>(odd, "durationBinsField")->value(), 200);
        QCOMPARE(child<QSpinBox>(odd, "amplitudeBinsField")->value(), 5000);
        QCOMPARE(child<QDoubleSpinBox>(odd, "minDurationField")->value(), 10.0);
        QCOMPARE(child<QDoubleSpinBox>(odd, "maxDurationField")->value(), 500.0);
        // NaN and a negative count both end at 2, the smallest number of bins.
        EventDetectionWidget nanBins(100000.0, Measurement_t(10.0, PrefixMicro, "s"),
            Measurement_t(0.0, PrefixMicro, "s"), nan, -4.0, 50000.0, picoRange(), 20.0, 3.0, 0);
        QCOMPARE(child<QSpinBox>(nanBins, "durationBinsField")->value(), 2);
        QCOMPARE(child<QSpinBox>(nanBins, "amplitudeBinsField")->value(), 2);
        // A maximum duration of 0 gives empty time axes, drawn without harm.
        QCOMPARE(axis(*nanBins.getPlot(), QwtPlot::xBottom).max, 0.0);
        // Grabbing renders the view, so the plots are really drawn with an axis that runs from 0
        // to 0.
        QVERIFY(!nanBins.grab().isNull());
    }

    void valueLabelsAndTheUnitOfARange()
    {
        auto view = makeView();
        // The number is shown with six significant digits, which rounds 12.3456789 to 12.3457.
        view->setEventsPerSecond(12.3456789);
        QCOMPARE(labelText(*view, "eventsPerSecondLabel"),
            QString("Events per second: 12.3457 Event/s"));
        view->setTotalEvents(42);
        QCOMPARE(labelText(*view, "totalEventsLabel"), QString("Total Number of Events: 42"));
        // The argument is in seconds. 0.0005 is shown in milliseconds, while 0.001, set next,
        // already stays in seconds, which pins the limit between the two.
        view->setAverageDuration(0.0005);
        QCOMPARE(labelText(*view, "averageDurationLabel"), QString("Average Length: 0.5 ms"));
        view->setAverageDuration(0.001);
        QCOMPARE(labelText(*view, "averageDurationLabel"), QString("Average Length: 0.001 s"));
        // The sign is kept, and the unit is that of the current range, so the caller passes the
        // value in that unit.
        view->setAverageAmplitude(-15.25);
        QCOMPARE(
            labelText(*view, "averageAmplitudeLabel"), QString("Average Amplitude: -15.25 pA"));

        // A range without prefix: a blank before the unit.
        view->setCurrentRange(RangedMeasurement_t(-2.0, 2.0, 0.001, PrefixNone, "A"));
        QCOMPARE(child<QDoubleSpinBox>(*view, "maxAmplitudeField")->suffix(), QString(" A"));
        QCOMPARE(cornerText(*view->getPlot(), "labelC"), QString("[ A]"));
        QCOMPARE(cornerText(*child<BasePlot>(*view, "amplitudePlot"), "labelC"), QString("[ A]"));
        view->setAverageAmplitude(1.5);
        // Two blanks: one between number and unit, one that stands for the missing prefix.
        QCOMPARE(labelText(*view, "averageAmplitudeLabel"), QString("Average Amplitude: 1.5  A"));
        // A prefix index outside the list gives the unit alone.
        view->setCurrentRange(RangedMeasurement_t(-2.0, 2.0, 0.001, 42, "A"));
        QCOMPARE(cornerText(*view->getPlot(), "labelC"), QString("[A]"));
    }

    void histogramsReplaceTheirBars()
    {
        auto view = makeView();
        const BasePlot& durations = *child<BasePlot>(*view, "durationPlot");
        const BasePlot& amplitudes = *child<BasePlot>(*view, "amplitudePlot");
        // Each pair is a position on the value axis and its count. The second amplitude list runs
        // downwards, as it does for negative events.
        view->setDurationHistogram({{10, 3}, {20, 5}, {30, 1}});
        view->setAmplitudeHistogram({{-5, 2}, {-10, 4}});
        QCOMPARE(bars(durations)->dataSize(), std::size_t(3));
        // The x of the sample is the position and the y the count, so bars are placed by value and
        // not by their index.
        QCOMPARE(bars(durations)->sample(1), QPointF(20, 5));
        QCOMPARE(bars(amplitudes)->dataSize(), std::size_t(2));
        // An empty list clears the chart. Keeping the old bars would show a result that no longer
        // holds.
        view->setDurationHistogram({});
        QCOMPARE(bars(durations)->dataSize(), std::size_t(0));
    }

    void recordingDisablesExactlyTheRecordNameAndFolderControls()
    {
        auto view = makeView();
        // The comparison below loads an icon from the resources in the test itself, so they must
        // be registered first.
        loadImageResources();
        auto* record = child<QPushButton>(*view, "recordButton");
        auto* recordStop = child<QPushButton>(*view, "recordStopButton");
        auto* fileName = child<QLineEdit>(*view, "fileNameEdit");
        auto* recordPath = child<QLineEdit>(*view, "recordPathEdit");
        auto* change = child<QPushButton>(*view, "changeDirectoryButton");
        auto* goTo = child<QPushButton>(*view, "goToFolderButton");
        QCOMPARE(record->toolTip(), QString("Start the recording"));
        QCOMPARE(recordStop->toolTip(), QString("Stop the recording"));
        QCOMPARE(child<QPushButton>(*view, "startButton")->toolTip(),
            QString("Start the event detection"));
        QCOMPARE(child<QPushButton>(*view, "stopButton")->toolTip(),
            QString("Stop the event detection"));
        // Taken before recording starts, to check at the end that the button gets this very
        // picture back.
        const QImage idle = record->icon().pixmap(16, 16).toImage();

        view->setRecording(true);
        QVERIFY(!record->isEnabled());
        QVERIFY(!fileName->isEnabled());
        QVERIFY(!change->isEnabled());
        // Stopping must stay possible while recording, and so must seeing and opening the folder;
        // what would change the target of the running recording is locked.
        QVERIFY(recordStop->isEnabled());
        QVERIFY(recordPath->isEnabled());
        QVERIFY(goTo->isEnabled());
        // pixmap uses the normal mode by default, so the disabled button does not give a greyed
        // picture and the images can be compared directly.
        QCOMPARE(record->icon().pixmap(16, 16).toImage(),
            QIcon("://imgs/recording protocol.png").pixmap(16, 16).toImage());

        view->setRecording(false);
        QVERIFY(record->isEnabled());
        QVERIFY(fileName->isEnabled());
        QVERIFY(change->isEnabled());
        QCOMPARE(record->icon().pixmap(16, 16).toImage(), idle);
    }

    // The view makes no folder: the controller makes the recording's folder
    // when an event recording starts.
    void eventsFolderIsChosenAndStoredButNotMade()
    {
        const QString expected = QDir::homePath() + "/TAVU/Events/";
        // A precondition, met by the clean-up in init; without it the later check that the folder
        // is still missing would prove nothing.
        QVERIFY(!QDir(expected).exists());
        auto view = makeView();
        auto* recordPath = child<QLineEdit>(*view, "recordPathEdit");
        auto* fileName = child<QLineEdit>(*view, "fileNameEdit");
        QCOMPARE(recordPath->text(), expected);
        // The path cannot be typed, so the folder dialog is the user's way to change it.
        QVERIFY(recordPath->isReadOnly());
        QCOMPARE(fileName->text(), QString("file"));
        QVERIFY(!QDir(expected).exists());
        QCOMPARE(view->getFileName(), std::string("file"));
        QCOMPARE(view->getRecordPath(), QDir::toNativeSeparators(expected).toStdString());

        // The chooser starts in the events folder; cancelling changes
        // nothing.
        auto* change = child<QPushButton>(*view, "changeDirectoryButton");
        // No folder to choose has been set in the environment, which acts as a cancelled dialog.
        change->click();
        QCOMPARE(env->folderDialogs.size(), std::size_t(1));
        QCOMPARE(env->folderDialogs[0].caption, QString("Select Directory"));
        QCOMPARE(env->folderDialogs[0].parent, static_cast<QWidget*>(view.get()));
        // absolutePath drops the slash at the end, so the dialog gets the folder without it
        // although the field shows it.
        QCOMPARE(env->folderDialogs[0].folder, QDir(expected).absolutePath());
        QCOMPARE(recordPath->text(), expected);
        // A cancelled choice must leave the settings alone, or the default would be fixed as if
        // the user had picked it.
        QVERIFY(!QSettings().contains("Events/Settings/recordPath"));

        // A chosen folder is shown with a slash, stored, and is where the
        // next chooser starts.
        const QString chosen = env->homePath() + "/chosen";
        // The folder has to exist, since the button tested further down opens existing folders and
        // warns about others.
        QDir().mkpath(chosen);
        env->folderToChoose = chosen;
        change->click();
        QCOMPARE(recordPath->text(), chosen + "/");
        QCOMPARE(QSettings().value("Events/Settings/recordPath").toString(), chosen + "/");
        // Cancels the next dialog: it is opened just to see where it starts, and the chosen path
        // stays.
        env->folderToChoose.clear();
        change->click();
        QCOMPARE(env->folderDialogs.back().folder, chosen);

        view->show();
        // The name field needs a shown window to take the focus and the keys.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        fileName->setFocus();
        fileName->selectAll();
        QTest::keyClicks(fileName, "pore");
        // Return finishes the edit, and the name is stored at that moment.
        QTest::keyClick(fileName, Qt::Key_Return);
        QCOMPARE(QSettings().value("Events/Settings/recordName").toString(), QString("pore"));
        QCOMPARE(view->getFileName(), std::string("pore"));

        child<QPushButton>(*view, "goToFolderButton")->click();
        QCOMPARE(env->openedFolders, QStringList{chosen + "/"});
        QDir(chosen).removeRecursively();
        child<QPushButton>(*view, "goToFolderButton")->click();
        // The count stays at one, so the missing folder was not opened; the user gets a message
        // instead.
        QCOMPARE(env->openedFolders.size(), 1);
        QCOMPARE(env->informations.size(), std::size_t(1));
        QCOMPARE(env->informations[0].title, QString("Warning"));
        QCOMPARE(env->informations[0].text, QString("This Path seems to be incorrect."));
        // The first view goes before the settings are written, so a field that finishes its
        // editing on destruction cannot overwrite the values stored below.
        view.reset();

        // Stored settings are shown, and a missing stored folder is left
        // missing.
        const QString stored = env->homePath() + "/deep/events/folder/";
        QSettings().setValue("Events/Settings/recordPath", stored);
        QSettings().setValue("Events/Settings/recordName", "stored");
        auto again = makeView();
        QCOMPARE(child<QLineEdit>(*again, "recordPathEdit")->text(), stored);
        QCOMPARE(child<QLineEdit>(*again, "fileNameEdit")->text(), QString("stored"));
        // Checking the topmost missing folder is enough: if it does not exist, nothing below it
        // was made either.
        QVERIFY(!QFileInfo::exists(env->homePath() + "/deep"));
    }

private:
    // Created in initTestCase and kept for all tests; its recorded dialogs, messages and opened
    // folders are cleared by reset, not by replacing the object.
    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

// Creates the QApplication before the test object, so the environment and the views can rely on
// it.
QTEST_MAIN(EventDetectionWidgetTest)
#include "EventDetectionWidgetTest.moc"
