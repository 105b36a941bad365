#ifndef TAVU_CONTROLLERS_CENTRALWIDGETCONTROLLER_H
#define TAVU_CONTROLLERS_CENTRALWIDGETCONTROLLER_H

#include "controllers/DeviceMetaTypes.h"
#include "devicelib/core/Measurement.h"
#include "pipeline/PlotMessage.h"

#include <QColor>
#include <QObject>
#include <QVector>

class DeviceDataConsumer;

// The controller of one view of the central tab widget (gap-free traces, I/V
// graph, event detection, spectrum). BigPlotController keeps one per tab and
// runs exactly one of them at a time: it stops the view being left
// (stopAnalysis) and starts the view being entered (startAnalysis), and it
// forwards colours, ranges and the expand-trace switch to every view.
class CentralWidgetController : public QObject {
    Q_OBJECT

public:
    explicit CentralWidgetController(QObject* parent = nullptr)
        : QObject(parent)
    { }
    ~CentralWidgetController() override = default;

    // Stops the view's consumer and hides every channel of the view.
    virtual void stopAnalysis() = 0;
    // With at least one channel marked for the big plot: shows exactly those
    // channels and starts the view's consumer; otherwise nothing.
    virtual void startAnalysis() = 0;
    // The view's own consumer; null for a view that has none.
    virtual DeviceDataConsumer* getConsumer() = 0;
    virtual void hideChannels() = 0;
    virtual void showChannels() = 0;

public slots:
    virtual void onRangeUpdated(RangedMeasurement_t newRange) = 0;
    virtual void onCurrentColorsChanged(QVector<QColor> colors) = 0;
    virtual void onCurrentColorChanged(int channelIdx, QColor color) = 0;
    virtual void onBackgroundColorChanged(QColor color) = 0;
    virtual void onReplot() = 0;
    virtual void onExpandTrace(bool flag) = 0;
    virtual void onSetPlotData(PlotMessage plotMessage) = 0;
    virtual void onSamplingRateChanged(Measurement_t samplingRate) = 0;
    virtual void onDownsamplingRatioChanged(uint downsamplingRatio) = 0;
    virtual void onCurrentRangeChanged(RangedMeasurement_t range) = 0;
    virtual void onVoltageRangeChanged(RangedMeasurement_t range) = 0;
    // Stops the view's consumer and returns when its thread has ended.
    virtual void onStopConsuming() = 0;
};

#endif
