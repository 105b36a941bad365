// Arrays drawn in place: a curve bound with the guard of the message its
// arrays came in keeps them alive while a consumer replaces its arrays, and
// holds the guard's mutex while it reads them. Run under AddressSanitizer
// (TAVU_SANITIZE=ON), a read of freed memory fails the program.
#include "view/Curve.h"
#include "view/BigPlot.h"

#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"
#include "pipeline/GapFreePlotConsumer.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <qwt_scale_map.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Draws the curve the way a plot canvas does, into an image, and asks for
// its bounds (read by autoscaling).
void drawOnce(const Curve& curve)
{
    QImage image(320, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QwtScaleMap xMap;
    xMap.setPaintInterval(0, 320);
    xMap.setScaleInterval(0.0, 1.0);
    QwtScaleMap yMap;
    yMap.setPaintInterval(200, 0);
    yMap.setScaleInterval(-1000.0, 1000.0);
    curve.draw(&painter, xMap, yMap, QRectF(0, 0, 320, 200));
    (void)curve.boundingRect();
}

// Storage as the plot consumers keep it: arrays owned by one shared block.
struct Arrays {
    std::vector<double> x;
    std::vector<double> y;
};

} // namespace

class CurveTest : public QObject {
    Q_OBJECT

private slots:
    void curveKeepsReplacedConsumerArraysAliveUntilRebound();
    void drawingWaitsWhileTheWriterHoldsTheMutex();
    void concurrentWriterReplacingItsArraysInALoop();
    void boundsFollowArraysWrittenInPlace();
};

// The gap-free consumer replaces its arrays on every change of the point
// count and lets go of the old ones at once. Its messages reach the GUI
// thread queued, so between the replacement and the message the curve still
// points into the old arrays and may be drawn: the guard keeps them alive.
void CurveTest::curveKeepsReplacedConsumerArraysAliveUntilRebound()
{
    tavu_test::FakeDevice device(1, 1);
    DeviceFacade facade(&device, "");
    DeviceDataProducer producer(&facade);
    GapFreePlotConsumer consumer(&facade, &producer);
    consumer.onSamplingRateChanged(Measurement_t(1000.0, PrefixNone, "Hz"));
    consumer.onDurationChanged(Measurement_t(1.0, PrefixNone, "s"));

    BigPlot plot("", "[s]", "", PlotKind::GapFree);
    plot.resize(400, 300);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    auto* curve = new Curve(0, 1.0);
    curve->attach(&plot);

    int bound = 0;
    std::weak_ptr<const void> firstStorage;
    QObject receiver;
    connect(
        &consumer, &PlotConsumer::setPlotData, &receiver,
        [&](PlotMessage message) {
            auto& data = std::get<GapFreePlotData>(message);
            curve->bindSamples(data.timeAxis, data.currentTraces[0], data.points, data.guard);
            if (bound++ == 0) {
                firstStorage = data.guard.storage;
            }
        },
        Qt::QueuedConnection);
    consumer.setMaxPlotPoints(300);
    QCoreApplication::processEvents();
    QVERIFY(bound > 0);
    QVERIFY(curve->dataSize() > 0);

    for (int i = 0; i < 200; ++i) {
        const int before = bound;
        consumer.setMaxPlotPoints(i % 2 == 0 ? 257 : 300);
        // The new arrays are announced but not yet bound: the curve draws
        // the replaced ones.
        QCOMPARE(bound, before);
        drawOnce(*curve);
        plot.replot();
        QCoreApplication::processEvents();
        QVERIFY(bound > before);
    }
    drawOnce(*curve);
    // Once rebound, the first arrays are gone: the curve holds only what it
    // draws.
    QVERIFY(firstStorage.expired());
    delete curve;
}

void CurveTest::drawingWaitsWhileTheWriterHoldsTheMutex()
{
    auto arrays = std::make_shared<Arrays>();
    arrays->x = {0.0, 0.5, 1.0};
    arrays->y = {-1.0, 0.0, 1.0};
    PlotDataGuard guard{std::make_shared<std::mutex>(), arrays};
    Curve curve(0, 1.0);
    curve.bindSamples(arrays->x.data(), arrays->y.data(), 3, guard);

    std::atomic<bool> drawn{false};
    std::thread painter;
    {
        std::lock_guard<std::mutex> writer(*guard.mutex);
        painter = std::thread([&] {
            drawOnce(curve);
            drawn = true;
        });
        QTest::qWait(100);
        QVERIFY(!drawn);
    }
    painter.join();
    QVERIFY(drawn);
}

// A writer thread fills its arrays under the mutex and every few batches
// replaces them with new ones, dropping its own hold on the old ones at once;
// the GUI thread keeps drawing whatever it was last handed.
void CurveTest::concurrentWriterReplacingItsArraysInALoop()
{
    constexpr int points = 2000;
    constexpr int replacements = 150;
    auto mutex = std::make_shared<std::mutex>();
    Curve curve(0, 1.0);
    QObject receiver;
    std::atomic<int> published{0};
    std::atomic<bool> writerDone{false};
    // Qt passes the writer's posted calls to this thread through its event
    // queue, under a lock inside the Qt library that the thread checker does
    // not see. Posting and taking the events under a lock of the test's own
    // shows the checker that order.
    std::mutex queueMutex;

    const auto publish = [&](std::shared_ptr<Arrays> arrays) {
        PlotDataGuard guard{mutex, arrays};
        const double* x = arrays->x.data();
        const double* y = arrays->y.data();
        std::lock_guard<std::mutex> queue(queueMutex);
        QMetaObject::invokeMethod(
            &receiver, [&curve, x, y, guard] { curve.bindSamples(x, y, points, guard); },
            Qt::QueuedConnection);
        ++published;
    };

    std::thread writer([&] {
        for (int r = 0; r < replacements; ++r) {
            auto arrays = std::make_shared<Arrays>();
            {
                std::lock_guard<std::mutex> locker(*mutex);
                arrays->x.resize(points);
                arrays->y.resize(points);
            }
            publish(arrays);
            for (int batch = 0; batch < 4; ++batch) {
                std::lock_guard<std::mutex> locker(*mutex);
                for (int i = 0; i < points; ++i) {
                    arrays->x[i] = double(i) / points;
                    arrays->y[i] = double((i * 7 + batch + r) % 2000) - 1000.0;
                }
            }
            // arrays goes out of scope: only the messages keep it.
        }
        writerDone = true;
    });

    while (!writerDone) {
        drawOnce(curve);
        std::lock_guard<std::mutex> queue(queueMutex);
        QCoreApplication::processEvents();
    }
    writer.join();
    QCoreApplication::processEvents();
    drawOnce(curve);
    QCOMPARE(published.load(), replacements);
    QCOMPARE(int(curve.dataSize()), points);
}

// A consumer writes the arrays in place after they were bound: the bounds
// read afterwards are those of the present values, not of the first read.
void CurveTest::boundsFollowArraysWrittenInPlace()
{
    auto arrays = std::make_shared<Arrays>();
    arrays->x = {0.0, 1.0, 2.0};
    arrays->y = {0.0, 0.0, 0.0};
    Curve curve(2, 1.0);
    curve.bindSamples(arrays->x.data(), arrays->y.data(), 3,
        PlotDataGuard{std::make_shared<std::mutex>(), arrays});
    QCOMPARE(curve.boundingRect().height(), 0.0);
    arrays->y[1] = 5.0;
    arrays->y[2] = -1.0;
    QCOMPARE(curve.boundingRect(), QRectF(0.0, -1.0, 2.0, 6.0));
}

QTEST_MAIN(CurveTest)
#include "CurveTest.moc"
