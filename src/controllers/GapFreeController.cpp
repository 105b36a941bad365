/*
 * Feeds live traces from one plot consumer into one curve per channel, and passes record requests
 * on to the recorder. The constructor builds the page, connects it and leaves the consumer
 * stopped; startAnalysis and stopAnalysis then run and halt it. Sample arrays arrive as pointers
 * in onSetPlotData, which binds the curves to them, and plotDataUpdated afterwards asks for a
 * repaint through onReplot. Recording goes from the widget through this object's own start and
 * stop signals to the recorder, whose sigRecording comes back to set the button. The recorder
 * pointer can be null, and each use of it is tested.
 */
#include "controllers/GapFreeController.h"

#include "controllers/BigPlotController.h"
#include "controllers/DeviceController.h"
#include "pipeline/DataWriterConsumer.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/GapFreePlotConsumer.h"
#include "pipeline/PlotHandover.h"
#include "ui/ErrorManager.h"
#include "view/BigPlot.h"
#include "view/BigPlotModel.h"
#include "view/BigPlotWidget.h"
#include "view/Curve.h"
#include "view/GapFreeWidget.h"
#include "view/MainWindow.h"
#include "view/PrefixedUnit.h"
#include "view/RecordSettingsDialog.h"

#include <qwt_plot_canvas.h>

#include <algorithm>

namespace {

// Upper limit of points per trace, given to the consumer during set-up.
constexpr int tracePoints = 4096;

// The gap-free plot consumer, with its settings refresh open to the view
// that sets it up.
class ViewConsumer : public GapFreePlotConsumer {
public:
    using GapFreePlotConsumer::GapFreePlotConsumer;
    using PlotConsumer::refreshPlotSettings;
};
constexpr CurveKind currentCurveKind = 0;
constexpr CurveKind voltageCurveKind = 1;

} // namespace

// The big-plot controller must not be null, because the zoom lambdas and the duration connection
// use it untested. The window, the recorder and the device controller may be null; the connections
// that need them are then left out or skip that part.
GapFreeController::GapFreeController(DeviceFacade* facade, DeviceDataProducer* producer,
    Measurement_t initialDuration, BigPlotWidget* tabWidget, BigPlotController* bigPlotController,
    MainWindow* window, DataWriterConsumer* recorder, DeviceController* deviceController)
    : CentralWidgetController(facade, producer, tabWidget)
    , dataWriter(recorder)
{
    model_ = std::make_unique<BigPlotModel>(PlotKind::GapFree);
    auto viewConsumer = std::make_unique<ViewConsumer>(facade, producer);
    // refreshPlotSettings is reached through ViewConsumer, but the member holds the plain
    // GapFreePlotConsumer type. The bare pointer is taken before the move and stays valid after
    // it, since moving a unique_ptr leaves the object where it is.
    ViewConsumer* setUp = viewConsumer.get();
    consumer = std::move(viewConsumer);
    // The connection to durationChanged further down reports later changes only, so the first
    // duration has to be set here.
    consumer->onDurationChanged(initialDuration);

    plot_ = new BigPlot("", "[s]", "", PlotKind::GapFree, tabWidget);
    plot_->enableAxis(QwtPlot::yRight, true);
    widget_ = new GapFreeWidget(plot_);
    tabWidget->setGapFreeWidget(widget_);

    // Position in the list is the channel index. Lookup, colouring, attaching and binding all rely
    // on it, so the order must not change.
    for (int i = 0; i < currentChannels; ++i) {
        currentCurves.push_back(std::make_unique<Curve>(currentCurveKind, 1.0));
    }
    for (int i = 0; i < voltageChannels; ++i) {
        auto curve = std::make_unique<Curve>(voltageCurveKind, 1.0);
        curve->setYAxis(QwtPlot::yRight);
        voltageCurves.push_back(std::move(curve));
    }

    // The lambdas copy these local pointers and do not go through the members. With this as
    // context object, Qt drops the connections when the controller is destroyed.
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

    // A start press passes through onRecordingRequest, which can refuse it. A stop press is
    // forwarded directly, as there is nothing to check.
    connect(widget_, &GapFreeWidget::sigStartRecording, this, [this] { onRecordingRequest(true); });
    connect(widget_, &GapFreeWidget::sigStopRecording, this, &GapFreeController::sigStopRecording);
    if (dataWriter != nullptr) {
        // The recorder reports from its own thread: the widgets are updated
        // in this object's (the GUI) thread.
        GapFreeWidget* w = widget_;
        connect(
            dataWriter, &DataWriterConsumer::sigRecording, this, [w, deviceController](bool on) {
                // The button follows what the recorder reports and not the press itself, so it
                // also changes when a recording starts or ends without one.
                w->setRecording(on);
                if (deviceController != nullptr) {
                    deviceController->setRecording(on);
                }
            });
    }
    // The object answers its own signals. Both ends live in the same thread, so an emit there runs
    // the slot before it returns.
    connect(
        this, &GapFreeController::sigStartRecording, this, &GapFreeController::onStartRecording);
    connect(this, &GapFreeController::sigStopRecording, this, &GapFreeController::onStopRecording);
    RecordSettingsDialog* recordSettings
        = window != nullptr ? window->getRecordSettingsDialog() : nullptr;
    if (dataWriter != nullptr && recordSettings != nullptr) {
        connect(recordSettings, &RecordSettingsDialog::sigSettingsSet, dataWriter,
            &DataWriterConsumer::onRecordingSettingsSet);
    }
    if (dataWriter != nullptr) {
        connect(widget_, &GapFreeWidget::sigFileNameChanged, dataWriter,
            &DataWriterConsumer::onFilenameSet);
        connect(widget_, &GapFreeWidget::sigRecordPathChanged, dataWriter,
            &DataWriterConsumer::onFilePathSet);
    }
    // This is the signal of the big-plot controller, not the one of the same name in this class,
    // which onRangeUpdated emits.
    connect(bigPlotController, &BigPlotController::durationChanged, consumer.get(),
        &PlotConsumer::onDurationChanged);
    // Connected ahead of the set-up calls below, so that arrays sent during set-up reach
    // onSetPlotData and find their curves already made.
    connect(consumer.get(), &PlotConsumer::setPlotData, this, &GapFreeController::onSetPlotData);
    connect(consumer.get(), &PlotConsumer::plotDataUpdated, this, &GapFreeController::onReplot);

    // No channel is plotted until one is added to the big plot. The
    // consumer sends its arrays while it is set up.
    setUp->refreshPlotSettings();
    consumer->setMaxPlotPoints(tracePoints);
    consumer->onPlotChannels(allCurrentChannels(), false);
    consumer->onStopConsuming();
    // The recorder starts with the stored recording settings.
    if (recordSettings != nullptr) {
        // Has to follow the connection of sigSettingsSet above: a signal emitted before it would
        // not reach the recorder.
        recordSettings->emitSettings();
    }
}

