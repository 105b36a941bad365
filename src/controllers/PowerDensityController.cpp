/*
 * Draws one spectrum curve per current channel straight from the arrays its consumer fills. The
 * consumer's setPlotData signal leads to onSetPlotData, which binds the curves to the arrays;
 * plotDataUpdated then only asks for a redraw, and sigRangeUpdate moves the axes. Zoom and shift
 * requests from the plot go to the shared BigPlotController together with this view's own model
 * and plot. The constructor makes all connections before it first configures the consumer, so
 * signals raised by that setup already reach the slots.
 */
#include "controllers/PowerDensityController.h"

#include "analysis/PowerDensityConsumer.h"
#include "controllers/BigPlotController.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/PlotHandover.h"
#include "view/BigPlot.h"
#include "view/BigPlotModel.h"
#include "view/BigPlotWidget.h"
#include "view/Curve.h"
#include "view/PowerDensityWidget.h"
#include "view/PrefixedUnit.h"

#include <qwt_scale_engine.h>

#include <algorithm>

namespace {

constexpr CurveKind LineCurveKind = 0;

} // namespace

SpectrumController::SpectrumController(DeviceFacade* facade, DeviceDataProducer* producer,
    BigPlotWidget* tabWidget, BigPlotController* bigPlotController)
    : CentralWidgetController(facade, producer, tabWidget)
{
    model_ = std::make_unique<BigPlotModel>(PlotKind::Spectrum);
    consumer_ = std::make_unique<SpectrumConsumer>(facade, producer);
    consumer_->onIntegrationWindowChanged(Measurement_t(1.0, PrefixNone, "s"));

    plot_ = new BigPlot("", "[Hz]", "", PlotKind::Spectrum, tabWidget);
    // The axis limits come from the model in onRangeUpdated; with autoscaling on, Qwt would
    // recompute them from the curve data at a replot.
    plot_->setAxisAutoScale(QwtPlot::xBottom, false);
    plot_->setAxisAutoScale(QwtPlot::yLeft, false);
    // The plot takes ownership of a scale engine, so each axis needs an instance of its own.
    plot_->setAxisScaleEngine(QwtPlot::xBottom, new QwtLogScaleEngine(10));
    plot_->setAxisScaleEngine(QwtPlot::yLeft, new QwtLogScaleEngine(10));

    widget_ = new SpectrumWidget(currentChannels, plot_, tabWidget);
    tabWidget->setSpectrumWidget(widget_);
    // curves[i] belongs to current channel i; curve() and onSetPlotData rely on this order.
    for (int i = 0; i < currentChannels; ++i) {
        curves.push_back(std::make_unique<Curve>(LineCurveKind, 1.0));
    }

    // The lambdas capture these plain pointers by value. The connections end with this controller,
    // which also owns the model; bigPlotController is not owned and must outlive them.
    BigPlotModel* m = model_.get();
    BigPlot* p = plot_;
    connect(p, &BigPlot::zoomInRequest, this,
        [=](Rect4 r) { bigPlotController->handleZoomInRequest(m, p, r); });
    connect(p, &BigPlot::zoomOutRequest, this,
        [=]() { bigPlotController->handleZoomOutRequest(m, p); });
    connect(p, &BigPlot::zoomResetRequest, this,
        [=]() { bigPlotController->handleZoomResetRequest(m, p); });
    connect(p, &BigPlot::singleAxisZoomRequest, this,
        [=](QwtPlot::Axis axis, int delta, QPointF position) {
            bigPlotController->handleSingleAxisZoomRequest(m, p, axis, delta, position);
        });
    connect(p, &BigPlot::singleAxisShiftRequest, this, [=](QwtPlot::Axis axis, int delta) {
        bigPlotController->handleSingleAxisShiftRequest(m, p, axis, delta);
    });
    SpectrumConsumer* c = consumer_.get();
    connect(c, &PlotConsumer::setPlotData, this, &SpectrumController::onSetPlotData);
    connect(c, &PlotConsumer::plotDataUpdated, this, &SpectrumController::onReplot);
    connect(c, &SpectrumConsumer::sigRangeUpdate, this, &SpectrumController::onRangeUpdated);
    connect(widget_, &SpectrumWidget::integrationWindowChanged, this, [c](double windowS) {
        c->onIntegrationWindowChanged(Measurement_t(windowS, PrefixNone, "s"));
    });
    connect(widget_, &SpectrumWidget::startPressed, c, &PlotConsumer::onStartConsuming);
    connect(widget_, &SpectrumWidget::stopPressed, c, &PlotConsumer::onStopConsuming);

    // The point count sets up the arrays and the transform; no channel is
    // computed until one is added to the big plot.
    consumer_->refreshPlotSettings();
    consumer_->setMaxPlotPoints(SpectrumConsumer::MaxPoints);
    consumer_->onPlotChannels(allCurrentChannels(), false);
    // Leaves the analysis stopped after the setup, until startAnalysis or the widget's start
    // button sets it going.
    consumer_->onStopConsuming();
}

