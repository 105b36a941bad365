// The debug access to the registers, declared with the protocol operations.
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

ErrorCodes_t TravikDevice::setDebugWord(uint16_t wordOffset, uint16_t value)
{
    const CommandLock command(commandMutex);
    return sendCommandHeld(TravikOpRegisters, std::vector<uint16_t>{wordOffset, value}, 2);
}