GapFreeController::~GapFreeController()
{
    // A recording ends with the view that started it.
    if (dataWriter != nullptr) {
        dataWriter->onStopConsuming();
    }
    // The consumer is stopped before the curves are taken down and destroyed after them, so it
    // outlives the curves bound to the arrays it sent. Detaching takes the curves off the plot,
    // which belongs to the tab widget and not to this object.
    consumer->onStopConsuming();
    for (auto& curve : currentCurves) {
        curve->detach();
    }
    for (auto& curve : voltageCurves) {
        curve->detach();
    }
    currentCurves.clear();
    voltageCurves.clear();
    consumer.reset();
}

// Null for an index outside the current channels, so callers test the pointer and not the range.
Curve* GapFreeController::currentCurve(int channel) const
{
    return channel >= 0 && channel < currentChannels ? currentCurves[channel].get() : nullptr;
}

// Checked against the voltage channel count, which can differ from the current one. With 4 current
// channels and 1 voltage channel, index 2 has a current curve but gives null here.
Curve* GapFreeController::voltageCurve(int channel) const
{
    return channel >= 0 && channel < voltageChannels ? voltageCurves[channel].get() : nullptr;
}

void GapFreeController::stopAnalysis()
{
    stopConsumerAndHide(consumer.get());
}

void GapFreeController::startAnalysis()
{
    startOnBigPlotChannels(consumer.get());
}

DeviceDataConsumer* GapFreeController::getConsumer()
{
    return consumer.get();
}

void GapFreeController::hideChannels(const std::vector<uint16_t>& channels)
{
    setCurvesAttached(channels, false);
}

void GapFreeController::showChannels(const std::vector<uint16_t>& channels)
{
    setCurvesAttached(channels, true);
}

// One index addresses both lists, and each is checked against its own size: with 8 current and 2
// voltage channels, channel 5 switches current curve 5 and no voltage curve. Attaching to a null
// plot detaches the curve. The single replot after the loop covers the whole list.
void GapFreeController::setCurvesAttached(const std::vector<uint16_t>& channels, bool attached)
{
    for (uint16_t channel : channels) {
        for (auto* curves : {&currentCurves, &voltageCurves}) {
            if (channel < curves->size()) {
                (*curves)[channel]->attach(attached ? plot_ : nullptr);
            }
        }
    }
    plot_->replot();
}

