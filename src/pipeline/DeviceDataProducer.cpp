#include "pipeline/DeviceDataProducer.h"

#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/MsgTypeId.h"
#include "devicelib/core/RelaxedAccess.h"
#include "devicelib/core/RxOutput.h"
#include "devicelib/core/SampleConversion.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceFacade.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

namespace {

// The 32-bit count of a data-loss or overflow message: two words, the low
// half first.
uint64_t countOf(const RxOutput_t& rxOutput, const int16_t* data)
{
    if (rxOutput.dataLen < 2) {
        return 0;
    }
    return static_cast<uint64_t>(static_cast<uint16_t>(data[0]))
        | (static_cast<uint64_t>(static_cast<uint16_t>(data[1])) << 16);
}

} // namespace

DeviceDataProducer::DeviceDataProducer(DeviceFacade* facade)
    : facade(facade)
{
    bitRateTimer = new QTimer(this);
    bitRateTimer->setSingleShot(false);
    bitRateTimer->setInterval(bitRateInterval * 1000);
    connect(bitRateTimer, &QTimer::timeout, this, &DeviceDataProducer::onComputeBitRate);
    // Queued when the producer thread emits: the link signals go out from
    // this object's thread, in the order the thread sent them.
    connect(
        this, &DeviceDataProducer::linkLostInThread, this, &DeviceDataProducer::announceLinkLost);
    connect(this, &DeviceDataProducer::linkRestoredInThread, this,
        &DeviceDataProducer::announceLinkRestored);
    bitRateTimer->start();

    voltageChannelsNum = facade->getVoltageChannelsNum();
    currentChannelsNum = facade->getCurrentChannelsNum();
    channelsNum = voltageChannelsNum + currentChannelsNum;

    ringAllocated
        = channelsNum > 0 && DeviceDataBuffer::allocate(static_cast<uint32_t>(channelsNum));
    if (ringAllocated) {
        bufferSize = DeviceDataBuffer::capacity();
    } else {
        qWarning() << "Acquisition: no memory for the sample ring of" << channelsNum << "channels";
    }
}

DeviceDataProducer::~DeviceDataProducer()
{
    bitRateTimer->stop();
    onStopProducing();
    if (ringAllocated) {
        DeviceDataBuffer::release();
    }
}

std::unique_ptr<DataHook> DeviceDataProducer::createDataHook()
{
    if (!ringAllocated) {
        return nullptr;
    }
    return std::make_unique<DataHook>();
}

bool DeviceDataProducer::isStopRequested()
{
    std::lock_guard<std::mutex> locker(stateMutex);
    return stopRequested;
}

void DeviceDataProducer::onStopProducing()
{
    {
        std::lock_guard<std::mutex> locker(stateMutex);
        stopRequested = true;
    }
    // Returns at once for a thread that never started; otherwise the loop
    // sees the flag within one turn (at most one device call and 1 ms).
    wait();
    // run() took the lock last: what it did is complete.
    std::lock_guard<std::mutex> locker(stateMutex);
}

namespace {

// Takes the given mutex when it goes out of scope, as the last step of the
// thread whose run() holds it.
class LastStepLock {
public:
    explicit LastStepLock(std::mutex& mutex)
        : mutex_(mutex)
    { }
    ~LastStepLock() { std::lock_guard<std::mutex> locker(mutex_); }

    LastStepLock(const LastStepLock&) = delete;
    LastStepLock& operator=(const LastStepLock&) = delete;

private:
    std::mutex& mutex_;
};

} // namespace

