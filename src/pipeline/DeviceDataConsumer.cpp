#include "pipeline/DeviceDataConsumer.h"

#include "devicelib/core/Clock.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceFacade.h"

#include <QDebug>
#include <QMutexLocker>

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
    dataHook.reset();
}

void DeviceDataConsumer::onResetConsuming()
{
    onStopConsuming();
    onStartConsuming();
}

bool DeviceDataConsumer::startConsumerThread()
{
    {
        QMutexLocker locker(&stopMutex);
        stopRequested = false;
        stopped = false;
    }
    start(QThread::InheritPriority);
    if (!isRunning() && !isFinished()) {
        // The thread could not be created: nothing to stop later.
        QMutexLocker locker(&stopMutex);
        stopped = true;
        return false;
    }
    return true;
}

void DeviceDataConsumer::requestStopAndWait()
{
    {
        QMutexLocker locker(&stopMutex);
        stopRequested = true;
        // Ends an idle wait of the loop at once.
        stopCondition.wakeAll();
        // A thread that ended without reporting (or never ran) ends the wait
        // too: the slices let the loop notice it.
        while (!stopped && isRunning()) {
            stopCondition.wait(&stopMutex, 100);
        }
    }
    // The loop has reported its end; let run() return before the caller
    // touches what the thread used.
    wait();
}

bool DeviceDataConsumer::isStopRequested()
{
    QMutexLocker locker(&stopMutex);
    return stopRequested;
}

void DeviceDataConsumer::setStopRequested()
{
    QMutexLocker locker(&stopMutex);
    stopRequested = true;
    stopCondition.wakeAll();
}

void DeviceDataConsumer::reportStopped()
{
    QMutexLocker locker(&stopMutex);
    stopped = true;
    stopCondition.wakeAll();
}

void DeviceDataConsumer::run()
{
    runConsumerLoop();
}

void DeviceDataConsumer::runConsumerLoop()
{
    using Ms = std::chrono::milliseconds;
    beginLoop();
    auto lastRefresh = tavu::deviceClock().now();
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
        const auto now = tavu::deviceClock().now();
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
    QMutexLocker locker(&stopMutex);
    if (!stopRequested) {
        stopCondition.wait(&stopMutex, IdleWaitMs);
    }
}

void DeviceDataConsumer::reportLostRows()
{
    if (dataHook == nullptr || dataHook->lastLostRows() == 0) {
        return;
    }
    const quint64 rows = dataHook->lastLostRows();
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
