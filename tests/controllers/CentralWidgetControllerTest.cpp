// The central-view controller base: the counts it reads, the big-plot test,
// the forwarding slots (reachable as slots), the stop used at disconnection,
// and the start, stop and expand bodies the views with a consumer share.
#include "controllers/CentralWidgetController.h"
#include "devicelib/core/ChannelModel.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"
#include "pipeline/GapFreePlotConsumer.h"
#include "support/GuiTestEnvironment.h"
#include "view/BigPlot.h"

#include <QtTest>

#include <qwt_plot_canvas.h>
#include <qwt_text.h>
#include <qwt_text_label.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using tavu_test::FakeDevice;

// A consumer that notes the settings it is given.
class NotingConsumer : public GapFreePlotConsumer {
public:
    using GapFreePlotConsumer::GapFreePlotConsumer;
    // Notes the value with its prefix applied, so 20 kHz is recorded as "rate 20000". The base
    // implementation is still called, so the consumer takes the setting as usual.
    void onSamplingRateChanged(Measurement_t rate) override
    {
        notes << QString("rate %1").arg(rate.getNoPrefixValue());
        GapFreePlotConsumer::onSamplingRateChanged(rate);
    }
    void onDownsamplingRatioChanged(uint ratio) override
    {
        notes << QString("ratio %1").arg(ratio);
        GapFreePlotConsumer::onDownsamplingRatioChanged(ratio);
    }
    // Notes only the upper limit and the bare unit, without the prefix: a range of ±200 pA reads
    // "current 200 A". A changed prefix would therefore not show in the note.
    void onCurrentRangeChanged(RangedMeasurement_t range) override
    {
        notes << QString("current %1 %2").arg(range.max).arg(QString::fromStdString(range.unit));
        GapFreePlotConsumer::onCurrentRangeChanged(range);
    }
    void onVoltageRangeChanged(RangedMeasurement_t range) override
    {
        notes << QString("voltage %1 %2").arg(range.max).arg(QString::fromStdString(range.unit));
        GapFreePlotConsumer::onVoltageRangeChanged(range);
    }
    // Returns a copy taken under plotDataMutex, so the caller can compare the switches after the
    // lock is released, even while the consumer is running.
    std::vector<bool> switches()
    {
        std::lock_guard<std::mutex> locker(*plotDataMutex);
        return plotChannels;
    }
    QStringList notes;
};

// A view on the shared bodies, noting what it shows and hides.
class SharedBodyView : public CentralWidgetController {
public:
    SharedBodyView(DeviceFacade* facade, DeviceDataProducer* producer)
        : CentralWidgetController(facade, producer, nullptr)
        , consumer(std::make_unique<NotingConsumer>(facade, producer))
    { }
    // A failed QVERIFY or QCOMPARE returns from the test at once, possibly with the consumer still
    // running. Stopping it here ends it on that path too, before the members are destroyed.
    ~SharedBodyView() override { consumer->onStopConsuming(); }

    // The log entry is written before the shared body runs, so "stop" precedes the "hide ..."
    // entry which that body causes through hideChannels. startAnalysis keeps the same order, and
    // the tests compare these sequences exactly.
    void stopAnalysis() override
    {
        log << "stop";
        stopConsumerAndHide(consumer.get());
    }
    void startAnalysis() override
    {
        log << "start";
        startOnBigPlotChannels(consumer.get());
    }
    DeviceDataConsumer* getConsumer() override { return consumer.get(); }
    void hideChannels(const std::vector<uint16_t>& channels) override
    {
        log << "hide " + join(channels);
    }
    void showChannels(const std::vector<uint16_t>& channels) override
    {
        log << "show " + join(channels);
    }
    void onRangeUpdated(RangedMeasurement_t) override { }
    void onCurrentColorsChanged(QVector<QColor>) override { }
    void onCurrentColorChanged(int, QColor) override { }
    void onBackgroundColorChanged(QColor) override { }
    void onReplot() override { }
    void onExpandTrace(bool flag) override { expandTraceOf(consumer.get(), flag); }
    void onSetPlotData(const PlotMessage&) override { }

    using CentralWidgetController::paintCanvas;

    // Makes the base class's count readable to the test; voltages() does the same for the voltage
    // channels.
    int currents() const { return currentChannels; }
    int voltages() const { return voltageChannels; }

    // Gives the channels in the order received, comma separated: {1, 3} becomes "1,3" and an empty
    // list an empty string.
    static QString join(const std::vector<uint16_t>& channels)
    {
        QStringList parts;
        for (uint16_t c : channels) {
            parts << QString::number(c);
        }
        return parts.join(',');
    }

    std::unique_ptr<NotingConsumer> consumer;
    QStringList log;
};

} // namespace

class CentralWidgetControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { env = std::make_unique<tavu_test::GuiTestEnvironment>(); }

    void countsComeFromTheFacadeAndTheTwelveOperationsAreSlots();
    void settingSlotsReachTheConsumerAndTheStopEndsItsThread();
    void anyChannelInBigPlotFollowsTheChannelFlags();
    void startStopAndExpandShareOneBody();
    void theUnitLabelsReadOnTheCanvasInEitherMode();

private:
    // The members are built in the order they are declared, and each takes pointers to earlier
    // ones, so the order must stay. Destruction runs in reverse: the view goes first and stops its
    // consumer while the producer, facade and device still exist.
    struct Setup {
        Setup()
            : device(3, 4)
            , facade(&device, std::string())
            , producer(&facade)
            , view(&facade, &producer)
        { }
        FakeDevice device;
        DeviceFacade facade;
        DeviceDataProducer producer;
        SharedBodyView view;
    };

    std::unique_ptr<tavu_test::GuiTestEnvironment> env;
};

void CentralWidgetControllerTest::countsComeFromTheFacadeAndTheTwelveOperationsAreSlots()
{
    Setup s;
    // FakeDevice was built with (3, 4), the voltage count first; differing numbers make swapped
    // counts show up here.
    QCOMPARE(s.view.currents(), 4);
    QCOMPARE(s.view.voltages(), 3);
    QVERIFY(s.view.parent() == nullptr);
    const QMetaObject* meta = &CentralWidgetController::staticMetaObject;
    // indexOfSlot compares normalized signatures, without const references or spaces, which is why
    // onSetPlotData is listed with plain PlotMessage. It returns -1 for a method that is not a
    // slot, and the failure message then names the signature.
    for (const char* slot : {"onRangeUpdated(RangedMeasurement_t)",
             "onCurrentColorsChanged(QVector<QColor>)", "onCurrentColorChanged(int,QColor)",
             "onBackgroundColorChanged(QColor)", "onReplot()", "onExpandTrace(bool)",
             "onSetPlotData(PlotMessage)", "onSamplingRateChanged(Measurement_t)",
             "onDownsamplingRatioChanged(uint)", "onCurrentRangeChanged(RangedMeasurement_t)",
             "onVoltageRangeChanged(RangedMeasurement_t)", "onStopConsuming()"}) {
        QVERIFY2(meta->indexOfSlot(slot) >= 0, slot);
    }
}

void CentralWidgetControllerTest::settingSlotsReachTheConsumerAndTheStopEndsItsThread()
{
    Setup s;
    struct Case {
        std::function<void(CentralWidgetController&)> call;
        QString note;
    };
    const Case cases[] = {
        {[](CentralWidgetController& c) {
             c.onSamplingRateChanged(Measurement_t(20.0, PrefixKilo, "Hz"));
         },
            "rate 20000"},
        {[](CentralWidgetController& c) { c.onDownsamplingRatioChanged(8); }, "ratio 8"},
        {[](CentralWidgetController& c) {
             c.onCurrentRangeChanged(RangedMeasurement_t(-200.0, 200.0, 0.1, PrefixPico, "A"));
         },
            "current 200 A"},
        {[](CentralWidgetController& c) {
             c.onVoltageRangeChanged(RangedMeasurement_t(-500.0, 500.0, 1.0, PrefixMilli, "V"));
         },
            "voltage 500 V"},
    };
    for (const Case& c : cases) {
        // Cleared before each call, so the comparison with a one-entry list also proves that the
        // setting arrived exactly once.
        s.view.consumer->notes.clear();
        c.call(s.view);
        QCOMPARE(s.view.consumer->notes, QStringList{c.note});
    }
    // Through a signal connection as well.
    s.view.consumer->notes.clear();
    // Finds the slot by name at run time. The view lives in the calling thread, so the call is
    // made directly and the note is already there on the next line.
    QVERIFY(QMetaObject::invokeMethod(&s.view, "onDownsamplingRatioChanged", Q_ARG(uint, 3u)));
    QCOMPARE(s.view.consumer->notes, QStringList{"ratio 3"});

    // Started on the consumer itself, not through startAnalysis, so that the view's log stays
    // empty for the last check.
    s.view.consumer->onStartConsuming();
    QVERIFY(s.view.consumer->isRunning());
    s.view.onStopConsuming();
    QVERIFY(!s.view.consumer->isRunning());
    QVERIFY(s.view.log.isEmpty()); // no channel hidden: only the consumer stops
}

