/*
 * Plots current against voltage with one curve per current channel, and fits or exports the points
 * on request. The constructor leaves the consumer stopped; startAnalysis or the widget's start
 * signal runs it, and its arrays arrive as pointers in onSetPlotData. That method binds the curves
 * and keeps the message in lastPlotData, from which the fit and the CSV export later read, holding
 * the mutex that the message carries. Fit and export go by the selected channels, while
 * startAnalysis attaches the curves of the big-plot channels.
 */
#include "controllers/IvGraphController.h"

#include "analysis/IvGraphConsumer.h"
#include "analysis/IvGraphExport.h"
#include "analysis/IvGraphFit.h"
#include "controllers/BigPlotController.h"
#include "devicelib/core/MessageDispatcher.h"
#include "pipeline/DeviceFacade.h"
#include "pipeline/PlotHandover.h"
#include "ui/ModalSeam.h"
#include "view/BigPlot.h"
#include "view/BigPlotModel.h"
#include "view/BigPlotWidget.h"
#include "view/Curve.h"
#include "view/PrefixedUnit.h"

#include <QDebug>
#include <QDir>
#include <mutex>

#include <algorithm>

namespace {

// Upper limit of points, given to the consumer during set-up.
constexpr int maxPoints = 4096;
constexpr CurveKind pointCurveKind = 7;

// Holds the mutex of a plot message's arrays, when it has one.
class GuardLock {
public:
    // A guard without a mutex makes both ends of the lock do nothing, so callers need no test of
    // their own. The lock keeps a bare pointer and no share in the mutex, so the guard has to
    // outlive it.
    explicit GuardLock(const PlotDataGuard& guard)
        : mutex_(guard.mutex.get())
    {
        if (mutex_ != nullptr) {
            mutex_->lock();
        }
    }
    ~GuardLock()
    {
        if (mutex_ != nullptr) {
            mutex_->unlock();
        }
    }
    // A copy would unlock the same mutex a second time.
    GuardLock(const GuardLock&) = delete;
    GuardLock& operator=(const GuardLock&) = delete;

private:
    std::mutex* mutex_;
};

} // namespace

IvGraphController::IvGraphController(DeviceFacade* facade, DeviceDataProducer* producer,
    BigPlotWidget* tabWidget, BigPlotController* bigPlotController)
    : CentralWidgetController(facade, producer, tabWidget)
{
    model_ = std::make_unique<BigPlotModel>(PlotKind::IvGraph);
    consumer_ = std::make_unique<IvGraphConsumer>(facade, producer);
    plot_ = new BigPlot("", "[V]", "", PlotKind::IvGraph, tabWidget);
    widget_ = new IvGraphWidget(currentChannels, plot_, tabWidget);
    tabWidget->setIvGraphWidget(widget_);
    // Index i means current channel i in the curves, in the arrays of a message and in the keys of
    // the fit results.
    for (int i = 0; i < currentChannels; ++i) {
        curves.push_back(std::make_unique<Curve>(pointCurveKind, 1.0));
    }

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
    connect(bigPlotController, &BigPlotController::durationChanged, consumer_.get(),
        &PlotConsumer::onDurationChanged);
    // Connected before the set-up calls at the end, so that a message sent during set-up is not
    // missed.
    connect(consumer_.get(), &PlotConsumer::setPlotData, this, &IvGraphController::onSetPlotData);
    connect(consumer_.get(), &PlotConsumer::plotDataUpdated, this, &IvGraphController::onReplot);
    connect(widget_, &IvGraphWidget::exportIvGraph, this, &IvGraphController::onExportIvGraph);
    connect(widget_, &IvGraphWidget::calcMeanSquared, this, &IvGraphController::onCalcMeanSquared);
    connect(widget_, &IvGraphWidget::startIvGraph, this, &IvGraphController::onStartIvGraph);
    connect(widget_, &IvGraphWidget::stopIvGraph, this, &IvGraphController::onStopIvGraph);

    // The bins are allocated with the point count; no channel is accumulated
    // until one is added to the big plot.
    consumer_->refreshPlotSettings();
    consumer_->setMaxPlotPoints(maxPoints);
    consumer_->onPlotChannels(allCurrentChannels(), false);
    consumer_->onStopConsuming();
}

IvGraphController::~IvGraphController()
{
    // Stopped first and destroyed last: the curves are detached and freed while the consumer whose
    // arrays they were bound to still exists.
    consumer_->onStopConsuming();
    for (auto& curve : curves) {
        curve->detach();
    }
    curves.clear();
    consumer_.reset();
}

