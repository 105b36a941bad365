// What the protocols part (TravikProtocols) reads of the device for a start
// and a stop, and the debug access to the registers.
#include "devicelib/ftdi/TravikDevice.h"
#include "devicelib/ftdi/wire/TravikOpcodes.h"

TravikDevice::Resting_t TravikDevice::restingProtocol() const
{
    const bool voltage = selectedClampingModality == VoltageClamp;
    return {selectedProtocolId, voltage, voltage ? selectedProtocolVrest : selectedProtocolIrest};
}

ErrorCodes_t TravikDevice::setDebugWord(uint16_t wordOffset, uint16_t value)
{
    const CommandLock command(commandMutex);
    return sendCommandHeld(TravikOpRegisters, std::vector<uint16_t>{wordOffset, value}, 2);
}