SpectrumController::~SpectrumController()
{
    // The curves read the consumer's arrays in place, so the order matters: stop the consumer,
    // detach and destroy the curves, and free the consumer last.
    consumer_->onStopConsuming();
    for (auto& curve : curves) {
        curve->detach();
    }
    curves.clear();
    consumer_.reset();
}

// Gives null for a negative index or one past the last channel, so callers have to test the
// answer.
Curve* SpectrumController::curve(int channel) const
{
    return channel >= 0 && channel < currentChannels ? curves[channel].get() : nullptr;
}

void SpectrumController::stopAnalysis()
{
    stopConsumerAndHide(consumer_.get());
}

void SpectrumController::startAnalysis()
{
    startOnBigPlotChannels(consumer_.get());
}

DeviceDataConsumer* SpectrumController::getConsumer()
{
    return consumer_.get();
}

void SpectrumController::hideChannels(const std::vector<uint16_t>& channels)
{
    setCurvesAttached(channels, false);
}

void SpectrumController::showChannels(const std::vector<uint16_t>& channels)
{
    setCurvesAttached(channels, true);
}

// Only the drawing changes here: the consumer is not told, and the curves stay bound to their
// arrays.
void SpectrumController::setCurvesAttached(const std::vector<uint16_t>& channels, bool attached)
{
    attachCurves(curves, channels, plot_, attached);
}

// The unit decides the axis: amperes set the density axis, hertz the frequency axis, and a range
// in another unit leaves the plot as it is, without a redraw.
void SpectrumController::onRangeUpdated(RangedMeasurement_t newRange)
{
    if (newRange.unit == "A") {
        // The range is in amperes but the axis shows squared amperes per hertz, so it goes through
        // setLogAxisRange and the label appends ^2/Hz to the prefixed unit. The frequency range is
        // passed on through the plain setter.
        model_->setLogAxisRange(Rect4::YLeft, newRange);
        plot_->setAxisUnit(prefixedUnit(newRange.prefix, "A") + "^2/Hz", QwtPlot::yLeft);
    } else if (newRange.unit == "Hz") {
        model_->setAxisRange(Rect4::XBottom, newRange);
        plot_->setAxisUnit(prefixedUnit(newRange.prefix, "Hz"), QwtPlot::xBottom);
    } else {
        return;
    }
    // The intervals are read back from the model, which covers both axes, so the axis that did not
    // change keeps its own range.
    plot_->setAxisIntervals(model_->getZoomRect(0));
    plot_->replot();
}

void SpectrumController::onCurrentColorsChanged(QVector<QColor> colors)
{
    applyCurrentColors(colors);
}

void SpectrumController::onCurrentColorChanged(int channelIdx, QColor color)
{
    if (Curve* c = curve(channelIdx)) {
        c->setColor(color);
    }
}

void SpectrumController::onBackgroundColorChanged(QColor color)
{
    paintCanvas(plot_, color);
}

void SpectrumController::onReplot()
{
    replotIfAny(plot_);
}

void SpectrumController::onExpandTrace(bool flag)
{
    expandTraceOf(consumer_.get(), flag);
}

void SpectrumController::onSetPlotData(const PlotMessage& plotMessage)
{
    // Comes before the checks, so that a message ignored below is reported as received too.
    plotHandoverReceived();
    // get_if answers null when the message holds another kind of plot data.
    const auto* data = std::get_if<SpectrumPlotData>(&plotMessage);
    if (data == nullptr || data->frequencies == nullptr) {
        return;
    }
    // The shorter list sets the limit: with 4 curves and 2 spectra only curves 0 and 1 are bound,
    // and the others keep their earlier binding.
    const std::size_t n = std::min(curves.size(), data->spectra.size());
    for (std::size_t i = 0; i < n; ++i) {
        // All curves share one frequency array and differ in the spectrum. They go on reading
        // these arrays until the next message, so the arrays must stay valid that long.
        curves[i]->bindSamples(data->frequencies, data->spectra[i], data->bins, data->guard);
    }
}