// Null for an index outside the current channels; onCurrentColorChanged relies on this to ignore
// such an index.
Curve* IvGraphController::curve(int channel) const
{
    return channel >= 0 && channel < currentChannels ? curves[channel].get() : nullptr;
}

// Asked of the device on each call and not stored here. The fit and the export use the ranges of
// the facade instead.
RangedMeasurement_t IvGraphController::vcVoltageRange()
{
    RangedMeasurement_t range;
    facade->getDevice()->getVCVoltageRange(range);
    return range;
}

RangedMeasurement_t IvGraphController::vcCurrentRange()
{
    RangedMeasurement_t range;
    facade->getDevice()->getVCCurrentRange(range);
    return range;
}

void IvGraphController::stopAnalysis()
{
    stopConsumerAndHide(consumer_.get());
}

void IvGraphController::startAnalysis()
{
    // With no channel in the big plot the consumer is not started. Otherwise the curves are
    // attached before it starts, so that they are in place for the first points.
    if (!anyChannelInBigPlot()) {
        return;
    }
    widget_->show();
    showChannels(facade->getBigPlotChannelsIndexes());
    consumer_->onStartConsuming();
}

DeviceDataConsumer* IvGraphController::getConsumer()
{
    return consumer_.get();
}

void IvGraphController::hideChannels(const std::vector<uint16_t>& channels)
{
    setCurvesAttached(channels, false);
}

void IvGraphController::showChannels(const std::vector<uint16_t>& channels)
{
    setCurvesAttached(channels, true);
}

void IvGraphController::setCurvesAttached(const std::vector<uint16_t>& channels, bool attached)
{
    attachCurves(curves, channels, plot_, attached);
}

// Voltage runs along the bottom here, so a range in volts goes to the horizontal axis and one in
// amperes to the left. Other units, seconds among them, are ignored.
void IvGraphController::onRangeUpdated(RangedMeasurement_t newRange)
{
    int axis = -1;
    if (newRange.unit == "V") {
        axis = Rect4::XBottom;
    } else if (newRange.unit == "A") {
        axis = Rect4::YLeft;
    } else {
        return;
    }
    model_->setAxisRange(axis, newRange);
    plot_->setAxisIntervals(model_->getZoomRect(0));
    // The label takes its prefix from the range the model now holds, as the axis intervals above
    // also come from the model.
    const RangedMeasurement_t range = model_->getAxisRange(axis);
    plot_->setAxisUnit(prefixedUnit(range.prefix, range.unit).trimmed(), axis);
    plot_->replot();
}

void IvGraphController::onCurrentColorsChanged(QVector<QColor> colors)
{
    applyCurrentColors(colors);
}

void IvGraphController::onCurrentColorChanged(int channelIdx, QColor color)
{
    if (Curve* c = curve(channelIdx)) {
        c->setColor(color);
    }
}

void IvGraphController::onBackgroundColorChanged(QColor color)
{
    paintCanvas(plot_, color);
}

void IvGraphController::onReplot()
{
    replotIfAny(plot_);
}

void IvGraphController::onExpandTrace(bool flag)
{
    expandTraceOf(consumer_.get(), flag);
}

void IvGraphController::onSetPlotData(const PlotMessage& plotMessage)
{
    // Called ahead of the type check, so it is reached for every message, also one meant for
    // another kind of plot.
    plotHandoverReceived();
    const auto* data = std::get_if<IvGraphPlotData>(&plotMessage);
    if (data == nullptr) {
        return;
    }
    const RangedMeasurement_t x = vcVoltageRange();
    const RangedMeasurement_t y = vcCurrentRange();
    // Each message sets the axes to the device's ranges, volts across and amperes up, whatever
    // values the points have.
    plot_->setAxisIntervals(model_->setDataRect(x.min, x.max, y.min, y.max));
    // The copy holds pointers to the sample arrays and not the samples, so a later fit or export
    // reads what the arrays contain at that time. It is stored before the test for empty lists: a
    // message without arrays also replaces what fit and export see, while the curves keep their
    // earlier binding.
    lastPlotData = *data;
    if (data->voltages.empty() || data->currents.empty() || data->pointsCount.empty()) {
        return;
    }
    // Bounded by the shortest of the four lists: 8 curves with arrays for 4 channels bind curves 0
    // to 3.
    const std::size_t n = std::min(
        {curves.size(), data->voltages.size(), data->currents.size(), data->pointsCount.size()});
    for (std::size_t i = 0; i < n; ++i) {
        curves[i]->bindSamples(
            data->voltages[i], data->currents[i], data->pointsCount[i], data->guard);
    }
}

