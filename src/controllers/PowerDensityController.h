#ifndef TAVU_CONTROLLERS_POWERDENSITYCONTROLLER_H
#define TAVU_CONTROLLERS_POWERDENSITYCONTROLLER_H

#include "controllers/CentralWidgetController.h"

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
class SpectrumConsumer;
class SpectrumWidget;

// The power-density view of the central tab widget: one curve per current
// channel drawing, in place, the density its own SpectrumConsumer computes,
// on logarithmic frequency and density axes that follow the frequency range
// of the consumer and the device's current range, beside the buttons that
// start and stop the analysis and the length of its integration window.
//
// The consumer integrates over 1 s from the start, although the window field
// shows its own first value until it is edited.
class SpectrumController : public CentralWidgetController {
    Q_OBJECT

public:
    SpectrumController(DeviceFacade* facade, DeviceDataProducer* producer, BigPlotWidget* tabWidget,
        BigPlotController* bigPlotController);
    ~SpectrumController() override;

    void stopAnalysis() override;
    void startAnalysis() override;
    DeviceDataConsumer* getConsumer() override;
    // Detach or attach the curves of the listed channels; indexes beyond the
    // device are ignored.
    void hideChannels(const std::vector<uint16_t>& channels) override;
    void showChannels(const std::vector<uint16_t>& channels) override;

    BigPlot* plot() const { return plot_; }
    BigPlotModel* model() const { return model_.get(); }
    SpectrumWidget* widget() const { return widget_; }
    SpectrumConsumer* consumer() const { return consumer_.get(); }
    Curve* curve(int channel) const;

public slots:
    void onRangeUpdated(RangedMeasurement_t newRange) override;
    void onCurrentColorsChanged(QVector<QColor> colors) override;
    void onCurrentColorChanged(int channelIdx, QColor color) override;
    void onBackgroundColorChanged(QColor color) override;
    void onReplot() override;
    void onExpandTrace(bool flag) override;
    void onSetPlotData(const PlotMessage& plotMessage) override;

private:
    void setCurvesAttached(const std::vector<uint16_t>& channels, bool attached);

    std::unique_ptr<BigPlotModel> model_;
    std::unique_ptr<SpectrumConsumer> consumer_;
    // Owned by the tab widget, through the view placed on its page.
    BigPlot* plot_ = nullptr;
    SpectrumWidget* widget_ = nullptr;
    std::vector<std::unique_ptr<Curve>> curves;
};

#endif
