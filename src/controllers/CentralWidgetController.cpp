/*
 * Carries the behaviour that the central views share: it passes setting changes to whatever
 * consumer getConsumer returns, and supplies the stop, start and expand sequences from which
 * derived views build their own. Channel counts are read once at construction, so stopping hides
 * channels by those counts, while starting asks the facade afresh which channels are in the big
 * plot. The plot helpers act on the plot and curves passed in and keep no state.
 */
#include "controllers/CentralWidgetController.h"

#include "devicelib/core/ChannelModel.h"
#include "pipeline/DeviceDataConsumer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/PlotConsumer.h"
#include "view/Curve.h"
#include "view/PlotLook.h"

#include <QBrush>

#include <qwt_plot.h>

#include <algorithm>
#include <numeric>

CentralWidgetController::CentralWidgetController(
    DeviceFacade* facade, DeviceDataProducer* producer, BigPlotWidget* bigPlotWidget)
    : QObject(nullptr)
    , bigPlotWidget(bigPlotWidget)
    , facade(facade)
    , producer(producer)
{
    if (facade != nullptr) {
        // A negative count is stored as 0, so both counts can serve as sizes.
        currentChannels = std::max(facade->getCurrentChannelsNum(), 0);
        voltageChannels = std::max(facade->getVoltageChannelsNum(), 0);
    }
}

CentralWidgetController::~CentralWidgetController() = default;

bool CentralWidgetController::anyChannelInBigPlot()
{
    if (facade == nullptr) {
        return false;
    }
    const std::vector<ChannelModel*> channels = facade->getChannels();
    // Null entries are skipped, and an empty list gives false.
    return std::any_of(channels.begin(), channels.end(),
        [](const ChannelModel* c) { return c != nullptr && c->isInBigPlot(); });
}

void CentralWidgetController::onSamplingRateChanged(Measurement_t samplingRate)
{
    // The consumer is looked up on each call, so a view that returns null simply ignores the
    // change.
    if (DeviceDataConsumer* consumer = getConsumer()) {
        consumer->onSamplingRateChanged(samplingRate);
    }
}

void CentralWidgetController::onDownsamplingRatioChanged(uint downsamplingRatio)
{
    if (DeviceDataConsumer* consumer = getConsumer()) {
        consumer->onDownsamplingRatioChanged(downsamplingRatio);
    }
}

void CentralWidgetController::onCurrentRangeChanged(RangedMeasurement_t range)
{
    if (DeviceDataConsumer* consumer = getConsumer()) {
        consumer->onCurrentRangeChanged(range);
    }
}

void CentralWidgetController::onVoltageRangeChanged(RangedMeasurement_t range)
{
    if (DeviceDataConsumer* consumer = getConsumer()) {
        consumer->onVoltageRangeChanged(range);
    }
}

void CentralWidgetController::onStopConsuming()
{
    if (DeviceDataConsumer* consumer = getConsumer()) {
        consumer->onStopConsuming();
    }
}

std::vector<uint16_t> CentralWidgetController::allCurrentChannels() const
{
    // With 4 current channels the result is 0, 1, 2, 3. The count is a protected field, so it is
    // clamped again: a negative value cast to size_t would ask for an enormous vector.
    std::vector<uint16_t> channels(static_cast<std::size_t>(std::max(currentChannels, 0)));
    std::iota(channels.begin(), channels.end(), 0);
    return channels;
}

void CentralWidgetController::stopConsumerAndHide(PlotConsumer* consumer)
{
    if (consumer != nullptr) {
        consumer->onStopConsuming();
    }
    // Hiding happens even without a consumer.
    hideChannels(allCurrentChannels());
}

bool CentralWidgetController::startOnBigPlotChannels(PlotConsumer* consumer)
{
    // A null facade also ends here, which is what allows the facade to be used unchecked below.
    if (!anyChannelInBigPlot()) {
        return false;
    }
    showChannels(facade->getBigPlotChannelsIndexes());
    if (consumer != nullptr) {
        consumer->onStartConsuming();
    }
    // True means the channels were shown, even if there was no consumer to start.
    return true;
}

void CentralWidgetController::expandTraceOf(PlotConsumer* consumer, bool flag)
{
    if (consumer == nullptr) {
        return;
    }
    // The running state is read before stopAnalysis, which would change it. The switches go in
    // between the stop and the restart.
    if (consumer->isRunning()) {
        stopAnalysis();
        consumer->onPlotSelectedChannels(flag);
        startAnalysis();
    } else {
        consumer->onPlotSelectedChannels(flag);
    }
}

void CentralWidgetController::paintCanvas(QwtPlot* plot, const QColor& color)
{
    if (plot != nullptr) {
        plot_look::setCanvasColor(*plot, color);
    }
}

void CentralWidgetController::replotIfAny(QwtPlot* plot)
{
    if (plot != nullptr) {
        plot->replot();
    }
}

void CentralWidgetController::applyCurrentColors(const QVector<QColor>& colors)
{
    for (int i = 0; i < colors.size(); ++i) {
        // This goes through the virtual slot, so each view applies its own colouring. The index
        // runs to the number of colours, not of channels, so overrides must handle an index beyond
        // their channels.
        onCurrentColorChanged(i, colors[i]);
    }
}

void CentralWidgetController::attachCurves(const std::vector<std::unique_ptr<Curve>>& curves,
    const std::vector<uint16_t>& channels, QwtPlot* plot, bool attached)
{
    for (uint16_t channel : channels) {
        // With 4 curves, channel 3 is handled and channel 4 is skipped.
        if (channel < curves.size()) {
            curves[channel]->attach(attached ? plot : nullptr);
        }
    }
    // One redraw covers the whole list. The plot must not be null even when detaching, since it is
    // redrawn either way.
    plot->replot();
}