void DeviceDataProducer::run()
{
    const LastStepLock lastStep(stateMutex);
    if (!ringAllocated || isStopRequested()) {
        return;
    }
    if (MessageDispatcher::allocateRxDataBuffer(rxData) != Success) {
        qWarning() << "Acquisition: no memory for the receive buffer; acquisition does not start";
        return;
    }
    MessageDispatcher* device = facade->getDevice();
    device->getDataResolutions(dataResolutions.voltage, dataResolutions.current);
    if (device->carriesRangeMarks()) {
        // The ranges of the first rows, for readers that keep raw values.
        DeviceDataBuffer::recordRangeMark(
            {DeviceDataBuffer::writeCount(), dataResolutions.voltage, dataResolutions.current});
    }
    DeviceDataBuffer::setProducerStopped(false);

    RxOutput_t rxOutput;
    rxOutput.msgTypeId = MsgTypeIdInvalid;
    caughtUp = false;
    firstRowsAt.reset();
    lastHeldArrival.reset();
    while (!isStopRequested()) {
        const ErrorCodes_t result = device->getNextMessage(rxOutput, rxData);
        if (result == ErrorNoDataAvailable && !caughtUp && lastHeldArrival) {
            // Nothing waiting once rows have come: the burst is over (before
            // the first rows, the device may not have parsed what it holds).
            caughtUp = true;
            std::lock_guard<std::mutex> locker(countMutex);
            arrivalRate.arrived(lastHeldArrival->first, lastHeldArrival->second);
        }
        if (result == ErrorDeviceConnectionFailed && !linkLost) {
            // Everything that came before has been taken: the gap sits at
            // the present write position.
            linkLost = true;
            linkLostSince = deviceClock().now();
            {
                std::lock_guard<std::mutex> locker(stateMutex);
                lostLinkCodes.push_back(result);
            }
            emit linkLostInThread();
        } else if (linkLost && (result == Success || result == ErrorNoDataAvailable)) {
            // The device answers again, with data or waiting for it.
            closeLinkGap();
            emit linkRestoredInThread();
        }
        if (result != Success) {
            QThread::msleep(1);
            continue;
        }
        switch (rxOutput.msgTypeId) {
        case MsgTypeIdAcquisitionData:
            storeRows(rxOutput.dataLen);
            break;
        case MsgTypeIdAcquisitionDataLoss:
            recordGap(DataGap::Cause::DataLoss, countOf(rxOutput, rxData));
            break;
        case MsgTypeIdAcquisitionDataOverflow:
            recordGap(DataGap::Cause::Overflow, countOf(rxOutput, rxData));
            break;
        default:
            break;
        }
    }
    if (linkLost) {
        // The link never came back: the gap runs to the end of the data.
        closeLinkGap();
    }

    // Readers waiting for rows take what is unread and return at once.
    DeviceDataBuffer::setProducerStopped(true);
    MessageDispatcher::deallocateRxDataBuffer(rxData);
}

void DeviceDataProducer::recordGap(DataGap::Cause cause, uint64_t detail)
{
    DataGap gap;
    gap.afterRow = DeviceDataBuffer::writeCount();
    gap.cause = cause;
    gap.detail = detail;
    DeviceDataBuffer::recordGap(gap);
    if (gap.rowsKnown) {
        lostRows += gap.rows;
    } else {
        ++unknownGaps;
    }
}

void DeviceDataProducer::closeLinkGap()
{
    linkLost = false;
    const auto lost = deviceClock().now() - linkLostSince;
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(lost).count();
    recordGap(DataGap::Cause::LinkLost, static_cast<uint64_t>(std::max<int64_t>(ms, 0)));
}

