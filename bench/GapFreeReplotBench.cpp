// One redraw of the gap-free view: the controller's plot with 1, 32 and 384
// current curves of 4096 points each, drawn in place from a plot message as
// the consumer sends it, the view at 1600 x 900 on the offscreen platform.
// Yardstick measured in the same run: the same point sets drawn as plain
// QPainter polylines into an image of the canvas's size. Each run reports the
// time per redraw on the wall and in processor time of the drawing thread,
// and the share of one core at ten redraws per second (processor time x 10).
#include "BenchmarkMain.h"
#include "controllers/BigPlotController.h"
#include "controllers/GapFreeController.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/FakeDevice.h"
#include "view/BigPlot.h"
#include "view/BigPlotWidget.h"

#include "ReplotTraces.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <benchmark/benchmark.h>

#include <qwt_plot_canvas.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using tavu_bench::ReplotTraces;
using tavu_bench::reportShare;
using tavu_bench::threadSeconds;

constexpr int Points = 4096;

std::vector<uint16_t> firstChannels(int n)
{
    std::vector<uint16_t> channels;
    for (int c = 0; c < n; ++c) {
        channels.push_back(static_cast<uint16_t>(c));
    }
    return channels;
}

void BM_GapFreeReplot(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    tavu_test::FakeDevice device(384, 384, 12);
    DeviceFacade facade(&device, std::string());
    DeviceDataProducer producer(&facade);
    BigPlotController bigPlot(
        &facade, nullptr, Measurement_t(1.0, PrefixNone, "s"), nullptr, nullptr, nullptr);
    BigPlotWidget tabs(384);
    tabs.resize(1600, 900);
    GapFreeController controller(&facade, &producer, Measurement_t(1.0, PrefixNone, "s"), &tabs,
        &bigPlot, nullptr, nullptr, nullptr);
    controller.onRangeUpdated(RangedMeasurement_t(0.0, 1.0, 0.001, PrefixNone, "s"));
    controller.onRangeUpdated(RangedMeasurement_t(-1.0, 1.0, 0.001, PrefixNone, "A"));
    tabs.show();
    const ReplotTraces traces(channels, Points, 1.0, 0.01);
    controller.onSetPlotData(traces.message(channels, false));
    controller.showChannels(firstChannels(channels));
    QApplication::processEvents();

    double seconds = 0.0;
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        controller.onReplot();
        QApplication::processEvents();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuSeconds += threadSeconds() - cpuStart;
    }
    reportShare(state, seconds, cpuSeconds);
    state.counters["canvas_w"] = controller.plot()->canvas()->width();
    state.counters["canvas_h"] = controller.plot()->canvas()->height();
}

// Yardstick: the same traces as polylines across an image of the canvas size
// the view gets.
void BM_PlainPolylinesYardstick(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const QSize size(1300, 800);
    QImage image(size, QImage::Format_RGB32);
    const ReplotTraces traces(channels, Points, 1.0, 0.01);
    QPolygonF line(Points);
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
        painter.setPen(QPen(Qt::blue, 1.0));
        for (int c = 0; c < channels; ++c) {
            const double* y = traces.trace(c);
            for (int k = 0; k < Points; ++k) {
                line[k] = QPointF(
                    (*traces.storage)[k] * size.width(), (1.0 - y[k]) / 2.0 * size.height());
            }
            painter.drawPolyline(line);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuSeconds += threadSeconds() - cpuStart;
    }
    reportShare(state, seconds, cpuSeconds);
}

} // namespace

BENCHMARK(BM_GapFreeReplot)->Arg(1)->Arg(32)->Arg(384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPolylinesYardstick)->Arg(1)->Arg(32)->Arg(384)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarksInApplication<QApplication>(argc, argv);
}