void IvGraphController::onStartIvGraph()
{
    // The consumer is stopped before it gets the new voltage range, so the range does not change
    // under a running one. Called while it runs, this is a restart. Unlike startAnalysis it does
    // not look at the big-plot channels and attaches no curves.
    consumer_->onStopConsuming();
    consumer_->onVoltageRangeChanged(vcVoltageRange());
    consumer_->onStartConsuming();
}

void IvGraphController::onStopIvGraph()
{
    consumer_->onStopConsuming();
}

// Every selected channel that the last message covers ends in one of two places: in the results,
// or with its reason in problems when the caller passes that map. Channels that are not selected,
// or lie beyond the arrays, appear in neither. The keys are channel indexes.
IvGraphWidget::FitResults IvGraphController::fitSelectedChannels(
    IvGraphWidget::FitProblems* problems)
{
    const int32_t voltagePrefix = facade->getVoltageRange().prefix;
    const int32_t currentPrefix = facade->getCurrentRange().prefix;
    const std::vector<bool> selected = facade->getSelectedChannels();
    IvGraphWidget::FitResults results;
    // Taken after the ranges and the selection have been read, so the facade is not called while
    // the arrays are locked.
    GuardLock lock(lastPlotData.guard);
    // The selection can be longer than the arrays: 8 flags with arrays for 4 channels give 4. If
    // one of the lists is empty, n is 0 and nothing is fitted.
    const std::size_t n = std::min({selected.size(), lastPlotData.voltages.size(),
        lastPlotData.currents.size(), lastPlotData.pointsCount.size()});
    for (std::size_t i = 0; i < n; ++i) {
        if (!selected[i]) {
            continue;
        }
        const int points = lastPlotData.pointsCount[i];
        // A channel without points is said to have none, so that no figure
        // of an earlier fit stands beside the present graph.
        const std::string problem
            = ivFitProblem(lastPlotData.voltages[i], lastPlotData.currents[i], points);
        // ivLinearFit runs only on points in which ivFitProblem found nothing to object to, so the
        // check must stay ahead of it.
        if (!problem.empty()) {
            if (problems != nullptr) {
                (*problems)[static_cast<int>(i)] = QString::fromStdString(problem);
            }
            continue;
        }
        results[static_cast<int>(i)] = ivLinearFit(lastPlotData.voltages[i],
            lastPlotData.currents[i], points, voltagePrefix, currentPrefix);
    }
    return results;
}

void IvGraphController::onCalcMeanSquared()
{
    IvGraphWidget::FitProblems problems;
    // The lock ends with this call, so the widget is updated with the arrays free again. Both maps
    // are handed over even when they are empty.
    const IvGraphWidget::FitResults results = fitSelectedChannels(&problems);
    widget_->setFitResults(results);
    widget_->setFitProblems(problems);
}

// Makes one file per selected channel, its name derived from the chosen name and the channel
// index. The first file that fails ends the export with a warning and false: with channels 0, 2
// and 3 selected and 2 failing, file 0 stays and 3 is not tried. With no channel selected it
// writes nothing and returns true.
bool IvGraphController::exportCsv(const QString& fileName, const IvGraphPlotData& data)
{
    const QString header = ivExportHeader(facade->getVoltageRange(), facade->getCurrentRange());
    const std::vector<bool> selected = facade->getSelectedChannels();
    GuardLock lock(data.guard);
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (!selected[i]) {
            continue;
        }
        // The sizes are tested before the elements are read, since this loop runs over the whole
        // selection, unlike the one in the fit. With 8 flags and arrays for 4 channels, a selected
        // channel 6 is passed on with null pointers and 0 points.
        const bool hasPoints = i < data.voltages.size() && i < data.currents.size()
            && i < data.pointsCount.size() && data.voltages[i] != nullptr
            && data.currents[i] != nullptr;
        const int points = hasPoints ? data.pointsCount[i] : 0;
        if (!writeIvGraphCsv(ivExportFileName(fileName, static_cast<int>(i)), header,
                hasPoints ? data.voltages[i] : nullptr, hasPoints ? data.currents[i] : nullptr,
                points)) {
            ModalSeam::warning(
                QStringLiteral("Warning"), QStringLiteral("File could not be saved."));
            return false;
        }
    }
    return true;
}

void IvGraphController::onExportIvGraph()
{
    const QString fileName = ModalSeam::getSaveFileName(nullptr, QStringLiteral("Save File"),
        QDir::homePath(), QStringLiteral("CSV Files (*.csv)"));
    // An empty name means the dialog was left without a choice.
    if (fileName.isEmpty()) {
        qDebug() << "No file path selected.";
        return;
    }
    // The result is not needed here, because exportCsv has already shown the warning when a file
    // fails.
    exportCsv(fileName, lastPlotData);
}