// The unit picks the axis, and a range in an unknown unit changes nothing. The model takes the
// range first and the plot is then set from the model, so the two agree.
void GapFreeController::onRangeUpdated(RangedMeasurement_t newRange)
{
    int axis = -1;
    if (newRange.unit == "s") {
        axis = Rect4::XBottom;
    } else if (newRange.unit == "V") {
        axis = Rect4::YRight;
    } else if (newRange.unit == "A") {
        axis = Rect4::YLeft;
    } else {
        return;
    }
    model_->setAxisRange(axis, newRange);
    const Rect4 shown = model_->getZoomRect(0);
    if (axis == Rect4::XBottom) {
        const QwtInterval x = shown[Rect4::XBottom];
        // The duration is the width of the interval, with the prefix the model keeps for the time
        // axis: 0 to 500 under PrefixMicro is sent as 500 µs.
        emit durationChanged(Measurement_t(
            x.maxValue() - x.minValue(), model_->getAxisRange(Rect4::XBottom).prefix, "s"));
    }
    plot_->setAxisIntervals(shown);
    // The time axis labels itself with the prefix that suits its width.
    if (axis != Rect4::XBottom) {
        const RangedMeasurement_t range = model_->getAxisRange(axis);
        plot_->setAxisUnit(prefixedUnit(range.prefix, range.unit).trimmed(), axis);
    }
    plot_->replot();
}

void GapFreeController::onCurrentColorsChanged(QVector<QColor> colors)
{
    applyCurrentColors(colors);
}

void GapFreeController::onCurrentColorChanged(int channelIdx, QColor color)
{
    // Both traces of a channel share one colour. A channel that has just one of the two gets null
    // for the other, which is skipped.
    if (Curve* curve = currentCurve(channelIdx)) {
        curve->setColor(color);
    }
    if (Curve* curve = voltageCurve(channelIdx)) {
        curve->setColor(color);
    }
}

void GapFreeController::onBackgroundColorChanged(QColor color)
{
    paintCanvas(plot_, color);
}

void GapFreeController::onReplot()
{
    replotIfAny(plot_);
}

void GapFreeController::onExpandTrace(bool flag)
{
    expandTraceOf(consumer.get(), flag);
}

void GapFreeController::onSetPlotData(const PlotMessage& plotMessage)
{
    // Called ahead of the checks below, so it is reached for every message, including those that
    // are then dropped.
    plotHandoverReceived();
    const auto* data = std::get_if<GapFreePlotData>(&plotMessage);
    if (data == nullptr || data->points <= 0 || data->timeAxis == nullptr) {
        return;
    }
    // The shorter list sets the limit: a message with 4 traces for 8 curves binds the first 4 and
    // leaves the others as they are.
    const std::size_t currents = std::min(currentCurves.size(), data->currentTraces.size());
    for (std::size_t i = 0; i < currents; ++i) {
        // A null trace leaves the curve with its earlier binding.
        if (data->currentTraces[i] != nullptr) {
            currentCurves[i]->bindSamples(
                data->timeAxis, data->currentTraces[i], data->points, data->guard);
        }
    }
    const std::size_t voltages = std::min(voltageCurves.size(), data->voltageTraces.size());
    for (std::size_t i = 0; i < voltages; ++i) {
        if (data->voltageTraces[i] != nullptr) {
            voltageCurves[i]->bindSamples(
                data->timeAxis, data->voltageTraces[i], data->points, data->guard);
        }
    }
}

void GapFreeController::onRecordingRequest(bool flag)
{
    if (!flag) {
        emit sigStopRecording();
        return;
    }
    // Only tests that something is selected. onStartRecording asks the facade again for the list
    // it passes on.
    if (facade->getSelectedChannelsIndexes().empty()) {
        ErrorManager shown(QStringLiteral("Recording to file not possible"),
            QStringLiteral("No channel checked for recording"));
        return;
    }
    emit sigStartRecording();
}

// Sets this view's button alone, whereas the sigRecording handler in the constructor also tells
// the device controls.
void GapFreeController::onRecordingExecution(bool flag)
{
    widget_->setRecording(flag);
}

void GapFreeController::onStartRecording()
{
    if (dataWriter == nullptr) {
        return;
    }
    const std::vector<uint16_t> channels = facade->getSelectedChannelsIndexes();
    // The flags run parallel to the channels, one true for each: channels 0 and 3 go with two true
    // values.
    dataWriter->onRecordSelectedChannels(channels, std::vector<bool>(channels.size(), true));
}

void GapFreeController::onStopRecording()
{
    if (dataWriter != nullptr) {
        // The same call as in the destructor, so a stop press and the end of the view finish a
        // recording alike.
        dataWriter->onStopConsuming();
    }
}
