#ifndef TAVU_ANALYSIS_LIVESTATISTICSCONSUMER_H
#define TAVU_ANALYSIS_LIVESTATISTICSCONSUMER_H

#include "analysis/LiveStatisticsWindow.h"
#include "analysis/StatisticsResult.h"
#include "pipeline/DeviceDataConsumer.h"

#include <mutex>

#include <vector>

// Live statistics of every current channel: once per window of about one
// second of rows, the mean and standard deviation of the channel's voltage
// and current and its conductance (LiveStatisticsWindow), sent as one
// StatisticsResultWrapper from the consumer thread.
//
// Each read takes every unread row and then drops the backlog, so that the
// next read starts at the newest data. A change of rate, ratio or range
// restarts the window: the rows accumulated so far are dropped.
class LiveStatisticsConsumer : public DeviceDataConsumer {
    Q_OBJECT

public:
    LiveStatisticsConsumer(DeviceFacade* facade, DeviceDataProducer* producer);
    ~LiveStatisticsConsumer() override;

signals:
    void sigResult(StatisticsResultWrapper res);

public slots:
    // Takes a read cursor and starts the thread; nothing without a cursor
    // or when it consumes already.
    void onStartConsuming() override;
    // Stops the thread and drops the read cursor; harmless when it does not
    // run.
    void onStopConsuming() override;
    void onSamplingRateChanged(Measurement_t samplingRate) override;
    void onDownsamplingRatioChanged(uint downsamplingRatio) override;
    void onVoltageRangeChanged(RangedMeasurement_t range) override;
    void onCurrentRangeChanged(RangedMeasurement_t range) override;

protected:
    // The shared loop's steps: the window set up and every setting marked
    // changed at the start; every unread row, then the backlog dropped, so
    // that each read starts at the newest data.
    void beginLoop() override;
    ReadResult readStep() override;
    void processStep(std::size_t rows) override;

    // Applies a changed rate, ratio or range; each restarts the window.
    void applyPendingStep() override;
    // Adds the rows read; emits sigResult when a window is full.
    void accumulate(const std::vector<double>& rows);

    std::mutex rateMutex;
    std::mutex rangeMutex;
    std::mutex windowMutex;
    tavu::LiveStatisticsWindow window;
    std::vector<double> sampleBuffer;
};

#endif
