#include "analysis/LiveStatisticsConsumer.h"

#include <QMutexLocker>

LiveStatisticsConsumer::LiveStatisticsConsumer(DeviceFacade* facade, DeviceDataProducer* producer)
    : DeviceDataConsumer(facade, producer)
{ }

LiveStatisticsConsumer::~LiveStatisticsConsumer()
{
    requestStopAndWait();
}

void LiveStatisticsConsumer::onStartConsuming()
{
    if (isRunning()) {
        return;
    }
    startConsumerThread();
}

void LiveStatisticsConsumer::onStopConsuming()
{
    requestStopAndWait();
}

void LiveStatisticsConsumer::onSamplingRateChanged(Measurement_t samplingRate)
{
    QMutexLocker locker(&stopMutex);
    this->samplingRate = toBaseUnits(samplingRate);
    samplingRateChanged = true;
}

void LiveStatisticsConsumer::onDownsamplingRatioChanged(uint ratio)
{
    QMutexLocker locker(&stopMutex);
    downsamplingRatio = ratio;
    downsamplingRatioChanged = true;
}

void LiveStatisticsConsumer::onVoltageRangeChanged(RangedMeasurement_t range)
{
    QMutexLocker locker(&stopMutex);
    pendingVoltageRange = range;
    voltageRangeChanged = true;
}

void LiveStatisticsConsumer::onCurrentRangeChanged(RangedMeasurement_t range)
{
    QMutexLocker locker(&stopMutex);
    pendingCurrentRange = range;
    currentRangeChanged = true;
}

void LiveStatisticsConsumer::run()
{
    {
        // The stop request wakes the condition only for the end report, so
        // the wait is sliced.
        QMutexLocker locker(&stopMutex);
        while (!stopRequested) {
            stopCondition.wait(&stopMutex, 20);
        }
    }
    reportStopped();
}