void DeviceDataProducer::storeRows(uint32_t valuesNum)
{
    MessageDispatcher* device = facade->getDevice();
    const uint32_t channels = static_cast<uint32_t>(channelsNum);
    const uint32_t rowsNum = valuesNum / channels;
    if (rowsNum == 0) {
        return;
    }
    const uint64_t first = DeviceDataBuffer::writeCount();
    const uint64_t end = first + rowsNum;
    DeviceDataBuffer::beginWrite(end);

    // Raw rows have the layout of the message (voltages, then currents);
    // converted rows take a voltage resolution for the first V values of a
    // row and a current resolution for the other I, and go straight into the
    // ring. Both planes are written a piece of rows at a time; with the
    // resolutions of range marks, in one pass over the message's values
    // (each value read once for both), otherwise the raw copy first, so
    // that the conversion reads the values it has just brought into the
    // processor's cache.
    const uint32_t pieceRows = std::max<uint32_t>(1, PieceValues / channels);
    const uint32_t voltages = static_cast<uint32_t>(voltageChannelsNum);
    // Stores the message's rows from..to, converted with the resolutions
    // given, or with the device's present ones when none are given.
    const auto storeRun = [&](uint32_t from, uint32_t to, const Resolutions* resolutions) {
        std::function<void(const int16_t*, int16_t*, double*, uint64_t)> store;
        if (resolutions == nullptr) {
            store = [device, channels, voltages](
                        const int16_t* values, int16_t* raw, double* into, uint64_t rows) {
                relaxedStoreAll(raw, values, static_cast<std::size_t>(rows) * channels);
                device->convertRowsIntoShared(
                    values, into, static_cast<uint32_t>(rows), channels, voltages);
            };
        } else {
            store = [channels, voltages, v = resolutions->voltage, i = resolutions->current](
                        const int16_t* values, int16_t* raw, double* into, uint64_t rows) {
                streamRawAndScaledRowsShared(values, raw, into, rows, channels, voltages, v, i);
            };
        }
        for (uint32_t r = from; r < to;) {
            const uint32_t n = std::min(pieceRows, to - r);
            DeviceDataBuffer::storeRows(
                first + r, rxData + static_cast<std::size_t>(r) * channels, n, store);
            r += n;
        }
    };
    // Each row is converted with the resolutions of the range it was
    // acquired in. A device that carries its range changes with the data
    // marks the row from which each applies: the rows are stored in runs
    // between marks, and each mark goes into the ring at its row for the
    // readers of raw values. Otherwise every row takes the present
    // resolutions.
    if (!device->carriesRangeMarks()) {
        storeRun(0, rowsNum, nullptr);
    } else {
        // The rows of this message in the device's count.
        const uint64_t deviceFirst = device->getDeliveredDataRows() - rowsNum;
        const uint64_t deviceEnd = deviceFirst + rowsNum;
        uint32_t r = 0;
        for (;;) {
            RangeMark_t mark;
            const bool marked = device->takeRangeMark(deviceEnd, mark);
            const uint32_t runEnd = !marked   ? rowsNum
                : mark.row <= deviceFirst + r ? r
                                              : static_cast<uint32_t>(mark.row - deviceFirst);
            storeRun(r, runEnd, &dataResolutions);
            r = runEnd;
            if (!marked) {
                break;
            }
            dataResolutions = {mark.voltageResolution, mark.currentResolution};
            DeviceDataBuffer::recordRangeMark(
                {first + runEnd, mark.voltageResolution, mark.currentResolution});
        }
    }

    // Counted before they are published: whoever sees the rows in the ring
    // also finds them in the next rate report.
    {
        const Clock::time_point now = deviceClock().now();
        if (!caughtUp) {
            if (!firstRowsAt) {
                firstRowsAt = now;
            }
            caughtUp = now - *firstRowsAt >= ArrivalRate::MinimumSpan;
            lastHeldArrival.emplace(now, rowsNum);
        }
        if (caughtUp) {
            std::lock_guard<std::mutex> locker(countMutex);
            arrivalRate.arrived(now, rowsNum);
        }
    }
    DeviceDataBuffer::publish(end);
}

void DeviceDataProducer::announceLinkLost()
{
    ErrorCodes_t code;
    {
        std::lock_guard<std::mutex> locker(stateMutex);
        if (lostLinkCodes.empty()) {
            return;
        }
        code = lostLinkCodes.front();
        lostLinkCodes.pop_front();
    }
    emit sigLinkLost(code);
}

void DeviceDataProducer::announceLinkRestored()
{
    emit sigLinkRestored();
}

void DeviceDataProducer::onComputeBitRate()
{
    std::optional<double> rowsPerSecond;
    {
        const Clock::time_point now = deviceClock().now();
        std::lock_guard<std::mutex> locker(countMutex);
        rowsPerSecond = arrivalRate.estimate(now);
    }
    // Whole rows per second; nothing while the data has just begun.
    if (rowsPerSecond) {
        emit bitRateComputed(std::round(*rowsPerSecond));
    }

    // The totals go out with the rate, when they have changed: however many
    // gaps a device reports, the receivers hear of them once a second.
    const uint64_t rows = lostRows.load();
    const uint64_t gaps = unknownGaps.load();
    if (rows != reportedLostRows || gaps != reportedUnknownGaps) {
        reportedLostRows = rows;
        reportedUnknownGaps = gaps;
        emit sigRowsLost(rows, gaps);
    }
}
