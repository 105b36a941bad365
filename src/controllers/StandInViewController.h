#ifndef TAVU_CONTROLLERS_STANDINVIEWCONTROLLER_H
#define TAVU_CONTROLLERS_STANDINVIEWCONTROLLER_H

#include "controllers/CentralWidgetController.h"
#include "view/PlotKind.h"

#include <QStringList>

#include <memory>

class BigPlot;
class BigPlotController;
class BigPlotModel;
class BigPlotWidget;
class DeviceFacade;

// A central view whose live analysis is not built yet. It builds its view on
// its page of the tab widget (the gap-free, I/V graph and spectrum views an
// interactive plot, whose zoom and shift requests it sends to the big-plot
// controller with its own model and plot; the event-detection view the
// event-detection widget), feeds its model with the ranges it is given (a
// time range on xBottom, a current range on yLeft, a voltage range on
// yRight) and otherwise only records what it was asked to do, one line per
// call, so that the big-plot controller and the application run and can be
// checked before the analyses exist.
class StandInViewController : public CentralWidgetController {
    Q_OBJECT

public:
    StandInViewController(DeviceFacade* facade, PlotKind kind, BigPlotWidget* tabWidget,
        BigPlotController* bigPlotController);
    ~StandInViewController() override;

    void stopAnalysis() override;
    void startAnalysis() override;
    DeviceDataConsumer* getConsumer() override;
    void hideChannels(const std::vector<uint16_t>& channels) override;
    void showChannels(const std::vector<uint16_t>& channels) override;

    PlotKind kind() const { return kind_; }
    // The view's interactive plot and its model; null for event detection.
    BigPlot* plot() const { return plot_; }
    BigPlotModel* model() const { return model_.get(); }
    // What the controller was asked, in order: "start", "stop",
    // "range <min> <max> <unit>", "colors <n>", "color <channel>",
    // "background", "expand <0|1>", ...
    QStringList calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

public slots:
    void onRangeUpdated(RangedMeasurement_t newRange) override;
    void onCurrentColorsChanged(QVector<QColor> colors) override;
    void onCurrentColorChanged(int channelIdx, QColor color) override;
    void onBackgroundColorChanged(QColor color) override;
    void onReplot() override;
    void onExpandTrace(bool flag) override;
    void onSetPlotData(const PlotMessage& plotMessage) override;
    void onSamplingRateChanged(Measurement_t samplingRate) override;
    void onDownsamplingRatioChanged(uint downsamplingRatio) override;
    void onCurrentRangeChanged(RangedMeasurement_t range) override;
    void onVoltageRangeChanged(RangedMeasurement_t range) override;
    void onStopConsuming() override;

private:
    void connectPlot(BigPlotController* bigPlotController);

    PlotKind kind_;
    std::unique_ptr<BigPlotModel> model_;
    // Owned by the tab widget, through the view placed on its page.
    BigPlot* plot_ = nullptr;
    QStringList calls_;
};

#endif
