// One full redraw of the channel overview: every stamp of the dock redrawn
// with a 256-point trace per channel, at 1, 32 and 384 channels, the stamps
// at the size a 1920 x 1080 screen gives them, on the offscreen platform.
// Yardstick measured in the same run: the same point sets drawn as plain
// QPainter polylines into an image of the dock's size. Each run reports the
// time per redraw, on the wall and in processor time of the drawing thread,
// and the share of one core at ten redraws per second (processor time x 10
// per second); compare the overview's time with the yardstick's for the
// same channel count.
#include "BenchmarkMain.h"
#include "controllers/ChessboardController.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"
#include "pipeline/GapFreePlotConsumer.h"
#include "view/ChessboardDockWidget.h"
#include "view/StampPlot.h"

#include "ReplotTraces.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using tavu_bench::ReplotTraces;
using tavu_bench::reportShare;
using tavu_bench::threadSeconds;

constexpr int Points = 256;

int boardsFor(int channels)
{
    return channels == 384 ? 12 : 1;
}

void BM_OverviewReplot(benchmark::State& state)
{
    ChessboardDockWidget::setScreenSizeSource([] { return QSize(1920, 1080); });
    const int channels = static_cast<int>(state.range(0));
    tavu_test::FakeDevice device(static_cast<uint16_t>(channels), static_cast<uint16_t>(channels),
        static_cast<uint16_t>(boardsFor(channels)));
    DeviceFacade facade(&device, std::string());
    DeviceDataProducer producer(&facade);
    ChessboardController controller(&facade,
        std::make_unique<GapFreePlotConsumer>(&facade, &producer),
        Measurement_t(2.0, PrefixNone, "s"), nullptr);
    // The overview builds its stamps over the event loop's turns: every
    // stamp is there before the redraws are timed.
    controller.buildAllStamps();
    ChessboardDockWidget* dock = controller.getDockWidget();
    dock->show();
    controller.getConsumer()->onStopConsuming();
    const ReplotTraces traces(channels, Points, 2.0, 0.05);
    controller.onRangeUpdated(RangedMeasurement_t(-1.0, 1.0, 0.001, PrefixNone, "A"));
    controller.onSetPlotData(traces.message(channels, true));
    QApplication::processEvents();

    double seconds = 0.0;
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        controller.onReplot();
        // The canvases paint when the queued updates are delivered.
        QApplication::processEvents();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuSeconds += threadSeconds() - cpuStart;
    }
    reportShare(state, seconds, cpuSeconds);
    state.counters["dock_w"] = dock->width();
    state.counters["dock_h"] = dock->height();
    state.counters["stamp_w"] = controller.stamp(0)->width();
    state.counters["stamp_h"] = controller.stamp(0)->height();
    ChessboardDockWidget::setScreenSizeSource(nullptr);
}

// A change of every channel's colour: each stamp's marker takes the new
// colour (one style sheet per marker), drawn once.
void BM_OverviewColourChange(benchmark::State& state)
{
    ChessboardDockWidget::setScreenSizeSource([] { return QSize(1920, 1080); });
    const int channels = static_cast<int>(state.range(0));
    tavu_test::FakeDevice device(static_cast<uint16_t>(channels), static_cast<uint16_t>(channels),
        static_cast<uint16_t>(boardsFor(channels)));
    DeviceFacade facade(&device, std::string());
    DeviceDataProducer producer(&facade);
    ChessboardController controller(&facade,
        std::make_unique<GapFreePlotConsumer>(&facade, &producer),
        Measurement_t(2.0, PrefixNone, "s"), nullptr);
    // The overview builds its stamps over the event loop's turns: every
    // stamp is there before the redraws are timed.
    controller.buildAllStamps();
    controller.getDockWidget()->show();
    controller.getConsumer()->onStopConsuming();
    QApplication::processEvents();
    const QVector<QColor> palettes[]
        = {QVector<QColor>(channels, Qt::red), QVector<QColor>(channels, Qt::darkCyan)};
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    int k = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        controller.onCurrentColorsChanged(palettes[k++ % 2]);
        QApplication::processEvents();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuSeconds += threadSeconds() - cpuStart;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms_per_change"] = seconds / n * 1e3;
    state.counters["cpu_ms_per_change"] = cpuSeconds / n * 1e3;
    ChessboardDockWidget::setScreenSizeSource(nullptr);
}

// Yardstick: the same traces as polylines, one per stamp cell, into an image
// of the dock's size.
void BM_PlainPolylinesYardstick(benchmark::State& state)
{
    ChessboardDockWidget::setScreenSizeSource([] { return QSize(1920, 1080); });
    const int channels = static_cast<int>(state.range(0));
    // The dock's own size and cells, so that both draw the same area.
    tavu_test::FakeDevice device(static_cast<uint16_t>(channels), static_cast<uint16_t>(channels),
        static_cast<uint16_t>(boardsFor(channels)));
    DeviceFacade facade(&device, std::string());
    DeviceDataProducer producer(&facade);
    ChessboardController controller(&facade,
        std::make_unique<GapFreePlotConsumer>(&facade, &producer),
        Measurement_t(2.0, PrefixNone, "s"), nullptr);
    // The overview builds its stamps over the event loop's turns: every
    // stamp is there before the redraws are timed.
    controller.buildAllStamps();
    controller.getDockWidget()->show();
    controller.getConsumer()->onStopConsuming();
    QApplication::processEvents();
    QImage image(controller.getDockWidget()->size(), QImage::Format_RGB32);
    std::vector<QRect> cells;
    for (int c = 0; c < channels; ++c) {
        StampPlot* stamp = controller.stamp(c);
        cells.push_back(
            QRect(stamp->mapTo(controller.getDockWidget(), QPoint(0, 0)), stamp->size()));
    }
    const ReplotTraces traces(channels, Points, 2.0, 0.05);
    QPolygonF line(Points);

    double seconds = 0.0;
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        QPainter painter(&image);
        painter.setPen(QPen(Qt::white, 1.0));
        for (int c = 0; c < channels; ++c) {
            const QRect& r = cells[c];
            painter.fillRect(r, Qt::lightGray);
            const double* y = traces.trace(c);
            for (int k = 0; k < Points; ++k) {
                line[k] = QPointF(r.left() + (*traces.storage)[k] / 2.0 * r.width(),
                    r.top() + (1.0 - y[k]) / 2.0 * r.height());
            }
            painter.drawPolyline(line);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuSeconds += threadSeconds() - cpuStart;
    }
    reportShare(state, seconds, cpuSeconds);
    ChessboardDockWidget::setScreenSizeSource(nullptr);
}

} // namespace

BENCHMARK(BM_OverviewReplot)->Arg(1)->Arg(32)->Arg(384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewColourChange)->Arg(384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPolylinesYardstick)->Arg(1)->Arg(32)->Arg(384)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Widgets want an application object; the stamps draw offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarksInApplication<QApplication>(argc, argv);
}