// Each of the four current channels is flagged alone and then cleared, so a test that looked at
// only some channels would fail for the others.
void CentralWidgetControllerTest::anyChannelInBigPlotFollowsTheChannelFlags()
{
    Setup s;
    QVERIFY(!s.view.anyChannelInBigPlot());
    for (int channel = 0; channel < 4; ++channel) {
        s.facade.getChannels()[channel]->setInBigPlot(true);
        QVERIFY(s.view.anyChannelInBigPlot());
        s.facade.getChannels()[channel]->setInBigPlot(false);
        QVERIFY(!s.view.anyChannelInBigPlot());
    }
}

void CentralWidgetControllerTest::startStopAndExpandShareOneBody()
{
    Setup s;
    NotingConsumer& consumer = *s.view.consumer;

    // Nothing in the big plot: the start does nothing.
    s.view.startAnalysis();
    QCOMPARE(s.view.log, QStringList{"start"});
    QVERIFY(!consumer.isRunning());

    s.facade.getChannels()[1]->setInBigPlot(true);
    s.facade.getChannels()[3]->setInBigPlot(true);
    s.view.log.clear();
    s.view.startAnalysis();
    QCOMPARE(s.view.log, (QStringList{"start", "show 1,3"}));
    QVERIFY(consumer.isRunning());

    // Expanding a running view stops it around the new switches of the
    // selected channels.
    s.facade.getChannels()[2]->setSelected(true);
    // Clears all the switches first, so that a switch found on after the expand can only come from
    // the selection, which holds channel 2.
    consumer.onPlotChannels({0, 1, 2, 3}, false);
    s.view.log.clear();
    s.view.onExpandTrace(true);
    // The stop hides all four channels, while the start shows only those in the big plot, 1 and 3.
    // The selected channel 2 changes its switch but is not shown.
    QCOMPARE(s.view.log, (QStringList{"stop", "hide 0,1,2,3", "start", "show 1,3"}));
    QVERIFY(consumer.isRunning());
    QCOMPARE(consumer.switches(), (std::vector<bool>{false, false, true, false}));

    s.view.log.clear();
    s.view.stopAnalysis();
    QCOMPARE(s.view.log, (QStringList{"stop", "hide 0,1,2,3"}));
    QVERIFY(!consumer.isRunning());

    // A stopped view only takes the switches.
    s.view.log.clear();
    s.view.onExpandTrace(false);
    QVERIFY(s.view.log.isEmpty());
    QVERIFY(!consumer.isRunning());
    QCOMPARE(consumer.switches(), (std::vector<bool>{false, false, false, false}));
}

// The unit labels ([pA], [s], [mV]) sit over the canvas: painted black or
// white, the canvas keeps them readable, their letters far from its colour
// (dark mode had left them black on black).
void CentralWidgetControllerTest::theUnitLabelsReadOnTheCanvasInEitherMode()
{
    BigPlot plot("[mV]", "[s]", "[pA]", PlotKind::GapFree);
    plot.resize(600, 400);
    plot.show();
    // The labels get their final geometry when the window is laid out, and the pixel boxes below
    // depend on it.
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const QList<QwtTextLabel*> labels = plot.findChildren<QwtTextLabel*>();
    QStringList units;
    for (const QwtTextLabel* label : labels) {
        // A QwtPlot also has text labels for its title and footer; those without text are left out
        // here and in the pixel check.
        if (!label->text().isEmpty()) {
            units << label->text().text();
        }
    }
    units.sort();
    QCOMPARE(units, (QStringList{"[mV]", "[pA]", "[s]"}));

    // Black comes twice, so the change back from white is checked as well as the first painting.
    for (const QColor& canvas : {QColor(Qt::black), QColor(Qt::white), QColor(Qt::black)}) {
        SharedBodyView::paintCanvas(&plot, canvas);
        plot.replot();
        const QImage image = plot.grab().toImage();
        for (const QwtTextLabel* label : labels) {
            if (label->text().isEmpty()) {
                continue;
            }
            // The strongest contrast inside the label's box: the letters,
            // not the light grey grid behind them.
            int contrast = 0;
            // Clipped to the image so that no pixel is read outside it. A label entirely outside
            // leaves an empty box, the contrast stays 0 and the check fails.
            const QRect box = label->geometry() & image.rect();
            // QRect's bottom() and right() are the last row and column inside the box, hence the
            // <=.
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    const int lightness = QColor(image.pixel(x, y)).lightness();
                    contrast = std::max(contrast, std::abs(lightness - canvas.lightness()));
                }
            }
            // Lightness runs from 0 to 255, so a black canvas needs a pixel above 220 and a white
            // one a pixel below 35. A grey of 200 differs by 200 from black and 55 from white, and
            // passes on neither.
            QVERIFY2(contrast > 220,
                qPrintable(QString("%1 on %2: contrast %3")
                               .arg(label->text().text(), canvas.name())
                               .arg(contrast)));
        }
    }
}

QTEST_MAIN(CentralWidgetControllerTest)
#include "CentralWidgetControllerTest.moc"
