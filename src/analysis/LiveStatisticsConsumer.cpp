/*
 * Feeds rows from the data hook into a LiveStatisticsWindow and emits the results when a window is
 * full. The setting slots only store a value and raise a flag; the consumer thread takes both over
 * in applyPendingStep, before it adds the first block of a read. rateMutex, rangeMutex and
 * windowMutex guard the rate, the ranges and the window, and are held one after another here, not
 * nested.
 */
#include "analysis/LiveStatisticsConsumer.h"

#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataProducer.h"

#include <mutex>

#include <algorithm>

LiveStatisticsConsumer::LiveStatisticsConsumer(DeviceFacade* facade, DeviceDataProducer* producer)
    : DeviceDataConsumer(facade, producer)
    , window(voltageChannelsNum, currentChannelsNum)
{ }

LiveStatisticsConsumer::~LiveStatisticsConsumer()
{
    // The thread runs this class's steps and reads through dataHook, so it has to end before the
    // hook and the members go.
    requestStopAndWait();
    dataHook.reset();
}

void LiveStatisticsConsumer::onStartConsuming()
{
    if (isRunning()) {
        return;
    }
    if (takeDataHook()) {
        startConsumerThread();
    }
}

void LiveStatisticsConsumer::onStopConsuming()
{
    requestStopAndWait();
    dataHook.reset();
}

void LiveStatisticsConsumer::onSamplingRateChanged(Measurement_t samplingRate)
{
    std::lock_guard<std::mutex> locker(rateMutex);
    this->samplingRate = toBaseUnits(samplingRate);
    samplingRateChanged = true;
}

void LiveStatisticsConsumer::onDownsamplingRatioChanged(uint downsamplingRatio)
{
    std::lock_guard<std::mutex> locker(rateMutex);
    this->downsamplingRatio = downsamplingRatio;
    downsamplingRatioChanged = true;
}

void LiveStatisticsConsumer::onVoltageRangeChanged(RangedMeasurement_t range)
{
    std::lock_guard<std::mutex> locker(rangeMutex);
    // Kept apart from voltageRange, so that the range in use changes only when the consumer thread
    // applies it.
    pendingVoltageRange = range;
    voltageRangeChanged = true;
}

void LiveStatisticsConsumer::onCurrentRangeChanged(RangedMeasurement_t range)
{
    std::lock_guard<std::mutex> locker(rangeMutex);
    pendingCurrentRange = range;
    currentRangeChanged = true;
}

void LiveStatisticsConsumer::applyPendingStep()
{
    bool restart = false;
    double rate = 0.0;
    {
        std::lock_guard<std::mutex> locker(rateMutex);
        if (samplingRateChanged || downsamplingRatioChanged) {
            samplingRateChanged = false;
            downsamplingRatioChanged = false;
            // A ratio of 0 counts as 1, which avoids a division by zero: 10000 Hz at ratio 4 gives
            // 2500 rows per second, at ratio 0 still 10000.
            appliedDownsamplingRatio = std::max<uint32_t>(downsamplingRatio, 1);
            effectiveRate = samplingRate / appliedDownsamplingRatio;
            restart = true;
        }
        // Copied even when the rate did not change, because a range change alone also sets up the
        // window and needs it.
        rate = effectiveRate;
    }
    bool rangesChanged = false;
    {
        std::lock_guard<std::mutex> locker(rangeMutex);
        if (voltageRangeChanged) {
            voltageRangeChanged = false;
            voltageRange = pendingVoltageRange;
            rangesChanged = true;
        }
        if (currentRangeChanged) {
            currentRangeChanged = false;
            currentRange = pendingCurrentRange;
            rangesChanged = true;
        }
    }
    if (restart || rangesChanged) {
        std::lock_guard<std::mutex> locker(windowMutex);
        // setRanges leaves the accumulated rows in place; setUp then drops them, so that values
        // added under the old range do not get the new prefix and unit.
        window.setRanges(voltageRange, currentRange);
        window.setUp(rate);
    }
}

void LiveStatisticsConsumer::completeRead()
{
    StatisticsResultWrapper results;
    {
        std::lock_guard<std::mutex> locker(windowMutex);
        // Checked once per read, not per block, so a window may run over its length: 2600 rows in
        // a window of 2500 give one result over all 2600.
        if (!window.completeRead()) {
            return;
        }
        results = window.results();
    }
    // Sent after the lock is released, so that a directly connected slot does not run with
    // windowMutex held.
    emit sigResult(std::move(results));
}

void LiveStatisticsConsumer::beginLoop()
{
    {
        std::lock_guard<std::mutex> locker(windowMutex);
        // Comes before the first read, which takes its minimum from the window, and drops rows
        // left from an earlier run.
        window.setUp(effectiveRate);
    }
    {
        std::lock_guard<std::mutex> rate(rateMutex);
        samplingRateChanged = true;
        downsamplingRatioChanged = true;
    }
    std::lock_guard<std::mutex> range(rangeMutex);
    voltageRangeChanged = true;
    currentRangeChanged = true;
}

DeviceDataConsumer::ReadResult LiveStatisticsConsumer::readStep()
{
    uint32_t minimumRead = 0;
    {
        std::lock_guard<std::mutex> locker(windowMutex);
        minimumRead = static_cast<uint32_t>(std::max(window.minimumRead(), 0));
    }
    ReadResult result;
    bool applied = false;
    result.answered
        = dataHook->readDataColumns(minimumRead, 0, static_cast<uint32_t>(std::max(channelsNum, 0)),
            BlockRows, [&](const double* block, uint64_t rows) {
                if (!applied) {
                    // The settings in force for this read, as for a read that
                    // copies every row before it adds them.
                    applied = true;
                    applyPendingStep();
                }
                std::lock_guard<std::mutex> locker(windowMutex);
                window.add(block, static_cast<std::size_t>(rows));
                result.rows += static_cast<std::size_t>(rows);
            });
    return result;
}

void LiveStatisticsConsumer::processStep(std::size_t /*rows*/)
{
    // The rows were added while they were read.
    completeRead();
    dataHook->skipBacklog();
}
