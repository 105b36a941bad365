#ifndef TAVU_ANALYSIS_LIVESTATISTICSCONSUMER_H
#define TAVU_ANALYSIS_LIVESTATISTICSCONSUMER_H

#include "analysis/StatisticsResult.h"
#include "pipeline/DeviceDataConsumer.h"

class DeviceDataProducer;
class DeviceFacade;

// The consumer behind the measurements overview. This version computes
// nothing yet: while started, its thread only waits for the stop request,
// and no result is emitted. Its start, stop and setting slots behave as the
// overview relies on, so the overview runs it while its dock is visible.
class LiveStatisticsConsumer : public DeviceDataConsumer {
    Q_OBJECT

public:
    LiveStatisticsConsumer(DeviceFacade* facade, DeviceDataProducer* producer);
    ~LiveStatisticsConsumer() override;

public slots:
    void onStartConsuming() override;
    void onStopConsuming() override;
    void onSamplingRateChanged(Measurement_t samplingRate) override;
    void onDownsamplingRatioChanged(uint downsamplingRatio) override;
    void onVoltageRangeChanged(RangedMeasurement_t range) override;
    void onCurrentRangeChanged(RangedMeasurement_t range) override;

signals:
    // One result per current channel, entry i for channel i; emitted from
    // the consumer's thread.
    void sigResult(StatisticsResultWrapper res);

protected:
    void run() override;
};

#endif
