/*
 * Sets up and tears down the queues and per-channel state that an FTDI amplifier's threads work
 * with. allocateBuffers runs before the threads start, and deinitialize releases everything once
 * they are joined. The wake functions rouse waiting threads, while linkStopRequested combines the
 * stop flag with the outstanding acknowledgements.
 */
#include "devicelib/ftdi/TravikDevice.h"

#include "devicelib/core/ChannelModel.h"
#include "devicelib/core/Clock.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

#include <algorithm>
#include <utility>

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
    // Set before the join, because linkStopRequested stays false without it.
    stopConnectionFlag = true;
    joinWorkerThreads();
    // Freed only after the join, so no worker still uses the channel data or queues.
    destroyChannelData();
    freeBuffers();
}

ErrorCodes_t TravikDevice::setRxMessageTypeEnabled(uint16_t messageType, bool enabled)
{
    // The OR leaves a code that already carries the bit unchanged.
    rxMsgTypeEnabled.set(static_cast<uint16_t>(messageType | TravikRxCodeBit), enabled);
    return Success;
}

// ---- buffers and threads -------------------------------------------------------

ErrorCodes_t TravikDevice::allocateBuffers()
{
    const bool rxQueueAllocated = rxQueue.allocate();
    const bool txQueueAllocated = txQueue.allocate();
    // One failed queue releases both, so no half-allocated pair remains.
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
    // assign overwrites old entries, so a reconnect starts from the defaults.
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

bool TravikDevice::linkStopRequested() const
{
    // With the flag set and two acknowledgements outstanding this is false; it turns true at zero.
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
        // Taking the mutex briefly lets a thread that has just tested its condition under it reach
        // its wait, so the notification is not lost.
        const std::lock_guard<std::mutex> lock(txQueue.mutex());
    }
    txQueue.notifyQueued();
    rxQueue.wakeLoop();
}
