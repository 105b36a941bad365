#include "devicelib/ftdi/TravikDevice.h"

#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <utility>

// ---- what the parts reach ------------------------------------------------------

bool TravikDevice::PartsLink::liquidJunctionProcedureRuns(uint16_t c) const
{
    const std::vector<ChannelModel*>& models = device_.channelGrid.channelModels();
    return c < models.size() && models[c] != nullptr && models[c]->isCompensatingLiquidJunction();
}

void TravikDevice::PartsLink::liquidJunctionVoltageTaken(uint16_t c, const Measurement_t& voltage)
{
    const std::vector<ChannelModel*>& models = device_.channelGrid.channelModels();
    if (c < models.size() && models[c] != nullptr) {
        models[c]->setLiquidJunctionVoltage(voltage);
    }
}

const RangedMeasurement_t* TravikDevice::PartsLink::protocolValueRange(bool voltage) const
{
    const std::vector<RangedMeasurement_t>& ranges
        = voltage ? device_.vcVoltageRangesArray() : device_.ccCurrentRangesArray();
    const uint32_t idx
        = voltage ? device_.selectedVcVoltageRangeIdx() : device_.selectedCcCurrentRangeIdx();
    return idx < ranges.size() ? &ranges[idx] : nullptr;
}

void TravikDevice::PartsLink::protocolProgrammed(
    uint16_t protocolId, bool voltage, const Measurement_t& rest)
{
    device_.selectedProtocolId = protocolId;
    (voltage ? device_.selectedProtocolVrest : device_.selectedProtocolIrest) = rest;
}

TravikDevice::TravikDevice(std::string deviceId)
    : MessageDispatcher(std::move(deviceId))
    , rxAckRequired(TravikMessageMap::receivedAcknowledged())
    , rxMsgTypeEnabled(TravikMessageMap::receivedQueued())
    , txAckRequired(TravikMessageMap::sentAcknowledged())
{
    // Range changes travel with the received data, marked at their
    // acknowledgement (TravikDeviceRanges.cpp).
    rangeMarksCarried = true;
}

TravikDevice::~TravikDevice()
{
    // The transport has run deinitialize already; this only makes sure that
    // no thread outlives the members.
    TravikDevice::deinitialize();
}

void TravikDevice::deinitialize()
{
    stopConnectionFlag = true;
    joinWorkerThreads();
    destroyChannelData();
    freeBuffers();
}

ErrorCodes_t TravikDevice::setRxMessageTypeEnabled(uint16_t messageType, bool enabled)
{
    rxMsgTypeEnabled.set(static_cast<uint16_t>(messageType | TravikRxCodeBit), enabled);
    return Success;
}

// ---- buffers and threads -------------------------------------------------------

ErrorCodes_t TravikDevice::allocateBuffers()
{
    const bool rxQueueAllocated = rxQueue.allocate();
    const bool txQueueAllocated = txQueue.allocate();
    if (!rxQueueAllocated || !txQueueAllocated) {
        freeBuffers();
        return ErrorMemoryInitialization;
    }
    {
        const std::lock_guard<std::mutex> lock(ljMutex);
        tuners.resetCorrections(currentChannelsNum);
        messageDecoder.resetCorrections(currentChannelsNum);
    }
    resetRangeMarks();
    selectedVoltageHoldVector.assign(currentChannelsNum, defaultVoltageHoldTuner);
    selectedCurrentHoldVector.assign(currentChannelsNum, defaultCurrentHoldTuner);
    selectedVoltageHalfVector.assign(currentChannelsNum, defaultVoltageHalfTuner);
    selectedCurrentHalfVector.assign(currentChannelsNum, defaultCurrentHalfTuner);
    return Success;
}

void TravikDevice::freeBuffers()
{
    rxQueue.free();
    txQueue.release();
}

void TravikDevice::startWorkerThreads()
{
    if (rxThread.joinable() || txThread.joinable()) {
        // The threads of the previous connection have not been joined.
        return;
    }
    workerThreadsFailed = false;
    {
        // The receive loop counts as running from its start on, so that a
        // consumer that asks for a message before the thread got going waits
        // for it instead of finding the loop ended.
        const std::lock_guard<std::mutex> lock(rxQueue.mutex());
        parsingStatus = 2;
    }
    resetRangeMarks();
    try {
        rxThread = std::thread([this] { rxLoop(); });
        txThread = std::thread([this] { txLoop(); });
    } catch (const std::system_error&) {
        workerThreadsFailed = true;
    }
    if (!rxThread.joinable()) {
        const std::lock_guard<std::mutex> lock(rxQueue.mutex());
        parsingStatus = 0;
    }
    if (workerThreadsFailed || !startProcedureThread()) {
        workerThreadsFailed = true;
        // The threads that did start end at once; deinitialize joins them.
        stopConnectionFlag = true;
        wakeAllWaiters();
    }
    threadsStarted = true;
}

void TravikDevice::joinWorkerThreads()
{
    stopConnectionFlag = true;
    wakeAllWaiters();
    if (rxThread.joinable()) {
        rxThread.join();
    }
    if (txThread.joinable()) {
        txThread.join();
    }
    joinProcedureThread();
    threadsStarted = false;
}

bool TravikDevice::linkStopRequested() const
{
    return stopConnectionFlag && commandChannel.waitingAcksNum() <= 0;
}

void TravikDevice::wakeAllWaiters()
{
    txQueue.wakeAll();
    rxQueue.wakeAll();
    commandChannel.wake();
    procedures.wakeThread();
    txQueueDrain.wakeAll();
}

void TravikDevice::wakeLinkLoops()
{
    {
        const std::lock_guard<std::mutex> lock(txQueue.mutex());
    }
    txQueue.notifyQueued();
    rxQueue.wakeLoop();
}
