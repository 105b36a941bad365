#include "pipeline/DeviceDataConsumer.h"

#include "devicelib/core/Clock.h"
#include "devicelib/core/MessageDispatcher.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataProducer.h"
#include "pipeline/DeviceFacade.h"

#include <QDebug>

#include <algorithm>
#include <chrono>

DeviceDataConsumer::DeviceDataConsumer(DeviceFacade* facade, DeviceDataProducer* producer)
    : facade(facade)
    , producer(producer)
{
    voltageChannelsNum = facade->getVoltageChannelsNum();
    currentChannelsNum = facade->getCurrentChannelsNum();
    channelsNum = voltageChannelsNum + currentChannelsNum;
}

DeviceDataConsumer::~DeviceDataConsumer()
{
    setStopRequested();
    wait();
    {
        // The loop's last step took this lock: what it did is complete.
        std::lock_guard<std::mutex> locker(stopMutex);
    }
    dataHook.reset();
}

void DeviceDataConsumer::onResetConsuming()
{
    onStopConsuming();
    onStartConsuming();
}

bool DeviceDataConsumer::takeDataHook()
{
    dataHook = producer->createDataHook();
    if (dataHook == nullptr) {
        return false;
    }
    MessageDispatcher* device = facade->getDevice();
    if (device != nullptr && device->carriesRangeMarks()) {
        dataHook->readFromRaw(static_cast<uint32_t>(std::max(voltageChannelsNum, 0)));
    }
    return true;
}

bool DeviceDataConsumer::startConsumerThread()
{
    // A loop that ended by itself may still be leaving run(): start() would
    // do nothing while the thread runs.
    wait();
    {
        std::lock_guard<std::mutex> locker(stopMutex);
        stopRequested = false;
        stopped = false;
    }
    if (dataHook != nullptr) {
        readRows = dataHook->readPosition();
    }
    start(QThread::InheritPriority);
    if (!isRunning() && !isFinished()) {
        // The thread could not be created: nothing to stop later.
        std::lock_guard<std::mutex> locker(stopMutex);
        stopped = true;
        return false;
    }
    return true;
}

void DeviceDataConsumer::askToStop()
{
    std::lock_guard<std::mutex> locker(stopMutex);
    stopRequested = true;
    // Ends an idle wait of the loop at once.
    stopCondition.notify_all();
}

void DeviceDataConsumer::requestStopAndWait()
{
    {
        std::unique_lock<std::mutex> locker(stopMutex);
        stopRequested = true;
        // Ends an idle wait of the loop at once.
        stopCondition.notify_all();
        // A thread that ended without reporting (or never ran) ends the wait
        // too: the slices let the loop notice it.
        while (!stopped && isRunning()) {
            stopCondition.wait_for(locker, std::chrono::milliseconds(100));
        }
    }
    // The loop has reported its end; let run() return before the caller
    // touches what the thread used.
    wait();
    std::lock_guard<std::mutex> locker(stopMutex);
}

bool DeviceDataConsumer::isStopRequested()
{
    std::lock_guard<std::mutex> locker(stopMutex);
    return stopRequested;
}

bool DeviceDataConsumer::isConsuming()
{
    std::lock_guard<std::mutex> locker(stopMutex);
    return !stopped;
}

void DeviceDataConsumer::setStopRequested()
{
    std::lock_guard<std::mutex> locker(stopMutex);
    stopRequested = true;
    stopCondition.notify_all();
}

void DeviceDataConsumer::reportStopped()
{
    std::lock_guard<std::mutex> locker(stopMutex);
    stopped = true;
    stopCondition.notify_all();
}

void DeviceDataConsumer::run()
{
    runConsumerLoop();
}

void DeviceDataConsumer::runConsumerLoop()
{
    using Ms = std::chrono::milliseconds;
    beginLoop();
    auto lastRefresh = deviceClock().now();
    while (!isStopRequested()) {
        if (dataHook == nullptr) {
            idleWait();
            continue;
        }
        const ReadResult read = readStep();
        if (!read.answered) {
            continue;
        }
        reportLostRows();
        passDataGaps();
        applyPendingStep();
        if (read.rows > 0) {
            processStep(read.rows);
        }
        readRows = dataHook->readPosition();
        const auto now = deviceClock().now();
        if (now - lastRefresh >= Ms(RefreshIntervalMs)) {
            refreshStep();
            lastRefresh = now;
        }
        if (read.rows == 0) {
            // The producer has stopped, or the unread rows are too few for
            // this reader: do not spin.
            idleWait();
        }
    }
    endLoop();
    reportStopped();
}

void DeviceDataConsumer::beginLoop() { }

DeviceDataConsumer::ReadResult DeviceDataConsumer::readStep()
{
    return ReadResult{};
}

void DeviceDataConsumer::applyPendingStep() { }

void DeviceDataConsumer::processStep(std::size_t /*rows*/) { }

void DeviceDataConsumer::refreshStep() { }

void DeviceDataConsumer::endLoop() { }

void DeviceDataConsumer::idleWait()
{
    std::unique_lock<std::mutex> locker(stopMutex);
    if (!stopRequested) {
        stopCondition.wait_for(locker, std::chrono::milliseconds(IdleWaitMs));
    }
}

void DeviceDataConsumer::reportLostRows()
{
    if (dataHook == nullptr || dataHook->lastLostRows() == 0) {
        return;
    }
    const quint64 rows = dataHook->lastLostRows();
    // Counted before it is told: whoever hears of the loss finds it in the
    // total.
    totalLostRows += rows;
    qWarning() << "Consumer fell behind the acquisition:" << rows << "rows lost";
    emit sigRowsLost(rows);
}

void DeviceDataConsumer::passDataGaps()
{
    if (dataHook == nullptr) {
        return;
    }
    for (const DataGap& gap : dataHook->lastGaps()) {
        handleDataGap(gap);
    }
}

void DeviceDataConsumer::handleDataGap(const DataGap& /*gap*/)
{
    ++gapsSeen;
}

double DeviceDataConsumer::toBaseUnits(const Measurement_t& value)
{
    return value.getNoPrefixValue();
}
