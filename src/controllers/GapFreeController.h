#ifndef TAVU_CONTROLLERS_GAPFREECONTROLLER_H
#define TAVU_CONTROLLERS_GAPFREECONTROLLER_H

#include "controllers/CentralWidgetController.h"

#include <cstdint>
#include <memory>
#include <vector>

class BigPlot;
class BigPlotController;
class BigPlotModel;
class BigPlotWidget;
class Curve;
class DataWriterConsumer;
class DeviceController;
class DeviceDataProducer;
class DeviceFacade;
class GapFreePlotConsumer;
class GapFreeWidget;
class MainWindow;

// The gap-free view of the central tab widget: the live current traces (left
// axis) and voltage traces (right axis) of the channels shown in the big
// plot, drawn in place from its own GapFreePlotConsumer, beside the panel
// that starts and stops recording.
//
// The curves are attached only while the view runs (startAnalysis), and only
// those of the channels marked for the big plot. The plot's zoom and shift
// requests go to the big-plot controller with this view's model and plot;
// its duration changes come back to the consumer. A record press with no
// channel selected is refused with a message; otherwise the recorder records
// the selected channels, and while it records the record button and the
// device controls show it.
class GapFreeController : public CentralWidgetController {
    Q_OBJECT

public:
    GapFreeController(DeviceFacade* facade, DeviceDataProducer* producer,
        Measurement_t initialDuration, BigPlotWidget* tabWidget,
        BigPlotController* bigPlotController, MainWindow* window, DataWriterConsumer* recorder,
        DeviceController* deviceController);
    ~GapFreeController() override;

    void stopAnalysis() override;
    void startAnalysis() override;
    DeviceDataConsumer* getConsumer() override;
    // Hide or show the curves of the listed channels; indexes beyond the
    // device are ignored.
    void hideChannels(const std::vector<uint16_t>& channels) override;
    void showChannels(const std::vector<uint16_t>& channels) override;

    BigPlot* plot() const { return plot_; }
    BigPlotModel* model() const { return model_.get(); }
    GapFreeWidget* widget() const { return widget_; }
    Curve* currentCurve(int channel) const;
    Curve* voltageCurve(int channel) const;

signals:
    void durationChanged(Measurement_t duration);
    void sigStartRecording();
    void sigStopRecording();

public slots:
    void onRangeUpdated(RangedMeasurement_t newRange) override;
    void onCurrentColorsChanged(QVector<QColor> colors) override;
    void onCurrentColorChanged(int channelIdx, QColor color) override;
    void onBackgroundColorChanged(QColor color) override;
    void onReplot() override;
    void onExpandTrace(bool flag) override;
    void onSetPlotData(const PlotMessage& plotMessage) override;
    // true: record the selected channels (refused when none is selected);
    // false: stop recording.
    void onRecordingRequest(bool flag);
    void onRecordingExecution(bool flag);

private slots:
    void onStartRecording();
    void onStopRecording();

private:
    void setCurvesAttached(const std::vector<uint16_t>& channels, bool attached);

    std::unique_ptr<BigPlotModel> model_;
    std::unique_ptr<GapFreePlotConsumer> consumer;
    // Owned by the tab widget, through the view placed on its page.
    BigPlot* plot_ = nullptr;
    GapFreeWidget* widget_ = nullptr;
    // Not owned; null when the connection records nothing.
    DataWriterConsumer* dataWriter;
    std::vector<std::unique_ptr<Curve>> currentCurves;
    std::vector<std::unique_ptr<Curve>> voltageCurves;
};

#endif
