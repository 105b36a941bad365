#ifndef TAVU_ANALYSIS_LIVESTATISTICSCONSUMER_H
#define TAVU_ANALYSIS_LIVESTATISTICSCONSUMER_H

#include "analysis/LiveStatisticsWindow.h"
#include "analysis/StatisticsResult.h"
#include "pipeline/DeviceDataConsumer.h"

#include <mutex>

#include <cstdint>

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

    // Rows per block taken from the ring: a block stays in the processor's
    // cache while it is added to the sums.
    static constexpr uint32_t BlockRows = 32;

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
    // changed at the start; every unread row, taken from the ring a block of
    // BlockRows rows at a time and added to the window as it comes, the
    // pending settings applied before the first of them; then the window
    // completed when full and the backlog dropped, so that each read starts
    // at the newest data.
    void beginLoop() override;
    ReadResult readStep() override;
    void processStep(std::size_t rows) override;

    // Applies a changed rate, ratio or range; each restarts the window.
    void applyPendingStep() override;
    // Emits sigResult when the rows of the read filled the window.
    void completeRead();

    std::mutex rateMutex;
    std::mutex rangeMutex;
    std::mutex windowMutex;
    LiveStatisticsWindow window;
};

#endif
