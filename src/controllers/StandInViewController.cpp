/*
 * Fills one tab of the central widget with the view of the given kind, without a data producer or
 * a consumer behind it. Most calls do no more than append a short text to calls_, which so becomes
 * a record of what was asked of the view and in which order. Two things work for real on the kinds
 * with a plot: zoom and shift requests go through the BigPlotController, and range updates move
 * the axes of the gap-free and IV plots. Event detection has neither plot nor model, so code that
 * uses them has to check first.
 */
#include "controllers/StandInViewController.h"

#include "controllers/BigPlotController.h"
#include "view/BigPlot.h"
#include "view/BigPlotModel.h"
#include "view/BigPlotWidget.h"
#include "view/EventDetectionWidget.h"
#include "view/GapFreeWidget.h"
#include "view/IvGraphWidget.h"
#include "view/PowerDensityWidget.h"

#include <QLocale>

namespace {

// The C locale keeps the decimal point the same under any user locale, so the recorded text does
// not vary. Six significant digits are kept: 0.123456789 becomes 0.123457.
QString number(double v)
{
    return QLocale::c().toString(v, 'g', 6);
}

} // namespace

StandInViewController::StandInViewController(DeviceFacade* facade, PlotKind kind,
    BigPlotWidget* tabWidget, BigPlotController* bigPlotController)
    : CentralWidgetController(facade, nullptr, tabWidget)
    , kind_(kind)
{
    // The channel count comes from the plot controller, so the facade is not asked for it here.
    const int currentChannelsNum = bigPlotController->currentChannelsNum();
    // Each plot kind builds its model and plot before the widget that receives the plot. The axis
    // titles give the units the kind starts with.
    switch (kind_) {
    case PlotKind::GapFree:
        model_ = std::make_unique<BigPlotModel>(kind_);
        plot_ = new BigPlot("", "[s]", "", kind_);
        tabWidget->setGapFreeWidget(new GapFreeWidget(plot_));
        break;
    case PlotKind::IvGraph:
        model_ = std::make_unique<BigPlotModel>(kind_);
        plot_ = new BigPlot("", "[V]", "[A]", kind_);
        tabWidget->setIvGraphWidget(new IvGraphWidget(currentChannelsNum, plot_));
        break;
    case PlotKind::Spectrum:
        model_ = std::make_unique<BigPlotModel>(kind_);
        plot_ = new BigPlot("", "[Hz]", "", kind_);
        tabWidget->setSpectrumWidget(new SpectrumWidget(currentChannelsNum, plot_));
        break;
    // Creates no plot and no model, which is why the check after the switch and the one in
    // onRangeUpdated are needed.
    case PlotKind::EventDetection:
        tabWidget->setEventDetectionWidget(
            new EventDetectionWidget(2500.0, Measurement_t(10.0, PrefixMicro, "s"),
                Measurement_t(500.0, PrefixMicro, "s"), 200.0, 200.0, 1250.0,
                RangedMeasurement_t(-200.0, 200.0, 0.01, PrefixPico, "A"), 20.0, 3.0, 0));
        break;
    }
    if (plot_ != nullptr) {
        connectPlot(bigPlotController);
    }
}

// Defined here, where BigPlotModel is a complete type, as deleting the model through its smart
// pointer requires.
StandInViewController::~StandInViewController() = default;

void StandInViewController::connectPlot(BigPlotController* bigPlotController)
{
    // Local copies let the lambdas capture the two pointers by value. The connections end with
    // this controller, which owns the model; the BigPlotController is only borrowed and must live
    // as long as they do.
    BigPlotModel* model = model_.get();
    BigPlot* plot = plot_;
    connect(plot, &BigPlot::zoomInRequest, this,
        [=](Rect4 r) { bigPlotController->handleZoomInRequest(model, plot, r); });
    connect(plot, &BigPlot::zoomOutRequest, this,
        [=]() { bigPlotController->handleZoomOutRequest(model, plot); });
    connect(plot, &BigPlot::zoomResetRequest, this,
        [=]() { bigPlotController->handleZoomResetRequest(model, plot); });
    connect(plot, &BigPlot::singleAxisZoomRequest, this,
        [=](QwtPlot::Axis axis, int delta, QPointF position) {
            bigPlotController->handleSingleAxisZoomRequest(model, plot, axis, delta, position);
        });
    connect(plot, &BigPlot::singleAxisShiftRequest, this, [=](QwtPlot::Axis axis, int delta) {
        bigPlotController->handleSingleAxisShiftRequest(model, plot, axis, delta);
    });
}

