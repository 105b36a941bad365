// The device's side of its command channel (TravikCommandChannel): the
// operations that take commandMutex around it.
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
