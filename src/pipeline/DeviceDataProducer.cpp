#include "pipeline/DeviceDataProducer.h"

#include "devicelib/core/MessageDispatcher.h"
#include "devicelib/core/RxOutput.h"
#include "pipeline/DataHook.h"
#include "pipeline/DeviceDataBuffer.h"
#include "pipeline/DeviceFacade.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kMsgTypeIdNone = 0x9BFF;
constexpr uint16_t kMsgTypeIdAcquisitionData = 0x9402;

} // namespace

DeviceDataProducer::DeviceDataProducer(DeviceFacade* facade)
    : facade(facade)
{
    bitRateTimer = new QTimer(this);
    bitRateTimer->setSingleShot(false);
    bitRateTimer->setInterval(bitRateInterval * 1000);
    connect(bitRateTimer, &QTimer::timeout, this, &DeviceDataProducer::onComputeBitRate);
    bitRateTimer->start();

    voltageChannelsNum = facade->getVoltageChannelsNum();
    currentChannelsNum = facade->getCurrentChannelsNum();
    channelsNum = voltageChannelsNum + currentChannelsNum;

    ringAllocated
        = channelsNum > 0 && DeviceDataBuffer::allocate(static_cast<uint32_t>(channelsNum));
    if (ringAllocated) {
        bufferSize = DeviceDataBuffer::capacity();
        bufferMask = bufferSize - 1;
    } else {
        qWarning() << "Acquisition: no memory for the sample ring of" << channelsNum << "channels";
    }
}

DeviceDataProducer::~DeviceDataProducer()
{
    bitRateTimer->stop();
    onStopProducing();
    wait();
    MessageDispatcher::deallocateRxDataBuffer(rxData);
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
    QMutexLocker locker(&stateMutex);
    return stopRequested;
}

void DeviceDataProducer::onStopProducing()
{
    {
        QMutexLocker locker(&stateMutex);
        stopRequested = true;
    }
    // Returns at once for a thread that never started; otherwise the loop
    // sees the flag within one turn (at most one device call and 1 ms).
    wait();
    MessageDispatcher::deallocateRxDataBuffer(rxData);
}

void DeviceDataProducer::run()
{
    if (!ringAllocated || isStopRequested()) {
        return;
    }
    if (MessageDispatcher::allocateRxDataBuffer(rxData) != Success) {
        qWarning() << "Acquisition: no memory for the receive buffer; acquisition does not start";
        return;
    }
    MessageDispatcher* device = facade->getDevice();
    DeviceDataBuffer::setProducerStopped(false);

    RxOutput_t rxOutput;
    rxOutput.msgTypeId = kMsgTypeIdNone;
    while (!isStopRequested()) {
        if (device->getNextMessage(rxOutput, rxData) != Success) {
            QThread::msleep(1);
            continue;
        }
        if (rxOutput.msgTypeId == kMsgTypeIdAcquisitionData) {
            storeRows(rxOutput.dataLen);
        }
    }

    // Readers waiting for rows take what is unread and return at once.
    DeviceDataBuffer::setProducerStopped(true);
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

    // Raw rows have the layout of the message (voltages, then currents):
    // one copy per stretch of slots up to the end of the ring.
    for (uint64_t w = first; w < end;) {
        const uint64_t stretch = std::min<uint64_t>(end - w, bufferSize - (w & bufferMask));
        std::memcpy(DeviceDataBuffer::rawRow(w), rxData + (w - first) * channels,
            static_cast<std::size_t>(stretch) * channels * sizeof(int16_t));
        w += stretch;
    }
    // Converted rows: the device's voltage resolution for the first V
    // values of a row, its current resolution for the other I.
    const int16_t* in = rxData;
    for (uint64_t w = first; w < end; ++w, in += channels) {
        double* data = DeviceDataBuffer::dataRow(w);
        device->convertVoltageValues(in, data, voltageChannelsNum);
        device->convertCurrentValues(
            in + voltageChannelsNum, data + voltageChannelsNum, currentChannelsNum);
    }

    // Counted before they are published: whoever sees the rows in the ring
    // also finds them in the next rate report.
    {
        QMutexLocker locker(&countMutex);
        valuesCount += static_cast<qint64>(rowsNum) * channels;
    }
    DeviceDataBuffer::publish(end);
}

void DeviceDataProducer::onComputeBitRate()
{
    qint64 rowsPerSecond = 0;
    {
        QMutexLocker locker(&countMutex);
        rowsPerSecond = valuesCount / bitRateInterval / channelsNum;
        valuesCount = 0;
    }
    emit bitRateComputed(static_cast<double>(rowsPerSecond));
}