void StandInViewController::stopAnalysis()
{
    calls_ << "stop";
}

void StandInViewController::startAnalysis()
{
    calls_ << "start";
}

// There is no consumer to hand out, so callers have to cope with null.
DeviceDataConsumer* StandInViewController::getConsumer()
{
    return nullptr;
}

// The channel list is not recorded, so hiding one channel and hiding all of them leave the same
// entry.
void StandInViewController::hideChannels(const std::vector<uint16_t>& /*channels*/)
{
    calls_ << "hide";
}

void StandInViewController::showChannels(const std::vector<uint16_t>& /*channels*/)
{
    calls_ << "show";
}

void StandInViewController::onRangeUpdated(RangedMeasurement_t newRange)
{
    // Recorded before any of the checks, so ranges that are then ignored appear too. A range from
    // -200 to 200 in A gives "range -200 200 A"; the prefix is left out, so pico and nano ranges
    // with equal numbers read the same.
    calls_ << QString("range %1 %2 %3")
                  .arg(number(newRange.min), number(newRange.max),
                      QString::fromStdString(newRange.unit));
    // Event detection has no model to update, and the spectrum's axes keep their ranges here.
    if (model_ == nullptr || kind_ == PlotKind::Spectrum) {
        return;
    }
    // Stays at -1 for a unit without an axis, and the range is then dropped. Seconds map to the
    // bottom axis, amperes to the left and volts to the right.
    int axis = -1;
    if (newRange.unit == "s") {
        axis = Rect4::XBottom;
    } else if (newRange.unit == "A") {
        axis = Rect4::YLeft;
    } else if (newRange.unit == "V") {
        axis = Rect4::YRight;
    }
    // The bottom axis of the IV graph is in volts, so a range in seconds must not reach it.
    if (axis < 0 || (kind_ == PlotKind::IvGraph && axis == Rect4::XBottom)) {
        return;
    }
    model_->setAxisRange(axis, newRange);
    // The plot takes its intervals from the updated model, so the model remains the one source for
    // the axes and the zoom handlers.
    plot_->setAxisIntervals(model_->getZoomRect(0));
}

// Only the number of colours is recorded: a list of 4 gives "colors 4", whatever the colours are.
void StandInViewController::onCurrentColorsChanged(QVector<QColor> colors)
{
    calls_ << QString("colors %1").arg(colors.size());
}

void StandInViewController::onCurrentColorChanged(int channelIdx, QColor /*color*/)
{
    calls_ << QString("color %1").arg(channelIdx);
}

void StandInViewController::onBackgroundColorChanged(QColor /*color*/)
{
    calls_ << "background";
}

void StandInViewController::onReplot()
{
    calls_ << "replot";
}

void StandInViewController::onExpandTrace(bool flag)
{
    // Written as a digit, so the entry is "expand 1" or "expand 0".
    calls_ << QString("expand %1").arg(flag ? 1 : 0);
}

void StandInViewController::onSetPlotData(const PlotMessage& /*plotMessage*/)
{
    calls_ << "plot data";
}

// This and the next three handlers record that a setting changed but not its new value, so
// repeated changes can only be counted.
void StandInViewController::onSamplingRateChanged(Measurement_t /*samplingRate*/)
{
    calls_ << "sampling rate";
}

void StandInViewController::onDownsamplingRatioChanged(uint /*downsamplingRatio*/)
{
    calls_ << "downsampling ratio";
}

void StandInViewController::onCurrentRangeChanged(RangedMeasurement_t /*range*/)
{
    calls_ << "current range";
}

void StandInViewController::onVoltageRangeChanged(RangedMeasurement_t /*range*/)
{
    calls_ << "voltage range";
}

void StandInViewController::onStopConsuming()
{
    // Worded differently from the "stop" of stopAnalysis, so the two requests can be told apart in
    // the record.
    calls_ << "stop consuming";
}
