#ifndef TAVU_CONTROLLERS_IVGRAPHCONTROLLER_H
#define TAVU_CONTROLLERS_IVGRAPHCONTROLLER_H

#include "controllers/CentralWidgetController.h"
#include "view/IvGraphWidget.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class BigPlot;
class BigPlotController;
class BigPlotModel;
class BigPlotWidget;
class Curve;
class DeviceDataProducer;
class DeviceFacade;
class IvGraphConsumer;

// The I/V graph view of the central tab widget: one point curve per current
// channel drawing, in place, the (voltage, mean current) points of its own
// IvGraphConsumer, the buttons that start and stop the accumulation, fit a
// straight line through each selected channel's points and export them as
// CSV files, and the table of fit results.
//
// Starting empties the graph (new bins over the device's voltage-clamp
// voltage range); stopping keeps the points on screen, so that they can
// still be fitted and exported. The plot's zoom and shift requests go to the
// big-plot controller with this view's model and plot.
class IvGraphController : public CentralWidgetController {
    Q_OBJECT

public:
    IvGraphController(DeviceFacade* facade, DeviceDataProducer* producer, BigPlotWidget* tabWidget,
        BigPlotController* bigPlotController);
    ~IvGraphController() override;

    void stopAnalysis() override;
    void startAnalysis() override;
    DeviceDataConsumer* getConsumer() override;
    // Detach or attach the curves of the listed channels; indexes beyond the
    // device are ignored.
    void hideChannels(const std::vector<uint16_t>& channels) override;
    void showChannels(const std::vector<uint16_t>& channels) override;

    // The least-squares line through the points of every selected channel,
    // in the prefixes of the acquired voltage and current ranges:
    // conductance, resistance, reversal voltage, current at 0 V. A selected
    // channel whose points give no line (too few of them, all at one
    // voltage) is left out of the results and, when problems is given, put
    // there with the reason.
    IvGraphWidget::FitResults fitSelectedChannels(IvGraphWidget::FitProblems* problems = nullptr);
    // One CSV file per selected channel (the channel index added to the
    // name); stops at the first file that cannot be written, with a warning.
    // Answers whether every file was written.
    bool exportCsv(const QString& fileName, const IvGraphPlotData& data);

    BigPlot* plot() const { return plot_; }
    BigPlotModel* model() const { return model_.get(); }
    IvGraphWidget* widget() const { return widget_; }
    IvGraphConsumer* consumer() const { return consumer_.get(); }
    Curve* curve(int channel) const;

public slots:
    void onRangeUpdated(RangedMeasurement_t newRange) override;
    void onCurrentColorsChanged(QVector<QColor> colors) override;
    void onCurrentColorChanged(int channelIdx, QColor color) override;
    void onBackgroundColorChanged(QColor color) override;
    void onReplot() override;
    void onExpandTrace(bool flag) override;
    void onSetPlotData(const PlotMessage& plotMessage) override;

private slots:
    void onStartIvGraph();
    void onStopIvGraph();
    void onCalcMeanSquared();
    void onExportIvGraph();

private:
    void setCurvesAttached(const std::vector<uint16_t>& channels, bool attached);
    RangedMeasurement_t vcVoltageRange();
    RangedMeasurement_t vcCurrentRange();

    std::unique_ptr<BigPlotModel> model_;
    std::unique_ptr<IvGraphConsumer> consumer_;
    // Owned by the tab widget, through the view placed on its page.
    BigPlot* plot_ = nullptr;
    IvGraphWidget* widget_ = nullptr;
    std::vector<std::unique_ptr<Curve>> curves;
    IvGraphPlotData lastPlotData;
};

#endif
