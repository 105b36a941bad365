// The device's side of its command channel (TravikCommandChannel): the
// operations that take commandMutex around it, and what it reaches of the
// device.
#include "devicelib/ftdi/TravikDevice.h"

#include <utility>

ErrorCodes_t TravikDevice::sendCommand(
    uint16_t opcode, std::vector<uint16_t> payload, uint16_t dataLen)
{
    const CommandLock lock(commandMutex);
    return sendCommandHeld(opcode, std::move(payload), dataLen);
}

ErrorCodes_t TravikDevice::ping()
{
    const CommandLock lock(commandMutex);
    return pingHeld();
}

void TravikDevice::CommandChannelLink::stackOutgoingMessage(
    uint16_t opcode, const std::vector<uint16_t>& words, uint16_t length)
{
    device_.stackOutgoingMessage(opcode, words, length);
}

bool TravikDevice::CommandChannelLink::loopsStarted() const
{
    return device_.threadsStarted;
}

bool TravikDevice::CommandChannelLink::stopRequested() const
{
    return device_.stopConnectionFlag;
}

void TravikDevice::CommandChannelLink::wakeLoops()
{
    device_.wakeLinkLoops();
}

void TravikDevice::CommandChannelLink::commandGoesOut(bool carriesRangeChange, uint64_t acksNum)
{
    device_.rangeChanges.announceLocked(carriesRangeChange, acksNum);
}

void TravikDevice::CommandChannelLink::commandUnanswered(bool carriesRangeChange)
{
    device_.rangeChanges.withdrawLocked(carriesRangeChange);
}
