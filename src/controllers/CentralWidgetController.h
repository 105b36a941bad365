#ifndef TAVU_CONTROLLERS_CENTRALWIDGETCONTROLLER_H
#define TAVU_CONTROLLERS_CENTRALWIDGETCONTROLLER_H

#include "controllers/DeviceMetaTypes.h"
#include "devicelib/core/Measurement.h"
#include "pipeline/PlotMessage.h"

#include <QColor>
#include <QObject>
#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

class BigPlotWidget;
class DeviceDataConsumer;
class DeviceDataProducer;
class DeviceFacade;
class PlotConsumer;
class Curve;
class QwtPlot;

// The controller of one view of the central tab widget (gap-free traces, I/V
// graph, event detection, spectrum). BigPlotController keeps one per tab and
// runs exactly one of them at a time: it stops the view being left
// (stopAnalysis) and starts the view being entered (startAnalysis), and it
// forwards colours, ranges and the expand-trace switch to every view. The
// main controller passes every change of the acquisition settings to every
// view through the forwarding slots, which hand them to the view's consumer,
// and stops every view's consumer before a disconnection (onStopConsuming).
//
// The base keeps what every view needs: the facade, the producer its
// consumer reads, the tab widget its page lives on and the channel counts at
// construction. It also holds the bodies that the views with a consumer, a
// plot and a model of their own share (stopConsumerAndHide,
// startOnBigPlotChannels, expandTraceOf, ...).
class CentralWidgetController : public QObject {
    Q_OBJECT

public:
    // No parent: the big-plot controller deletes it. The channel counts are
    // read from the facade now; a null facade gives none.
    CentralWidgetController(
        DeviceFacade* facade, DeviceDataProducer* producer, BigPlotWidget* bigPlotWidget);
    ~CentralWidgetController() override;

    // Stops the view's consumer and hides every channel of the view.
    virtual void stopAnalysis() = 0;
    // With at least one channel marked for the big plot: shows exactly those
    // channels and starts the view's consumer; otherwise nothing.
    virtual void startAnalysis() = 0;
    // The view's own consumer; null for a view that has none.
    virtual DeviceDataConsumer* getConsumer() = 0;
    // Hide or show the curves of the listed channels.
    virtual void hideChannels(const std::vector<uint16_t>& channels) = 0;
    virtual void showChannels(const std::vector<uint16_t>& channels) = 0;

    // True when at least one of the facade's channels is marked as shown in
    // the big plot; the views start their analysis only then.
    bool anyChannelInBigPlot();

public slots:
    virtual void onRangeUpdated(RangedMeasurement_t newRange) = 0;
    virtual void onCurrentColorsChanged(QVector<QColor> colors) = 0;
    virtual void onCurrentColorChanged(int channelIdx, QColor color) = 0;
    virtual void onBackgroundColorChanged(QColor color) = 0;
    virtual void onReplot() = 0;
    virtual void onExpandTrace(bool flag) = 0;
    virtual void onSetPlotData(const PlotMessage& plotMessage) = 0;
    // Each passes a copy of its argument to the namesake slot of the view's
    // consumer.
    virtual void onSamplingRateChanged(Measurement_t samplingRate);
    virtual void onDownsamplingRatioChanged(uint downsamplingRatio);
    virtual void onCurrentRangeChanged(RangedMeasurement_t range);
    virtual void onVoltageRangeChanged(RangedMeasurement_t range);
    // Stops the view's consumer and returns when its thread has ended.
    virtual void onStopConsuming();

protected:
    // Indexes 0 ... current channels - 1.
    std::vector<uint16_t> allCurrentChannels() const;

    // Shared bodies of the views with a consumer, a plot and a model of
    // their own.
    // stopAnalysis: the consumer stops, then every channel is hidden.
    void stopConsumerAndHide(PlotConsumer* consumer);
    // startAnalysis: with a channel in the big plot, shows the big-plot
    // channels and starts the consumer. Answers whether it did.
    bool startOnBigPlotChannels(PlotConsumer* consumer);
    // onExpandTrace: a running consumer is stopped around the new plot
    // switches (stopAnalysis, onPlotSelectedChannels, startAnalysis); a
    // stopped one only takes the switches.
    void expandTraceOf(PlotConsumer* consumer, bool flag);
    // onBackgroundColorChanged: a solid brush of the colour on the canvas,
    // and the labels over it in a colour that reads on it.
    static void paintCanvas(QwtPlot* plot, const QColor& color);
    // onReplot.
    static void replotIfAny(QwtPlot* plot);
    // onCurrentColorsChanged: colour i goes to channel i through
    // onCurrentColorChanged.
    void applyCurrentColors(const QVector<QColor>& colors);
    // hideChannels and showChannels of a view with one curve per channel:
    // the listed channels' curves are attached to plot, or detached when
    // attached is false; indexes beyond the curves are ignored. Replots.
    static void attachCurves(const std::vector<std::unique_ptr<Curve>>& curves,
        const std::vector<uint16_t>& channels, QwtPlot* plot, bool attached);

    BigPlotWidget* bigPlotWidget;
    DeviceFacade* facade;
    DeviceDataProducer* producer;
    int currentChannels = 0;
    int voltageChannels = 0;
};

#endif
